#include "servicios_shell.h"

#include "pkce.h"

#include <QDebug>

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

void ServiciosShell::revisarAlEmpezar(bool haySesion)
{
    QString problema = m_almacen.problema();
    if (problema.isEmpty() && haySesion && !equipoActivado(m_almacen))
        problema = QStringLiteral("Faltaban los ajustes de este equipo (murendal-local-ajustes.ini): se perdió la clave "
                                  "de entrada. Entra con tu correo y contraseña (con internet) y, si la usabas, vuelve a "
                                  "crearla en «Clave de entrada».");
    if (problema.isEmpty())
        return;
    m_problemas.append(problema);
    if (auto r = m_almacen.guardar(QString::fromLatin1(kClaveRequiereClave), QStringLiteral("1")); !r)
        qCritical().noquote() << "murendal-local:" << r.error(); // this run still asks: requiereClave() reads memory too
    m_requiereClave = true;
}

bool ServiciosShell::requiereClave() const
{
    return m_requiereClave || m_almacen.leer(QString::fromLatin1(kClaveRequiereClave)) == QStringLiteral("1");
}

void ServiciosShell::alCambiarSesion(const QString &evento, bool presente)
{
    if (!presente)
        return;
    // Only a sign-in proves the account's password (or Google's) again; a refresh does not.
    if (evento == QLatin1String("SIGNED_IN")) {
        m_requiereClave = false;
        if (auto r = m_almacen.borrar(QString::fromLatin1(kClaveRequiereClave)); !r)
            qCritical().noquote() << "murendal-local:" << r.error(); // asked again at the next start: safe side
    }
    marcarActivado(m_almacen);
    if (m_fuentes.sincronizar)
        m_fuentes.sincronizar();
}

static Resultado<QJsonValue> valor(const QJsonValue &v)
{
    return Resultado<QJsonValue>(v);
}

void ServiciosShell::registrar()
{
    m_puente.registrarSincrono(QStringLiteral("equipoActivado"), [this](const QJsonObject &, const Llamada &) {
        return valor(equipoActivado(m_almacen));
    });
    m_puente.registrarSincrono(QStringLiteral("equipoRequiereClave"), [this](const QJsonObject &, const Llamada &) {
        return valor(requiereClave());
    });
    m_puente.registrarSincrono(QStringLiteral("problemasEquipo"), [this](const QJsonObject &, const Llamada &) {
        QJsonArray todos = m_fuentes.problemasDatos ? m_fuentes.problemasDatos() : QJsonArray();
        for (const QString &p : m_problemas)
            todos.append(QJsonObject{{"archivo", "murendal-local-ajustes.ini"}, {"texto", p}, {"grave", false}});
        return valor(todos);
    });
    m_puente.registrarSincrono(QStringLiteral("hayPin"), [this](const QJsonObject &, const Llamada &) {
        return valor(leerPin(m_almacen).has_value());
    });
    m_puente.registrarSincrono(QStringLiteral("verificarPin"), [this](const QJsonObject &args, const Llamada &) {
        return valor(pinValido(m_almacen, args.value("pin").toString()));
    });
    m_puente.registrarSincrono(QStringLiteral("guardarPin"),
                               [this](const QJsonObject &args, const Llamada &) -> Resultado<QJsonValue> {
        const Resultado<void> r =
            guardarPin(m_almacen, args.value("actual").toString(), args.value("nuevo").toString(), m_coste);
        if (!r)
            return Fallo{r.error()};
        return valor(QJsonValue());
    });
    m_puente.registrarSincrono(QStringLiteral("accesoShell"), [this](const QJsonObject &, const Llamada &) {
        return valor(accesoJson(acceso()));
    });
    m_puente.registrarSincrono(QStringLiteral("urlGoogle"),
                               [this](const QJsonObject &args, const Llamada &) -> Resultado<QJsonValue> {
        const int puerto = args.value("puerto").toInt();
        if (puerto <= 0 || puerto > 65535 || !m_fuentes.urlGoogle)
            return Fallo{QStringLiteral("No se pudo iniciar con Google.")};
        m_verificador = verificadorPkce();
        if (m_verificador.isEmpty())
            return Fallo{QStringLiteral("No se pudo iniciar con Google.")};
        const QUrl url = m_fuentes.urlGoogle(QStringLiteral("http://localhost:%1").arg(puerto),
                                             desafioPkce(m_verificador));
        if (!url.isValid() || url.isEmpty())
            return Fallo{QStringLiteral("No se pudo iniciar con Google.")};
        return valor(url.toString(QUrl::FullyEncoded));
    });
    m_puente.registrar(QStringLiteral("canjearGoogle"), [this](const QJsonObject &args, const Llamada &,
                                                                     Respuesta responder) {
        const QString codigo = args.value("codigo").toString();
        // One code per verifier: a second event, or one after a cancel, has nothing to prove.
        const QString verificador = std::exchange(m_verificador, QString());
        if (codigo.isEmpty() || verificador.isEmpty() || !m_fuentes.canjearCodigo)
            return responder(Fallo{QStringLiteral("No se pudo completar el inicio con Google.")});
        m_fuentes.canjearCodigo(codigo, verificador, [responder](Resultado<void> r) {
            if (!r)
                return responder(Fallo{QStringLiteral("No se pudo completar el inicio con Google.")});
            responder(QJsonValue());
        });
    });
    m_puente.registrarSincrono(QStringLiteral("cancelarGoogle"), [this](const QJsonObject &, const Llamada &) {
        m_verificador.clear();
        return valor(QJsonValue());
    });
    m_puente.registrarSincrono(QStringLiteral("cerrarSesion"), [this](const QJsonObject &, const Llamada &) {
        // The flag goes first and on its own: whatever the network does, this device no
        // longer opens without signing in again.
        (void)m_almacen.borrar(QString::fromLatin1(kClaveActivada));
        if (m_fuentes.cerrarSesionNube)
            m_fuentes.cerrarSesionNube(); // its SIGNED_OUT reaches every page
        else
            m_puente.emitirEvento(QStringLiteral("sesion"),
                                  QJsonObject{{"evento", "SIGNED_OUT"}, {"usuario", QJsonValue()}});
        return valor(QJsonValue());
    });
}

} // namespace murendal::shell
