// Test support: the core the program really builds (`construirServicios`) in a temporary profile
// folder, and one page's connection to its bridge. Requests go through the bridge as the page
// sends them, through the access door, and every message the core pushes is kept.
#pragma once

#include "nucleo.h"

#include "data/almacen_local.h"
#include "data/bd_local.h"
#include "data/configuracion.h"
#include "data/prueba_qt.h"
#include "data/servicios_datos.h"
#include "shell/almacen_ajustes.h"

#include <QDir>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace murendal::host::prueba {

class NucleoPorPuente : public ::testing::Test
{
protected:
    // A device its last user (u1) opened before: signed in once, no PIN; `url` is its backend
    // (one out of reach keeps it offline).
    void construirActivado(const QUrl &url = QUrl(QStringLiteral("http://127.0.0.1:1")),
                           const QString &clave = QStringLiteral("clave"))
    {
        datos::prueba::app();
        ASSERT_TRUE(m_carpeta.isValid());
        ASSERT_TRUE(shell::AlmacenAjustes(QDir(m_carpeta.path()).filePath(QStringLiteral("murendal-local-ajustes.ini")))
                        .guardar(shell::kClaveActivada, QStringLiteral("1")));
        construir(url, clave);
        ASSERT_TRUE(m_datos->almacen()->guardar(datos::kClaveUsuarioAnterior, QStringLiteral(R"({"id":"u1"})")));
    }
    // A device that never signed in.
    void construir(const QUrl &url, const QString &clave)
    {
        datos::prueba::app();
        ASSERT_TRUE(m_carpeta.isValid());
        construirServicios(m_puente, {m_carpeta.path(), url, clave, QStringLiteral("0.1.0")});
        m_datos = m_puente.findChild<ServiciosDatos *>();
        ASSERT_NE(m_datos, nullptr);
        ASSERT_TRUE(m_datos->errorApertura().isEmpty());
        QObject::connect(&m_puente, &Puente::salida, &m_puente,
                         [this](int, const QByteArray &m) { m_salidas.append(m); });
        m_conexion = m_puente.abrirConexion(QStringLiteral("navegador"));
    }

    // The user u1 with this role, in a business of this type and country.
    void ser(const QString &rol, const QString &rubro = QStringLiteral("farmacia"),
             const QString &pais = QStringLiteral("chile"))
    {
        ASSERT_TRUE(m_datos->bd()->ejecutar(
            QStringLiteral("INSERT OR REPLACE INTO perfiles (id, nombre, rol) VALUES ('u1', 'Ana', ?)"), {rol}));
        ASSERT_TRUE(m_datos->configuracion()->guardarConfig(
            {{"rubro", rubro}, {"pais", pais}, {"moneda", pais == QLatin1String("chile") ? "CLP" : "COP"}}));
    }

    QJsonObject pedir(const QString &cmd, const QJsonObject &args = {})
    {
        return datos::prueba::pedirPorPuente(m_puente, m_conexion, ++m_id, m_salidas, cmd, args);
    }

    QTemporaryDir m_carpeta;
    Puente m_puente;
    ServiciosDatos *m_datos = nullptr;
    QList<QByteArray> m_salidas;
    int m_conexion = 0;
    int m_id = 0;
};

} // namespace murendal::host::prueba
