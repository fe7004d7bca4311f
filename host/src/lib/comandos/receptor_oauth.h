// The sign-in receiver: a loopback HTTP listener, on its own thread, that waits for the
// browser's redirect after Google sign-in, answers it with a short "¡Listo!" page and hands
// the authorization code on.
//
// One attempt: listening → (requests without a code or an error are answered and ignored,
// e.g. a favicon or a browser's preconnection) → a request with a code or an error ends
// it; so does the time-out or a new attempt, which replaces the old listener. Either way the
// port is released and the thread ends.
#pragma once

#include "resultado/resultado.h"

#include <QHostAddress>
#include <QObject>

#include <chrono>
#include <optional>

class QThread;

namespace murendal::host {

class ServidorOAuth;

inline constexpr quint16 kPuertoOAuth = 8123;
inline constexpr std::chrono::minutes kEsperaOAuth{5};
// Only what fits here of a request is looked at, as one read would have delivered.
inline constexpr qsizetype kTamanoSolicitudOAuth = 4096;

// The code of a redirect's request: the first "code=" parameter of the first query of the
// target on the request line, every leading "code=" removed, left percent-encoded.
std::optional<QString> codigoDeSolicitud(const QByteArray &solicitud);
// True when that query carries an "error=" parameter (the user refused, or the provider failed).
bool solicitudConError(const QByteArray &solicitud);
// The whole answer: status line, headers and the 270-byte page.
QByteArray respuestaListo();

class ReceptorOAuth : public QObject
{
    Q_OBJECT
public:
    explicit ReceptorOAuth(QObject *parent = nullptr);
    ~ReceptorOAuth() override;

    // Stops any listener still running, then binds `direccion`:`puerto` and starts the
    // thread. Answers the bound port, or "No se pudo abrir el puerto: " and the reason.
    Resultado<quint16> iniciar(const QHostAddress &direccion, quint16 puerto,
                               std::chrono::milliseconds espera);
    void detener();
    bool escuchando() const { return m_servidor != nullptr; }

signals:
    // On this object's thread, at most once per attempt.
    void codigoRecibido(const QString &codigo);
    // The attempt ended (code, error, time-out or stop) and the port is free.
    void terminado();

private:
    void liberar();

    QThread *m_hilo = nullptr;
    ServidorOAuth *m_servidor = nullptr;
};

} // namespace murendal::host
