// Servidor: murendal-nube's HTTP server on 127.0.0.1. It turns each request into a Peticion,
// checks the publishable key and the access token, routes to the REST, RPC, auth and storage
// handlers, and writes the answer itself, so that a test can make an answer wait, or make the
// server commit and then drop the connection (--pruebas only).
#pragma once

#include "autenticacion.h"
#include "bd.h"
#include "peticion.h"
#include "procedimientos.h"
#include "recepcion.h"
#include "rest.h"
#include "vivo.h"

#include <QObject>

#include <memory>
#include <vector>

namespace nube {

struct Opciones {
    QString datos;               // data folder: database, keys, mail, storage
    quint16 puerto = 54321;      // 0: any free port
    bool demo = false;           // seed the demo businesses on an empty database
    int catalogo = 0;            // with the demo: this many more products (two lots each) for the minimarket
    bool pruebas = false;        // fault-injection endpoint, cheaper password hashing
    int segundosToken = 3600;    // access-token lifetime
    int segundosGraciaRefresco = Autenticacion::kSegundosGraciaRefresco; // a spent refresh token's grace
    Limites limites;             // request sizes, time-outs and open connections
};

class Servidor : public QObject {
    Q_OBJECT
public:
    explicit Servidor(Opciones opciones, QObject *padre = nullptr);
    ~Servidor() override;

    // Opens the data folder (creating keys on first start), seeds the demo if asked, and
    // starts listening. On failure *error holds a sentence that says why.
    bool iniciar(QString *error);

    quint16 puerto() const { return m_puerto; }
    QString baseUrl() const;
    const QString &clavePublicable() const { return m_clave; }
    QString archivoClave() const;
    QString archivoCuentas() const;
    const QStringList &cuentasDemo() const { return m_cuentas; }
    Autenticacion &autenticacion() { return *m_auth; }

    // Handles one request as the network would see it (used by the HTTP path and by tests).
    Respuesta atender(const Peticion &p);
    int conexionesAbiertas() const { return m_recepcion ? m_recepcion->conexionesAbiertas() : 0; }

private:
    struct Fallo {
        enum class Tipo { Estado, Demora, Corte } tipo;
        int estado = 503;
        int ms = 0;
        QString ruta; // prefix of the paths it applies to; empty: all
        int veces = 1;
    };

    bool crearEsquema();
    Respuesta almacen(const Peticion &p);
    Respuesta controlPruebas(const Peticion &p);
    std::optional<Fallo> tomarFallo(const QString &ruta);
    void alPedir(const Peticion &p, ConexionHttp *conexion);
    std::optional<Respuesta> revisarCabeceras(const Peticion &p) const;
    std::optional<Respuesta> faltaClave(const Peticion &p) const;

    Opciones m_op;
    Bd m_bd;
    QString m_clave;
    QStringList m_cuentas;
    quint16 m_puerto = 0;
    std::unique_ptr<Autenticacion> m_auth;
    std::unique_ptr<Vivo> m_vivo;
    std::unique_ptr<Rest> m_rest;
    std::unique_ptr<Procedimientos> m_procs;
    std::vector<Fallo> m_fallos;
    Recepcion *m_recepcion = nullptr;
};

} // namespace nube
