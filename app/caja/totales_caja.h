// TotalesVentas: the sums the cash summary takes from the session's sales, kept by adding and
// taking off one sale at a time, so that a write costs the summary what it changed and not
// what the shift holds.
//
// Amounts are summed exactly (SumaExacta): a sum kept by adding and removing sales in any
// order is the same number as the sum of the sales there are, rounded once. Plain doubles
// would drift with every sale taken off (a replaced download, a method change), and integer
// minor units would round each payment before summing, where money is summed first and
// rounded once.
//
// The drawer per currency depends on the day's rates (the bolívar rate moves with every sale
// paid in bolívar cash), so it is kept per kind of sale: sales without foreign cash, with one
// foreign currency (whose pesos all go to it whatever the rate, unless the rate gives it no
// value), and with two (shared by the rates, so computed one by one: they are the rare ones).
#pragma once

#include "rules/caja.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QVarLengthArray>

#include <array>
#include <map>
#include <optional>
#include <set>

namespace murendal::caja {

// The exact sum of doubles as a list of non-overlapping parts (Shewchuk's expansion), read as
// the nearest double. Infinities and NaN are counted apart, as they were added.
class SumaExacta
{
public:
    void sumar(double x, int signo = 1);
    double valor() const;

private:
    QVarLengthArray<double, 4> m_partes;
    int m_nan = 0, m_masInf = 0, m_menosInf = 0;
};

// One sale of the session as the sums see it.
struct VentaContada {
    QString posicion;   // where it stands among the sales: downloaded first, then queued, each by time and id
    QString claveSalida; // a cash-out of this id carries change it handed out (see calcularResumen)
    QList<std::pair<QString, double>> pagos; // method and amount of each payment row
    std::optional<PagoDetalle> detalle;
    double total = 0;
};

// What the summary needs from the sales that count, for the day's rates and cash-outs.
struct FigurasVentas {
    int ventas = 0;
    QMap<QString, double> porMetodo;         // unrounded, every method paid with
    QList<Bolsa> bolsas;                      // rounded, as bolsasDeVentas
    QList<TotalElectronico> electronico;     // rounded, as electronicoPorMetodo
    double copPorBs = 0;                      // as tasaBsEfectiva
    QList<FlujoMoneda> flujo;                 // unrounded, as flujoPorMoneda
    int domicilios = 0;                       // as totalesDelivery
    double vueltosComoSalida = 0;             // cash-outs that carried a sale's change
    QHash<QString, double> nativo, cop;       // the sales' part of the drawer (see efectivoPorMoneda)
};

class TotalesVentas
{
public:
    // Puts a sale in (replacing the one of that key) or takes it out.
    void poner(const QString &clave, VentaContada venta);
    void quitar(const QString &clave);
    bool contiene(const QString &clave) const { return m_ventas.contains(clave); }

    // The figures without the sales `fuera` (queued ones past their window), with the
    // cash-outs `salidas` (by id) that may carry a sale's change, at the rates `t` (its
    // copPorBs is computed here).
    FigurasVentas figuras(const QSet<QString> &fuera, const QHash<QString, double> &salidas,
                          TasasConversion t) const;

private:
    // A sale with what it adds, worked out once.
    struct Contada {
        VentaContada venta;
        double efectivo = 0;                    // its cash rows
        QHash<QString, double> neto;            // its cash kept per currency
        int clase = 0;                          // 0 no foreign cash, 1 dollars, 2 bolívares, 3 both
        double resto = 0;                       // its pesos beyond the cash kept in pesos
        std::array<double, 5> bolsas{};         // per bolsasCaja() bucket
        QList<TotalElectronico> electronico;    // per currency and method, first part first
        std::optional<AporteTasaBs> tasaBs;
        QList<FlujoMoneda> flujo;
        int domicilios = 0;
    };
    // Sums of the sales in, small enough to copy per computation.
    struct Sumas {
        int ventas = 0;
        QMap<QString, std::pair<SumaExacta, int>> porMetodo; // sum and rows
        std::array<SumaExacta, 5> bolsas;
        QHash<QString, SumaExacta> electronico;              // by "moneda:metodo"
        SumaExacta bsPesos, bsDolares, bsBolivares;
        QMap<QString, std::tuple<SumaExacta, SumaExacta, int>> flujo; // in, change given, sales
        int domicilios = 0;
        SumaExacta sinExtranjero;                            // class 0: the pesos
        std::array<SumaExacta, 2> efectivo, netoCop, neto, resto; // classes 1 and 2
        void sumar(const Contada &c, int signo);
    };
    static Contada contar(VentaContada venta);

    QHash<QString, Contada> m_ventas;
    Sumas m_sumas;
    QMultiHash<QString, QString> m_porSalida;                       // claveSalida → sale key
    std::array<std::set<std::pair<double, QString>>, 2> m_porTamano; // classes 1 and 2 by |foreign cash|
    QSet<QString> m_dos;                                            // class 3
    QHash<QString, std::map<QString, QString>> m_apariciones;       // "moneda:metodo" → position → key
};

} // namespace murendal::caja
