#include "idioma.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>

namespace murendal::host {

QString localeDelPais(const QString &pais)
{
    return pais == QLatin1String("VE") ? QStringLiteral("es-VE") : QStringLiteral("es-CL");
}

void instalarIdioma(const QString &locale)
{
    QLocale::setDefault(QLocale(locale));
    const QString carpeta = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char *catalogo : {"qtbase", "qtwebengine"}) {
        auto *traductor = new QTranslator(QCoreApplication::instance());
        if (traductor->load(QLocale(locale), QString::fromLatin1(catalogo), QStringLiteral("_"), carpeta))
            QCoreApplication::installTranslator(traductor);
        else
            std::fprintf(stderr, "Sin traducción %s_es en %s: algunos textos de Qt saldrán en inglés\n", catalogo,
                         qPrintable(carpeta));
    }
    // The web engine takes its language from its command line: passed as is (es-CL, not the
    // es-419 of its message files), so that date fields follow the country's own format.
    QByteArray banderas = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!banderas.contains("--lang="))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (banderas + " --lang=" + locale.toLatin1()).trimmed());
}

// Two columns of Qt's file list that its translations don't reach: a folder's type and the
// modification time, which Qt writes in the machine's language. Both in the program's.
class ListaEnEspanol : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex &indice, int rol) const override
    {
        auto *archivos = qobject_cast<QFileSystemModel *>(sourceModel());
        if (rol != Qt::DisplayRole || !archivos || !indice.isValid())
            return QIdentityProxyModel::data(indice, rol);
        const QFileInfo info = archivos->fileInfo(mapToSource(indice));
        if (indice.column() == 2 && info.isDir())
            return QStringLiteral("Carpeta");
        if (indice.column() == 3)
            return QLocale().toString(info.lastModified(), QLocale::ShortFormat);
        return QIdentityProxyModel::data(indice, rol);
    }
};

QFileDialog *dialogoGuardar(QWidget *padre, const QString &propuesto)
{
    auto *dialogo = new QFileDialog(padre, QStringLiteral("Guardar archivo"));
    dialogo->setOption(QFileDialog::DontUseNativeDialog);
    dialogo->setProxyModel(new ListaEnEspanol(dialogo));
    dialogo->setAcceptMode(QFileDialog::AcceptSave);
    dialogo->setFileMode(QFileDialog::AnyFile);
    dialogo->selectFile(propuesto);
    return dialogo;
}

} // namespace murendal::host
