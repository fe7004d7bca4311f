/*
 * An in-memory backend that answers HTTP requests for tests. enviar is the entry point: it records
 * every request and applies the first armed failure whose path and count match. Otherwise it
 * passes the request to atender, which routes auth paths to auth, "/rest/v1/rpc/" to llamar, and
 * table paths to leerTabla or escribirTabla. Rows live in m_tablas and are scoped to the business
 * of the user owning the bearer token. Tokens come from sesionPara, and RPC ids already seen make
 * repeated calls no-ops. Answers are delivered from the event loop, after enviar returns.
 */
#include "nube_falsa.h"

#include "tiempo.h"

#include "rules/carrito.h"
#include "rules/numeros.h"

#include <QJsonDocument>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>

namespace murendal::datos::prueba {

NubeFalsa::NubeFalsa(QObject *parent) : QObject(parent) {}

void NubeFalsa::agregarUsuario(const QString &email, const QString &clave, const QString &uid, const QString &negocio)
{
    m_usuarios.insert(email, {clave, uid, negocio, email});
    agregarFila("perfiles", {{"id", uid}, {"negocio_id", negocio}, {"nombre", email}, {"rol", "dueno"}, {"activo", true}});
    // Each user also gets a perfiles row with role "dueno". Default configuration is created only
    // the first time a business appears, so a later user of that business keeps the existing one.
    if (!m_config.contains(negocio))
        m_config.insert(negocio, {{"nombre", "Negocio " + negocio}, {"moneda", "COP"}});
}

QString NubeFalsa::ahoraNube() const
{
    return isoUtc(relojNube());
}

void NubeFalsa::agregarFila(const QString &tabla, const QJsonObject &filaDada)
{
    QJsonObject fila = filaDada;
    // A sale written on the backend gets its time of change there, as crear_venta gives it.
    if (tabla == "ventas" && !fila.contains("actualizada_at"))
        fila.insert("actualizada_at", ahoraNube());
    // Rows are replaced whole by id, so no field of the old row survives a replacement.
    auto &filas = m_tablas[tabla];
    for (QJsonObject &f : filas) {
        if (f.value("id") == fila.value("id")) {
            f = fila;
            return;
        }
    }
    filas.append(fila);
}

void NubeFalsa::quitarFila(const QString &tabla, const QString &id)
{
    m_tablas[tabla].removeIf([&id](const QJsonObject &f) { return f.value("id").toString() == id; });
}

void NubeFalsa::rechazarRpc(const QString &funcion, int status, const QString &mensaje, const QString &codigo)
{
    // A status of 0 clears the rejection. Any other status makes every later call of that function
    // fail, until it is cleared (see llamar).
    if (status == 0)
        m_rechazos.remove(funcion);
    else
        m_rechazos.insert(funcion, {status, {mensaje, codigo}});
}

void NubeFalsa::armar(Falla falla)
{
    m_fallas.append({falla, 0});
}

void NubeFalsa::soltarColgadas()
{
    // The list is emptied before answering, so a responder that sends again and gets held lands in
    // a fresh list and is not answered in this pass.
    const auto colgadas = std::exchange(m_colgadas, {});
    for (const auto &[bearer, responder] : colgadas) {
        RespuestaHttp r;
        r.errorRed = QStringLiteral("Tiempo de espera agotado");
        r.tiempoAgotado = true;
        responder(r);
    }
}

void NubeFalsa::olvidarColgadas(const QByteArray &bearer)
{
    m_colgadas.removeIf([&](const auto &c) { return c.first == bearer; });
}

void NubeFalsa::enviar(const PeticionHttp &peticion, std::function<void(RespuestaHttp)> alResponder)
{
    m_peticiones.append(peticion);
    std::optional<Falla> aplicar;
    // A failure counts only requests whose path contains its ruta, and an empty ruta matches every
    // request. It fires when its count equals enPeticion: with enPeticion 2 it fires on the second
    // matching request. A persistent failure keeps firing on every later one. Failures after the
    // one that fires do not count this request.
    for (qsizetype i = 0; i < m_fallas.size(); ++i) {
        Armada &a = m_fallas[i];
        if (!a.falla.ruta.isEmpty() && !peticion.url.path().contains(a.falla.ruta))
            continue;
        ++a.vistas;
        if (a.vistas == a.falla.enPeticion || (a.falla.persistente && a.vistas > a.falla.enPeticion)) {
            aplicar = a.falla;
            if (!a.falla.persistente)
                m_fallas.removeAt(i);
            break;
        }
    }
    RespuestaHttp r;
    if (!aplicar) {
        r = atender(peticion);
    } else {
        switch (aplicar->tipo) {
        case Falla::Tipo::Status:
            r = error(aplicar->status, QStringLiteral("XX000"), QStringLiteral("Falla inyectada"));
            break;
        case Falla::Tipo::SinRespuesta:
            r.errorRed = QStringLiteral("Conexión rechazada");
            break;
        // The request takes full effect, yet the caller sees a network error, just as when a
        // backend commits and the answer is lost.
        case Falla::Tipo::CommitSinRespuesta:
            (void)atender(peticion);
            r = RespuestaHttp{};
            r.errorRed = QStringLiteral("Conexión cortada");
            break;
        // The responder is held with its Authorization header and is answered only by
        // soltarColgadas or dropped by olvidarColgadas.
        case Falla::Tipo::Colgada:
            m_colgadas.append({peticion.cabecera("Authorization"), std::move(alResponder)});
            return;
        case Falla::Tipo::CommitColgada:
            (void)atender(peticion);
            m_colgadas.append({peticion.cabecera("Authorization"), std::move(alResponder)});
            return;
        }
    }
    // The answer is deferred with a zero-delay timer, so callbacks never run inside the caller's
    // own enviar call.
    QTimer::singleShot(0, this, [r, alResponder = std::move(alResponder)] { alResponder(r); });
}

RespuestaHttp NubeFalsa::error(int status, const QString &code, const QString &mensaje, const QString &detalles)
{
    return json(status, QJsonObject{{"code", code}, {"message", mensaje}, {"details", detalles}, {"hint", QJsonValue()}});
}

// Any value that is neither an array nor an object becomes the body "null", which is also what an
// empty QJsonValue gives.
RespuestaHttp NubeFalsa::json(int status, const QJsonValue &v)
{
    RespuestaHttp r;
    r.status = status;
    if (v.isArray())
        r.cuerpo = QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact);
    else if (v.isObject())
        r.cuerpo = QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
    else
        r.cuerpo = "null";
    return r;
}

QJsonObject NubeFalsa::sesionPara(const QString &uid)
{
    // Both tokens share one counter, so counter 4 yields "acceso-4" and "refresco-4" and moves on
    // to 5. This file never removes access tokens, so earlier ones keep working.
    const QString acceso = QStringLiteral("acceso-%1").arg(m_siguienteToken);
    const QString refresco = QStringLiteral("refresco-%1").arg(m_siguienteToken++);
    m_accesosValidos.insert(acceso, uid);
    m_refrescosValidos.insert(refresco, uid);
    QString email;
    for (const Usuario &u : std::as_const(m_usuarios))
        if (u.uid == uid)
            email = u.email;
    return {{"access_token", acceso},
            {"refresh_token", refresco},
            {"token_type", "bearer"},
            {"expires_in", 3600},
            {"user", QJsonObject{{"id", uid}, {"email", email}}}};
}

RespuestaHttp NubeFalsa::auth(const PeticionHttp &p, const QString &ruta)
{
    const QJsonObject cuerpo = QJsonDocument::fromJson(p.cuerpo).object();
    const QString tipo = QUrlQuery(p.url).queryItemValue("grant_type");
    if (ruta == "/auth/v1/token" && tipo == "password") {
        const auto it = m_usuarios.constFind(cuerpo.value("email").toString());
        if (it == m_usuarios.cend() || it->clave != cuerpo.value("password").toString())
            return json(400, QJsonObject{{"error", "invalid_grant"}, {"error_description", "Invalid login credentials"}});
        return json(200, sesionPara(it->uid));
    }
    if (ruta == "/auth/v1/token" && tipo == "refresh_token") {
        // take removes the refresh token, so each one works once. A second use returns an empty
        // uid and an invalid_grant error.
        const QString uid = m_refrescosValidos.take(cuerpo.value("refresh_token").toString());
        if (uid.isEmpty())
            return json(400, QJsonObject{{"error", "invalid_grant"}, {"error_description", "Invalid Refresh Token"}});
        return json(200, sesionPara(uid));
    }
    if (ruta == "/auth/v1/logout" || ruta == "/auth/v1/recover")
        return json(204, QJsonValue());
    return error(404, "404", "ruta desconocida");
}

bool NubeFalsa::visible(const QString &tabla, const QJsonObject &fila, const QString &negocio) const
{
    // Items and payments carry no negocio_id of their own, so they are scoped through their sale.
    // One whose sale is missing is never visible.
    if (tabla == "venta_items" || tabla == "pagos") {
        const QString venta = fila.value("venta_id").toString();
        for (const QJsonObject &v : m_tablas.value("ventas"))
            if (v.value("id").toString() == venta)
                return v.value("negocio_id").toString() == negocio;
        return false;
    }
    return fila.value("negocio_id").toString() == negocio;
}

static bool cumple(const QJsonObject &fila, const QString &col, const QString &filtro)
{
    const QJsonValue v = fila.value(col);
    // Values compare as text: numbers go through numeroATexto and booleans become "true" or
    // "false". Null, arrays and objects become empty text.
    const QString texto = v.isString() ? v.toString() : v.isDouble() ? numeroATexto(v.toDouble()) : v.isBool() ? (v.toBool() ? "true" : "false") : QString();
    if (filtro.startsWith("eq."))
        return texto == filtro.mid(3);
    if (filtro.startsWith("gte."))
        return !v.isNull() && texto >= filtro.mid(4);
    // An "in.(a,"b")" filter strips the parentheses and then the surrounding quotes of each item.
    // Operators other than eq, gte and in pass every row.
    if (filtro.startsWith("in.(")) {
        QStringList valores = filtro.mid(4, filtro.size() - 5).split(',');
        for (QString &x : valores)
            if (x.startsWith('"'))
                x = x.mid(1, x.size() - 2);
        return valores.contains(texto);
    }
    return true;
}

RespuestaHttp NubeFalsa::leerTabla(const QString &tabla, const PeticionHttp &p, const QString &negocio)
{
    const QUrlQuery q(p.url);
    QList<QJsonObject> filas;
    if (tabla == "configuracion") {
        filas.append(m_config.value(negocio));
    } else if (tabla == "negocios") {
        filas.append(QJsonObject{{"id", negocio}, {"rubro", m_config.value(negocio).value("rubro")}});
    } else {
        for (const QJsonObject &f : m_tablas.value(tabla))
            if (visible(tabla, f, negocio))
                filas.append(f);
    }
    // id.asc is always appended as the last key, which breaks ties in the same order for every
    // read.
    QString orden = "id.asc";
    int desde = 0, limite = -1;
    for (const auto &[clave, valorCodificado] : q.queryItems(QUrl::FullyDecoded)) {
        const QString valor = valorCodificado;
        if (clave == "select")
            continue;
        if (clave == "order")
            orden = valor + ",id.asc";
        else if (clave == "offset")
            desde = valor.toInt();
        else if (clave == "limit")
            limite = valor.toInt();
        else if (!(tabla == "configuracion" && clave == "id"))
            filas.removeIf([&](const QJsonObject &f) { return !cumple(f, clave, valor); });
    }
    const QStringList claves = orden.split(',');
    // Keys compare as strings, so numbers sort by text: "10" comes before "9".
    std::stable_sort(filas.begin(), filas.end(), [&](const QJsonObject &a, const QJsonObject &b) {
        for (const QString &k : claves) {
            const QStringList partes = k.split('.');
            const QString va = a.value(partes[0]).toVariant().toString(), vb = b.value(partes[0]).toVariant().toString();
            if (va == vb)
                continue;
            return partes.value(1) == "desc" ? va > vb : va < vb;
        }
        return false;
    });
    // With no limit, limite stays -1, and mid then returns every row from desde onward.
    filas = filas.mid(desde, limite);
    const QString select = q.queryItemValue("select");
    QJsonArray salida;
    for (const QJsonObject &f : filas) {
        if (select == "*" || select.isEmpty()) {
            salida.append(f);
            continue;
        }
        QJsonObject proyectada;
        for (const QString &c : select.split(','))
            proyectada.insert(c, f.value(c));
        salida.append(proyectada);
    }
    // The single-object Accept header requires exactly one row. Zero or several rows give 406
    // PGRST116.
    if (p.cabecera("Accept") == "application/vnd.pgrst.object+json") {
        if (salida.size() != 1)
            return error(406, "PGRST116", "JSON object requested, multiple (or no) rows returned");
        return json(200, salida.first());
    }
    return json(200, salida);
}

RespuestaHttp NubeFalsa::escribirTabla(const QString &tabla, const PeticionHttp &p, const QString &negocio,
                                       const QString &uid)
{
    QJsonObject fila = QJsonDocument::fromJson(p.cuerpo).object();
    // A row naming another business is refused. A missing or null negocio_id is filled with the
    // caller's business.
    if (fila.contains("negocio_id") && !fila.value("negocio_id").isNull() && fila.value("negocio_id").toString() != negocio)
        return error(403, "42501", "new row violates row-level security policy");
    fila.insert("negocio_id", negocio);
    const QByteArray prefer = p.cabecera("Prefer");
    auto &filas = m_tablas[tabla];
    const auto existente = std::find_if(filas.begin(), filas.end(),
                                        [&](const QJsonObject &f) { return f.value("id") == fila.value("id"); });
    // The id check covers every row of the table, of any business. ignore-duplicates leaves the
    // old row as it is, merge-duplicates overwrites only the sent keys, and anything else returns
    // 409.
    if (existente != filas.end()) {
        if (prefer.contains("ignore-duplicates"))
            return json(201, QJsonValue());
        if (prefer.contains("merge-duplicates")) {
            for (auto it = fila.begin(); it != fila.end(); ++it)
                existente->insert(it.key(), it.value());
            return json(201, QJsonValue());
        }
        return error(409, "23505", QStringLiteral("duplicate key value violates unique constraint \"%1_pkey\"").arg(tabla),
                     QStringLiteral("Key (id)=(%1) already exists.").arg(fila.value("id").toString()));
    }
    // A business can hold only one open session, and each new session is stored as "abierta".
    if (tabla == "caja_sesiones") {
        for (const QJsonObject &f : filas)
            if (f.value("negocio_id") == negocio && f.value("estado") == "abierta")
                return error(409, "23505", "Ya hay una caja abierta para este negocio");
        fila.insert("estado", "abierta");
    }
    if (tabla == "cuenta_movimientos" && fila.value("tipo") == "abono") {
        // A payment never takes the customer's balance below zero.
        double saldo = 0;
        for (const QJsonObject &m : filas)
            if (m.value("cliente_id") == fila.value("cliente_id") && m.value("negocio_id") == negocio)
                saldo += (m.value("tipo") == "cargo" ? 1 : -1) * numeroO0(m.value("monto"));
        // Charges add to the balance and every other kind subtracts. For example, a cargo of 500
        // gives a balance of 500; an abono of 500 leaves 0 and passes, while 600 leaves -100 and
        // is refused. The 0.005 margin absorbs rounding.
        if (saldo - numeroO0(fila.value("monto")) < -0.005)
            return error(400, "P0001", "El abono supera el saldo del cliente");
    }
    if (tabla == "caja_movimientos")
        for (const QJsonObject &s : m_tablas.value("caja_sesiones"))
            if (s.value("id") == fila.value("caja_sesion_id") && s.value("estado") == "cerrada")
                return error(400, "P0001", "La caja del movimiento está cerrada");
    if (tabla == "cuenta_movimientos" && !fila.contains("usuario_id"))
        fila.insert("usuario_id", uid);
    filas.append(fila);
    return json(201, QJsonValue());
}

RespuestaHttp NubeFalsa::llamar(const QString &funcion, const QJsonObject &args, const QString &negocio,
                                const QString &uid)
{
    // cerrar_caja is keyed by its session id; every other function by p_id.
    const QString id = funcion == "cerrar_caja" ? args.value("p_sesion_id").toString() : args.value("p_id").toString();
    const QString clave = funcion + ':' + id;
    // A repeated call with a seen id returns 200 with a null body and no effect. cerrar_caja is
    // excluded, so a second close reaches the "ya está cerrada" check.
    if (!id.isEmpty() && funcion != "cerrar_caja" && m_idsVistos.contains(clave))
        return json(200, QJsonValue());
    // Rejections are checked only after the repeat check, so a call already seen still answers
    // 200.
    if (const auto r = m_rechazos.constFind(funcion); r != m_rechazos.cend())
        return error(r->first, r->second.second.isEmpty() ? "P0001" : r->second.second, r->second.first);

    // A cash refund leaves a drawer: a closed session's takes none, as a cash movement.
    if (funcion == "crear_devolucion" && args.value("p_metodo").toString() == "efectivo") {
        const QString sesion = args.value("p_caja_sesion_id").toString();
        for (const QJsonObject &s : m_tablas.value("caja_sesiones"))
            if (s.value("id").toString() == sesion && s.value("estado") == "cerrada")
                return error(400, "P0001", "La caja de la devolución está cerrada");
    }
    if (funcion == "crear_venta") {
        const QString sesion = args.value("p_caja_sesion_id").toString();
        for (const QJsonObject &s : m_tablas.value("caja_sesiones"))
            if (s.value("id").toString() == sesion && s.value("estado") == "cerrada")
                return error(400, "P0001", "La caja de esta venta está cerrada");
        // The sale gets a fresh backend id, while p_id becomes its cliente_venta_id. A resent p_id
        // is answered above before any second sale is made.
        const QString ventaId = nuevoUuid();
        double total = 0;
        for (const QJsonValue &iv : args.value("p_items").toArray()) {
            const QJsonObject item = iv.toObject();
            // Each line to the whole unit, as the device charges it and the backend stores it.
            total += importeLinea(item.value("precio").toDouble(), item.value("cantidad").toDouble());
            m_tablas["venta_items"].append({{"id", nuevoUuid()},
                                            {"venta_id", ventaId},
                                            {"producto_id", item.value("producto_id")},
                                            {"cantidad", item.value("cantidad")},
                                            {"precio_unit", numeroATexto(item.value("precio").toDouble())}});
            // Lots first to expire go first; a shortfall is recorded on the last lot.
            double resto = item.value("cantidad").toDouble();
            QList<QJsonObject *> lotes;
            for (QJsonObject &l : m_tablas["lotes"])
                if (l.value("producto_id") == item.value("producto_id") && l.value("negocio_id") == negocio)
                    lotes.append(&l);
            std::sort(lotes.begin(), lotes.end(), [](QJsonObject *a, QJsonObject *b) {
                return a->value("fecha_vencimiento").toString() < b->value("fecha_vencimiento").toString();
            });
            // Lots are used in order of expiry. For example, lots of 2 and 5 units with a line of
            // 4: the first goes to 0 and the last takes 2, leaving 3. With lots of 1 and 1 and a
            // line of 3, the last lot drops to -1. A negative lot that is not last gives nothing.
            for (qsizetype i = 0; i < lotes.size() && resto > 0; ++i) {
                const double hay = lotes[i]->value("cantidad").toString().toDouble();
                const double toma = i + 1 == lotes.size() ? resto : std::min(resto, std::max(hay, 0.0));
                lotes[i]->insert("cantidad", numeroATexto(hay - toma));
                resto -= toma;
            }
        }
        for (const QJsonValue &pv : args.value("p_pagos").toArray()) {
            const QJsonObject pago = pv.toObject();
            m_tablas["pagos"].append({{"id", nuevoUuid()},
                                      {"venta_id", ventaId},
                                      {"metodo", pago.value("metodo")},
                                      {"monto", numeroATexto(pago.value("monto").toDouble())}});
        }
        // Folios come from a counter that goes up by one per sale.
        m_tablas["ventas"].append({{"id", ventaId},
                                   {"folio", m_folio++},
                                   {"cajero_id", uid},
                                   {"caja_sesion_id", sesion.isEmpty() ? QJsonValue() : QJsonValue(sesion)},
                                   {"total", numeroATexto(total)},
                                   {"estado", "completada"},
                                   {"created_at", args.value("p_fecha")},
                                   {"negocio_id", negocio},
                                   {"cliente_venta_id", id},
                                   {"actualizada_at", ahoraNube()}});
    } else if (funcion == "cerrar_caja") {
        // Only a session with this id in the caller's business counts. A closed one is refused,
        // and if none is found the call gets 404 P0002.
        bool hallada = false;
        for (QJsonObject &s : m_tablas["caja_sesiones"]) {
            if (s.value("id").toString() != id || s.value("negocio_id") != negocio)
                continue;
            hallada = true;
            if (s.value("estado") == "cerrada")
                return error(400, "P0001", "La caja ya está cerrada");
            s.insert("estado", "cerrada");
            s.insert("monto_contado", numeroATexto(args.value("p_monto_contado").toDouble()));
            s.insert("cerrada_por", uid);
        }
        if (!hallada)
            return error(404, "P0002", "Sesión de caja desconocida");
    } else if (funcion == "fijar_tasas_dia") {
        // Each rate is copied from its "p_"-prefixed argument into the business configuration, and
        // a missing argument is stored as undefined.
        QJsonObject &c = m_config[negocio];
        for (const char *k : {"cop_por_usd", "cop_por_usd_uno", "tasa_bcv", "tasa_cambio", "tasa_bcv_ref"})
            c.insert(k, args.value(QStringLiteral("p_") + k));
    } else if (!QStringList{"crear_compra", "crear_devolucion", "ajustar_stock", "cambiar_metodo_venta"}.contains(funcion)) {
        // The four listed functions change no table here; they are only recorded in m_llamadas,
        // and any other function gets 404.
        return error(404, "PGRST202", "Could not find the function " + funcion);
    }
    // The id is stored only after success, so a failed call can be sent again and still take
    // effect.
    if (!id.isEmpty())
        m_idsVistos.insert(clave);
    m_llamadas[funcion].append(args);
    return json(200, QJsonValue());
}

RespuestaHttp NubeFalsa::atender(const PeticionHttp &p)
{
    const QString ruta = p.url.path();
    if (ruta.startsWith("/auth/v1/"))
        return auth(p, ruta);
    // mid(7) strips the "Bearer " prefix. An unknown token gets 401 "JWT expired", and the
    // business comes from the last user whose uid matches.
    const QByteArray bearer = p.cabecera("Authorization").mid(7);
    const QString uid = m_accesosValidos.value(QString::fromUtf8(bearer));
    if (uid.isEmpty())
        return error(401, "PGRST301", "JWT expired");
    QString negocio;
    for (const Usuario &u : std::as_const(m_usuarios))
        if (u.uid == uid)
            negocio = u.negocio;
    // The function name follows the 13 characters of "/rest/v1/rpc/", and the table name follows
    // the 9 characters of "/rest/v1/".
    if (ruta.startsWith("/rest/v1/rpc/"))
        return llamar(ruta.mid(13), QJsonDocument::fromJson(p.cuerpo).object(), negocio, uid);
    const QString tabla = ruta.mid(9);
    if (p.metodo == "GET")
        return leerTabla(tabla, p, negocio);
    if (p.metodo == "POST")
        return escribirTabla(tabla, p, negocio, uid);
    return error(405, "405", "método no admitido");
}

} // namespace murendal::datos::prueba
