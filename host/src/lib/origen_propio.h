// The program's own origin: the screens are served from the embedded asset table on the
// scheme "murendal" at the fixed host "local", so their origin never changes between
// runs or versions.
#pragma once

#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

namespace murendal::config {
class TablaAssets;
}

namespace murendal::host {

inline constexpr char kProtocoloPropio[] = "murendal";
inline constexpr char kHostPropio[] = "local";

// Must run before the QApplication is created.
void registrarProtocoloPropio();
QUrl urlPropia(const QString &rutaYFragmento); // "index.html#cliente" → murendal://local/index.html#cliente
bool esOrigenPropio(const QUrl &url);

class ManejadorOrigenPropio : public QWebEngineUrlSchemeHandler
{
public:
    explicit ManejadorOrigenPropio(const config::TablaAssets &tabla, QObject *parent = nullptr);
    void requestStarted(QWebEngineUrlRequestJob *job) override;

private:
    const config::TablaAssets &m_tabla;
};

} // namespace murendal::host
