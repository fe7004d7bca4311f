/*
 * Reads the bridge contract, a JSON object whose sections declare commands, queries, events, host
 * commands and store keys, each mapped by name. Every entry outside the host section carries an
 * access rule. Parsing stops at the first bad section, bad rule or host name that clashes with a
 * command. contrato() parses the embedded contract once and aborts the program if it does not
 * read. Lookups such as enTabla then resolve a table name and an entry name to its rule.
 */
#include "contrato.h"

#include "contrato_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace murendal::contrato {

// The names accepted for a fixed access kind; any other string is an error in leerAcceso.
static const QHash<QString, Acceso::Tipo> &accesosConNombre()
{
    static const QHash<QString, Acceso::Tipo> nombres = {
        {QStringLiteral("bloqueo"), Acceso::Tipo::Bloqueo},
        {QStringLiteral("antesDeEntrar"), Acceso::Tipo::AntesDeEntrar},
        {QStringLiteral("sesion"), Acceso::Tipo::Sesion},
        {QStringLiteral("jefes"), Acceso::Tipo::Jefes},
    };
    return nombres;
}

// Tables an argument-dependent access may point at; these are the two names Contrato::enTabla
// resolves.
static const QStringList &tablas()
{
    static const QStringList t = {QStringLiteral("consultas"), QStringLiteral("almacen")};
    return t;
}

// An access comes in one of three shapes. It can be a name, a non-empty list of non-empty section
// names, or an object with exactly one key, the argument. That key's value is a table name or an
// object mapping each argument value to its own access. Numbers, booleans and missing values fall
// to the object branch and fail as a missing access.
static Resultado<Acceso> leerAcceso(const QJsonValue &v, const QString &donde)
{
    Acceso a;
    if (v.isString()) {
        const auto tipo = accesosConNombre().constFind(v.toString());
        if (tipo == accesosConNombre().cend())
            return Fallo{QStringLiteral("%1: acceso desconocido «%2»").arg(donde, v.toString())};
        a.tipo = *tipo;
        return a;
    }
    if (v.isArray()) {
        a.tipo = Acceso::Tipo::Secciones;
        for (const QJsonValue &s : v.toArray()) {
            if (!s.isString() || s.toString().isEmpty())
                return Fallo{QStringLiteral("%1: una sección no es un texto").arg(donde)};
            a.secciones.append(s.toString());
        }
        if (a.secciones.isEmpty())
            return Fallo{QStringLiteral("%1: sin secciones").arg(donde)};
        return a;
    }
    const QJsonObject o = v.toObject();
    if (o.size() != 1)
        return Fallo{QStringLiteral("%1: falta el acceso").arg(donde)};
    a.tipo = Acceso::Tipo::SegunArgumento;
    a.argumento = o.begin().key();
    const QJsonValue tabla = o.begin().value();
    if (tabla.isString()) {
        if (!tablas().contains(tabla.toString()))
            return Fallo{QStringLiteral("%1: tabla desconocida «%2»").arg(donde, tabla.toString())};
        a.tabla = tabla.toString();
        return a;
    }
    const QJsonObject valores = tabla.toObject();
    if (valores.isEmpty())
        return Fallo{QStringLiteral("%1: «%2» sin valores").arg(donde, a.argumento)};
    for (auto it = valores.begin(); it != valores.end(); ++it) {
        // Each value's access is read recursively with the path extended, as donde.valor, for
        // messages. A nested SegunArgumento is refused, so dependence stays one level deep.
        auto valor = leerAcceso(it.value(), donde + QLatin1Char('.') + it.key());
        if (!valor)
            return Fallo{valor.error()};
        if (valor.valor().tipo == Acceso::Tipo::SegunArgumento)
            return Fallo{QStringLiteral("%1: un valor no puede depender de otro argumento").arg(donde)};
        a.valores.insert(it.key(), valor.valor());
    }
    return a;
}

static Resultado<QHash<QString, Entrada>> leerTabla(const QJsonObject &raiz, const char *nombre, Clase clase)
{
    QHash<QString, Entrada> tabla;
    const QJsonObject o = raiz.value(QLatin1String(nombre)).toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QJsonObject e = it.value().toObject();
        // Host entries keep a default access. Every other entry must declare acceso, and an entry
        // that is not an object fails as a missing access.
        Entrada entrada{it.key(), clase, {}};
        if (clase != Clase::Host) {
            auto acceso = leerAcceso(e.value(u"acceso"), it.key());
            if (!acceso)
                return Fallo{acceso.error()};
            entrada.acceso = acceso.valor();
        }
        tabla.insert(it.key(), entrada);
    }
    return tabla;
}

Resultado<Contrato> Contrato::leer(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return Fallo{QStringLiteral("El contrato no es JSON: ") + error.errorString()};
    const QJsonObject raiz = doc.object();
    Contrato c;
    // Each section is read into its member with its class; the first failing section returns its
    // error and stops the reading.
    const std::pair<const char *, std::pair<Clase, QHash<QString, Entrada> *>> tablas[] = {
        {"comandos", {Clase::Comando, &c.m_comandos}},
        {"consultas", {Clase::Consulta, &c.m_consultas}},
        {"eventos", {Clase::Evento, &c.m_eventos}},
        {"host", {Clase::Host, &c.m_host}},
    };
    for (const auto &[nombre, destino] : tablas) {
        auto t = leerTabla(raiz, nombre, destino.first);
        if (!t)
            return Fallo{t.error()};
        *destino.second = std::move(t.valor());
    }
    // Store keys map straight to an access, without the per-entry object that wraps acceso in the
    // other sections.
    const QJsonObject claves = raiz.value(u"almacen").toObject();
    for (auto it = claves.begin(); it != claves.end(); ++it) {
        auto acceso = leerAcceso(it.value(), it.key());
        if (!acceso)
            return Fallo{acceso.error()};
        c.m_claves.insert(it.key(), acceso.valor());
    }
    // A host command and a core command of the same name would leave the page's call to chance.
    for (auto it = c.m_host.cbegin(); it != c.m_host.cend(); ++it) {
        if (c.m_comandos.contains(it.key()))
            return Fallo{QStringLiteral("%1: es del programa y del núcleo a la vez").arg(it.key())};
    }
    return c;
}

const Acceso *Contrato::enTabla(const QString &tabla, const QString &nombre) const
{
    if (tabla == u"almacen")
        return clave(nombre);
    // Only almacen and consultas resolve; any other table, or an unknown name, gives nullptr.
    const Entrada *e = tabla == u"consultas" ? consulta(nombre) : nullptr;
    return e ? &e->acceso : nullptr;
}

QList<Entrada> Contrato::todas(Clase clase) const
{
    // Any class other than the first three falls to the host table; QHash::values returns the
    // entries in no particular order.
    const QHash<QString, Entrada> &t = clase == Clase::Comando    ? m_comandos
                                       : clase == Clase::Consulta ? m_consultas
                                       : clase == Clase::Evento   ? m_eventos
                                                                  : m_host;
    return t.values();
}

const Contrato &contrato()
{
    // Parsed once, on first use, from the embedded kContratoJson; every later call returns the
    // same object.
    static const Contrato c = [] {
        auto leido = Contrato::leer(QByteArray(kContratoJson));
        // The file is checked by the build's tests; a broken one must not start a program
        // that would refuse everything without saying why.
        if (!leido)
            qFatal("contrato del puente: %s", qPrintable(leido.error()));
        return std::move(leido.valor());
    }();
    return c;
}

} // namespace murendal::contrato
