// Test support: a device of a business signed in to the stand-in backend (NubeProceso) over the
// real network, with the data layer and the cash register on its bridge as the program builds
// them; commands go through the bridge as a page sends them.
#pragma once

#include "servicios_caja.h"

#include "data/nube_proceso.h"
#include "data/prueba_qt.h"
#include "data/servicios_datos.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace murendal::caja::prueba {

using datos::prueba::esperar;
using datos::prueba::terminar;

struct DispositivoNube : datos::prueba::PaginaEquipo {
    std::unique_ptr<ServiciosCaja> caja;

    DispositivoNube(const datos::prueba::NubeProceso &nube, const datos::prueba::Cuenta &cuenta) : PaginaEquipo(nube)
    {
        caja.reset(crearServiciosCaja(puente, *datos, nullptr));
        entrar(cuenta);
    }
    // The session as the backend holds it.
    QJsonObject sesion(const QString &cajaId)
    {
        return enLaNube(QStringLiteral("caja_sesiones"), QStringLiteral("id"), cajaId).at(0).toObject();
    }
    // A forced pass, as "Sincronizar ahora": the uploads, then the whole download.
    void sincronizar()
    {
        EXPECT_TRUE(esperar([&] { return !datos->pendientes()->cerrojoRed().ocupado(); }));
        valor("sincronizarTodo", {{"forzar", true}});
    }
    QJsonArray nube(datos::Consulta c) { return terminar(datos->nube()->leer(std::move(c))).datos.toArray(); }
    QJsonObject resumen() { return resumenAJson(caja->resumen().valor()); }
    QString abrirCaja(const char *fondo)
    {
        const auto r = caja->abrir({{"fondo", fondo}});
        EXPECT_TRUE(r) << (r ? "" : r.error().toStdString());
        return r ? r.valor().toObject().value("id").toString() : QString();
    }
    int contar(const QString &sql, const QJsonArray &p = {})
    {
        const auto f = datos->bd()->fila(sql, p);
        return f && f.valor() ? int(f.valor()->begin()->toInteger()) : -1;
    }
};

// The owner's notices whose title starts with `inicio`, as "titulo | detalle".
inline QStringList avisos(DispositivoNube &d, const QString &inicio)
{
    QStringList l;
    for (const QJsonValue &v : d.nube(datos::Consulta(QStringLiteral("notificaciones"))))
        if (v[QStringLiteral("titulo")].toString().startsWith(inicio))
            l << v[QStringLiteral("titulo")].toString() + QStringLiteral(" | ") + v[QStringLiteral("detalle")].toString();
    return l;
}

// `d` closes the session at the count typed (without the fund) and syncs until the backend holds
// the close; answers the session as the backend keeps it.
inline QJsonObject cerrarEnLaNube(DispositivoNube &d, const QString &sesion, const char *conteo)
{
    EXPECT_TRUE(d.caja->cerrar({{"cajaId", sesion}, {"conteo", conteo}}));
    QJsonObject cerrada;
    EXPECT_TRUE(esperar([&] {
        d.sincronizar();
        cerrada = d.sesion(sesion);
        return cerrada.value(QStringLiteral("estado")).toString() == QLatin1String("cerrada");
    }, 60000));
    return cerrada;
}

// The cashier opens a box, and the owner's device knows it.
inline QString cajaDelCajero(DispositivoNube &cajero, DispositivoNube &dueno)
{
    const QString sesion = cajero.abrirCaja("0");
    cajero.sincronizar();
    dueno.sincronizar();
    EXPECT_EQ(dueno.resumen().value(QStringLiteral("caja")).toObject().value(QStringLiteral("id")).toString(), sesion);
    return sesion;
}

// Devices of one business on a stand-in backend started for each test.
struct ConNubeProceso : ::testing::Test {
    datos::prueba::NubeProceso nube;
    void SetUp() override
    {
        datos::prueba::app();
        ASSERT_TRUE(nube.iniciar());
    }
};

} // namespace murendal::caja::prueba
