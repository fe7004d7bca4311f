// ServicioInventario on the bridge: its commands, and its live queries (computed and plain).
#include "servicio_inventario.h"
#include "servicio_inventario_comun.h"

#include "informes.h"

#include "data/configuracion.h"
#include "data/consultas_vivas.h"
#include "data/memoria.h"
#include "data/pendientes.h"
#include "rules/busqueda.h"
#include "rules/existencias.h"
#include "rules/lectura_json.h"
#include "rules/negocio.h"
#include "rules/numeros.h"

namespace murendal::inventario {

using datos::Filas;

// ---------------------------------------------------------------- bridge

void ServicioInventario::registrarComandos(Puente &puente)
{
    // Wraps a command that returns Resultado<QJsonObject> as a synchronous bridge handler. A
    // failure passes on its text unchanged; a success goes back as the object. `f` is copied into
    // the handler, so it outlives this registration, while `puente` is used only here.
    const auto comando = [&puente](const char *nombre, std::function<Resultado<QJsonObject>(const QJsonObject &)> f) {
        puente.registrarSincrono(QLatin1String(nombre), [f](const QJsonObject &a, const Llamada &) -> Resultado<QJsonValue> {
            const auto r = f(a);
            if (!r)
                return Fallo{r.error()};
            return QJsonValue(r.valor());
        });
    };
    // A call without "id" passes an empty string to producto().
    comando("leerProducto", [this](const QJsonObject &a) { return producto(a.value("id").toString()); });
    comando("guardarFichaProducto", [this](const QJsonObject &a) { return guardarProducto(a); });
    // resumenCompra() gives a plain object. The declared return type wraps it as a success, so
    // this command never answers with a failure.
    comando("resumenCompra",
            [this](const QJsonObject &a) -> Resultado<QJsonObject> { return resumenCompra(a.value("lineas").toArray()); });
    comando("registrarCompra", [this](const QJsonObject &a) { return comprar(a); });
    comando("ajustarStock", [this](const QJsonObject &a) { return ajustar(a); });
    // A count reads the backend's stock first: it answers when that came (or could not).
    puente.registrar(QStringLiteral("registrarConteo"), [this](const QJsonObject &a, const Llamada &, Respuesta responder) {
        (void)[](ServicioInventario *s, QJsonObject a, Respuesta responder) -> datos::Tarea<void> {
            // The service, arguments and responder arrive as coroutine parameters, not captures.
            // Parameters live in the coroutine frame across the suspension, while the temporary
            // lambda object is gone once it first suspends.
            const Resultado<QJsonObject> r = co_await s->contar(std::move(a));
            // Only the success value changes type, from object to JSON value; a failure keeps its
            // text.
            responder(r ? Resultado<QJsonValue>(QJsonValue(r.valor())) : Resultado<QJsonValue>(Fallo{r.error()}));
        }(this, a, std::move(responder));
    });
    // baseConteo() already yields a Resultado<QJsonValue>, so its answer is forwarded untouched.
    puente.registrar(QStringLiteral("baseConteo"), [this](const QJsonObject &a, const Llamada &, Respuesta responder) {
        (void)[](ServicioInventario *s, QJsonObject a, Respuesta responder) -> datos::Tarea<void> {
            responder(co_await s->baseConteo(std::move(a)));
        }(this, a, std::move(responder));
    });
    comando("altaProveedor", [this](const QJsonObject &a) { return crearProveedor(a); });
}

void ServicioInventario::definirCalculadas(datos::ConsultasVivas &c)
{
    // The catalogue is kept while a screen shows a result computed from it, and let go with the
    // last one: a shop's catalogue takes tens of megabytes that the sale screen does not need.
    static const QSet<QString> delCatalogo = {"inventario", "selector", "reposicion", "preciosMargen",
                                              "listaPrecios", "bajaRotacion"};
    // Runs on each close of subscriptions. It does nothing when no catalogue is kept or any of the
    // six queries above still has a subscriber; otherwise it drops the catalogue and hands freed
    // memory back.
    connect(&c, &datos::ConsultasVivas::cerradas, this, [this, &c] {
        if (!m_catalogo || c.suscripciones(delCatalogo) > 0)
            return;
        m_catalogo.reset();
        datos::devolverMemoriaLibre();
    });
    // The catalogue follows these tables itself (catalogo()); the results computed from it
    // run again after a change of one of them, a filter on the kept catalogue reads nothing.
    const QStringList tablasCatalogo = {"productos", "lotes", "categorias", "pendientes"};
    // Turns a function of the catalogue into a computed query. The query fails with the
    // catalogue's error when the catalogue can't be read, and otherwise applies `p` to it and the
    // page's parameters. The live reader is ignored, so these queries run no SQL of their own.
    const auto sobreCatalogo = [this](std::function<QJsonObject(const Catalogo &, const QJsonObject &)> p) {
        return [this, p](const QJsonObject &params, const datos::LectorVivo &) -> Resultado<QJsonObject> {
            const auto cat = catalogo();
            if (!cat)
                return Fallo{cat.error()};
            return p(*cat.valor(), params);
        };
    };
    c.definirCalculada("inventario", sobreCatalogo([](const Catalogo &cat, const QJsonObject &q) {
                           return cat.pagina(q.value("texto").toString(), q.value("estado").toString());
                       }),
                       tablasCatalogo);
    c.definirCalculada(
        "selector",
        [this](const QJsonObject &q, const datos::LectorVivo &) -> Resultado<QJsonArray> {
            const auto cat = catalogo();
            if (!cat)
                return Fallo{cat.error()};
            // A non-empty id wins over the text: the selector then returns that product alone,
            // whatever text was sent.
            if (!q.value("id").toString().isEmpty())
                return cat.valor()->elegido(q.value("id").toString());
            return cat.valor()->buscar(q.value("texto").toString());
        },
        tablasCatalogo);
    c.definirCalculada("reposicion", sobreCatalogo([](const Catalogo &cat, const QJsonObject &) { return reposicion(cat); }),
                       tablasCatalogo);
    // The configuration key among the dependencies makes a saved IVA recompute this list with no
    // table changing.
    c.definirCalculada("preciosMargen", sobreCatalogo([this](const Catalogo &cat, const QJsonObject &) {
                           return preciosBajoMargen(cat, porcentajeIva(m_fuentes.config()));
                       }),
                       tablasCatalogo + QStringList{QString::fromLatin1(datos::kClaveConfig)});
    c.definirCalculada("listaPrecios", sobreCatalogo([](const Catalogo &cat, const QJsonObject &q) {
                           return listaPrecios(cat, q.value("texto").toString());
                       }),
                       tablasCatalogo);
    c.definirCalculada(
        "bajaRotacion",
        [this](const QJsonObject &, const datos::LectorVivo &leer) -> Resultado<QJsonObject> {
            const auto cat = catalogo();
            if (!cat)
                return Fallo{cat.error()};
            // Sale quantities are stored negative, so negating before summing gives units sold as
            // positive numbers. For example, sales rows of -3 and -2 give 5 for that product.
            // Products with no sale get no entry.
            const auto f = leer(QStringLiteral("SELECT producto_id, sum(-CAST(cantidad AS REAL)) AS vendidas FROM "
                                               "movimientos_stock WHERE tipo = 'venta' GROUP BY producto_id"),
                                {});
            if (!f)
                return Fallo{f.error()};
            QHash<QString, double> vendidas;
            for (const QJsonObject &v : f.valor())
                vendidas.insert(v.value("producto_id").toString(), numeroO0(v.value("vendidas")));
            return bajaRotacion(*cat.valor(), vendidas);
        },
        tablasCatalogo);
    // Only lots with an expiry date and stock above 0, soonest first, at most 500. The current
    // time comes from the sources, so the result depends on when it runs. No table list is given
    // here, unlike the catalogue queries.
    c.definirCalculada(
        "vencimientos",
        [this](const QJsonObject &, const datos::LectorVivo &leer) -> Resultado<QJsonArray> {
            const auto f = leer(QStringLiteral("SELECT l.id, p.nombre, l.numero_lote, l.fecha_vencimiento, l.cantidad FROM "
                                               "lotes l JOIN productos p ON p.id = l.producto_id WHERE "
                                               "l.fecha_vencimiento IS NOT NULL AND CAST(l.cantidad AS REAL) > 0 ORDER "
                                               "BY l.fecha_vencimiento LIMIT 500"),
                                {});
            if (!f)
                return Fallo{f.error()};
            return vencimientos(f.valor(), m_fuentes.ahoraMs());
        });
    // A NULL "activo" counts as active; only 0 leaves a supplier out. The page's text filter is
    // applied after the read, by proveedores().
    c.definirCalculada("proveedores", [](const QJsonObject &q, const datos::LectorVivo &leer) -> Resultado<QJsonObject> {
        const auto f = leer(QStringLiteral("SELECT id, nombre, rut, telefono, email FROM proveedores WHERE activo = 1 OR "
                                           "activo IS NULL ORDER BY nombre"),
                            {});
        if (!f)
            return Fallo{f.error()};
        return proveedores(f.valor(), q.value("texto").toString());
    });
    // One product's movements, newest first, capped at 300. The responsible name comes from a
    // subquery and is NULL when the user has no profile.
    c.definirCalculada("movimientos", [](const QJsonObject &q, const datos::LectorVivo &leer) -> Resultado<QJsonArray> {
        const auto f = leer(QStringLiteral("SELECT m.id, m.tipo, m.cantidad, m.motivo, m.created_at, (SELECT nombre FROM "
                                           "perfiles WHERE id = m.usuario_id) AS responsable FROM movimientos_stock m "
                                           "WHERE m.producto_id = ? ORDER BY m.created_at DESC LIMIT 300"),
                            {q.value("producto_id").toString()});
        if (!f)
            return Fallo{f.error()};
        QJsonArray salida;
        for (const QJsonObject &m : f.valor()) {
            // The sign picks the column. A quantity of 5 shows "5" under entra with sale null; -3
            // shows "3" under sale. A zero movement leaves both null.
            const double n = numeroO0(m.value("cantidad"));
            salida.append(QJsonObject{{"id", m.value("id")},
                                      {"fecha", m.value("created_at")},
                                      {"movimiento", etiquetaMovimiento(m.value("tipo").toString())},
                                      {"entra", n > 0 ? QJsonValue(numeroATexto(n)) : QJsonValue()},
                                      {"sale", n < 0 ? QJsonValue(numeroATexto(-n)) : QJsonValue()},
                                      {"motivo", m.value("motivo")},
                                      {"responsable", m.value("responsable")}});
        }
        return salida;
    });
}

void ServicioInventario::definirConsultas(datos::ConsultasVivas &c)
{
    // Builds a query with fixed SQL and no bound values, ignoring the page's parameters. The
    // captured pointer is a string literal, so it stays valid for the program's life.
    const auto fija = [](const char *sql) {
        return [sql](const QJsonObject &) -> Resultado<datos::SentenciaViva> {
            return datos::SentenciaViva{QString::fromUtf8(sql), {}};
        };
    };
    c.definir("categoriasInventario", fija("SELECT id, nombre FROM categorias ORDER BY nombre"));
    c.definir("proveedoresActivos",
              fija("SELECT id, nombre FROM proveedores WHERE activo = 1 OR activo IS NULL ORDER BY nombre"));
    // What waits to go up is the outbox's to say, for the active business.
    const auto porSubir = [this](const char *tipo) {
        // The statement is asked of the outbox at each read, so it reflects the business active at
        // that moment.
        return [this, tipo](const QJsonObject &) -> Resultado<datos::SentenciaViva> {
            return m_pendientes.porSubir(QString::fromLatin1(tipo));
        };
    };
    // Depending on "negocio-activo" reruns these lists when another business signs in. The other
    // business's records stay queued but unlisted.
    c.definir("comprasPorSubir", porSubir("compra"), {QStringLiteral("negocio-activo")});
    c.definir("ajustesPorSubir", porSubir("ajuste"), {QStringLiteral("negocio-activo")});
    // A purchase written here is "por subir" while its record waits; once the backend took it,
    // the row waits only for its folio, which the next download of purchases brings.
    c.definir("comprasRecientes",
              [this](const QJsonObject &) -> Resultado<datos::SentenciaViva> { return m_pendientes.comprasRecientes(); },
              {QStringLiteral("negocio-activo")});
}

} // namespace murendal::inventario
