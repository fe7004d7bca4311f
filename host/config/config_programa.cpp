/*
 * Builds the program's fixed configuration and answers whether a window may invoke a framework
 * command. generarConfigPrograma fills a ConfigPrograma with the product identity and the geometry
 * of the `main` window. It also sets the updater endpoint and key, each from the environment with
 * a build-time default, and the grant set, built by prefixing every pair of kConcesiones.
 * concedido only reads that result, so a configuration must be generated before any check. Neither
 * function keeps state of its own.
 */
#include "config_programa.h"

#include <QProcessEnvironment>

namespace murendal::config {

// The framework commands a page of `main` or `cliente` may invoke, by plug-in: the
// default sets of the core features, the process and updater plug-ins, and the four
// window operations the customer display needs.
static const char *const kConcesiones[][2] = {
    {"app", "bundle_type"}, {"app", "identifier"}, {"app", "name"}, {"app", "register_listener"},
    {"app", "remove_listener"}, {"app", "supports_multiple_windows"}, {"app", "version"},
    {"app", "framework_version"},
    {"event", "emit"}, {"event", "emit_to"}, {"event", "listen"}, {"event", "unlisten"},
    {"image", "from_bytes"}, {"image", "from_path"}, {"image", "new"}, {"image", "rgba"}, {"image", "size"},
    {"menu", "append"}, {"menu", "create_default"}, {"menu", "get"}, {"menu", "insert"},
    {"menu", "is_checked"}, {"menu", "is_enabled"}, {"menu", "items"}, {"menu", "new"}, {"menu", "popup"},
    {"menu", "prepend"}, {"menu", "remove"}, {"menu", "remove_at"}, {"menu", "set_accelerator"},
    {"menu", "set_as_app_menu"}, {"menu", "set_as_help_menu_for_nsapp"}, {"menu", "set_as_window_menu"},
    {"menu", "set_as_windows_menu_for_nsapp"}, {"menu", "set_checked"}, {"menu", "set_enabled"},
    {"menu", "set_icon"}, {"menu", "set_text"}, {"menu", "text"},
    {"path", "basename"}, {"path", "dirname"}, {"path", "extname"}, {"path", "is_absolute"},
    {"path", "join"}, {"path", "normalize"}, {"path", "resolve"}, {"path", "resolve_directory"},
    {"process", "exit"}, {"process", "restart"},
    {"resources", "close"},
    {"tray", "get_by_id"}, {"tray", "new"}, {"tray", "remove_by_id"}, {"tray", "set_icon"},
    {"tray", "set_icon_as_template"}, {"tray", "set_icon_with_as_template"}, {"tray", "set_menu"},
    {"tray", "set_show_menu_on_left_click"}, {"tray", "set_temp_dir_path"}, {"tray", "set_title"},
    {"tray", "set_tooltip"}, {"tray", "set_visible"},
    {"updater", "check"}, {"updater", "download"}, {"updater", "download_and_install"}, {"updater", "install"},
    {"webview", "create_webview_window"}, {"webview", "get_all_webviews"},
    {"webview", "internal_toggle_devtools"}, {"webview", "webview_position"}, {"webview", "webview_size"},
    {"window", "activity_name"}, {"window", "available_monitors"}, {"window", "close"},
    {"window", "current_monitor"}, {"window", "cursor_position"}, {"window", "get_all_windows"},
    {"window", "inner_position"}, {"window", "inner_size"}, {"window", "internal_toggle_maximize"},
    {"window", "is_always_on_top"}, {"window", "is_closable"}, {"window", "is_decorated"},
    {"window", "is_enabled"}, {"window", "is_focused"}, {"window", "is_fullscreen"},
    {"window", "is_maximizable"}, {"window", "is_maximized"}, {"window", "is_minimizable"},
    {"window", "is_minimized"}, {"window", "is_resizable"}, {"window", "is_visible"},
    {"window", "monitor_from_point"}, {"window", "outer_position"}, {"window", "outer_size"},
    {"window", "primary_monitor"}, {"window", "scale_factor"}, {"window", "scene_identifier"},
    {"window", "set_focus"}, {"window", "set_fullscreen"}, {"window", "theme"}, {"window", "title"},
};

// The update endpoint and key belong to the deployment; these are the defaults a build
// carries, and the environment names another backend's for a demo or a test.
static QString ajuste(const char *variable, const QString &porDefecto)
{
    // Reads the process environment again on every call. An unset variable and one set to an empty
    // string both give the build default, so the environment can replace a setting but never blank
    // it.
    const QString valor = QProcessEnvironment::systemEnvironment().value(QString::fromLatin1(variable));
    return valor.isEmpty() ? porDefecto : valor;
}

ConfigPrograma generarConfigPrograma()
{
    ConfigPrograma c;
    c.productName = QStringLiteral("Murendal Local");
    c.version = QStringLiteral(MURENDAL_VERSION);
    c.identifier = QStringLiteral("com.murendal.local");
    // The fields go in declaration order: label, title, url, width, height, minWidth, minHeight,
    // maximized. fullscreen keeps its default of false, so `main` opens maximized at 1280×800 with
    // a 1024×700 minimum.
    c.main = Ventana{QStringLiteral("main"), QStringLiteral("Murendal Local"), QStringLiteral("index.html"),
                     1280, 800, 1024, 700, true};
    c.updater.endpoint = ajuste("MURENDAL_ACTUALIZACION_URL", QStringLiteral(MURENDAL_ACTUALIZACION_URL));
    c.updater.pubkey = ajuste("MURENDAL_ACTUALIZACION_CLAVE", QStringLiteral(MURENDAL_ACTUALIZACION_CLAVE));
    // Each pair becomes one key in the form concedido checks, e.g. {"app", "version"} →
    // "plugin:app|version". Because the target is a set, a pair listed twice would still give a
    // single key.
    for (const auto &[plugin, comando] : kConcesiones)
        c.comandosConcedidos.insert(QStringLiteral("plugin:%1|%2").arg(QLatin1String(plugin), QLatin1String(comando)));
    // Both windows share the one command set. Any other label, including the empty string, is
    // granted nothing.
    c.ventanasConcedidas = {QStringLiteral("main"), QStringLiteral("cliente")};
    return c;
}

bool concedido(const ConfigPrograma &config, const QString &ventana, const QString &clave)
{
    // The two checks are independent, so no command is tied to a particular window. A key must
    // match exactly, prefix included, so "impresoras" or "plugin:window" with no command part are
    // refused.
    return config.ventanasConcedidas.contains(ventana) && config.comandosConcedidos.contains(clave);
}

} // namespace murendal::config
