// The realtime channel pos-vivo: one WebSocket to the backend's realtime service, joined
// with four postgres_changes listeners (ventas, caja_sesiones, caja_movimientos,
// cuenta_movimientos) filtered by the business. Wire form: JSON messages
// {topic, event, payload, ref, join_ref}; a heartbeat every 25 s keeps the socket open;
// a renewed access token is pushed to the channel as it comes.
#pragma once

#include <QJsonObject>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

namespace murendal::datos {

class CanalVivo : public QObject
{
    Q_OBJECT
public:
    static const QStringList &tablasVivas();

    CanalVivo(QUrl base, QString clavePublica, QObject *parent = nullptr);
    ~CanalVivo() override;

    void unirse(const QString &negocio, const QString &accessToken);
    void salir();
    void enviarToken(const QString &accessToken);
    bool activo() const { return m_activo; }
    // The backend answered the join.
    bool unido() const { return m_unido; }
    QString negocio() const { return m_negocio; }

signals:
    // tipo: INSERT, UPDATE or DELETE; registro is empty for a delete.
    void cambio(const QString &tabla, const QString &tipo, const QJsonObject &registro);
    // The socket closed or the backend closed the channel: it must be joined again.
    void caido();

private:
    void alConectar();
    void alRecibir(const QString &texto);
    void enviar(const QString &topic, const QString &evento, const QJsonObject &payload);
    void caer();

    QUrl m_base;
    QString m_clave;
    QWebSocket m_socket;
    QTimer m_latido;
    QString m_negocio;
    QString m_token;
    int m_ref = 1;
    bool m_activo = false;
    bool m_unido = false;
    QString m_refUnion;
};

} // namespace murendal::datos
