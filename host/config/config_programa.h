// The configuration the program is built with: product, version, identifier, the window
// `main`, the updater's endpoint and key, and the command grants of the windows.
// Nothing here is read from a file or changed while the program runs, except the two
// deployment settings of the updater, which the environment may override.
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

namespace murendal::config {

struct Ventana {
    QString label;
    QString title;
    QString url;
    int width = 0;
    int height = 0;
    int minWidth = 0;
    int minHeight = 0;
    bool maximized = false;
    bool fullscreen = false;
};

struct Actualizador {
    QString endpoint; // the update manifest (the backend's public storage object descargas/latest.json)
    QString pubkey;   // minisign public key file, base64 (152 characters)
};

struct ConfigPrograma {
    QString productName;
    QString version;
    QString identifier;
    Ventana main;
    Actualizador updater;
    // "plugin:<plug-in>|<command>" → allowed for the windows `main` and `cliente`.
    QSet<QString> comandosConcedidos;
    QStringList ventanasConcedidas;
};

// Builds the configuration; the start-up runs it once, on its own thread.
ConfigPrograma generarConfigPrograma();

// True when a page of window `ventana` may invoke the framework command `clave`.
bool concedido(const ConfigPrograma &config, const QString &ventana, const QString &clave);

} // namespace murendal::config
