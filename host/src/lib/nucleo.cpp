#include "nucleo.h"

#include "caja/servicios_caja.h"
#include "data/configuracion.h"
#include "data/identidad.h"
#include "data/servicios_datos.h"
#include "farmacia/servicios_farmacia.h"
#include "impresion_nucleo.h"
#include "output/enlace_datos_salida.h"
#include "pos/servicios_cobro.h"
#include "pos/servicios_venta.h"
#include "pos/ventas_del_dia.h"
#include "inventario/servicio_inventario.h"
#include "backoffice/servicios_inicio.h"
#include "backoffice/ventas/servicio_ventas.h"
#include "shell/almacen_ajustes.h"
#include "shell/enlace_datos.h"
#include "rules/negocio.h"

#include <QDir>

namespace murendal::host {

Nucleo::Nucleo(AjustesNucleo ajustes) : m_ajustes(std::move(ajustes))
{
    m_hilo.setObjectName(QStringLiteral("nucleo"));
    m_puente = new Puente;
    m_puente->moveToThread(&m_hilo);
    // Everything the core owns is parented to the bridge and dies with it, on its thread.
    QObject::connect(&m_hilo, &QThread::finished, m_puente, &QObject::deleteLater);
}

Nucleo::~Nucleo()
{
    m_hilo.quit();
    m_hilo.wait();
}

void Nucleo::iniciar()
{
    m_hilo.start();
    QMetaObject::invokeMethod(m_puente, [this] {
        Q_ASSERT(QThread::currentThread() == &m_hilo);
        ServiciosDatos *datos = construirServicios(*m_puente, m_ajustes);
        // Before any business came down (an empty configuration would count as Venezuela) it stays Chile.
        if (datos->configuracion() && datos->identidad() && datos->identidad()->leerNegocioActivo())
            m_paisAlIniciar = paisNegocio(datos->configuracion()->leerConfigNegocio());
    }, Qt::BlockingQueuedConnection);
}

ServiciosDatos *construirServicios(Puente &puente, const AjustesNucleo &ajustes)
{
    const QString version = ajustes.version;
    puente.registrarSincrono(QStringLiteral("version"), [version](const QJsonObject &, const Llamada &) {
        return Resultado<QJsonValue>(QJsonValue(version));
    });

    // The local database, the local store, the backend client, the outbox and the sync.
    auto *datos = new ServiciosDatos(puente, {ajustes.carpetaPerfil, ajustes.urlBackend, ajustes.clavePublica}, &puente);

    // The shell's device flag, PIN, access, session watch and sign-out.
    const QString archivoAjustes = QDir(ajustes.carpetaPerfil).filePath(QStringLiteral("murendal-local-ajustes.ini"));
    shell::crearServiciosShell(puente, *datos, std::make_unique<shell::AlmacenAjustes>(archivoAjustes), &puente);

    // One line per subsystem: each registers its own commands and live queries.
    auto *servCaja = caja::crearServiciosCaja(puente, *datos, &puente);
    farmacia::crearServiciosFarmacia(puente, *datos, &puente);
    auto *servVenta = pos::crearServiciosVenta(puente, *datos, &puente);
    inventario::crearServicioInventario(puente, *datos, &puente);
    // Receipts: printing through the host, the last ticket, WhatsApp links, the customer display.
    auto *servSalida = salida::crearServiciosSalida(
            puente, *datos, imprimirPorElHost(&puente),
            [datos](const QString &ventaId) { return pos::ticketDeVenta(*datos, ventaId); }, &puente);
    // The charge: the cart, the cash session and the receipts together.
    pos::crearServiciosCobro(puente, *datos, *servVenta, *servCaja, servSalida, &puente);
    backoffice::crearServicioInicio(puente, *datos, &puente);
    backoffice::crearServicioVentasBackoffice(puente, *datos, &puente);
    return datos;
}

} // namespace murendal::host
