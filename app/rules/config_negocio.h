// ConfigNegocio: the active business's configuration as every rule and screen reads it.
// The data layer fills it (stored record laid over the defaults below); the rules only read it.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace murendal {

// A numeric field that may be empty. Values arriving as text are converted with the
// web's Number() semantics when read, so a present value may be NaN ("abc").
using NumeroOpcional = std::optional<double>;

struct ConfigNegocio {
    QString nombre = QStringLiteral("Murendal"); // printed on tickets and reports; a stored "" stays ""
    QString moneda = QStringLiteral("COP");      // base currency, CLP or COP
    NumeroOpcional tasa_bcv;                     // bolívares per US dollar (official BCV rate)
    NumeroOpcional cop_por_usd;                  // pesos per US dollar
    QString direccion;                           // ticket address; empty when absent
    QString telefono;
    QString rut;                                 // tax id printed on the ticket
    QString logo_url;
    NumeroOpcional tasa_cambio;                  // pesos per bolívar (cross rate)
    NumeroOpcional cop_por_usd_uno;              // pesos per dollar paid in one-dollar bills
    QString rubro;                               // business type key; empty counts as "general"
    QString mensaje_boleta;                      // closing text of the ticket
    QString pais;                                // free text: "chile", "venezuela", ...
    NumeroOpcional iva_pct;                      // IVA percent; empty means 19
    NumeroOpcional tasa_bcv_ref;                 // BCV rate in force when tasa_cambio was last set
    QStringList pagos_ocultos;                   // hidden methods: "zelle" or "transferencia:USD"

    bool operator==(const ConfigNegocio &) const = default;
};

} // namespace murendal
