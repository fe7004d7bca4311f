#include "servicios_shell.h"

#include "pkce.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonObject>
#include <QPointer>

#include <algorithm>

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

qint64 ServiciosShell::ahora() const
{
    return m_fuentes.ahoraMs ? m_fuentes.ahoraMs() : QDateTime::currentMSecsSinceEpoch();
}

EstadoAcceso ServiciosShell::estadoAcceso() const
{
    EstadoAcceso e;
    e.bloqueado = m_bloqueado;
    // Signed in: a session now, or the device's last user (who may open it offline), as long
    // as its own keys were not lost. A sign-out clears both.
    const bool haySesion = m_fuentes.haySesion && m_fuentes.haySesion();
    e.conUsuario = (haySesion || equipoActivado(m_almacen)) && !requiereClave();
    if (e.conUsuario && !e.bloqueado) {
        const AccesoShell a = acceso();
        e.secciones = a.secciones;
        e.jefe = a.jefe;
    }
    return e;
}

AccesoShell ServiciosShell::acceso() const
{
    const ConfigNegocio config = m_fuentes.config ? m_fuentes.config() : ConfigNegocio{};
    const DatosUsuario usuario = m_fuentes.usuario ? m_fuentes.usuario() : DatosUsuario{};
    return accesoShell(config, usuario);
}

void ServiciosShell::revisarAlEmpezar(bool haySesion)
{
    const bool hayPin = leerPin(m_almacen).has_value();
    const bool habiaPin = testigo().leer(QString::fromLatin1(kClavePinPuesto)) == QStringLiteral("1");
    QString problema = m_almacen.problema();
    if (problema.isEmpty() && haySesion && !equipoActivado(m_almacen))
        problema = QStringLiteral("Faltaban los ajustes de este equipo (murendal-local-ajustes.ini): se perdió la clave "
                                  "de entrada. Entra con tu correo y contraseña (con internet) y, si la usabas, vuelve a "
                                  "crearla en «Clave de entrada».");
    // The file still reads but lost the PIN this device had: as damaged as an unreadable one.
    if (problema.isEmpty() && habiaPin && !hayPin)
        problema = QStringLiteral("Los ajustes de este equipo (murendal-local-ajustes.ini) perdieron la clave de entrada. "
                                  "Entra con tu correo y contraseña (con internet) y, si la usabas, vuelve a crearla en "
                                  "«Clave de entrada».");
    // A PIN set before the witness existed is recorded now.
    if (hayPin && !habiaPin) {
        if (auto r = testigo().guardar(QString::fromLatin1(kClavePinPuesto), QStringLiteral("1")); !r)
            qCritical().noquote() << "murendal-local:" << r.error(); // recorded at the next start
    }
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
        // The password vouched for the user: a PIN the file lost is forgotten, not asked for again.
        if (!leerPin(m_almacen)) {
            if (auto r = testigo().borrar(QString::fromLatin1(kClavePinPuesto)); !r)
                qCritical().noquote() << "murendal-local:" << r.error(); // the password is asked again: safe side
        }
    }
    marcarActivado(m_almacen);
    if (m_fuentes.sincronizar)
        m_fuentes.sincronizar();
}

qint64 ServiciosShell::esperaPendiente() const
{
    const int fallos = testigo().leer(QString::fromLatin1(kClavePinFallos)).value_or(QString()).toInt();
    const qint64 espera = esperaTrasFallos(fallos);
    if (espera == 0)
        return 0;
    const qint64 hasta = testigo().leer(QString::fromLatin1(kClavePinEsperaHasta)).value_or(QString()).toLongLong();
    // A clock set back never makes the wait longer than the one imposed.
    return std::clamp<qint64>(hasta - ahora(), 0, espera);
}

Resultado<bool> ServiciosShell::comprobarPin(const QString &digitos)
{
    if (!leerPin(m_almacen))
        return true;
    if (const qint64 espera = esperaPendiente(); espera > 0)
        return Fallo{textoEspera(espera)};
    AlmacenClaves &t = testigo();
    if (pinValido(m_almacen, digitos)) {
        // Cleared on the way in; a failed write only leaves a count that the next right PIN clears.
        (void)t.borrar(QString::fromLatin1(kClavePinFallos));
        (void)t.borrar(QString::fromLatin1(kClavePinEsperaHasta));
        return true;
    }
    const int fallos = t.leer(QString::fromLatin1(kClavePinFallos)).value_or(QString()).toInt() + 1;
    const qint64 espera = esperaTrasFallos(fallos);
    // Without the count kept, the limit would not hold across a restart: refuse instead.
    if (!t.guardar(QString::fromLatin1(kClavePinFallos), QString::number(fallos)) ||
        (espera > 0 && !t.guardar(QString::fromLatin1(kClavePinEsperaHasta), QString::number(ahora() + espera))))
        return Fallo{QStringLiteral("No se pudo comprobar la clave en este equipo.")};
    if (espera > 0)
        return Fallo{QStringLiteral("Clave incorrecta. ") + textoEspera(espera)};
    return false;
}

static Resultado<QJsonValue> valor(const QJsonValue &v)
{
    return Resultado<QJsonValue>(v);
}

void ServiciosShell::registrar()
{
    // The lock is decided once per start: a PIN set during this run locks from the next one.
    m_bloqueado = leerPin(m_almacen).has_value();
    // Without the shell nobody is known: everything is refused, never let through.
    const QPointer<ServiciosShell> yo(this);
    m_puente.fijarPortero({
        [yo](const Peticion &p) -> std::optional<QString> {
            return yo ? rechazo(contrato::contrato(), p, yo->estadoAcceso()) : kSinAcceso;
        },
        [yo](const QString &evento) {
            // An event the contract lacks never reaches a page: say why, for whoever added it.
            if (!contrato::contrato().evento(evento))
                qWarning().noquote() << "murendal-local: el evento" << evento << "no está en app/puente/contrato.json";
            return yo && dejaPasarEvento(contrato::contrato(), evento, yo->estadoAcceso());
        },
    });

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
    m_puente.registrarSincrono(QStringLiteral("bloqueoEntrada"), [this](const QJsonObject &, const Llamada &) {
        const qint64 espera = m_bloqueado ? esperaPendiente() : 0;
        return valor(QJsonObject{{"activo", m_bloqueado},
                                 {"espera", espera > 0 ? QJsonValue(textoEspera(espera)) : QJsonValue()}});
    });
    m_puente.registrarSincrono(QStringLiteral("verificarPin"),
                               [this](const QJsonObject &args, const Llamada &) -> Resultado<QJsonValue> {
        const Resultado<bool> r = comprobarPin(args.value("pin").toString());
        if (!r)
            return Fallo{r.error()};
        if (r.valor())
            m_bloqueado = false;
        return valor(r.valor());
    });
    m_puente.registrarSincrono(QStringLiteral("guardarPin"),
                               [this](const QJsonObject &args, const Llamada &) -> Resultado<QJsonValue> {
        // The current PIN is checked under the same limit as at the lock.
        const QString nuevo = args.value("nuevo").toString();
        if (leerPin(m_almacen)) {
            const Resultado<bool> actual = comprobarPin(args.value("actual").toString());
            if (!actual)
                return Fallo{actual.error()};
            if (!actual.valor())
                return Fallo{QStringLiteral("La clave actual no es correcta.")};
        }
        const QString puesto = QString::fromLatin1(kClavePinPuesto);
        const bool habiaPin = leerPin(m_almacen).has_value();
        // The witness first when a PIN is set, last when it is removed: a write that fails in
        // between leaves it saying "PIN", which asks for the password: the safe side.
        if (!nuevo.isEmpty() && pinBienFormado(nuevo)) {
            if (auto w = testigo().guardar(puesto, QStringLiteral("1")); !w)
                return Fallo{QStringLiteral("No se pudo guardar la clave.")};
        }
        if (const Resultado<void> r = guardarPin(m_almacen, args.value("actual").toString(), nuevo, m_coste); !r) {
            if (!habiaPin)
                (void)testigo().borrar(puesto); // at worst the password is asked once at the next start
            return Fallo{r.error()};
        }
        if (nuevo.isEmpty()) {
            if (auto w = testigo().borrar(puesto); !w)
                qCritical().noquote() << "murendal-local:" << w.error(); // asks for the password once: safe side
        }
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
