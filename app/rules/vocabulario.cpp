/*
 * Turns the JSON vocabulary built into the binary (kVocabularioJson) into one Vocabulario, which
 * vocabulario() builds on its first call and then hands out read-only. Three small helpers turn
 * JSON arrays and objects into Qt lists and hashes, and leerVocabulario walks the root's sections
 * (monedas, metodos, roles, funciones, perfiles, rubros, vistas, largos) into the struct's fields.
 * Qt's JSON accessors return defaults instead of failing, so a missing key or a value of the wrong
 * type becomes an empty string or list, false or 0. A document that does not parse gives an empty
 * root object and so an all-empty vocabulary.
 */
#include "vocabulario.h"

#include "vocabulario_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace murendal {

// An element that is not a string becomes an empty string, and a value that is not an array gives
// an empty list.
static QStringList lista(const QJsonValue &v)
{
    QStringList salida;
    for (const QJsonValue &e : v.toArray())
        salida.append(e.toString());
    return salida;
}

// Values that are not strings are stored as empty strings, and a value that is not an object gives
// an empty hash.
static QHash<QString, QString> mapaTextos(const QJsonValue &v)
{
    QHash<QString, QString> salida;
    const QJsonObject o = v.toObject();
    for (auto it = o.begin(); it != o.end(); ++it)
        salida.insert(it.key(), it.value().toString());
    return salida;
}

static QHash<QString, QStringList> mapaListas(const QJsonValue &v)
{
    QHash<QString, QStringList> salida;
    const QJsonObject o = v.toObject();
    for (auto it = o.begin(); it != o.end(); ++it)
        salida.insert(it.key(), lista(it.value()));
    return salida;
}

static Vocabulario leerVocabulario()
{
    Vocabulario v;
    const QJsonObject raiz = QJsonDocument::fromJson(QByteArray(kVocabularioJson)).object();
    const QJsonObject monedas = raiz.value(u"monedas").toObject();
    v.ordenMonedas = lista(monedas.value(u"orden"));
    v.etiquetasMoneda = mapaTextos(monedas.value(u"etiquetas"));

    const QJsonObject metodos = raiz.value(u"metodos").toObject();
    // etiquetasMetodo keeps the array's order, which the hashes filled below cannot keep.
    for (const QJsonValue &m : metodos.value(u"lista").toArray())
        v.etiquetasMetodo.append({m[u"clave"].toString(), m[u"etiqueta"].toString()});
    v.monedasPorMetodo = mapaListas(metodos.value(u"monedasPorMetodo"));
    v.metodosValidosPorMoneda = mapaListas(metodos.value(u"metodosValidosPorMoneda"));
    v.metodosPagoChile = lista(metodos.value(u"metodosPagoChile"));
    v.metodosPorMonedaCLP = lista(metodos.value(u"metodosPorMonedaCLP"));
    v.metodosPorMonedaOtras = lista(metodos.value(u"metodosPorMonedaOtras"));
    v.etiquetaTarjetaFueraCLP = metodos.value(u"etiquetaTarjetaFueraCLP").toString();
    v.etiquetaTarjetaCorta = metodos.value(u"etiquetaTarjetaCorta").toString();
    v.etiquetasMetodoCierre = mapaTextos(metodos.value(u"etiquetasCierre"));
    const QJsonObject temas = metodos.value(u"temas").toObject();
    // Each theme is an object of four colour strings, stored under its own key in the order fondo,
    // borde, texto, solido that TemaMetodo's aggregate initialisation expects.
    for (auto it = temas.begin(); it != temas.end(); ++it) {
        const QJsonObject t = it.value().toObject();
        v.temas.insert(it.key(), {t.value(u"fondo").toString(), t.value(u"borde").toString(),
                                  t.value(u"texto").toString(), t.value(u"solido").toString()});
    }
    v.temaPorDefecto = metodos.value(u"temaPorDefecto").toString();

    for (const QJsonValue &r : raiz.value(u"roles").toArray())
        v.roles.append({r[u"clave"].toString(), r[u"etiqueta"].toString()});
    v.funciones = lista(raiz.value(u"funciones"));
    const QStringList soloChile = lista(raiz.value(u"funcionesSoloChile"));
    v.funcionesSoloChile = QSet<QString>(soloChile.begin(), soloChile.end());
    // Rubros map each business type to a profile name, and perfiles map each profile name to its
    // flags. They are joined here so that funcionesPorRubro goes straight from a business type to
    // its set of flags.
    const QHash<QString, QStringList> perfiles = mapaListas(raiz.value(u"perfiles"));
    const QHash<QString, QString> rubros = mapaTextos(raiz.value(u"rubros"));
    for (auto it = rubros.begin(); it != rubros.end(); ++it) {
        // QHash::value gives an empty list for an unknown profile name, so such a business type
        // gets no flags at all.
        const QStringList activas = perfiles.value(it.value());
        v.funcionesPorRubro.insert(it.key(), QSet<QString>(activas.begin(), activas.end()));
    }
    for (const QJsonValue &e : raiz.value(u"vistas").toArray()) {
        const QJsonObject r = e[u"regla"].toObject();
        Vista vista{e[u"clave"].toString(), e[u"etiqueta"].toString(),
                    {r.value(u"jefe").toBool(), r.value(u"aux").toBool(), r.value(u"quim").toBool(),
                     r.value(u"duenoFin").toBool(), r.value(u"feat").toString(), r.value(u"todosSi").toString()}};
        // The index is taken before the append, so vistas[indiceVista[clave]] is that view. A
        // repeated clave keeps only the later position in the index, while both copies stay in the
        // list.
        v.indiceVista.insert(vista.clave, v.vistas.size());
        v.vistas.append(vista);
    }
    const QJsonObject largos = raiz.value(u"largos").toObject();
    // A missing length reads as 0 because toInt falls back to its default.
    v.largos = {largos.value(u"nombre").toInt(), largos.value(u"referencia").toInt(), largos.value(u"correo").toInt(),
                largos.value(u"texto").toInt(), largos.value(u"almacen").toInt()};
    return v;
}

const Vocabulario &vocabulario() noexcept
{
    // A function-local static is initialised once, on the first call, and C++ makes that
    // initialisation thread-safe. Every later call returns the same object without parsing again.
    static const Vocabulario v = leerVocabulario();
    return v;
}

} // namespace murendal
