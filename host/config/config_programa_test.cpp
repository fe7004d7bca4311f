/*
 * Checks what generarConfigPrograma builds: the product identity and the fields of the `main`
 * window. It also checks that concedido grants the same framework commands to `main` and
 * `cliente`, and nothing to another window or to keys outside the set.
 */
#include "config/config_programa.h"

#include <gtest/gtest.h>

using namespace murendal::config;

TEST(ConfigPrograma, ProductWindowAndIdentity)
{
    const ConfigPrograma c = generarConfigPrograma();
    EXPECT_EQ(c.productName, "Murendal Local");
    EXPECT_EQ(c.version, "0.1.64");
    EXPECT_EQ(c.identifier, "com.murendal.local");
    EXPECT_EQ(c.main.label, "main");
    EXPECT_EQ(c.main.title, "Murendal Local");
    EXPECT_EQ(c.main.url, "index.html");
    EXPECT_EQ(c.main.width, 1280);
    EXPECT_EQ(c.main.height, 800);
    EXPECT_EQ(c.main.minWidth, 1024);
    EXPECT_EQ(c.main.minHeight, 700);
    EXPECT_TRUE(c.main.maximized);
}

TEST(ConfigPrograma, GrantsTheSameCommandsToBothWindowsOnly)
{
    const ConfigPrograma c = generarConfigPrograma();
    // Pins the size of the grant set, so adding or removing a pair in kConcesiones means updating
    // this count.
    EXPECT_EQ(c.comandosConcedidos.size(), 102);
    const char *usados[] = {"plugin:event|listen", "plugin:event|unlisten", "plugin:app|version",
                            "plugin:updater|check", "plugin:updater|download_and_install",
                            "plugin:process|restart", "plugin:window|get_all_windows",
                            "plugin:window|set_focus", "plugin:webview|create_webview_window",
                            "plugin:window|is_fullscreen", "plugin:window|set_fullscreen",
                            "plugin:window|close"};
    for (const char *clave : usados) {
        SCOPED_TRACE(clave);
        EXPECT_TRUE(concedido(c, "main", clave));
        EXPECT_TRUE(concedido(c, "cliente", clave));
        // An unknown label and an empty one are refused even for keys that both granted windows
        // may use.
        EXPECT_FALSE(concedido(c, "otra", clave));
        EXPECT_FALSE(concedido(c, "", clave));
    }
    struct Caso {
        const char *nombre;
        const char *clave;
    } negados[] = {
        {"unregistered logging plug-in", "plugin:log|log"},
        {"window operation outside the sets", "plugin:window|set_always_on_top"},
        {"host command is not a framework grant", "impresoras"},
        {"malformed key", "plugin:window"},
    };
    // Only `main` is tried here, since concedido applies one set to both windows.
    for (const Caso &caso : negados) {
        SCOPED_TRACE(caso.nombre);
        EXPECT_FALSE(concedido(c, "main", caso.clave));
    }
}
