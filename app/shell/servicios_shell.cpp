#include "servicios_shell.h"

#include <QJsonObject>

namespace murendal::shell {

ServiciosShell::ServiciosShell(Puente &puente, AlmacenClaves &almacen, FuentesShell fuentes, CostePin coste,
                               QObject *parent)
    : QObject(parent), m_puente(puente), m_almacen(almacen), m_fuentes(std::move(fuentes)), m_coste(coste)
{
    registrar();
}

ServiciosShell::ServiciosShell(Puente &puente, std::unique_ptr<AlmacenClaves> almacen, FuentesShell fuentes,
                               CostePin coste, QObject *parent)
    : QObject(parent), m_puente(puente), m_propio(std::move(almacen)), m_almacen(*m_propio),
      m_fuentes(std::move(fuentes)), m_coste(coste)
{
    registrar();
}

AccesoShell ServiciosShell::acceso() const
{
    const ConfigNegocio config = m_fuentes.config ? m_fuentes.config() : ConfigNegocio{};
    const DatosUsuario usuario = m_fuentes.usuario ? m_fuentes.usuario() : DatosUsuario{};
    return accesoShell(config, usuario);
}

static Resultado<QJsonValue> valor(const QJsonValue &v)
{
    return Resultado<QJsonValue>(v);
}

void ServiciosShell::registrar()
{
    m_puente.registrarSincrono(QStringLiteral("equipo.activado"), [this](const QJsonObject &, const Llamada &) {
        return valor(equipoActivado(m_almacen));
    });
    m_puente.registrarSincrono(QStringLiteral("pin.hay"), [this](const QJsonObject &, const Llamada &) {
        return valor(leerPin(m_almacen).has_value());
    });
    m_puente.registrarSincrono(QStringLiteral("pin.verificar"), [this](const QJsonObject &args, const Llamada &) {
        return valor(pinValido(m_almacen, args.value("pin").toString()));
    });
    m_puente.registrarSincrono(QStringLiteral("pin.guardar"),
                               [this](const QJsonObject &args, const Llamada &) -> Resultado<QJsonValue> {
        const Resultado<void> r =
            guardarPin(m_almacen, args.value("actual").toString(), args.value("nuevo").toString(), m_coste);
        if (!r)
            return Fallo{r.error()};
        return valor(QJsonValue());
    });
    m_puente.registrarSincrono(QStringLiteral("shell.acceso"), [this](const QJsonObject &, const Llamada &) {
        return valor(accesoJson(acceso()));
    });
    m_puente.registrarSincrono(QStringLiteral("shell.seccion"), [this](const QJsonObject &args, const Llamada &) {
        return valor(seccionPermitida(args.value("actual").toString(), acceso()));
    });
    m_puente.registrarSincrono(QStringLiteral("sesion.cerrar"), [this](const QJsonObject &, const Llamada &) {
        // The flag goes first and on its own: whatever the network does, this device no
        // longer opens without signing in again.
        (void)m_almacen.borrar(QString::fromLatin1(kClaveActivada));
        if (m_fuentes.cerrarSesionNube)
            m_fuentes.cerrarSesionNube(); // its SIGNED_OUT reaches every page
        else
            m_puente.emitirEvento(QStringLiteral("sesion"),
                                  QJsonObject{{"evento", "SIGNED_OUT"}, {"presente", false}});
        return valor(QJsonValue());
    });
}

} // namespace murendal::shell
