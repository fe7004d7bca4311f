// One running program per user and profile. The first instance holds a lock file and
// listens on a local socket; a second launch hands it "cwd|arg0|arg1…" (UTF-8, ending in
// a zero byte) and exits with code 0, and the first instance brings its window `main`
// to the front. Names are formed from the identifier: "-sim" for the lock, "-siw" for
// the socket.
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QStringList>

#include <memory>

namespace murendal::host {

struct NombresInstancia {
    QString candado; // identifier + "-sim"
    QString ventana; // identifier + "-siw"
};

// `perfil` is empty for the user's default profile. Another profile (--datos) gets its
// own names, so a test or a second shop on one desktop does not hand over to the wrong one.
NombresInstancia nombresInstancia(const QString &identifier, const QString &perfil = {});

struct Traspaso {
    QString cwd;
    QStringList args;
};

QByteArray codificarTraspaso(const QString &cwd, const QStringList &args);
Traspaso decodificarTraspaso(const QByteArray &datos);

class InstanciaUnica : public QObject
{
    Q_OBJECT
public:
    enum class Resultado { Primera, Traspasada, Independiente };

    explicit InstanciaUnica(const NombresInstancia &nombres, QObject *parent = nullptr);
    ~InstanciaUnica() override;

    // Takes the lock, or hands `cwd` and `args` to the running instance.
    Resultado iniciar(const QString &cwd, const QStringList &args);

signals:
    void traspasoRecibido(const QStringList &args, const QString &cwd);

private:
    void atender();

    NombresInstancia m_nombres;
    std::unique_ptr<QLockFile> m_candado;
    std::unique_ptr<QLocalServer> m_servidor;
};

} // namespace murendal::host
