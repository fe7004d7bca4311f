/*
 * Seeds an empty database with three demo businesses (a pharmacy, a minimarket and an ice-cream
 * parlour) and can add a large generated catalogue. sembrarDemo first writes the logo and
 * update-manifest files, then, if any business already exists, only reloads the saved account
 * list. Otherwise it hashes a generated password for every user on parallel threads, inserts
 * businesses, configuration, users, categories, suppliers, customers, products and lots in one
 * transaction, and adds the pharmacy's records and every business's notices. After the commit it
 * can replay yesterday's and today's shifts for the first two businesses through the procedures
 * the program calls, then writes the accounts file with owner-only permissions. sembrarCatalogo
 * adds generated minimarket products and lots with two SQL statements.
 */
#include "demo.h"

#include "procedimientos.h"
#include "valores.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <tuple>
#include <thread>

namespace nube {

namespace {

// One demo user. Only "cajero" and "dueno" are looked for by name while seeding, to fill the
// Sembrado of the business.
struct Usuario {
    const char *rol;
    const char *nombre;
};

// Filled positionally in negocios(), so the field order here is the order of every initializer
// there. An empty {} for precioUsd or mayoreo leaves the QVariant invalid, the same value the
// inserts use for an absent column.
struct Producto {
    const char *nombre;
    const char *categoria;
    double precio;
    QVariant precioUsd;
    QVariant mayoreo;
    bool porPeso;
    bool servicio;
    const char *barras;
    QJsonArray opciones;
    QString principioActivo;
    QString tipoReceta;
    bool controlado;
    // Unit cost copied to every lot of the product.
    double costo;
    // lots: (months from today to expiry, or -1 for one that already expired; quantity)
    std::vector<std::pair<int, double>> lotes;
    int sabores = 0; // flavours a cone or cup asks for
};

// A customer inserted with zero points. diaDeHoy finds one of them again by exact name to charge a
// credit debt.
struct ClienteDemo {
    const char *nombre;
    const char *telefono;
    const char *rut; // the national id the cashier types at the till
};

// Everything seeded for one business. The order of the vector returned by negocios() matters:
// index 0 must be the pharmacy and index 1 the minimarket, because the history and the
// prescriptions use those indices.
struct Negocio {
    const char *clave;   // used in the demo e-mail addresses
    const char *nombre;
    const char *rubro;
    // Each key becomes a column of the business's configuration row. Array values are stored as
    // compact JSON text.
    QJsonObject config;
    std::vector<Usuario> usuarios;
    std::vector<const char *> categorias;
    std::vector<Producto> productos;
    std::vector<ClienteDemo> clientes;
    std::vector<std::pair<const char *, const char *>> proveedores; // name, tax id
};

// Twelve characters drawn uniformly with libsodium from a 56-character alphabet that leaves out l,
// o, I, O, 0 and 1.
QString claveLegible()
{
    static const char alfabeto[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString s;
    for (int i = 0; i < 12; ++i)
        s += QLatin1Char(alfabeto[randombytes_uniform(sizeof(alfabeto) - 1)]);
    return s;
}

// A UTC instant `dias` days before today at hora:15 in ISO format with milliseconds. For example,
// haceDias(2, 18) gives the day before yesterday at 18:15:00.000 UTC.
QString haceDias(int dias, int hora)
{
    const QDateTime t(QDate::currentDate().addDays(-dias), QTime(hora, 15), QTimeZone::utc());
    return t.toString(Qt::ISODateWithMs);
}

// A pharmacy's registers as the web back office keeps them: prescriptions, compounded orders
// and a few notices for the owner.
bool registrosFarmacia(Bd &bd, const QString &negocio)
{
    // Chains every insert with &&, so after the first failure no further row is inserted and false
    // is returned.
    bool ok = true;
    // retenida is stored as 0/1, and dias puts created_at that many days back at 15:15 UTC.
    struct Receta { const char *medico, *paciente, *rut, *numero; int retenida, dias; };
    for (const Receta &r : {Receta{"Dra. Francisca Reyes", "Rosa Valdés", "9.876.543-2", "RC-20311", 1, 1},
                            Receta{"Dr. Tomás Ibáñez", "Jorge Fuentes", "12.345.678-5", "RC-20288", 0, 3},
                            Receta{"Dra. Paula Contreras", "Elena Castro", "15.432.198-K", "RC-20190", 1, 12}})
        ok = ok && bd.insertar(QStringLiteral("recetas"),
                               {{"id", nuevoId()}, {"medico", QString::fromUtf8(r.medico)},
                                {"nombre_paciente", QString::fromUtf8(r.paciente)}, {"rut_paciente", r.rut},
                                {"numero_receta", r.numero}, {"retenida", r.retenida},
                                {"created_at", haceDias(r.dias, 15)}, {"negocio_id", negocio}});
    // entrega is in days from today and may be negative for an order already delivered. dias
    // backdates created_at at 13:15 UTC.
    struct Magistral { int folio; const char *descripcion, *cliente, *estado; double precio, abono; int dias, entrega; };
    for (const Magistral &m : {Magistral{118, "Crema urea 10% 100 g", "Rosa Valdés", "listo", 14500, 5000, 2, 1},
                               Magistral{117, "Jarabe pediátrico sin azúcar 120 ml", "Elena Castro", "encargado", 9800, 9800, 4, 3},
                               Magistral{116, "Papelillos de omeprazol x 30", "Jorge Fuentes", "entregado", 12000, 12000, 9, -3}})
        ok = ok && bd.insertar(QStringLiteral("recetas_magistrales"),
                               {{"id", nuevoId()}, {"folio", m.folio}, {"descripcion", QString::fromUtf8(m.descripcion)},
                                {"cliente_nombre", QString::fromUtf8(m.cliente)}, {"estado", m.estado},
                                {"precio_cliente", m.precio}, {"abono", m.abono}, {"created_at", haceDias(m.dias, 13)},
                                {"fecha_entrega", QDate::currentDate().addDays(m.entrega).toString(Qt::ISODate)},
                                {"negocio_id", negocio}});
    return ok;
}

// One owner-facing cash notice, never resolved. `leida` sets its read flag and `dias` backdates it
// at 23:15 UTC.
bool avisoDemo(Bd &bd, const QString &negocio, const char *titulo, const char *detalle, int leida, int dias)
{
    return bd.insertar(QStringLiteral("notificaciones"),
                       {{"id", nuevoId()}, {"tipo", "caja"}, {"titulo", QString::fromUtf8(titulo)},
                        {"detalle", QString::fromUtf8(detalle)}, {"leida", leida}, {"resuelta", 0},
                        {"created_at", haceDias(dias, 23)}, {"para", "dueno"}, {"negocio_id", negocio}});
}

// Builds the demo data from scratch on each call. logo_url values point at the public logo objects
// under the given base URL, which sembrarDemo writes as files under almacen/logos.
std::vector<Negocio> negocios(const QString &baseUrl)
{
    const QString logos = baseUrl + QStringLiteral("/storage/v1/object/public/logos/");
    std::vector<Negocio> v;
    // The pharmacy goes first. sembrarDemo's registrosFarmacia call and its history use index 0
    // for it. Its sunscreen carries size options priced inline, without product ids.
    v.push_back(Negocio{
        "farmacia", "Farmacia Los Aromos", "farmacia",
        QJsonObject{{"nombre", "Farmacia Los Aromos"}, {"moneda", "CLP"}, {"pais", "chile"}, {"iva_pct", 19},
                    {"direccion", "Av. Los Aromos 1234, Ñuñoa"}, {"telefono", "+56 2 2345 6789"},
                    {"rut", "76.543.210-K"}, {"logo_url", logos + "farmacia.svg"},
                    {"mensaje_boleta", "Gracias por su compra. Cuide su salud."}, {"pagos_ocultos", QJsonArray{}}},
        {{"dueno", "Carolina Muñoz"}, {"admin", "Andrés Soto"}, {"farmaceutico", "Javiera Rojas"},
         {"auxiliar", "Felipe Díaz"}, {"cajero", "Camila Pérez"}},
        {"Analgésicos", "Antibióticos", "Controlados", "Vitaminas", "Dermocosmética", "Servicios"},
        {
            {"Paracetamol 500 mg x 16 comprimidos", "Analgésicos", 1990, {}, {}, false, false, "7800000000011", {},
             "Paracetamol", "Venta directa", false, 650, {{-1, 4}, {8, 40}, {20, 60}}},
            {"Ibuprofeno 400 mg x 20 comprimidos", "Analgésicos", 2490, {}, 2190, false, false, "7800000000028", {},
             "Ibuprofeno", "Venta directa", false, 820, {{3, 25}, {14, 50}}},
            {"Amoxicilina 500 mg x 21 cápsulas", "Antibióticos", 5990, {}, {}, false, false, "7800000000035", {},
             "Amoxicilina", "Receta simple", false, 2100, {{1, 6}, {11, 30}}},
            {"Clonazepam 2 mg x 30 comprimidos", "Controlados", 8990, {}, {}, false, false, "7800000000042", {},
             "Clonazepam", "Receta retenida", true, 3300, {{10, 12}}},
            {"Vitamina C 1 g efervescente x 10", "Vitaminas", 3490, {}, 2990, false, false, "7800000000059", {},
             "Ácido ascórbico", "Venta directa", false, 1200, {{6, 35}}},
            {"Protector solar FPS 50", "Dermocosmética", 12990, {}, {}, false, false, "7800000000066",
             QJsonArray{QJsonObject{{"nombre", "50 ml"}, {"precio", 12990}},
                        QJsonObject{{"nombre", "100 ml"}, {"precio", 19990}}},
             {}, {}, false, 6100, {{18, 15}}},
            {"Toma de presión", "Servicios", 1500, {}, {}, false, true, "", {}, {}, {}, false, 0, {}},
        },
        {{"Rosa Valdés", "+56 9 8765 4321", "12.345.678-5"}, {"Jorge Fuentes", "+56 9 7654 3210", "9.876.543-3"},
         {"Elena Castro", "+56 9 6543 2109", "15.432.109-K"}},
        {{"Laboratorio Andino S.A.", "96.123.456-7"}, {"Distribuidora Farmacéutica del Sur", "77.654.321-0"}},
    });
    // The minimarket is index 1. Its products carry a USD reference price, and its configuration
    // holds the exchange rates. For example, cop_por_usd 4100 makes the USD 4 payment for two 7500
    // colas equal 16400, which is why that sale returns 1400 COP change.
    v.push_back(Negocio{
        "minimarket", "Minimarket La Esquina", "minimarket",
        QJsonObject{{"nombre", "Minimarket La Esquina"}, {"moneda", "COP"}, {"pais", "venezuela"}, {"iva_pct", 0},
                    {"direccion", "Calle 5 con Carrera 8, San Cristóbal"}, {"telefono", "+58 276 555 1234"},
                    {"rut", "J-40123456-7"}, {"logo_url", logos + "minimarket.svg"},
                    {"mensaje_boleta", "¡Gracias por preferirnos!"}, {"tasa_bcv", 36.5}, {"cop_por_usd", 4100},
                    {"cop_por_usd_uno", 3900}, {"tasa_cambio", 112.33}, {"tasa_bcv_ref", 36.5},
                    {"pagos_ocultos", QJsonArray{}}},
        {{"dueno", "José Rodríguez"}, {"admin", "María González"}, {"farmaceutico", "Luis Hernández"},
         {"auxiliar", "Ana Martínez"}, {"cajero", "Pedro Ramírez"}},
        {"Abarrotes", "Bebidas", "Frutas y verduras", "Charcutería", "Limpieza"},
        {
            {"Arroz 1 kg", "Abarrotes", 4500, 1.1, 4200, false, false, "7590000000010", {}, {}, {}, false, 3100, {{9, 80}}},
            {"Harina de maíz 1 kg", "Abarrotes", 3800, 0.95, 3500, false, false, "7590000000027", {}, {}, {}, false, 2600,
             {{2, 20}, {7, 60}}},
            {"Café molido 500 g", "Abarrotes", 16000, 3.9, {}, false, false, "7590000000034", {}, {}, {}, false, 11000,
             {{12, 24}}},
            {"Refresco de cola 2 L", "Bebidas", 7500, 1.8, {}, false, false, "7590000000041",
             QJsonArray{QJsonObject{{"nombre", "Unidad"}, {"precio", 7500}},
                        QJsonObject{{"nombre", "Paca x6"}, {"precio", 42000}, {"ref", 10.2}}},
             {}, {}, false, 5200, {{4, 48}}},
            {"Queso blanco (kg)", "Charcutería", 28000, 6.8, {}, true, false, "2000000000015", {}, {}, {}, false, 19000,
             {{0, 3.5}, {1, 8}}},
            {"Tomate (kg)", "Frutas y verduras", 6000, 1.5, {}, true, false, "2000000000022", {}, {}, {}, false, 3800,
             {{0, 12.75}}},
            {"Jabón en polvo 1 kg", "Limpieza", 9800, 2.4, 9200, false, false, "7590000000058", {}, {}, {}, false, 6900,
             {{24, 30}}},
        },
        {{"Carmen Useche", "+58 414 123 4567", "V-12.345.678"}, {"Ramón Pernía", "+58 424 765 4321", "V-9.876.543"},
         {"Yolanda Chacón", "+58 412 555 0000", "V-15.432.109"}},
        {{"Distribuidora Andina C.A.", "J-30555444-1"}, {"Lácteos del Táchira", "J-29888777-2"}},
    });
    // An ice-cream parlour sells by touch: cones and cups that ask for flavours, popsicles
    // whose options are the flavour products themselves (named here by product name), ice
    // cream by the kilo.
    const auto paleta = [](const char *sabor, const char *producto) {
        // The "producto" key names a product by name. sembrarDemo replaces it with "producto_id"
        // once every product of the business has an id.
        return QJsonObject{{"nombre", sabor}, {"precio", 1200}, {"producto", producto}};
    };
    // The ice-cream parlour has only two users, and none of its shifts are replayed: the history
    // only uses indices 0 and 1.
    v.push_back(Negocio{
        "heladeria", "Heladería Polo Sur", "heladeria",
        QJsonObject{{"nombre", "Heladería Polo Sur"}, {"moneda", "CLP"}, {"pais", "chile"}, {"iva_pct", 19},
                    {"direccion", "Paseo Costanera 450, Viña del Mar"}, {"telefono", "+56 32 245 6789"},
                    {"rut", "77.888.999-3"}, {"logo_url", logos + "heladeria.svg"},
                    {"mensaje_boleta", "¡Gracias, vuelve pronto!"}, {"pagos_ocultos", QJsonArray{}}},
        {{"dueno", "Valentina Araya"}, {"cajero", "Tomás Vidal"}},
        {"Helados", "Paletas", "Bebidas"},
        {
            {"Cono simple", "Helados", 2200, {}, {}, false, false, "", {}, {}, {}, false, 700, {{2, 200}}, 1},
            {"Cono doble", "Helados", 3200, {}, {}, false, false, "", {}, {}, {}, false, 1100, {{2, 200}}, 2},
            {"Copa tres sabores", "Helados", 4500, {}, {}, false, false, "", {}, {}, {}, false, 1600, {{2, 120}}, 3},
            {"Helado por kilo", "Helados", 14990, {}, {}, true, false, "2000000000039", {}, {}, {}, false, 5200,
             {{1, 18.5}}},
            {"Paleta de agua", "Paletas", 1200, {}, {}, false, false, "",
             QJsonArray{paleta("Frutilla", "Paleta frutilla"), paleta("Mango", "Paleta mango"),
                        paleta("Limón", "Paleta limón")},
             {}, {}, false, 0, {}},
            {"Paleta frutilla", "Paletas", 1200, {}, 900, false, false, "7801234500011", {}, {}, {}, false, 400, {{3, 40}}},
            {"Paleta mango", "Paletas", 1200, {}, 900, false, false, "7801234500028", {}, {}, {}, false, 400, {{3, 35}}},
            {"Paleta limón", "Paletas", 1200, {}, 900, false, false, "7801234500035", {}, {}, {}, false, 400, {{3, 0}}},
            {"Batido de frutilla", "Bebidas", 3500, {}, {}, false, false, "", {}, {}, {}, false, 1300, {{2, 60}}},
            {"Agua mineral 500 ml", "Bebidas", 1000, {}, {}, false, false, "7801234500042", {}, {}, {}, false, 450,
             {{8, 48}}},
        },
        {{"Martina Soto", "+56 9 5555 1212", "18.765.432-1"}},
        {{"Lácteos Quillota S.A.", "76.111.222-3"}},
    });
    return v;
}

// Expiry date from the months in a lot entry. Any negative value gives 20 days ago (already
// expired), 0 gives five days from now (about to expire), and n gives n months ahead.
QString vencimiento(int meses)
{
    const QDate hoy = QDate::currentDate();
    if (meses < 0)
        return hoy.addDays(-20).toString(Qt::ISODate);
    if (meses == 0)
        return hoy.addDays(5).toString(Qt::ISODate);
    return hoy.addMonths(meses).toString(Qt::ISODate);
}

// Compact JSON text of an array or object. Any other value is turned into an object first, so it
// serialises as an empty object.
QString json(const QJsonValue &v)
{
    if (v.isArray())
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
}

// Never overwrites, so files left by an earlier run survive a restart. Missing parent folders are
// created first. A failed open is ignored silently.
void escribirSiFalta(const QString &ruta, const QByteArray &contenido)
{
    QFile f(ruta);
    if (f.exists())
        return;
    QDir().mkpath(QFileInfo(ruta).absolutePath());
    if (f.open(QIODevice::WriteOnly))
        f.write(contenido);
}

// A 240×240 SVG badge: %1 gets the initials and %2 the fill colour, both replaced in one pass by
// the two-argument arg().
QByteArray logo(const QString &iniciales, const QString &color)
{
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"240\" height=\"240\" viewBox=\"0 0 240 240\">"
                          "<rect width=\"240\" height=\"240\" rx=\"40\" fill=\"%2\"/>"
                          "<text x=\"120\" y=\"150\" font-family=\"sans-serif\" font-size=\"96\" font-weight=\"700\" "
                          "text-anchor=\"middle\" fill=\"#fff\">%1</text></svg>\n")
        .arg(iniciales, color)
        .toUtf8();
}

// Ids of what was seeded for one business, used later to replay shifts. cajero and dueno stay
// empty unless a user with that role exists.
struct Sembrado {
    QString negocio;
    QString cajero;
    QString dueno;
    QMap<QString, QString> productos; // name -> id
};

// A sale to replay. Each line is resolved through Sembrado::productos by exact product name.
struct VentaDemo {
    std::vector<std::pair<const char *, double>> lineas; // product name, quantity
    const char *metodo;
    QJsonObject detalle; // pago_detalle, empty in the single-currency mode
};

// Pharmacy sales without payment detail, so crear_venta receives a null p_pago_detalle.
std::vector<VentaDemo> ventasFarmacia()
{
    return {{{{"Paracetamol 500 mg x 16 comprimidos", 2}}, "efectivo", {}},
            {{{"Ibuprofeno 400 mg x 20 comprimidos", 1}, {"Vitamina C 1 g efervescente x 10", 1}}, "tarjeta", {}},
            {{{"Toma de presión", 1}}, "efectivo", {}},
            {{{"Protector solar FPS 50", 1}}, "transferencia", {}}};
}

// The first sale checks out against the catalogue: 3 × 4500 + 2 × 3800 = 21100, the COP amount in
// its detail.
std::vector<VentaDemo> ventasMinimarket()
{
    return {{{{"Arroz 1 kg", 3}, {"Harina de maíz 1 kg", 2}}, "efectivo",
             QJsonObject{{"pago", QJsonObject{{"metodo", "efectivo"}, {"moneda", "COP"}, {"monto", 21100}}}}},
            {{{"Queso blanco (kg)", 0.5}, {"Tomate (kg)", 1.25}}, "pago_movil",
             QJsonObject{{"pago", QJsonObject{{"metodo", "pago_movil"}, {"moneda", "VES"}, {"monto", 191.41}, {"referencia", "0412"}}}}},
            {{{"Refresco de cola 2 L", 2}}, "efectivo",
             QJsonObject{{"pago", QJsonObject{{"metodo", "efectivo"}, {"moneda", "USD"}, {"monto", 4}}},
                         {"vuelto", QJsonObject{{"moneda", "COP"}, {"monto", 1400}}}}}};
}

// A procedure called as the program calls it, by the user `uid` of the business.
bool llamar(Procedimientos &procs, const char *nombre, const QJsonObject &args, const QString &uid, const QString &negocio)
{
    // The identity carries only the user id and business, as a signed-in user of that business
    // would.
    Identidad quien;
    quien.uid = uid;
    quien.negocio = negocio;
    Peticion p;
    p.cuerpo = QJsonDocument(args).toJson(QJsonDocument::Compact);
    // Success means HTTP status 200 only. Any other status, including other 2xx codes, counts as a
    // failure.
    return procs.llamar(QString::fromLatin1(nombre), p, quien).estado == 200;
}

// A shift of the cashier, through the same procedures the program calls: an opening at
// `inicio`, the sales `paso` apart and the close at `fin`, counted `faltante` short.
bool turno(Bd &bd, const Sembrado &s, const std::vector<VentaDemo> &ventas, const QDateTime &inicio,
           std::chrono::milliseconds paso, const QDateTime &fin, double faltante)
{
    // The session is opened with a direct insert of 20000 as the opening amount, while the sales
    // and the close go through procedures.
    const QString caja = nuevoId();
    // normalizarInstante returns an optional and is dereferenced directly, so `inicio` must give
    // an instant it accepts.
    if (!bd.ejecutar(QStringLiteral("INSERT INTO caja_sesiones (id, cajero_id, apertura_monto, apertura_at, estado, negocio_id) "
                                    "VALUES (?, ?, ?, ?, 'abierta', ?)"),
                     {caja, s.cajero, 20000.0, *normalizarInstante(inicio.toString(Qt::ISODateWithMs)), s.negocio}))
        return false;
    Procedimientos procs(bd, nullptr);
    int hora = 0;
    for (const VentaDemo &v : ventas) {
        QJsonArray items;
        double total = 0;
        for (const auto &[nombre, cantidad] : v.lineas) {
            // A name missing from the map yields an empty id. QMap::value returns a
            // default-constructed string.
            const QString id = s.productos.value(QString::fromUtf8(nombre));
            // Prices are read back from the database rather than from the Producto data. A missing
            // row makes the price 0.
            const auto precio = bd.consultar(QStringLiteral("SELECT precio_venta FROM productos WHERE id = ?"), {id});
            const double p = precio ? precio->valor(QStringLiteral("precio_venta")).toDouble() : 0;
            items.append(QJsonObject{{"producto_id", id}, {"cantidad", cantidad}, {"precio", p}});
            total += redondear(cantidad * p, 0); // each line to the whole peso, as the device charges it
        }
        // Sale number k is dated inicio + k·paso, starting at k = 1, so no sale falls on the
        // opening instant. Each sale gets a fresh id, no customer and no credit, and is paid
        // entirely by its one method.
        if (!llamar(procs, "crear_venta",
                    {{"p_items", items},
                     {"p_pagos", QJsonArray{QJsonObject{{"metodo", v.metodo}, {"monto", redondear(total, 2)}}}},
                     {"p_caja_sesion_id", caja}, {"p_cliente_id", QJsonValue::Null}, {"p_id", nuevoId()}, {"p_fiado", false},
                     {"p_fecha", inicio.addMSecs(paso.count() * ++hora).toString(Qt::ISODateWithMs)},
                     {"p_pago_detalle", v.detalle.isEmpty() ? QJsonValue() : QJsonValue(v.detalle)}},
                    s.cajero, s.negocio))
            return false;
    }
    // Closes through the procedure with a count of 0. The following UPDATE then overwrites the
    // count, difference and close time.
    if (!llamar(procs, "cerrar_caja", {{"p_sesion_id", caja}, {"p_monto_contado", 0}}, s.cajero, s.negocio))
        return false;
    // Sets the count `faltante` under the expected amount left in the row. With faltante 1500 and
    // 50000 expected, monto_contado becomes 48500 and diferencia -1500.
    return bd.ejecutar(QStringLiteral("UPDATE caja_sesiones SET monto_contado = monto_esperado - ?, diferencia = ?, cierre_at = ? "
                                      "WHERE id = ?"),
                       {faltante, -faltante, *normalizarInstante(fin.toString(Qt::ISODateWithMs)), caja});
}

// Yesterday's shift, so that reports and the sales list have something to show: counted
// exactly what was expected, at the end of the shift.
bool turnoDeAyer(Bd &bd, const Sembrado &s, const std::vector<VentaDemo> &ventas)
{
    // Yesterday at 13:00 UTC. With one-hour steps, the four pharmacy sales land at 14:00 to 17:00,
    // and the close is nine hours after the opening, at 22:00.
    const QDateTime inicio = QDateTime(QDate::currentDate().addDays(-1), QTime(13, 0), Qt::UTC);
    return turno(bd, s, ventas, inicio, std::chrono::hours(1), inicio.addSecs(3600 * 9), 0);
}

// What each business did today, so that every screen of the back office has a row to show
// and not only the sales lists: a shift that closed short, a return, a purchase whose cost
// leaves a price under the margin, a product at its minimum, the month's expenses and a
// customer who owes.
struct DiaDemo {
    std::vector<VentaDemo> ventas; // today's shift, counted 1,500 short
    const char *devuelto;          // one unit of it, sold in yesterday's first sale, comes back
    const char *comprado;          // bought today at `costoCompra`
    double costoCompra;
    const char *escaso;            // its minimum rises above what is left
    int minimo;
    const char *deudor;            // a customer who took `deuda` on credit
    double deuda;
    std::vector<std::tuple<const char *, const char *, double>> gastos; // category, description, amount
};

// Pharmacy day: the returned Paracetamol is in yesterday's first pharmacy sale, which sold two of
// it.
DiaDemo diaFarmacia()
{
    return {{{{{"Ibuprofeno 400 mg x 20 comprimidos", 2}}, "efectivo", {}},
             {{{"Amoxicilina 500 mg x 21 cápsulas", 1}, {"Paracetamol 500 mg x 16 comprimidos", 1}}, "debito", {}}},
            "Paracetamol 500 mg x 16 comprimidos",
            "Vitamina C 1 g efervescente x 10",
            3100,
            "Protector solar FPS 50",
            20,
            "Rosa Valdés",
            8990,
            {{"alquiler", "Arriendo del local", 650000}, {"luz", "Luz del mes", 48900}}};
}

// Minimarket day: the returned rice is in yesterday's first minimarket sale, three units.
DiaDemo diaMinimarket()
{
    return {{{{{"Café molido 500 g", 1}}, "efectivo",
              QJsonObject{{"pago", QJsonObject{{"metodo", "efectivo"}, {"moneda", "COP"}, {"monto", 16000}}}}},
             {{{"Jabón en polvo 1 kg", 1}}, "zelle",
              QJsonObject{{"pago", QJsonObject{{"metodo", "zelle"}, {"moneda", "USD"}, {"monto", 2.4}, {"referencia", "7731"}}}}}},
            "Arroz 1 kg",
            "Harina de maíz 1 kg",
            3600,
            "Café molido 500 g",
            30,
            "Carmen Useche",
            21100,
            {{"alquiler", "Alquiler del local", 1200000}, {"internet", "Internet del mes", 95000}}};
}

// The id column of the first row, or nullopt when the query fails or returns no rows.
std::optional<QString> idDe(Bd &bd, const QString &sql, const QVariantList &params)
{
    const auto f = bd.consultar(sql, params);
    if (!f || f->vacia())
        return std::nullopt;
    return f->valor(QStringLiteral("id")).toString();
}

// Today's shift runs from three hours ago (or the local midnight, when later) to now, so
// its events are today's whenever the demo is seeded; the rest happens now.
bool diaDeHoy(Bd &bd, const Sembrado &s, const DiaDemo &d)
{
    const QDateTime ahora = QDateTime::currentDateTime();
    // Both values are local times. Before 03:00 the shift starts at midnight, so it never crosses
    // into yesterday.
    const QDateTime desde = std::max(QDate::currentDate().startOfDay(), ahora.addSecs(-3 * 3600));
    // The span is cut into n + 2 steps for n sales. With two sales over three hours, paso is 45
    // minutes: sales at +45 and +90 minutes, close at +135, always before now.
    const std::chrono::milliseconds paso(desde.msecsTo(ahora) / qint64(d.ventas.size() + 2));
    // Must run after turnoDeAyer: the return below looks for the lowest folio of the business,
    // which is yesterday's first sale only if yesterday's shift was replayed first.
    if (!turno(bd, s, d.ventas, desde, paso, desde.addMSecs(paso.count() * qint64(d.ventas.size() + 1)), 1500))
        return false;

    Procedimientos procs(bd, nullptr);
    const QString devuelto = s.productos.value(QString::fromUtf8(d.devuelto));
    const auto venta = idDe(bd, QStringLiteral("SELECT id FROM ventas WHERE negocio_id = ? ORDER BY folio LIMIT 1"), {s.negocio});
    const auto linea = venta ? idDe(bd, QStringLiteral("SELECT id FROM venta_items WHERE venta_id = ? AND producto_id = ?"),
                                    {*venta, devuelto})
                             : std::nullopt;
    // Returns one unit of that sale's line through the return procedure. If the sale or the line
    // can't be found, the whole day fails.
    if (!linea
        || !llamar(procs, "crear_devolucion",
                   {{"p_venta_id", *venta}, {"p_items", QJsonArray{QJsonObject{{"venta_item_id", *linea}, {"cantidad", 1}}}},
                    {"p_metodo", "efectivo"}, {"p_motivo", "Envase dañado"}, {"p_id", nuevoId()}},
                   s.cajero, s.negocio))
        return false;

    // The supplier chosen is the first one alphabetically. The purchase below is made by the
    // owner, not the cashier.
    const auto proveedor = idDe(bd, QStringLiteral("SELECT id FROM proveedores WHERE negocio_id = ? ORDER BY nombre LIMIT 1"),
                                {s.negocio});
    // Twelve units at the day's cost, with a lot that expires in twelve months.
    if (!proveedor
        || !llamar(procs, "crear_compra",
                   {{"p_items", QJsonArray{QJsonObject{{"producto_id", s.productos.value(QString::fromUtf8(d.comprado))},
                                                       {"cantidad", 12}, {"costo_unit", d.costoCompra},
                                                       {"fecha_vencimiento", vencimiento(12)}, {"numero_lote", "C-0001"}}}},
                    {"p_proveedor_id", *proveedor}, {"p_numero_factura", "F-20931"}, {"p_id", nuevoId()}},
                   s.dueno, s.negocio))
        return false;

    // Unlike the steps above, the steps from here on don't stop the day when one fails. They are
    // chained through `ok`, so each later step is skipped once one has failed.
    bool ok = bd.ejecutar(QStringLiteral("UPDATE productos SET stock_minimo = ? WHERE id = ?"),
                          {d.minimo, s.productos.value(QString::fromUtf8(d.escaso))});
    const auto cliente = idDe(bd, QStringLiteral("SELECT id FROM clientes WHERE negocio_id = ? AND nombre = ?"),
                              {s.negocio, QString::fromUtf8(d.deudor)});
    // A credit charge backdated two days at 18:15 UTC and written directly to the movements table,
    // not through a procedure.
    ok = ok && cliente
         && bd.insertar(QStringLiteral("cuenta_movimientos"),
                        {{"id", nuevoId()}, {"cliente_id", *cliente}, {"tipo", "cargo"}, {"monto", d.deuda},
                         {"nota", "Fiado"}, {"usuario_id", s.dueno}, {"created_at", haceDias(2, 18)},
                         {"negocio_id", s.negocio}});
    // The month's period as yyyy-MM. Every expense is recorded as paid today.
    const QString periodo = QDate::currentDate().toString(QStringLiteral("yyyy-MM"));
    for (const auto &[categoria, descripcion, monto] : d.gastos)
        ok = ok && bd.insertar(QStringLiteral("gastos_fijos"),
                               {{"id", nuevoId()}, {"categoria", categoria}, {"descripcion", QString::fromUtf8(descripcion)},
                                {"monto", monto}, {"periodo", periodo}, {"pagado", 1},
                                {"fecha_pago", QDate::currentDate().toString(Qt::ISODate)}, {"created_at", ahoraIso()},
                                {"negocio_id", s.negocio}});
    return ok;
}

} // namespace

// cuentas must point to a list, because it is appended to on every successful path. error may be
// null. coste sets the password-hash cost, and historial chooses whether the shifts are replayed.
bool sembrarDemo(Bd &bd, Autenticacion &auth, const QString &carpetaDatos, const QString &baseUrl, CosteClave coste,
                 Historial historial, QStringList *cuentas, QString *error)
{
    const QDir datos(carpetaDatos);
    const QString archivoCuentas = datos.filePath(QStringLiteral("cuentas-demo.txt"));
    // The three logo files named by the logo_url values in negocios().
    escribirSiFalta(datos.filePath(QStringLiteral("almacen/logos/farmacia.svg")), logo(QStringLiteral("FA"), QStringLiteral("#0f766e")));
    escribirSiFalta(datos.filePath(QStringLiteral("almacen/logos/minimarket.svg")), logo(QStringLiteral("ME"), QStringLiteral("#b45309")));
    escribirSiFalta(datos.filePath(QStringLiteral("almacen/logos/heladeria.svg")), logo(QStringLiteral("PS"), QStringLiteral("#be185d")));
    // The update manifest names the running version: the program finds no update.
    escribirSiFalta(datos.filePath(QStringLiteral("almacen/descargas/latest.json")),
                    QJsonDocument(QJsonObject{{"version", "0.1.64"}, {"notes", "Versión de demostración"},
                                              {"pub_date", ahoraIso()}, {"platforms", QJsonObject{}}})
                        .toJson());

    // Any existing business means the demo was seeded before. In that case only the account lines
    // saved last time are reloaded, skipping blank lines and the '#' header, and nothing is
    // inserted.
    const auto hay = bd.consultar(QStringLiteral("SELECT COUNT(*) AS n FROM negocios"));
    if (hay && hay->valor(QStringLiteral("n")).toLongLong() > 0) {
        QFile f(archivoCuentas);
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray &linea : f.readAll().split('\n'))
                if (!linea.isEmpty() && !linea.startsWith('#'))
                    *cuentas << QString::fromUtf8(linea);
        return true;
    }

    // todas is filled business by business, then user by user, the same order the insert loop
    // walks, so `siguiente` can index it in parallel.
    const std::vector<Negocio> lista = negocios(baseUrl);
    // Hash every password at once: the slow hash costs a fraction of a second each.
    struct Cuenta { QString negocio, rol, nombre, email, clave, hash; };
    std::vector<Cuenta> todas;
    for (const Negocio &n : lista)
        for (const Usuario &u : n.usuarios)
            todas.push_back({QString::fromUtf8(n.nombre), QString::fromLatin1(u.rol), QString::fromUtf8(u.nombre),
                             QStringLiteral("%1@%2.murendal.test").arg(QLatin1String(u.rol), QLatin1String(n.clave)),
                             claveLegible(), {}});
    {
        // One thread per account (12 for the current data). Each thread writes only its own
        // element, and todas isn't resized while they run, so the references stay valid.
        std::vector<std::thread> hilos;
        for (Cuenta &c : todas)
            hilos.emplace_back([&c, coste] { c.hash = Autenticacion::hashClave(c.clave, coste).value_or(QString()); });
        for (std::thread &h : hilos)
            h.join();
    }

    // Every base row goes in under this transaction. The shift replays run only after confirmar
    // succeeds.
    Transaccion tx(bd);
    const QString ahora = ahoraIso();
    bool ok = true;
    size_t siguiente = 0;
    std::vector<Sembrado> sembrados;
    for (const Negocio &n : lista) {
        const QString negocio = nuevoId();
        // The Sembrado is pushed before the users, so sembrados.back() is this business while its
        // cashier, owner and products are recorded.
        sembrados.push_back({negocio, {}, {}, {}});
        ok = ok && bd.insertar(QStringLiteral("negocios"),
                           {{"id", negocio}, {"nombre", QString::fromUtf8(n.nombre)}, {"rubro", QString::fromLatin1(n.rubro)}});
        // Configuration row with id 1, keyed by business, then merged with the configuration keys
        // of the business.
        QVariantMap config{{"negocio_id", negocio}, {"id", 1}};
        for (auto it = n.config.begin(); it != n.config.end(); ++it)
            config.insert(it.key(), it.value().isArray() ? QVariant(json(it.value())) : it.value().toVariant());
        ok = ok && bd.insertar(QStringLiteral("configuracion"), config);
        // i only counts this business's users, while `siguiente` keeps running across businesses
        // into todas.
        for (size_t i = 0; i < n.usuarios.size(); ++i, ++siguiente) {
            const Cuenta &c = todas[siguiente];
            const QString uid = nuevoId();
            if (c.rol == QLatin1String("cajero"))
                sembrados.back().cajero = uid;
            if (c.rol == QLatin1String("dueno"))
                sembrados.back().dueno = uid;
            // Creates the login with the precomputed hash, then the profile row with the same uid.
            // The && chain skips both once anything has failed.
            ok = ok && !c.hash.isEmpty() && auth.crearUsuario(uid, c.email, c.hash)
                && bd.insertar(QStringLiteral("perfiles"),
                           {{"id", uid}, {"nombre", c.nombre}, {"rol", c.rol}, {"activo", 1}, {"created_at", ahora},
                            {"negocio_id", negocio}, {"plataforma_admin", 0}});
        }
        // Category name to id, for the products' categoria_id. A name not listed gives an empty
        // id.
        QMap<QString, QString> categorias;
        for (const char *c : n.categorias) {
            const QString id = nuevoId();
            categorias.insert(QString::fromUtf8(c), id);
            ok = ok && bd.insertar(QStringLiteral("categorias"), {{"id", id}, {"nombre", QString::fromUtf8(c)}, {"negocio_id", negocio}});
        }
        // Supplier ids in insertion order, indexed below when lots are assigned.
        QStringList proveedores;
        for (const auto &[nombre, rut] : n.proveedores) {
            proveedores << nuevoId();
            ok = ok && bd.insertar(QStringLiteral("proveedores"),
                               {{"id", proveedores.last()}, {"nombre", QString::fromUtf8(nombre)}, {"rut", QString::fromUtf8(rut)},
                                {"activo", 1}, {"negocio_id", negocio}});
        }
        for (const ClienteDemo &c : n.clientes)
            ok = ok && bd.insertar(QStringLiteral("clientes"),
                               {{"id", nuevoId()}, {"nombre", QString::fromUtf8(c.nombre)}, {"telefono", QString::fromUtf8(c.telefono)},
                                {"rut", QString::fromUtf8(c.rut)},
                                {"puntos", 0}, {"activo", 1}, {"created_at", ahora}, {"negocio_id", negocio}});
        // Lot counter shared by every product of the business, giving lot numbers L0001, L0002 and
        // so on in product order.
        int orden = 0;
        // Ids first, so that an option can name a product listed after it.
        for (const Producto &p : n.productos)
            sembrados.back().productos.insert(QString::fromUtf8(p.nombre), nuevoId());
        for (const Producto &p : n.productos) {
            const QString id = sembrados.back().productos.value(QString::fromUtf8(p.nombre));
            QJsonArray opciones;
            for (const QJsonValue &o : p.opciones) {
                QJsonObject opcion = o.toObject();
                // Moves the "producto" name to a "producto_id" key. Options without a string name
                // (such as the sunscreen sizes) are kept unchanged.
                if (const QJsonValue nombre = opcion.take(QStringLiteral("producto")); nombre.isString())
                    opcion.insert(QStringLiteral("producto_id"), sembrados.back().productos.value(nombre.toString()));
                opciones.append(opcion);
            }
            // Empty barcode, active ingredient, prescription type and options become absent
            // values. bioequivalente is 1 exactly when an active ingredient is given. The minimum
            // stock is 0 for services and 5 otherwise.
            ok = ok && bd.insertar(QStringLiteral("productos"),
                               {{"id", id}, {"nombre", QString::fromUtf8(p.nombre)},
                                {"categoria_id", categorias.value(QString::fromUtf8(p.categoria))},
                                {"codigo_barras", *p.barras ? QVariant(QString::fromLatin1(p.barras)) : QVariant()},
                                {"precio_venta", p.precio}, {"precio_ref_usd", p.precioUsd}, {"precio_mayoreo", p.mayoreo},
                                {"por_peso", p.porPeso ? 1 : 0}, {"es_servicio", p.servicio ? 1 : 0}, {"activo", 1},
                                {"controlado", p.controlado ? 1 : 0}, {"bioequivalente", p.principioActivo.isEmpty() ? 0 : 1},
                                {"principio_activo", p.principioActivo.isEmpty() ? QVariant() : QVariant(p.principioActivo)},
                                {"tipo_receta", p.tipoReceta.isEmpty() ? QVariant() : QVariant(p.tipoReceta)},
                                {"opciones_precio", opciones.isEmpty() ? QVariant() : QVariant(json(opciones))},
                                {"sabores_requeridos", p.sabores},
                                {"stock_minimo", p.servicio ? 0 : 5}, {"created_at", ahora}, {"negocio_id", negocio}});
            // Lots cycle through the suppliers by counter. In the pharmacy, which has two
            // suppliers, lot 1 goes to index 1, lot 2 to index 0, and so on.
            for (const auto &[meses, cantidad] : p.lotes)
                ok = ok && bd.insertar(QStringLiteral("lotes"),
                                   {{"id", nuevoId()}, {"producto_id", id},
                                    {"numero_lote", QStringLiteral("L%1").arg(++orden, 4, 10, QLatin1Char('0'))},
                                    {"fecha_vencimiento", vencimiento(meses)}, {"cantidad", cantidad}, {"costo_unit", p.costo},
                                    {"proveedor_id", proveedores.value(orden % proveedores.size())},
                                    {"created_at", ahora}, {"negocio_id", negocio}});
        }
    }
    // Index 0 is the pharmacy, as negocios() lists it first.
    ok = ok && registrosFarmacia(bd, sembrados[0].negocio);
    // Every business gets the same two notices: an unread one from a day ago and a read one from
    // six days ago.
    for (const Sembrado &s : sembrados)
        ok = ok && avisoDemo(bd, s.negocio, "Cierre de caja con diferencia", "Faltaron 1.500 al contar la caja.", 0, 1)
             && avisoDemo(bd, s.negocio, "Precio pendiente de revisión", "Un producto se vendió con precio manual.", 1, 6);
    // confirmar is reached only when `ok` holds. The four replays run in order, both yesterdays
    // before the todays, and the first failure stops the chain and reports the database's last
    // error.
    if (!ok || !tx.confirmar()
        || (historial == Historial::Con
            && (!turnoDeAyer(bd, sembrados[0], ventasFarmacia()) || !turnoDeAyer(bd, sembrados[1], ventasMinimarket())
                || !diaDeHoy(bd, sembrados[0], diaFarmacia()) || !diaDeHoy(bd, sembrados[1], diaMinimarket())))) {
        if (error)
            *error = QStringLiteral("No se pudieron sembrar los datos de demostración: %1").arg(bd.ultimoError());
        return false;
    }

    // The file is written only after everything was seeded. On a later start it is what the early
    // return reloads.
    QFile f(archivoCuentas);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error)
            *error = QStringLiteral("No se pudo escribir %1.").arg(archivoCuentas);
        return false;
    }
    // Permissions are narrowed to owner read and write before any password is written.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The '#' header is the line the reload skips.
    f.write("# Cuentas de demostración: negocio · rol · correo · contraseña\n");
    for (const Cuenta &c : todas) {
        const QString linea = QStringLiteral("%1 · %2 · %3 · %4").arg(c.negocio, c.rol, c.email, c.clave);
        *cuentas << linea;
        f.write(linea.toUtf8() + '\n');
    }
    // The accounts have already been appended to `cuentas`. Only the flush result decides the
    // return value.
    return f.flush();
}

// Adds `productos` generated products with two lots each to the minimarket. It does nothing if
// productos isn't positive or generated products already exist.
bool sembrarCatalogo(Bd &bd, int productos, QString *error)
{
    if (productos <= 0)
        return true;
    // Takes the first business whose rubro is minimarket.
    const auto negocio = bd.consultar(QStringLiteral("SELECT id FROM negocios WHERE rubro = 'minimarket'"));
    if (!negocio || negocio->vacia()) {
        if (error)
            *error = QStringLiteral("No hay minimarket de demostración para el catálogo.");
        return false;
    }
    const QString id = negocio->valor(QStringLiteral("id")).toString();
    // Any id beginning with "art-" counts as an earlier run, so the catalogue is never generated
    // twice.
    const auto hay = bd.consultar(QStringLiteral("SELECT count(*) AS n FROM productos WHERE id LIKE 'art-%'"));
    if (hay && hay->valor(QStringLiteral("n")).toLongLong() > 0)
        return true;
    // Generated in SQL: a row built per product in C++ takes far longer at this size.
    const QString ahora = ahoraIso();
    Transaccion tx(bd);
    // The recursive CTE yields i = 0..productos-1. Product i gets id art-%06d, price 990 + i %
    // 5000 and minimum stock i % 7. Bound parameters: count, timestamp, business id.
    const bool ok =
        bd.ejecutar(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
                                   "INSERT INTO productos (id, nombre, codigo_barras, precio_venta, activo, es_servicio, "
                                   "por_peso, stock_minimo, created_at, negocio_id) SELECT printf('art-%06d', i), "
                                   "printf('Artículo %d', i), printf('%d', 7900000000000 + i), 990 + i % 5000, 1, 0, 0, "
                                   "i % 7, ?, ? FROM n"),
                    {productos, ahora, id})
        && bd.ejecutar(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
                                      "INSERT INTO lotes (id, producto_id, numero_lote, fecha_vencimiento, cantidad, "
                                      "costo_unit, created_at, negocio_id) SELECT printf('art-%06d-%d', i / 2, i % 2), "
                                      "printf('art-%06d', i / 2), printf('A%d', i % 2), CASE i % 2 WHEN 0 THEN "
                                      "'2027-06-30' ELSE '2099-12-31' END, 12, 500 + i % 700, ?, ? FROM n"),
                       {productos * 2, ahora, id});
    // If either statement fails, confirmar isn't called. The message reports the database's last
    // error.
    if (!ok || !tx.confirmar()) {
        if (error)
            *error = QStringLiteral("No se pudo sembrar el catálogo: %1").arg(bd.ultimoError());
        return false;
    }
    return true;
}

} // namespace nube
