// Test support for the sale screen's services: one run of the core over a profile folder with
// the data layer on the fault-injecting fake backend, the sale services and one page.
#pragma once

#include "servicios_venta.h"

#include "data/almacen_local.h"
#include "data/bd_local.h"
#include "data/cliente_nube.h"
#include "data/consultas_vivas.h"
#include "data/identidad.h"
#include "data/nube_falsa.h"
#include "data/prueba_qt.h"
#include "data/servicios_datos.h"
#include "data/tarea.h"
#include "data/tiempo.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <memory>

namespace murendal::pos::prueba {

using namespace murendal::datos;
using namespace murendal::datos::prueba;

// ProgramaPos wires the fake backend `nube` in as the data services' HTTP transport and builds the
// sale services on the same bridge; tests then send commands through pedir, valor and error the
// way a page would.
struct ProgramaPos {
    NubeFalsa nube;
    Puente puente;
    std::unique_ptr<ServiciosDatos> datos;
    std::unique_ptr<ServiciosVenta> venta;
    // Every message the bridge emits, appended in order by the connection made in the constructor;
    // pedirPorPuente looks for answers here.
    QList<QByteArray> salidas;
    // `conexion` is the page connection returned by abrirConexion; `id` is the next request id,
    // which goes up by one on each pedir.
    int conexion = 0;
    int id = 1;

    // `reloj`: the clock and zone of the core; the device's own unless the test fixes them.
    explicit ProgramaPos(const QString &carpeta, const std::optional<Reloj> &reloj = std::nullopt)
    {
        app();
        datos = std::make_unique<ServiciosDatos>(puente, AjustesDatos{carpeta, QUrl("http://127.0.0.1:1"), "clave"},
                                                 static_cast<TransporteHttp *>(&nube));
        if (reloj)
            datos->fijarReloj(*reloj);
        // A failed opening is recorded as a test failure, but construction still goes on.
        EXPECT_TRUE(datos->errorApertura().isEmpty());
        venta.reset(crearServiciosVenta(puente, *datos, nullptr));
        // The connection is made before the page connection opens, so output from that point on is
        // captured.
        QObject::connect(&puente, &Puente::salida, &puente, [this](int, const QByteArray &m) { salidas.append(m); });
        conexion = puente.abrirConexion("main");
    }
    // The answer to a command ({valor} or {error}), waiting for an asynchronous one.
    QJsonObject pedir(const QString &cmd, const QJsonObject &args = {})
    {
        return pedirPorPuente(puente, conexion, id++, salidas, cmd, args);
    }
    QJsonObject valor(const QString &cmd, const QJsonObject &args = {})
    {
        const QJsonObject r = pedir(cmd, args);
        // On an error answer the test fails but the call still returns: the result is an empty
        // object, since there is no "valor".
        EXPECT_FALSE(r.contains("error")) << cmd.toStdString() << ": " << r.value("error").toString().toStdString();
        return r.value("valor").toObject();
    }
    QString error(const QString &cmd, const QJsonObject &args = {})
    {
        const QJsonObject r = pedir(cmd, args);
        EXPECT_TRUE(r.contains("error")) << cmd.toStdString() << " no falló";
        const QJsonValue e = r.value("error");
        // The error comes back as a plain string or as an object with "mensaje"; for example,
        // {"error":{"mensaje":"x"}} gives "x".
        return e.isObject() ? e.toObject().value("mensaje").toString() : e.toString();
    }
    // There is no failure check here, so an error answer yields an empty object.
    QJsonObject carrito() { return pedir("carritoActual").value("valor").toObject(); }
    QJsonArray consulta(const QString &nombre, const QJsonObject &params = {})
    {
        // Reads the live query straight from the data layer, without going through the bridge.
        const auto r = datos->consultas()->leer(nombre, params);
        EXPECT_TRUE(r) << (r ? "" : r.error().toStdString());
        return r ? r.valor() : QJsonArray();
    }
    // A fatal assertion in a void helper returns from this helper only, not from the calling test.
    void negocio(const QString &n) { ASSERT_TRUE(datos->almacen()->guardar(kClaveNegocioActivo, n)); }
    void sql(const QString &s, const QJsonArray &p = {}) { ASSERT_TRUE(datos->bd()->ejecutar(s, p)) << s.toStdString(); }
    void producto(const QString &pid, const QString &nombre, const QString &precio, double stock = 10, bool activo = true)
    {
        // producto("p1", "Pan", "1000") inserts barcode "c-p1" and one lot "l-p1" that holds 10
        // units.
        sql("INSERT INTO productos (id, nombre, precio_venta, codigo_barras, activo, es_servicio, por_peso) "
            "VALUES (?, ?, ?, ?, ?, 0, 0)",
            {pid, nombre, precio, "c-" + pid, activo ? 1 : 0});
        sql("INSERT INTO lotes (id, producto_id, cantidad) VALUES (?, ?, ?)", {"l-" + pid, pid, QString::number(stock)});
        // The sale services are reloaded after these direct database writes.
        venta->recargar();
    }
    void entrar(const QString &negocioId = "n1")
    {
        // The user is registered on the fake backend and then signed in with the same credentials.
        nube.agregarUsuario("ana@x.cl", "secreta", "u1", negocioId);
        auto t = datos->nube()->entrarConClave("ana@x.cl", "secreta");
        // Waits until the sign-in task reports ready, then requires that it succeeded.
        ASSERT_TRUE(esperar([&] { return t.lista(); }));
        ASSERT_TRUE(t.resultado().ok());
    }
};

} // namespace murendal::pos::prueba
