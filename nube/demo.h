// The demo data set: a pharmacy in Chile and a minimarket in Venezuela (base currency COP,
// with the day's rates), each with a user of every role, categories, products, lots with
// expiries, customers and suppliers. Seeded only with --demo, and only into an empty
// database; the sign-ins (random passwords) go to cuentas-demo.txt in the data folder.
#pragma once

#include "autenticacion.h"
#include "bd.h"

#include <QStringList>

namespace nube {

// Whether the demo also carries its history per business: yesterday's shift, and today's
// (counted short), a return, a purchase, the month's expenses and a customer's debt. Test
// servers leave it out, so that folios and stock start from the seeded values.
enum class Historial { Con, Sin };

// Fills *cuentas with one line per demo account ("negocio · rol · correo · contraseña").
bool sembrarDemo(Bd &bd, Autenticacion &auth, const QString &carpetaDatos, const QString &baseUrl,
                 CosteClave coste, Historial historial, QStringList *cuentas, QString *error);

// A shop-sized catalogue for the minimarket, for the tests at scale: `productos` products named
// "Artículo N" with the barcode 7900000000000 + N, each with two lots, added once (a database
// that already holds them is left alone).
bool sembrarCatalogo(Bd &bd, int productos, QString *error);

} // namespace nube
