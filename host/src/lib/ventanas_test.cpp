/*
 * Checks destinoDe against one table of cases, in which the window label, the page address and the
 * command together decide between Denegado, Marco, Host and Nucleo.
 */
#include "ventanas.h"

#include <gtest/gtest.h>

using namespace murendal::host;

TEST(Ventanas, RoutesEveryCommandByGrantAndOrigin)
{
    // The generated configuration holds the grants: the cases expect main and cliente to hold some
    // plugin operations and any other label to hold none.
    const murendal::config::ConfigPrograma config = murendal::config::generarConfigPrograma();
    const ComandosHost comandos;
    // The program's own origin; later cases change only its scheme, host or port and each mismatch
    // is refused, while a fragment such as #cliente still counts as own.
    const QUrl propia("murendal://local/index.html");
    struct Caso {
        const char *nombre;
        const char *ventana;
        QUrl pagina;
        const char *cmd;
        Destino destino;
    } casos[] = {
        {"granted operation from main", "main", propia, "plugin:app|version", Destino::Marco},
        {"granted operation from the customer display", "cliente", QUrl("murendal://local/index.html#cliente"),
         "plugin:window|set_fullscreen", Destino::Marco},
        {"operation outside the grants", "main", propia, "plugin:window|set_always_on_top", Destino::Denegado},
        {"unregistered plug-in", "main", propia, "plugin:log|log", Destino::Denegado},
        {"window without grants", "otra", propia, "plugin:app|version", Destino::Denegado},
        {"host command from any window of ours", "otra", propia, "impresoras", Destino::Host},
        {"host operation is a framework one", "otra", propia, "plugin:updater|check", Destino::Denegado},
        {"core command", "cliente", propia, "version", Destino::Nucleo},
        {"remote page gets no operation", "main", QUrl("https://tienda.example/"), "plugin:app|version",
         Destino::Denegado},
        {"remote page gets no host command", "main", QUrl("https://tienda.example/"), "impresoras",
         Destino::Denegado},
        {"raw printing is no host command: the core refuses it", "main", propia, "imprimir_raw", Destino::Nucleo},
        {"remote page gets no core", "main", QUrl("http://127.0.0.1:8130/"), "version", Destino::Denegado},
        {"same scheme, other host", "main", QUrl("murendal://otro/index.html"), "version", Destino::Denegado},
        {"own host with a port", "main", QUrl("murendal://local:81/index.html"), "version", Destino::Denegado},
    };
    // SCOPED_TRACE puts each case's name into any failure message, so a failing row is identified
    // without stopping the others.
    for (const Caso &caso : casos) {
        SCOPED_TRACE(caso.nombre);
        EXPECT_EQ(destinoDe(config, comandos, caso.ventana, caso.pagina, caso.cmd), caso.destino);
    }
}
