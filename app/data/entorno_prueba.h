// Test support: a whole data layer (database, store, client, identity, cash box, queues) over the
// fake backend, with a clock the test sets.
#pragma once

#include "almacen_local.h"
#include "bd_local.h"
#include "cliente_nube.h"
#include "caja_local.h"
#include "cola_ventas.h"
#include "configuracion.h"
#include "identidad.h"
#include "nube_falsa.h"
#include "pendientes.h"
#include "prueba_qt.h"
#include "rechazos_en_cola.h"

#include "rules/carrito.h"
#include "rules/numeros.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>

namespace murendal::datos::prueba {

// Spins the event loop through esperar until the task is ready, then hands back its result. A wait
// that gives up is recorded as a test failure.
template <typename T>
T terminar(Tarea<T> t)
{
    EXPECT_TRUE(esperar([&] { return t.lista(); }));
    return t.resultado();
}

inline void terminar(Tarea<void> t)
{
    EXPECT_TRUE(esperar([&] { return t.lista(); }));
}

// Owned parts are declared in dependency order, so they are destroyed in reverse: config first,
// the database last, and the temporary folder after every file in it is closed.
struct Entorno {
    QTemporaryDir dir;
    // A fixed start instant in UTC milliseconds. Tests move the clock by assigning to it.
    qint64 ahora = QDateTime(QDate(2026, 6, 15), QTime(15, 0), QTimeZone::utc()).toMSecsSinceEpoch();
    Reloj reloj;
    std::unique_ptr<BdLocal> bd;
    std::unique_ptr<AlmacenLocal> almacen;
    TransporteHttp &transporte;
    std::unique_ptr<ClienteNube> cliente;
    std::unique_ptr<Identidad> identidad;
    QObject contexto; // where the network lock's waiters resume
    std::unique_ptr<Cerrojo> red;
    std::unique_ptr<CajaLocal> cajaLocal;
    std::unique_ptr<ColaVentas> colaVentas;
    std::unique_ptr<Pendientes> pendientes;
    std::unique_ptr<RechazosEnCola> rechazos;
    std::unique_ptr<Configuracion> config;

    explicit Entorno(TransporteHttp &t, const QString &carpeta = {}, const QUrl &base = QUrl("http://127.0.0.1:1"),
                     const QString &clave = "clave")
        : transporte(t)
    {
        app();
        // The lambda reads `ahora` on every call, so a later assignment is seen without rebuilding
        // anything.
        reloj.ahoraMs = [this] { return ahora; };
        // An empty folder uses the environment's own temporary directory. Passing a folder lets a
        // second environment reopen the same files, as the durability test does after killing its
        // child.
        const QString raiz = carpeta.isEmpty() ? dir.path() : carpeta;
        bd = std::move(BdLocal::abrir(raiz + "/murendal-local-v2.db").valor());
        almacen = std::move(AlmacenLocal::abrir(raiz + "/murendal-local-almacen.db").valor());
        cliente = std::make_unique<ClienteNube>(transporte, *almacen, base, clave, reloj);
        identidad = std::make_unique<Identidad>(*bd, *almacen, *cliente);
        // The lock's waiters resume on `contexto`, which is declared before `red` and so outlives
        // it.
        red = std::make_unique<Cerrojo>(&contexto);
        cajaLocal = std::make_unique<CajaLocal>(*bd, *cliente, *identidad, reloj);
        // The sale queue and the record queue get the same lock instance.
        colaVentas = std::make_unique<ColaVentas>(*bd, *cliente, *identidad, *cajaLocal, *red, reloj);
        pendientes = std::make_unique<Pendientes>(*bd, *cliente, *identidad, *cajaLocal, *red, reloj);
        rechazos = std::make_unique<RechazosEnCola>(*bd, *identidad, *colaVentas, *pendientes, reloj);
        config = std::make_unique<Configuracion>(*almacen, *cliente);
    }
    void entrar(const QString &email = "ana@x.cl", const QString &clave = "secreta")
    {
        ASSERT_TRUE(terminar(cliente->entrarConClave(email, clave)).ok());
    }
    qint64 contar(const QString &sql, const QJsonArray &params = {})
    {
        // Returns the first column of the first row as an integer, for single-value queries such
        // as count(*).
        return bd->fila(sql, params).valor()->begin()->toInteger();
    }
    void producto(const QString &id, const QString &nombre, const QString &negocio = "n1", bool servicio = false)
    {
        ASSERT_TRUE(bd->ejecutar("INSERT INTO productos (id, nombre, activo, es_servicio, negocio_id) VALUES (?, ?, 1, ?, ?)",
                                 {id, nombre, servicio ? 1 : 0, negocio}));
    }
    void lote(const QString &id, const QString &producto, const QString &cantidad, const QString &vence,
              const QString &creado = "2026-01-01T00:00:00.000Z")
    {
        // An empty expiry date is bound as a null JSON value, so the column holds SQL NULL. The
        // business is always 'n1'.
        ASSERT_TRUE(bd->ejecutar("INSERT INTO lotes (id, producto_id, cantidad, fecha_vencimiento, created_at, negocio_id) "
                                 "VALUES (?, ?, ?, ?, ?, 'n1')",
                                 {id, producto, cantidad, vence.isEmpty() ? QJsonValue() : QJsonValue(vence), creado}));
    }
    QString cantidadLote(const QString &id)
    {
        // The quantity is returned as stored text, so callers compare it with numeroATexto output
        // rather than with a number.
        return bd->fila("SELECT cantidad FROM lotes WHERE id = ?", {id}).valor()->value("cantidad").toString();
    }
};

// A sale as the checkout queues it: paid in cash, its payment the sum of its lines' amounts.
inline QJsonObject venta(const QJsonArray &items, const QString &caja = {})
{
    // The single cash payment is the sum of importeLinea over the items, so it always matches the
    // lines' amounts.
    double total = 0;
    for (const QJsonValue &i : items)
        total += importeLinea(i.toObject().value("precio").toDouble(), i.toObject().value("cantidad").toDouble());
    // An empty box id yields a null p_caja_sesion_id, so the sale belongs to no box session.
    return {{"p_items", items},
            {"p_pagos", QJsonArray{QJsonObject{{"metodo", "efectivo"}, {"monto", total}}}},
            {"p_caja_sesion_id", caja.isEmpty() ? QJsonValue() : QJsonValue(caja)},
            {"p_cliente_id", QJsonValue()},
            {"pago_detalle", QJsonValue()}};
}

// The price defaults to 1000 when not given.
inline QJsonObject item(const QString &producto, double cantidad, double precio = 1000)
{
    return {{"producto_id", producto}, {"cantidad", cantidad}, {"precio", precio}};
}

} // namespace murendal::datos::prueba
