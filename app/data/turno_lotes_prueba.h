// Test support: a shift's events over the lots, at random, as the device and the backend make
// them. Sales save at once and take from the lots (and go up when the backend answers); the
// backend's own changes (another device's sale, a purchase's new lot, an adjustment, a lot it
// removed) reach the device through a lots download that replaces rows; a new product brings
// its initial-stock lot. For the differential tests of what keeps the lots' sums in memory:
// after each event, what was brought up to date must equal a whole read.
#pragma once

#include "cola_ventas.h"
#include "entorno_prueba.h"
#include "nube_falsa.h"
#include "pendientes.h"
#include "sincronizacion.h"

#include <QRandomGenerator>

namespace murendal::datos::prueba {

struct TurnoLotes {
    NubeFalsa &nube;
    BdLocal &bd;
    ColaVentas &cola;
    Pendientes &pendientes;
    Sincronizacion &sync;
    QRandomGenerator azar{20261217};
    QStringList productos{};
    int siguiente = 0;

    // Products with one to three lots each (whole and decimal quantities, some expired) in the
    // backend, and both tables downloaded.
    void sembrar(int cuantos, const QString &negocio = QStringLiteral("n1"))
    {
        for (int i = 0; i < cuantos; ++i) {
            const QString id = QStringLiteral("p%1").arg(i, 3, 10, QChar('0'));
            productos << id;
            nube.agregarFila("productos", {{"id", id}, {"nombre", QStringLiteral("Producto %1").arg(i)},
                                           {"precio_venta", "1000"}, {"stock_minimo", i % 4}, {"activo", 1},
                                           {"es_servicio", 0}, {"negocio_id", negocio}});
            for (int l = 0, n = 1 + int(azar.bounded(3)); l < n; ++l)
                loteEnNube(id, negocio);
        }
        ASSERT_TRUE(terminar(sync.bajarTabla("productos")).ok());
        ASSERT_TRUE(terminar(sync.bajarTabla("lotes")).ok());
    }

    void loteEnNube(const QString &producto, const QString &negocio = QStringLiteral("n1"))
    {
        static const char *cantidades[] = {"12", "2.35", "0.25", "40", "7.1", "0", "3"};
        nube.agregarFila("lotes", {{"id", QStringLiteral("l%1").arg(siguiente++, 5, 10, QChar('0'))},
                                   {"producto_id", producto},
                                   {"cantidad", cantidades[azar.bounded(int(std::size(cantidades)))]},
                                   {"costo_unit", QString::number(100 + azar.bounded(900))},
                                   {"fecha_vencimiento", azar.bounded(5) == 0 ? "2020-01-31" : "2099-12-31"},
                                   {"created_at", QStringLiteral("2026-01-%1T08:00:00.000Z").arg(1 + azar.bounded(28), 2, 10, QChar('0'))},
                                   {"negocio_id", negocio}});
    }

    // One event; answers what it was, for the failure message.
    QString paso()
    {
        switch (azar.bounded(6)) {
        case 0:
        case 1:
        case 2: { // a sale on this device: one to three products, whole units or a weighed quantity
            QJsonArray items;
            for (int i = 0, n = 1 + int(azar.bounded(3)); i < n; ++i)
                items.append(item(productos.at(azar.bounded(productos.size())), azar.bounded(4) ? 1 + azar.bounded(3) : 0.25));
            const auto r = cola.encolarVenta(venta(items), 1000, nuevoUuid()); // a shortfall saves nothing
            return r ? QStringLiteral("venta") : QStringLiteral("venta rechazada");
        }
        case 3: { // the backend changed, added or removed lots; a lots download brings it
            QList<QJsonObject> lotes = nube.filas("lotes");
            const int cambios = 1 + int(azar.bounded(3));
            for (int i = 0; i < cambios && !lotes.isEmpty(); ++i) {
                QJsonObject l = lotes.at(azar.bounded(lotes.size()));
                switch (azar.bounded(3)) {
                case 0:
                    l.insert("cantidad", QString::number(azar.bounded(50)));
                    nube.agregarFila("lotes", l);
                    break;
                case 1:
                    loteEnNube(productos.at(azar.bounded(productos.size())));
                    break;
                default:
                    nube.quitarFila("lotes", l.value("id").toString());
                }
            }
            EXPECT_TRUE(terminar(sync.bajarTabla("lotes")).ok());
            return QStringLiteral("descarga de lotes");
        }
        case 4: // nothing changed on the backend: the refresh writes nothing
            EXPECT_TRUE(terminar(sync.bajarTabla("lotes")).ok());
            return QStringLiteral("descarga sin cambios");
        default: { // a new product with its initial stock
            const QJsonObject p{{"nombre", QStringLiteral("Nuevo %1").arg(siguiente++)}, {"precio_venta", 500},
                                {"stock_minimo", 2}, {"activo", true}, {"es_servicio", false}};
            const auto r = pendientes.guardarProducto(p, 1 + azar.bounded(9));
            EXPECT_TRUE(r.ok());
            if (r)
                productos << r.valor();
            return QStringLiteral("producto nuevo");
        }
        }
    }
};

} // namespace murendal::datos::prueba
