/*
 * Sends each request through one QNetworkAccessManager and turns the reply's finished signal into
 * a single RespuestaHttp. A single-shot timer owned by the reply aborts it at the limit, and a
 * flag shared with the finished handler makes that answer report status 0 and tiempoAgotado.
 */
#include "transporte_http.h"

#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

namespace murendal::datos {

TransporteQt::TransporteQt(QObject *parent, int limiteMs) : QObject(parent), m_limiteMs(limiteMs)
{
    // Replies are freed by the finished handler's deleteLater, which also frees their limit timer,
    // a child of the reply.
    m_red.setAutoDeleteReplies(false);
}

void TransporteQt::enviar(const PeticionHttp &peticion, std::function<void(RespuestaHttp)> alResponder)
{
    QNetworkRequest req(peticion.url);
    for (const auto &[nombre, valor] : peticion.cabeceras)
        req.setRawHeader(nombre, valor);
    QNetworkReply *reply = m_red.sendCustomRequest(req, peticion.metodo, peticion.cuerpo);
    // The limit counts from the start of the request, not from the last byte received.
    auto *limite = new QTimer(reply);
    limite->setSingleShot(true);
    auto vencida = std::make_shared<bool>(false);
    connect(limite, &QTimer::timeout, reply, [reply, vencida] {
        *vencida = true;
        reply->abort();
    });
    limite->start(m_limiteMs);
    connect(reply, &QNetworkReply::finished, this, [reply, vencida, alResponder = std::move(alResponder)] {
        RespuestaHttp r;
        r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        r.cuerpo = reply->readAll();
        // An abort also ends in finished; the flag tells a cut-off from a plain network failure,
        // whose status is 0 too.
        if (*vencida) {
            r.status = 0;
            r.errorRed = QStringLiteral("Tiempo de espera agotado");
            r.tiempoAgotado = true;
        } else if (r.status == 0) {
            r.errorRed = reply->errorString();
        }
        reply->deleteLater();
        alResponder(std::move(r));
    });
}

} // namespace murendal::datos
