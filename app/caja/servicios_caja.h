// The cash register's core service: the live queries `resumenCaja` (the current session
// for every screen) and `ventasDeHoy` (the cash screen's takings), and the commands that
// open a session, record cash in and out, evaluate a count while it is typed and close.
// Every amount a screen hands in is checked here and refused with a Spanish sentence; the
// screens only show what comes back.
#pragma once

#include "puente/puente.h"
#include "resumen_caja.h"
#include "resumen_vivo.h"

#include <QObject>

namespace murendal {
class ServiciosDatos;
}

namespace murendal::caja {

class ServiciosCaja : public QObject
{
    Q_OBJECT
public:
    ServiciosCaja(Puente &puente, ServiciosDatos &datos, QObject *parent = nullptr);

    // The commands, callable directly (tests) as the bridge calls them.
    Resultado<QJsonValue> abrir(const QJsonObject &args);
    Resultado<QJsonValue> movimiento(const QJsonObject &args);
    Resultado<QJsonValue> evaluar(const QJsonObject &args);
    Resultado<QJsonValue> cerrar(const QJsonObject &args);
    // The summary's figures; the close asks it Completo, with the per-sale lists it shows.
    Resultado<ResumenCaja> resumen(AlcanceResumen alcance = AlcanceResumen::Pantalla);
    // The open session as it stands: the gate of a sale, asked at every charge.
    Resultado<SesionActual> sesion();

private:
    void registrar();
    Resultado<QJsonObject> evaluacion(const ResumenCaja &resumen, const QJsonObject &args);

    Puente &m_puente;
    ServiciosDatos &m_datos;
    ResumenVivo *m_vivo; // the summary's input, followed commit by commit
};

ServiciosCaja *crearServiciosCaja(Puente &puente, ServiciosDatos &datos, QObject *parent);

// The business, user, configuration and clock the summary is read with, so that every
// service that needs the open session reads the same one the screens show.
ContextoResumen contextoResumen(ServiciosDatos &datos);

} // namespace murendal::caja
