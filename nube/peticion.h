// The request and answer shapes that the handlers of murendal-nube work on, detached from
// the HTTP server so that an answer can also be sent later (injected delays) or never.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

namespace nube {

struct Peticion {
    QByteArray metodo;                        // "GET", "POST", ...
    QString ruta;                             // decoded path, e.g. /rest/v1/ventas
    QList<QPair<QString, QString>> consulta;  // decoded query pairs, in order
    QMap<QByteArray, QByteArray> cabeceras;   // names in lower case
    QByteArray cuerpo;
    QString direccion;                        // the client's address

    QByteArray cabecera(const QByteArray &nombre) const { return cabeceras.value(nombre.toLower()); }
    QString parametro(const QString &nombre) const
    {
        for (const auto &p : consulta)
            if (p.first == nombre)
                return p.second;
        return {};
    }
    bool tieneParametro(const QString &nombre) const
    {
        for (const auto &p : consulta)
            if (p.first == nombre)
                return true;
        return false;
    }
};

struct Respuesta {
    int estado = 200;
    QByteArray cuerpo;
    QByteArray tipo = "application/json";
    QList<QPair<QByteArray, QByteArray>> cabeceras;
};

// The error body of the REST interface: {code, message, details, hint}.
struct ErrorApi {
    int estado = 400;
    QString codigo;
    QString mensaje;
    QJsonValue detalles = QJsonValue::Null;
    QJsonValue pista = QJsonValue::Null;
};

inline Respuesta respuestaJson(const QJsonValue &valor, int estado = 200)
{
    Respuesta r;
    r.estado = estado;
    if (valor.isObject())
        r.cuerpo = QJsonDocument(valor.toObject()).toJson(QJsonDocument::Compact);
    else if (valor.isArray())
        r.cuerpo = QJsonDocument(valor.toArray()).toJson(QJsonDocument::Compact);
    else if (valor.isNull() || valor.isUndefined())
        r.cuerpo = "null";
    else
        r.cuerpo = QJsonDocument(QJsonArray{valor}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    return r;
}

inline Respuesta respuestaError(const ErrorApi &e)
{
    return respuestaJson(QJsonObject{{QStringLiteral("code"), e.codigo},
                                     {QStringLiteral("message"), e.mensaje},
                                     {QStringLiteral("details"), e.detalles},
                                     {QStringLiteral("hint"), e.pista}},
                         e.estado);
}

// Who is calling: the signed-in user and the business of that user's profile.
struct Identidad {
    QString uid;
    QString email;
    QString sesion;
    QString negocio; // empty: the profile has no business
    qint64 exp = 0;  // seconds since the epoch
};

} // namespace nube
