// The core: the bridge and the services behind it, on a thread of their own with its own
// event loop, so that the database and the network never block a window.
#pragma once

#include "puente/puente.h"

#include <QThread>
#include <QUrl>

#include <memory>

namespace murendal {
class ServiciosDatos;
}

namespace murendal::host {

struct AjustesNucleo {
    QString carpetaPerfil; // database and local store
    QUrl urlBackend;
    QString clavePublica;  // the backend's publishable key (identifies the program, not a user)
    QString version;
};

// Builds the core's services on `puente`, parented to it: every command, live query and
// event the screens reach. Runs on the thread the bridge lives on. Answers the data layer's
// composition root, which the bridge owns.
ServiciosDatos *construirServicios(Puente &puente, const AjustesNucleo &ajustes);

class Nucleo
{
public:
    explicit Nucleo(AjustesNucleo ajustes);
    ~Nucleo();

    // Starts the core thread and builds the services there; returns once they are ready.
    void iniciar();
    // Lives on the core thread: reach it only through queued calls and signals.
    Puente *puente() const { return m_puente; }
    // The stored business's country ("CL" or "VE") as it stood at start; "CL" when none.
    QString paisAlIniciar() const { return m_paisAlIniciar; }

private:
    AjustesNucleo m_ajustes;
    QThread m_hilo;
    Puente *m_puente = nullptr;
    QString m_paisAlIniciar = QStringLiteral("CL");
};

} // namespace murendal::host
