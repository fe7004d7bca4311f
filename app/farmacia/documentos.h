// The legal reference links of a pharmacy in Chile, grouped as the documentation page shows
// them. The two sites' host names are settings; their paths and query keys are fixed.
#pragma once

#include <QJsonArray>
#include <QString>

namespace murendal::farmacia {

struct SitiosLegales {
    QString leyes = QStringLiteral("www.bcn.cl");     // the national congress library's law reader
    QString impuestos = QStringLiteral("www.sii.cl"); // the tax service
};

// [{titulo, enlaces: [{texto, url}]}], every url https.
QJsonArray documentosLegales(const SitiosLegales &sitios);

} // namespace murendal::farmacia
