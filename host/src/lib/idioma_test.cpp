// The save dialog of "Exportar reporte" on a machine whose language is not Spanish (LANG=C):
// every label, button, tooltip and column of Qt's dialog speaks Spanish once the host has
// installed its language.
#include "idioma.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace murendal::host;

// Creates the application once per process. LANG and LC_ALL are set to C and LANGUAGE is cleared
// before it is built, so Qt's system locale is C, and the offscreen platform needs no display.
// Later calls return the same instance. argc and argv are static because QApplication keeps
// references to them.
static QApplication &aplicacionEnIngles()
{
    static int argc = 1;
    static char nombre[] = "idioma_test";
    static char *argv[] = {nombre, nullptr};
    if (!QCoreApplication::instance()) {
        qputenv("LANG", "C");
        qputenv("LC_ALL", "C");
        qunsetenv("LANGUAGE");
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QApplication(argc, argv);
    }
    return *qApp;
}

// Every text the dialog shows a person, tooltips and column titles included.
static QStringList textosDe(QWidget *raiz)
{
    // Starts from the window title and adds each child's tooltip plus the text its widget type
    // shows. The else-if chain takes one kind per widget, and a tree view adds its model's column
    // titles.
    QStringList textos{raiz->windowTitle()};
    for (QWidget *w : raiz->findChildren<QWidget *>()) {
        if (!w->toolTip().isEmpty())
            textos << w->toolTip();
        if (auto *l = qobject_cast<QLabel *>(w))
            textos << l->text();
        else if (auto *b = qobject_cast<QAbstractButton *>(w))
            textos << b->text();
        else if (auto *c = qobject_cast<QComboBox *>(w))
            for (int i = 0; i < c->count(); ++i)
                textos << c->itemText(i);
        else if (auto *e = qobject_cast<QLineEdit *>(w))
            textos << e->placeholderText();
        else if (auto *t = qobject_cast<QTreeView *>(w))
            for (int i = 0; t->model() && i < t->model()->columnCount(); ++i)
                textos << t->model()->headerData(i, Qt::Horizontal).toString();
    }
    // Empty strings are dropped so blank labels and placeholders are not tested; & is stripped so
    // "&Save" compares as "Save".
    textos.removeAll(QString());
    for (QString &t : textos)
        t.remove(u'&'); // mnemonics
    return textos;
}

TEST(Idioma, TheSaveDialogSpeaksSpanishOnAnEnglishMachine)
{
    aplicacionEnIngles();
    // The premise of the test: if the system locale were not C, Spanish could come from the
    // machine rather than from instalarIdioma.
    ASSERT_EQ(QLocale::system().language(), QLocale::C);
    instalarIdioma(localeDelPais(QStringLiteral("CL")));
    // QLocale names use an underscore, es_CL, even though localeDelPais returns es-CL.
    EXPECT_EQ(QLocale().name(), QStringLiteral("es_CL"));

    // A folder and a file to list, with their type and modification time.
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Reportes")));
    QFile archivo(dir.filePath(QStringLiteral("ventas.csv")));
    ASSERT_TRUE(archivo.open(QIODevice::WriteOnly));
    archivo.write("Dia,Ventas\n");
    archivo.close();
    std::unique_ptr<QFileDialog> dialogo(dialogoGuardar(nullptr, dir.filePath(QStringLiteral("reporte-30-dias.csv"))));
    dialogo->show();
    auto *lista = dialogo->findChild<QTreeView *>();
    ASSERT_TRUE(lista);
    QAbstractItemModel *modelo = lista->model();
    // The file system model fills in asynchronously, so this waits up to 10 s for both the
    // Reportes folder and ventas.csv to be listed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return modelo->rowCount(lista->rootIndex()) == 2; }, 10000));
    QStringList textos = textosDe(dialogo.get());
    // The cells of both rows are added too, so the proxy's Carpeta and its modification time are
    // among the texts checked.
    for (int fila = 0; fila < 2; ++fila)
        for (int columna = 0; columna < modelo->columnCount(); ++columna)
            textos << modelo->index(fila, columna, lista->rootIndex()).data().toString();
    EXPECT_TRUE(textos.contains(QStringLiteral("Carpeta"))) << textos.join(" | ").toStdString();
    // Formatted with es_CL and ShortFormat, like the proxy's column 3 under the default locale
    // instalarIdioma set, so it matches only if that locale took effect.
    const QString modificado = QLocale(QStringLiteral("es_CL")).toString(QFileInfo(archivo).lastModified(), QLocale::ShortFormat);
    EXPECT_TRUE(textos.contains(modificado)) << modificado.toStdString() << " not among: " << textos.join(" | ").toStdString();

    const QStringList ingles = {"Look in:", "File name:", "Files of type:", "Save", "Cancel", "Open", "Name", "Size",
                                "Type", "Date Modified", "Back", "Forward", "Parent Directory", "Create New Folder",
                                "List View", "Detail View", "All Files (*)", "Recent Places", "Folder"};
    // Case-sensitive and word-bounded, so Spanish words such as "Mayo" or a lowercase "mar" do not
    // match.
    const QRegularExpression mesEnIngles(QStringLiteral("\\b(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)\\b"));
    for (const QString &t : textos) {
        EXPECT_FALSE(ingles.contains(t)) << "English in the dialog: " << t.toStdString();
        EXPECT_FALSE(mesEnIngles.match(t).hasMatch()) << "English date in the dialog: " << t.toStdString();
    }
    for (const char *espanol : {"Guardar", "Cancelar", "Nombre de fichero:", "Ver en:", "Tamaño", "Atrás"})
        EXPECT_TRUE(textos.contains(QString::fromUtf8(espanol)))
            << espanol << " not among: " << textos.join(" | ").toStdString();
    // The offered path is still the selection after the folder has been listed.
    EXPECT_EQ(dialogo->selectedFiles().value(0), dir.filePath(QStringLiteral("reporte-30-dias.csv")));
}

TEST(Idioma, TheBusinessCountryChoosesTheLocale)
{
    EXPECT_EQ(localeDelPais(QStringLiteral("CL")), QStringLiteral("es-CL"));
    EXPECT_EQ(localeDelPais(QStringLiteral("VE")), QStringLiteral("es-VE"));
    // An empty country falls back to es-CL, the same as any code other than VE.
    EXPECT_EQ(localeDelPais(QString()), QStringLiteral("es-CL"));
}
