// Procedimientos: the remote procedures under /rest/v1/rpc/<name>. Each runs in one
// transaction, acts only on the caller's business, and (but fijar_tasas_dia) is idempotent:
// a repeated p_id (for cerrar_caja, a repeated p_sesion_id) is checked before any validation
// and answers as the first call did, without a second effect.
#pragma once

#include "bd.h"
#include "peticion.h"

#include <QJsonObject>

#include <map>
#include <variant>
#include <vector>

namespace nube {

class Vivo;

class Procedimientos {
public:
    Procedimientos(Bd &bd, Vivo *vivo) : m_bd(bd), m_vivo(vivo) {}

    Respuesta llamar(const QString &nombre, const Peticion &p, const Identidad &quien);

    using Resultado = std::variant<QJsonValue, ErrorApi>;

private:
    struct Procedimiento;
    // Every procedure, by name: its signature, its body and its idempotency.
    static const std::map<QString, Procedimiento> &catalogo();

    Resultado crearVenta(const QJsonObject &a, const Identidad &quien);
    Resultado cerrarCaja(const QJsonObject &a, const Identidad &quien);
    Resultado crearCompra(const QJsonObject &a, const Identidad &quien);
    Resultado crearDevolucion(const QJsonObject &a, const Identidad &quien);
    Resultado ajustarStock(const QJsonObject &a, const Identidad &quien);
    Resultado cambiarMetodoVenta(const QJsonObject &a, const Identidad &quien);
    Resultado fijarTasasDia(const QJsonObject &a, const Identidad &quien);

    void anotarCambio(const QString &tabla, const QString &id, const QString &tipo,
                      const QJsonObject &anterior = {});

    struct CambioPendiente {
        QString tabla, id, tipo;
        QJsonObject anterior;
    };
    Bd &m_bd;
    Vivo *m_vivo;
    std::vector<CambioPendiente> m_cambios; // sent on the realtime channel after the commit
};

// The next number of a per-business sequence (ventas folio, compras folio, cotizaciones numero).
qint64 siguienteNumero(Bd &bd, const QString &negocio, const QString &contador);

} // namespace nube
