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
    QMetaObject::invokeMethod(m_puente, [this] { construirServicios(); }, Qt::BlockingQueuedConnection);
}

void Nucleo::construirServicios()
{
    Q_ASSERT(QThread::currentThread() == &m_hilo);
    const QString version = m_ajustes.version;
    m_puente->registrarSincrono(QStringLiteral("version"), [version](const QJsonObject &, const Llamada &) {
        return Resultado<QJsonValue>(QJsonValue(version));
    });

    // The local database, the local store, the backend client, the outbox and the sync.
    auto *datos = new ServiciosDatos(*m_puente, {m_ajustes.carpetaPerfil, m_ajustes.urlBackend, m_ajustes.clavePublica},
                                     m_puente);

    // Before any business came down (an empty configuration would count as Venezuela) it stays Chile.
    if (datos->configuracion() && datos->identidad() && datos->identidad()->leerNegocioActivo())
        m_paisAlIniciar = paisNegocio(datos->configuracion()->leerConfigNegocio());

    // The shell's device flag, PIN, access, session watch and sign-out.
    const QString ajustes = QDir(m_ajustes.carpetaPerfil).filePath(QStringLiteral("murendal-local-ajustes.ini"));
    shell::crearServiciosShell(*m_puente, *datos, std::make_unique<shell::AlmacenAjustes>(ajustes), m_puente);

    // One line per subsystem: each registers its own commands and live queries.
    auto *servCaja = caja::crearServiciosCaja(*m_puente, *datos, m_puente);
    farmacia::crearServiciosFarmacia(*m_puente, *datos, m_puente);
    auto *servVenta = pos::crearServiciosVenta(*m_puente, *datos, m_puente);
    inventario::crearServicioInventario(*m_puente, *datos, m_puente);
    // Receipts: printing through the host, the last ticket, WhatsApp links, the customer display.
    auto *servSalida = salida::crearServiciosSalida(
            *m_puente, *datos, imprimirPorElHost(m_puente),
            [datos](const QString &ventaId) { return pos::ticketDeVenta(*datos, ventaId); }, m_puente);
    // The charge: the cart, the cash session and the receipts together.
    pos::crearServiciosCobro(*m_puente, *datos, *servVenta, *servCaja, servSalida, m_puente);
    backoffice::crearServicioInicio(*m_puente, *datos, m_puente);
    backoffice::crearServicioVentasBackoffice(*m_puente, *datos, m_puente);
}

} // namespace murendal::host
