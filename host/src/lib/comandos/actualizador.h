// The updater behind `plugin:updater|check`, `download`, `install` and
// `download_and_install`.
//
// check     GET the manifest at the configured endpoint:
//             {"version":"0.1.65","notes":"…","pub_date":"…",
//              "platforms":{"linux-x86_64":{"url":"https://…","signature":"…"}}}
//           A version not newer than the running one answers null; a newer one answers
//           {"rid","currentVersion","version","date","body"} and is remembered under rid.
// download  fetches the package of that rid and verifies its minisign signature with the
//           configured key; nothing unverified is kept.
// install   writes the verified package into a private temporary folder, starts it and ends
//           the program: the package is the installer, it replaces the program and starts it.
// Only https addresses are fetched (plain http to the loopback host is allowed, for the
// local backend of the demo). All network work is asynchronous, on the caller's thread.
#pragma once

#include "resultado/resultado.h"

#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace murendal::host {

using RespuestaActualizador = std::function<void(Resultado<QJsonValue>)>;
// Starts the package with its arguments, without a shell; false when it can't be started.
using ArrancadorPaquete = std::function<bool(const QString &programa, const QStringList &args)>;
// Ends the program with an exit code (after the current answer has gone out).
using Finalizador = std::function<void(int codigo)>;

// The manifest's key for the running system, e.g. "linux-x86_64".
QString plataformaActual();

class Actualizador : public QObject
{
    Q_OBJECT
public:
    // An update package is an installer, tens of megabytes; far more is not ours.
    static constexpr qint64 kTamanoMaximoPaquete = 512LL * 1024 * 1024;

    explicit Actualizador(QObject *parent = nullptr);

    void fijarConfiguracion(const QString &endpoint, const QString &pubkey,
                            const QString &versionActual);
    void fijarPlataforma(const QString &plataforma) { m_plataforma = plataforma; }
    void fijarArrancador(ArrancadorPaquete arrancador) { m_arrancar = std::move(arrancador); }
    void fijarFinalizador(Finalizador finalizador) { m_finalizar = std::move(finalizador); }

    void comprobar(RespuestaActualizador responder);
    void descargar(qint64 rid, RespuestaActualizador responder);
    void instalar(qint64 rid, RespuestaActualizador responder);
    void descargarEInstalar(qint64 rid, RespuestaActualizador responder);

    // True once an installer has been started: the program is ending.
    bool instalando() const { return m_instalando; }

private:
    struct Pendiente {
        QString version;
        QUrl url;
        QString firma;
        QByteArray paquete; // set once downloaded and verified
    };

    QNetworkReply *pedir(const QUrl &url);
    void alDescargar(qint64 rid, QNetworkReply *respuesta, RespuestaActualizador responder,
                     std::function<void(RespuestaActualizador)> despues);

    QNetworkAccessManager *m_red = nullptr;
    QString m_endpoint;
    QString m_clavePublica;
    QString m_versionActual;
    QString m_plataforma;
    ArrancadorPaquete m_arrancar;
    Finalizador m_finalizar;
    QHash<qint64, Pendiente> m_pendientes;
    qint64 m_siguienteRid = 1;
    bool m_instalando = false;
};

} // namespace murendal::host
