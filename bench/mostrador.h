// The counter's services on a device's data layer, wired as the program wires them: the box,
// the sale, the ticket's output and the charge. The printer answers once the job is through,
// after the sale was answered, and keeps count of the bytes it was sent.
#pragma once

#include "caja/servicios_caja.h"
#include "data/configuracion.h"
#include "data/identidad.h"
#include "data/servicios_datos.h"
#include "output/servicios_salida.h"
#include "pos/servicios_cobro.h"
#include "pos/servicios_venta.h"

#include <QTimer>

#include <memory>

struct Mostrador {
    std::unique_ptr<murendal::caja::ServiciosCaja> caja;
    std::unique_ptr<murendal::pos::ServiciosVenta> venta;
    std::unique_ptr<murendal::salida::ServiciosSalida> salida;
    std::unique_ptr<murendal::pos::ServiciosCobro> cobro;
    qsizetype bytesImpresos = 0;

    void montar(murendal::Puente &puente, murendal::ServiciosDatos &datos)
    {
        using namespace murendal;
        caja.reset(caja::crearServiciosCaja(puente, datos, nullptr));
        venta = std::make_unique<pos::ServiciosVenta>(puente, datos);
        salida::FuentesSalida f;
        f.imprimir = [this](const QString &, const QByteArray &bytes, salida::AlTerminar fin) {
            bytesImpresos += bytes.size();
            QTimer::singleShot(0, venta.get(), [fin = std::move(fin)] { fin({}); });
        };
        f.config = [&datos] { return datos.configuracion()->leerConfigNegocio(); };
        f.negocioActivo = [&datos] { return datos.identidad()->leerNegocioActivo().value_or(QString()); };
        salida = std::make_unique<salida::ServiciosSalida>(puente, *datos.bd(), *datos.almacen(), std::move(f));
        cobro = std::make_unique<pos::ServiciosCobro>(puente, datos, *venta, *caja, salida.get());
    }
};
