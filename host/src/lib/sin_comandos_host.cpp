// Stand-in until the host commands are linked in: every host command answers that it is
// not available, so pages fail in place instead of hanging.
#include "comandos/comandos_host.h"

namespace murendal::host {

bool esComandoHost(const QString &nombre)
{
    static const QStringList comandos = {"impresoras", "imprimir_raw", "abrir_enlace", "abrir_navegador",
                                         "iniciar_oauth"};
    return comandos.contains(nombre);
}

void despachar_comando(const QString &nombre, const QJsonObject &, const RespuestaHost &responder)
{
    responder(Fallo{QStringLiteral("No se pudo ejecutar %1: comando no disponible").arg(nombre)});
}

void fijarEmisorEventos(EmisorEventos) {}
void fijarConfiguracionActualizador(const QString &, const QString &, const QString &) {}

} // namespace murendal::host
