// Everything a person reads is Spanish on a machine of any language: Qt's own texts (the
// file dialog, standard buttons, the web view's menus) come from Debian's Qt translations,
// and the web view runs in the business's Spanish (its validation messages and date fields
// follow it: dd-mm-aaaa in Chile).
#pragma once

#include <QString>

class QFileDialog;
class QWidget;

namespace murendal::host {

// "es-VE" for a business of Venezuela, "es-CL" otherwise (also before any business is known).
QString localeDelPais(const QString &pais);

// Once the application object exists and before the first web view: the translators, the
// default locale and the web engine's language. The web engine reads its language once, so a
// business of another country takes effect at the next start.
void instalarIdioma(const QString &locale);

// The dialog that saves a file a page hands over (the report's CSV), with `propuesto` as the
// path offered. Qt's own dialog, not the desktop's, so that it speaks Spanish everywhere.
QFileDialog *dialogoGuardar(QWidget *padre, const QString &propuesto);

} // namespace murendal::host
