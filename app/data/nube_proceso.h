// Test support: the stand-in backend murendal-nube started as a child process on a free
// loopback port with its demo data and test controls, and a device (a whole data layer with
// its sync engine, on a real network transport) signed in to it. The test that includes it
// names the executable as MURENDAL_NUBE.
#pragma once

#include "entorno_prueba.h"
#include "servicios_datos.h"
#include "sincronizacion.h"
#include "transporte_http.h"

#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <sys/prctl.h>

namespace murendal::datos::prueba {

struct Cuenta {
    QString negocio, rol, email, clave;
};

class NubeProceso
{
public:
    bool iniciar(quint16 puerto = 0, const QStringList &extra = {})
    {
        cuentas.clear();
        m_proceso.setProgram(QStringLiteral(MURENDAL_NUBE));
        m_proceso.setArguments(QStringList{"--puerto", QString::number(puerto), "--demo", "--pruebas", "--datos",
                                           m_datos.path()} + extra);
        m_proceso.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The server dies with the test, even when the test crashes.
        m_proceso.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_proceso.start();
        if (!m_proceso.waitForStarted(-1))
            return false;
        // Seeding the demo takes what it takes on a loaded machine: wait for the line or the
        // end of the process, and leave hangs to the test's own timeout.
        QByteArray salida;
        bool listo = false;
        while (!listo && m_proceso.waitForReadyRead(-1)) {
            salida += m_proceso.readAllStandardOutput();
            listo = salida.contains("escuchando en ") && salida.endsWith('\n');
        }
        for (const QString &l : QString::fromUtf8(salida).split('\n')) {
            if (l.startsWith("clave publicable: "))
                clave = l.mid(18).section(' ', 0, 0);
            else if (l.contains("escuchando en "))
                url = QUrl(l.section("escuchando en ", 1).trimmed());
            else if (l.count(QStringLiteral(" · ")) == 3) {
                const QStringList p = l.trimmed().split(QStringLiteral(" · "));
                cuentas.append({p[0], p[1], p[2], p[3]});
            }
        }
        return listo && url.isValid() && !clave.isEmpty();
    }
    ~NubeProceso() { matar(); }
    // SIGKILL: whatever it was doing stops mid-way; its files stay.
    void matar()
    {
        m_proceso.kill();
        m_proceso.waitForFinished();
    }
    // Arms one of the server's test faults (see nube/README.md), or clears them all.
    void fallo(const QJsonObject &f)
    {
        controlar({"POST", url.resolved(QUrl("/pruebas/fallos")), {{"Content-Type", "application/json"}},
                   QJsonDocument(f).toJson(QJsonDocument::Compact)});
    }
    void sanar() { controlar({"DELETE", url.resolved(QUrl("/pruebas/fallos")), {}, {}}); }
    // Its process, for the benchmarks that read what the backend spent.
    qint64 pid() const { return m_proceso.processId(); }
    Cuenta cuenta(const QString &negocio, const QString &rol) const
    {
        for (const Cuenta &c : cuentas)
            if (c.negocio.contains(negocio) && c.rol == rol)
                return c;
        return {};
    }
    QUrl url;
    QString clave;
    QList<Cuenta> cuentas;

private:
    void controlar(const PeticionHttp &p)
    {
        std::optional<RespuestaHttp> r;
        m_red.enviar(p, [&](RespuestaHttp x) { r = x; });
        esperar([&] { return r.has_value(); });
    }
    QTemporaryDir m_datos;
    QProcess m_proceso;
    TransporteQt m_red;
};

struct Equipo {
    TransporteQt transporte;
    std::unique_ptr<Entorno> e;
    std::unique_ptr<Sincronizacion> sync;
    Equipo(const NubeProceso &nube, const Cuenta &cuenta, int limiteMs = TransporteQt::kLimiteMs)
        : transporte(nullptr, limiteMs)
    {
        e = std::make_unique<Entorno>(transporte, QString(), nube.url, nube.clave);
        e->reloj.ahoraMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
        sync = std::make_unique<Sincronizacion>(*e->bd, *e->almacen, *e->cliente, *e->identidad, *e->config,
                                                *e->colaVentas, *e->pendientes, e->reloj);
        e->entrar(cuenta.email, cuenta.clave);
    }
};

// A device as its pages drive it: the whole data layer on the real network transport and one
// page on the bridge. The test builds the services it drives on `puente`, then signs in.
struct PaginaEquipo {
    QTemporaryDir dir;
    Puente puente;
    std::unique_ptr<ServiciosDatos> datos;
    QList<QByteArray> salidas;
    int conexion = 0;
    int id = 1;

    explicit PaginaEquipo(const NubeProceso &nube)
    {
        datos = std::make_unique<ServiciosDatos>(puente, AjustesDatos{dir.path(), nube.url, nube.clave});
        QObject::connect(&puente, &Puente::salida, &puente, [this](int, const QByteArray &m) { salidas.append(m); });
        conexion = puente.abrirConexion("main");
    }
    void entrar(const Cuenta &cuenta) { valor("entrarConClave", {{"email", cuenta.email}, {"clave", cuenta.clave}}); }
    QJsonObject pedir(const QString &cmd, const QJsonObject &args = {})
    {
        return pedirPorPuente(puente, conexion, id++, salidas, cmd, args);
    }
    QJsonValue valor(const QString &cmd, const QJsonObject &args = {})
    {
        const QJsonObject r = pedir(cmd, args);
        EXPECT_TRUE(r.value("ok").toBool()) << cmd.toStdString() << ": " << r.value("error").toString().toStdString();
        return r.value("valor");
    }
    // The backend's rows of a table where `columna` is `valor`, as this device reads them (none
    // when the read fails).
    QJsonArray enLaNube(const QString &tabla, const QString &columna, const QString &valor)
    {
        Consulta c(tabla);
        c.eq(columna, valor);
        const RespuestaNube r = terminar(datos->nube()->leer(c));
        return r.ok() ? r.datos.toArray() : QJsonArray();
    }
};

} // namespace murendal::datos::prueba
