/*
 * Serves the table interface over the database. Reads turn the query parameters (select, eq/gte/in
 * filters, order, limit, offset) into one parameterized SELECT confined to the caller's business.
 * Writes take a JSON object or array and check each column, force negocio_id to the caller's
 * business, then insert or update each row according to the Prefer resolution inside one
 * transaction. Only after the commit are the written rows read back, both for the representation
 * and for the live events. Every refusal goes out as an ErrorApi with a Postgres or PostgREST
 * style code, built by the small helpers below.
 */
#include "rest.h"

#include "montos.h"
#include "procedimientos.h"
#include "reglas_filas.h"
#include "valores.h"
#include "vivo.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace nube {

// 404 PGRST205, used both for an unknown table and for cambios_metodo, which both read and write
// treat as not there.
static ErrorApi sinTabla(const QString &t)
{
    return {404, QStringLiteral("PGRST205"),
            QStringLiteral("Could not find the table 'public.%1' in the schema cache").arg(t)};
}

// 400 42703 for a select, order or filter column the table lacks; an unknown column in a written
// row gets PGRST204 instead.
static ErrorApi sinColumna(const QString &t, const QString &c)
{
    return {400, QStringLiteral("42703"), QStringLiteral("column %1.%2 does not exist").arg(t, c)};
}

// 401, returned when the caller has no uid, before any query runs.
static ErrorApi sinPermiso(const QString &t)
{
    return {401, QStringLiteral("42501"), QStringLiteral("permission denied for table %1").arg(t)};
}

// 403 for a write outside the caller's business: the caller has no business, sends another
// business's negocio_id, merges into a foreign row, or names a cashier from another business.
static ErrorApi politica(const QString &t)
{
    return {403, QStringLiteral("42501"),
            QStringLiteral("new row violates row-level security policy for table \"%1\"").arg(t)};
}

// Appends its parameters to `parametros` in the order of its `?` marks, so leer calls it first,
// before any filter adds its own. soloComprueba is true when an in. filter names the rows; the
// condition then only checks the business and is not meant to choose the rows.
QString condicionAlcance(const Tabla &t, const Identidad &quien, QVariantList &parametros, bool soloComprueba)
{
    switch (t.alcance) {
    case Alcance::PorNegocio:
        parametros << quien.negocio;
        // The unary plus keeps the column's index out of the plan.
        return soloComprueba ? QStringLiteral("+negocio_id = ?") : QStringLiteral("negocio_id = ?");
    // Rows reach a business through their sale. %1 is the table name, so the EXISTS form is tied
    // to each outer row.
    case Alcance::PorVenta:
        parametros << quien.negocio;
        return soloComprueba
                   ? QStringLiteral("EXISTS (SELECT 1 FROM ventas v WHERE v.id = %1.venta_id AND v.negocio_id = ?)").arg(t.nombre)
                   : QStringLiteral("venta_id IN (SELECT id FROM ventas WHERE negocio_id = ?)");
    // The table whose rows are the businesses: the caller sees only the row whose id is its own
    // negocio.
    case Alcance::ElNegocio:
        parametros << quien.negocio;
        return QStringLiteral("id = ?");
    // Two parameters, business then uid, in the order of the two marks: the caller's own profile
    // row matches even when it carries another negocio_id.
    case Alcance::Perfiles:
        parametros << quien.negocio << quien.uid;
        return QStringLiteral("(negocio_id = ? OR id = ?)");
    }
    // An unhandled scope gives "0", which matches no row, and pushes no parameter.
    return QStringLiteral("0");
}

// A filter value typed for its column: what the SQL comparison binds.
static std::variant<QVariant, ErrorApi> valorFiltro(const Tabla &t, const Columna &c, const QString &texto)
{
    // Json columns refuse every comparison. Text is bound exactly as written. Any other type is
    // converted as if the text had arrived as a JSON string in a written row.
    switch (c.tipo) {
    case Tipo::Json:
        return ErrorApi{400, QStringLiteral("42883"),
                        QStringLiteral("operator does not exist: jsonb = unknown")};
    case Tipo::Texto:
        return QVariant(texto);
    default:
        return valorDesdeJson(t.nombre, c, QJsonValue(texto));
    }
}

// The items of in.(a,"b,c",d): commas separate, double quotes protect, backslash escapes.
static std::optional<QStringList> listaIn(const QString &texto)
{
    // Example: (a,"b,c",d) gives a, b,c and d. An unquoted item is trimmed, while a quoted item
    // keeps whatever surrounds the quotes. Anything not wrapped in parentheses is refused.
    if (!texto.startsWith(QLatin1Char('(')) || !texto.endsWith(QLatin1Char(')')))
        return std::nullopt;
    const QString dentro = texto.mid(1, texto.size() - 2);
    QStringList items;
    QString actual;
    bool comillas = false, citado = false;
    for (int i = 0; i < dentro.size(); ++i) {
        const QChar ch = dentro.at(i);
        if (comillas) {
            // Inside quotes, a backslash takes the next character literally; a backslash that ends
            // the text is kept as is.
            if (ch == QLatin1Char('\\') && i + 1 < dentro.size())
                actual += dentro.at(++i);
            else if (ch == QLatin1Char('"'))
                comillas = false;
            else
                actual += ch;
        } else if (ch == QLatin1Char('"')) {
            comillas = citado = true;
        } else if (ch == QLatin1Char(',')) {
            items << (citado ? actual : actual.trimmed());
            actual.clear();
            citado = false;
        } else {
            actual += ch;
        }
    }
    // A quote left open makes the whole list invalid, and leer reports it as a filter it failed to
    // parse.
    if (comillas)
        return std::nullopt;
    // "()" gives an empty list, not one empty item. "(a,)" gives a and an empty item.
    if (!dentro.isEmpty())
        items << (citado ? actual : actual.trimmed());
    return items;
}

Respuesta Rest::leer(const Peticion &p, const Identidad &quien, const QString &nombreTabla)
{
    const Tabla *t = tabla(nombreTabla);
    // cambios_metodo is answered exactly like an unknown table.
    if (!t || t->nombre == QLatin1String("cambios_metodo"))
        return respuestaError(sinTabla(nombreTabla));
    if (quien.uid.isEmpty())
        return respuestaError(sinPermiso(t->nombre));

    // select
    QStringList columnas;
    // A missing select means every column. "*" may be mixed with names. "select=" names nothing
    // and falls back to all columns at the check below.
    const QString select = p.tieneParametro(QStringLiteral("select")) ? p.parametro(QStringLiteral("select"))
                                                                      : QStringLiteral("*");
    for (const QString &s : select.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString nombre = s.trimmed();
        if (nombre == QLatin1String("*")) {
            columnas << t->nombres();
            continue;
        }
        if (!t->columna(nombre))
            return respuestaError(sinColumna(t->nombre, nombre));
        columnas << nombre;
    }
    if (columnas.isEmpty())
        columnas = t->nombres();
    // Removing duplicates keeps each column at its first position, so "id,*" still puts id first.
    columnas.removeDuplicates();

    // A list of ids names the rows: they are looked up by it, the business only checked.
    const bool porLista = std::any_of(p.consulta.begin(), p.consulta.end(), [](const auto &par) {
        // Any in. filter on any column counts. The values of limit and offset are numbers, so in
        // practice only filters match.
        return par.first != QLatin1String("select") && par.first != QLatin1String("order")
               && par.second.startsWith(QLatin1String("in."));
    });
    QVariantList parametros;
    QStringList condiciones{condicionAlcance(*t, quien, parametros, porLista)};
    QStringList orden;
    bool porClave = false; // the order names the key: it is already total
    // limite stays -1 when no limit is sent and is written into the SQL as it stands.
    qint64 desde = 0, limite = -1;

    for (const auto &[clave, valor] : p.consulta) {
        if (clave == QLatin1String("select"))
            continue;
        if (clave == QLatin1String("offset") || clave == QLatin1String("limit")) {
            bool ok = false;
            const qint64 n = valor.toLongLong(&ok);
            // Example: limit=abc gives 400 PGRST100 "\"abc\" is not a valid limit". A repeated key
            // keeps its last value.
            if (!ok || n < 0)
                return respuestaError({400, QStringLiteral("PGRST100"),
                                       QStringLiteral("\"%1\" is not a valid %2").arg(valor, clave)});
            (clave == QLatin1String("offset") ? desde : limite) = n;
            continue;
        }
        if (clave == QLatin1String("order")) {
            // Each part is column[.asc|.desc][.nullsfirst|.nullslast]; several order parameters
            // add up in the order they come.
            for (const QString &parte : valor.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                const QStringList trozos = parte.trimmed().split(QLatin1Char('.'));
                const Columna *c = t->columna(trozos.value(0));
                if (!c)
                    return respuestaError(sinColumna(t->nombre, trozos.value(0)));
                bool desc = false;
                std::optional<bool> nulosPrimero;
                for (int i = 1; i < trozos.size(); ++i) {
                    const QString &m = trozos.at(i);
                    if (m == QLatin1String("desc")) desc = true;
                    else if (m == QLatin1String("asc")) desc = false;
                    else if (m == QLatin1String("nullsfirst")) nulosPrimero = true;
                    else if (m == QLatin1String("nullslast")) nulosPrimero = false;
                    else
                        return respuestaError({400, QStringLiteral("PGRST100"),
                                               QStringLiteral("failed to parse order (%1)").arg(valor)});
                }
                // Postgres puts nulls last ascending and first descending. The key is never
                // null: ordered by it alone, the index on it serves the pages without a sort.
                const bool primero = nulosPrimero.value_or(desc);
                // Example: order=fecha.desc gives "(fecha IS NULL) DESC, fecha DESC"; the key term
                // "id ASC" is then appended because the key was not named.
                if (c->nombre != t->clave)
                    orden << QStringLiteral("(%1 IS NULL) %2").arg(c->nombre, primero ? QStringLiteral("DESC") : QStringLiteral("ASC"));
                orden << QStringLiteral("%1 %2").arg(c->nombre, desc ? QStringLiteral("DESC") : QStringLiteral("ASC"));
                // Once any part names the key, no extra key term is appended at the end.
                porClave |= c->nombre == t->clave;
            }
            continue;
        }
        // A filter: column=operator.value
        const Columna *c = t->columna(clave);
        if (!c)
            return respuestaError(sinColumna(t->nombre, clave));
        // The value is split at its first dot, so eq.1.5 compares with "1.5". A value with no dot,
        // or any operator other than eq, gte or in, is refused.
        const int punto = valor.indexOf(QLatin1Char('.'));
        const QString op = valor.left(punto);
        const QString arg = punto < 0 ? QString() : valor.mid(punto + 1);
        if (punto < 0 || (op != QLatin1String("eq") && op != QLatin1String("gte") && op != QLatin1String("in")))
            return respuestaError({400, QStringLiteral("PGRST100"),
                                   QStringLiteral("failed to parse filter (%1)").arg(valor)});
        if (op == QLatin1String("in")) {
            const auto items = listaIn(arg);
            if (!items)
                return respuestaError({400, QStringLiteral("PGRST100"),
                                       QStringLiteral("failed to parse filter (%1)").arg(valor)});
            // An empty list becomes the condition "0", which matches no row and binds no
            // parameter.
            if (items->isEmpty()) {
                condiciones << QStringLiteral("0");
                continue;
            }
            QStringList marcas;
            // One mark per item, with the parameters in item order, so the marks and the bound
            // values stay aligned.
            for (const QString &item : *items) {
                auto v = valorFiltro(*t, *c, item);
                if (auto *e = std::get_if<ErrorApi>(&v))
                    return respuestaError(*e);
                parametros << std::get<QVariant>(v);
                marcas << QStringLiteral("?");
            }
            condiciones << QStringLiteral("%1 IN (%2)").arg(c->nombre, marcas.join(QStringLiteral(", ")));
        } else {
            auto v = valorFiltro(*t, *c, arg);
            if (auto *e = std::get_if<ErrorApi>(&v))
                return respuestaError(*e);
            parametros << std::get<QVariant>(v);
            // Only eq and gte reach this branch.
            condiciones << QStringLiteral("%1 %2 ?").arg(c->nombre, op == QLatin1String("eq") ? QStringLiteral("=") : QStringLiteral(">="));
        }
    }
    // A stable order between pages, also when the client names none.
    if (!porClave)
        orden << QStringLiteral("%1 ASC").arg(t->clave);

    // Every name in the SQL comes from the table description and every value is bound. Parameters
    // run scope first, then filters in query order, matching the conditions joined with AND.
    const QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3 ORDER BY %4 LIMIT %5 OFFSET %6")
                            .arg(columnas.join(QStringLiteral(", ")), t->nombre,
                                 condiciones.join(QStringLiteral(" AND ")), orden.join(QStringLiteral(", ")))
                            .arg(limite)
                            .arg(desde);
    const auto filas = m_bd.consultar(sql, parametros);
    if (!filas)
        return respuestaError({500, QStringLiteral("XX000"), m_bd.ultimoError()});

    // With the single-object Accept, exactly one row is required. Zero or several rows give 406,
    // e.g. "The result contains 0 rows".
    if (p.cabecera("accept").contains("application/vnd.pgrst.object+json")) {
        if (filas->filas.size() != 1)
            return respuestaError({406, QStringLiteral("PGRST116"),
                                   QStringLiteral("JSON object requested, multiple (or no) rows returned"),
                                   QStringLiteral("The result contains %1 rows").arg(filas->filas.size())});
        Respuesta r = respuestaJson(filaJson(*t, *filas, 0));
        r.tipo = "application/vnd.pgrst.object+json; charset=utf-8";
        return r;
    }
    // Otherwise the answer is a JSON array of the rows, possibly empty.
    QJsonArray lista;
    for (int i = 0; i < filas->filas.size(); ++i)
        lista.append(filaJson(*t, *filas, i));
    return respuestaJson(lista);
}

// The value a column takes on insert when the row does not name it.
static QVariant porDefecto(const Tabla &t, const Columna &c, const Identidad &quien)
{
    // Used only on insert, for columns the row does not name; a null result adds nothing. Booleans
    // default to false except activo, which defaults to true.
    const QString &n = c.nombre;
    if (n == QLatin1String("created_at"))
        return ahoraIso();
    if (n == QLatin1String("usuario_id") || n == QLatin1String("de_usuario")
        || n == QLatin1String("creado_por") || n == QLatin1String("creada_por"))
        return quien.uid;
    if (c.tipo == Tipo::Booleano)
        return qint64(n == QLatin1String("activo") ? 1 : 0);
    if (n == QLatin1String("puntos") || n == QLatin1String("stock_minimo"))
        return qint64(0);
    if (t.nombre == QLatin1String("cotizaciones") && n == QLatin1String("estado"))
        return QStringLiteral("abierta");
    return {};
}

// The checks run in this order: table, uid, whether the table takes writes, business, Prefer,
// on_conflict, whether the resolution is allowed, JSON body. No row is touched before all of them
// pass.
Respuesta Rest::escribir(const Peticion &p, const Identidad &quien, const QString &nombreTabla)
{
    const Tabla *t = tabla(nombreTabla);
    if (!t || t->nombre == QLatin1String("cambios_metodo"))
        return respuestaError(sinTabla(nombreTabla));
    if (quien.uid.isEmpty())
        return respuestaError(sinPermiso(t->nombre));
    if (t->escritura == SinEscritura)
        return respuestaError({403, QStringLiteral("42501"),
                               QStringLiteral("permission denied for table %1").arg(t->nombre)});
    if (quien.negocio.isEmpty())
        return respuestaError(politica(t->nombre));

    // Prefer: resolution=..., return=...
    int resolucion = Insertar;
    bool representacion = false;
    // Prefer parts are separated by commas and unknown parts are ignored. The last resolution
    // given wins, and Insertar is the default.
    for (const QByteArray &parte : p.cabecera("prefer").split(',')) {
        const QByteArray s = parte.trimmed();
        if (s == "resolution=ignore-duplicates") resolucion = IgnorarDuplicados;
        else if (s == "resolution=merge-duplicates") resolucion = MezclarDuplicados;
        else if (s == "return=representation") representacion = true;
    }
    // on_conflict is accepted only when it names the table's key column.
    if (p.tieneParametro(QStringLiteral("on_conflict")) && p.parametro(QStringLiteral("on_conflict")) != t->clave)
        return respuestaError({400, QStringLiteral("42P10"),
                               QStringLiteral("there is no unique or exclusion constraint matching the on_conflict columns")});
    // escritura is a set of allowed resolutions, tested bitwise. A table that does not allow
    // merges refuses merge-duplicates with 403, even for a brand-new row.
    if (!(t->escritura & resolucion))
        return respuestaError({403, QStringLiteral("42501"),
                               QStringLiteral("permission denied for table %1").arg(t->nombre)});

    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(p.cuerpo, &error);
    QJsonArray filasJson;
    // A single object is treated as a one-row array. An empty body, a number or malformed JSON is
    // refused.
    if (doc.isObject())
        filasJson.append(doc.object());
    else if (doc.isArray())
        filasJson = doc.array();
    else
        return respuestaError({400, QStringLiteral("PGRST102"), QStringLiteral("Empty or invalid json")});

    const bool esCaja = t->nombre == QLatin1String("caja_sesiones");
    const bool esCotizacion = t->nombre == QLatin1String("cotizaciones");
    // Every row is written inside this transaction, which is confirmed only after all of them are
    // written; any error return leaves without calling confirmar.
    Transaccion tx(m_bd);
    if (!tx.abierta())
        return respuestaError({503, QStringLiteral("XX000"), m_bd.ultimoError()});
    // escritas and anteriores grow together, one entry each per written row, so index i pairs them
    // after the commit. anteriores holds an empty object for inserts and for tables without live
    // events.
    std::vector<std::pair<QString, QString>> escritas; // (id, INSERT|UPDATE)
    std::vector<QJsonObject> anteriores;

    for (const QJsonValue &v : filasJson) {
        // A single non-object element refuses the whole array.
        if (!v.isObject())
            return respuestaError({400, QStringLiteral("PGRST102"), QStringLiteral("Empty or invalid json")});
        const QJsonObject fila = v.toObject();
        QMap<QString, QVariant> valores; // only the columns sent
        for (auto it = fila.begin(); it != fila.end(); ++it) {
            const Columna *c = t->columna(it.key());
            if (!c)
                return respuestaError({400, QStringLiteral("PGRST204"),
                                       QStringLiteral("Could not find the '%1' column of '%2' in the schema cache")
                                           .arg(it.key(), t->nombre)});
            auto valor = valorDesdeJson(t->nombre, *c, it.value());
            if (auto *e = std::get_if<ErrorApi>(&valor))
                return respuestaError(*e);
            valores.insert(c->nombre, std::get<QVariant>(valor));
        }
        // Bounds are checked on the sent values alone, before negocio_id and id are filled in.
        if (const auto fuera = montos::fueraDeRango(t->nombre, valores))
            return respuestaError(*fuera);
        // The business is always the caller's: filled when missing, refused when foreign.
        const QVariant negocio = valores.value(QStringLiteral("negocio_id"));
        if (!negocio.isNull() && negocio.toString() != quien.negocio)
            return respuestaError(politica(t->nombre));
        valores.insert(QStringLiteral("negocio_id"), quien.negocio);
        // A missing or null id gets a fresh one, so such a row always goes down the insert path.
        if (valores.value(QStringLiteral("id")).isNull())
            valores.insert(QStringLiteral("id"), nuevoId());
        const QString id = valores.value(QStringLiteral("id")).toString();

        // The lookup is by id alone, across all businesses, so another business's row also counts
        // as a duplicate.
        const auto existente = m_bd.consultar(
            QStringLiteral("SELECT negocio_id FROM %1 WHERE id = ?").arg(t->nombre), {id});
        if (!existente)
            return respuestaError({500, QStringLiteral("XX000"), m_bd.ultimoError()});

        if (!existente->vacia()) {
            // An ignored duplicate is not added to escritas, so it is neither represented nor
            // emitted, and it skips the row rules.
            if (resolucion == IgnorarDuplicados)
                continue; // the row stays as it is, whoever owns it
            if (resolucion == Insertar)
                return respuestaError({409, QStringLiteral("23505"),
                                       QStringLiteral("duplicate key value violates unique constraint \"%1_pkey\"").arg(t->nombre),
                                       QStringLiteral("Key (id)=(%1) already exists.").arg(id)});
            // A merge is allowed only into a row the caller's business already owns.
            if (existente->valor(QStringLiteral("negocio_id")).toString() != quien.negocio)
                return respuestaError(politica(t->nombre));
            // Merge: only the columns sent; the backend's own numbers stay.
            valores.remove(QStringLiteral("id"));
            valores.remove(QStringLiteral("negocio_id"));
            if (esCotizacion) {
                valores.remove(QStringLiteral("numero"));
                valores.remove(QStringLiteral("creada_por"));
                valores.remove(QStringLiteral("venta_id")); // only a charged sale links it, backend-side
            }
            // A merge that leaves nothing to set is skipped and, like an ignored duplicate, not
            // reported.
            if (valores.isEmpty())
                continue;
            // For live tables the old row is read before the UPDATE, so the event can carry it
            // next to the new one.
            anteriores.push_back(t->tiempoReal ? leerFila(m_bd, *t, id) : QJsonObject());
            QStringList asignaciones;
            QVariantList parametros;
            for (auto it = valores.begin(); it != valores.end(); ++it) {
                asignaciones << QStringLiteral("%1 = ?").arg(it.key());
                parametros << it.value();
            }
            // id is bound last, matching the final mark in WHERE id = ?.
            parametros << id;
            if (!m_bd.ejecutar(QStringLiteral("UPDATE %1 SET %2 WHERE id = ?")
                                   .arg(t->nombre, asignaciones.join(QStringLiteral(", "))),
                               parametros))
                return respuestaError({500, QStringLiteral("XX000"), m_bd.ultimoError()});
            escritas.emplace_back(id, QStringLiteral("UPDATE"));
            continue;
        }

        // Only a new session gets here. Closing fields the client sent are dropped and estado is
        // forced to abierta, then the insert is refused with 409 if the business already has an
        // open session.
        if (esCaja) {
            // An opening is only ever an open session; a close goes through cerrar_caja.
            for (const char *n : {"estado", "monto_esperado", "monto_contado", "diferencia", "cierre_at",
                                  "cerrada_por", "cierre_monedas", "motivo"})
                valores.remove(QString::fromLatin1(n));
            valores.insert(QStringLiteral("estado"), QStringLiteral("abierta"));
            const auto abierta = m_bd.consultar(
                QStringLiteral("SELECT id FROM caja_sesiones WHERE negocio_id = ? AND estado = 'abierta'"),
                {quien.negocio});
            if (abierta && !abierta->vacia())
                return respuestaError({409, QStringLiteral("23505"),
                                       QStringLiteral("duplicate key value violates unique constraint \"caja_sesiones_una_abierta\""),
                                       QStringLiteral("Key (negocio_id)=(%1) already exists: the business already has an open session (abierta).")
                                           .arg(quien.negocio)});
            // A named cashier must be a profile of the caller's business.
            const QVariant cajero = valores.value(QStringLiteral("cajero_id"));
            if (!cajero.isNull()) {
                const auto perfil = m_bd.consultar(
                    QStringLiteral("SELECT id FROM perfiles WHERE id = ? AND negocio_id = ?"),
                    {cajero, quien.negocio});
                if (!perfil || perfil->vacia())
                    return respuestaError(politica(t->nombre));
            }
            if (!valores.contains(QStringLiteral("apertura_at")))
                valores.insert(QStringLiteral("apertura_at"), ahoraIso());
        }
        // For a new quote, the client's numero and creada_por are replaced by the next business
        // number and the caller, and venta_id is dropped.
        if (esCotizacion) {
            valores.insert(QStringLiteral("numero"), siguienteNumero(m_bd, quien.negocio, QStringLiteral("cotizaciones")));
            valores.insert(QStringLiteral("creada_por"), quien.uid);
            valores.remove(QStringLiteral("venta_id"));
        }
        // Runs after negocio_id and the forced fields are set, but before defaults are filled in,
        // so the rules see the caller's business.
        if (const auto rechazo = rechazoDeFilaNueva(m_bd, t->nombre, valores))
            return respuestaError(*rechazo);
        for (const Columna &c : t->columnas)
            if (!valores.contains(c.nombre)) {
                const QVariant d = porDefecto(*t, c, quien);
                if (!d.isNull())
                    valores.insert(c.nombre, d);
            }
        if (!m_bd.insertar(t->nombre, valores))
            return respuestaError({500, QStringLiteral("XX000"), m_bd.ultimoError()});
        anteriores.push_back({});
        escritas.emplace_back(id, QStringLiteral("INSERT"));
    }
    // Nothing is read back or emitted until the commit succeeds; a failed commit gives 503.
    if (!tx.confirmar())
        return respuestaError({503, QStringLiteral("XX000"), m_bd.ultimoError()});

    QJsonArray representadas;
    for (size_t i = 0; i < escritas.size(); ++i) {
        // Rows are read back after the commit, so the representation shows the stored values,
        // defaults and backend numbers included.
        const QJsonObject fila = leerFila(m_bd, *t, escritas[i].first);
        if (representacion)
            representadas.append(fila);
        // Events go out only when a live sink is set and the table is live. Each carries the
        // operation, the new row, the old row (empty for an insert) and the business.
        if (m_vivo && t->tiempoReal)
            m_vivo->emitir({t->nombre, escritas[i].second, fila, anteriores[i], quien.negocio});
    }
    // 201 with the written rows, leaving out skipped ones; without return=representation, a bare
    // 201.
    if (representacion)
        return respuestaJson(representadas, 201);
    Respuesta r;
    r.estado = 201;
    return r;
}

} // namespace nube
