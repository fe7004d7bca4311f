// The fixed catalogue of backend tables: every table and column that a request may name.
// Table and column names reach SQL only from here, never from a request.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace nube {

enum class Tipo {
    Texto,
    Entero,
    Numero,   // numeric: money, decimal quantities
    Booleano,
    Json,
    Instante, // timestamptz, stored as yyyy-MM-ddTHH:mm:ss.zzzZ so that text order is time order
    Fecha,    // date, yyyy-MM-dd
};

struct Columna {
    QString nombre;
    Tipo tipo;
};

// How a signed-in user sees the rows of a table.
enum class Alcance {
    PorNegocio,   // negocio_id = the user's business
    PorVenta,     // through the sale: venta_id among the business's ventas
    ElNegocio,    // negocios: only the user's own business row
    Perfiles,     // the business's profiles, and always the user's own
};

// Which writes a table accepts over REST.
enum Escritura {
    SinEscritura = 0,
    Insertar = 1,
    IgnorarDuplicados = 2,
    MezclarDuplicados = 4,
};

struct Tabla {
    QString nombre;
    std::vector<Columna> columnas; // in declared order; "id" first
    Alcance alcance = Alcance::PorNegocio;
    int escritura = SinEscritura;
    bool tiempoReal = false;       // changes go out on the realtime channel
    QString clave = QStringLiteral("id"); // the primary-key column

    const Columna *columna(const QString &nombre) const;
    QStringList nombres() const;
};

const Tabla *tabla(const QString &nombre);
const std::vector<Tabla> &tablas();

} // namespace nube
