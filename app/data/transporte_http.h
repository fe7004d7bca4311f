// The HTTP seam of the backend client. TransporteQt speaks to the network through Qt
// Network; tests put a fault-injecting fake in its place.
#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>

#include <functional>

namespace murendal::datos {

struct PeticionHttp {
    QByteArray metodo; // GET, POST, PATCH, DELETE
    QUrl url;
    QList<std::pair<QByteArray, QByteArray>> cabeceras;
    QByteArray cuerpo;

    QByteArray cabecera(const QByteArray &nombre) const
    {
        for (const auto &[n, v] : cabeceras)
            if (n.compare(nombre, Qt::CaseInsensitive) == 0)
                return v;
        return {};
    }
};

struct RespuestaHttp {
    int status = 0;     // the HTTP status; 0 when no answer came (network failure, time limit)
    QByteArray cuerpo;
    QString errorRed;   // why no answer came
    bool tiempoAgotado = false; // the limit cut it off: the request may have been carried out
};

class TransporteHttp
{
public:
    virtual ~TransporteHttp() = default;
    // Answers exactly once, from the event loop.
    virtual void enviar(const PeticionHttp &peticion, std::function<void(RespuestaHttp)> alResponder) = 0;
};

// Every request ends within the limit: an answer, or status 0 when the limit cuts it off.
class TransporteQt : public QObject, public TransporteHttp
{
    Q_OBJECT
public:
    static constexpr int kLimiteMs = 45000;
    explicit TransporteQt(QObject *parent = nullptr, int limiteMs = kLimiteMs);
    void enviar(const PeticionHttp &peticion, std::function<void(RespuestaHttp)> alResponder) override;
    QNetworkAccessManager &red() { return m_red; }

private:
    QNetworkAccessManager m_red;
    int m_limiteMs;
};

} // namespace murendal::datos
