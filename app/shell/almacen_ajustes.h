// The shell's own keys (the device flag and the entry PIN) in a small INI file of the
// profile folder, readable by the user only. They are kept apart from the data layer's
// store on purpose: a page may read and write that store's keys through the bridge, and
// the PIN's hash must change only through the commands that ask for the current PIN.
#pragma once

#include "almacen_claves.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace murendal::shell {

class AlmacenAjustes : public AlmacenClaves
{
public:
    explicit AlmacenAjustes(const QString &ruta)
        : m_problema(revisar(ruta)), m_ajustes(ruta, QSettings::IniFormat)
    {
    }

    std::optional<QString> leer(const QString &clave) const override
    {
        const QVariant v = m_ajustes.value(nombre(clave));
        return v.isValid() ? std::optional<QString>(v.toString()) : std::nullopt;
    }
    Resultado<void> guardar(const QString &clave, const QString &valor) override
    {
        m_ajustes.setValue(nombre(clave), valor);
        return escrito();
    }
    Resultado<void> borrar(const QString &clave) override
    {
        m_ajustes.remove(nombre(clave));
        return escrito();
    }
    QString problema() const override { return m_problema; }

private:
    // Every file written here carries this key, so that one that lost it (emptied, filled
    // with garbage) is told from one that simply holds no flag and no PIN.
    static constexpr char kMarca[] = "murendal-local:ajustes";

    // QSettings treats "/" as a group separator and ":" is fine; keep keys flat anyway.
    static QString nombre(const QString &clave) { return QString(clave).replace(u'/', u'_'); }

    // A damaged file would silently forget the device flag and the PIN (and so open the
    // shell without its lock): it is set aside, told, and replaced by a fresh one.
    static QString revisar(const QString &ruta)
    {
        const QFileInfo info(ruta);
        if (!info.exists())
            return {};
        {
            const QSettings s(ruta, QSettings::IniFormat);
            const QStringList claves = s.allKeys();
            if (s.status() == QSettings::NoError &&
                (claves.contains(nombre(QString::fromLatin1(kMarca))) ||
                 claves.contains(nombre(QString::fromLatin1(kClaveActivada))) ||
                 claves.contains(nombre(QString::fromLatin1(kClavePin)))))
                return {};
        }
        const QString aparte = ruta + QStringLiteral(".danado-") +
                               QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        const bool apartado = QFile::rename(ruta, aparte);
        qCritical().noquote() << "murendal-local: los ajustes" << ruta << "están dañados"
                              << (apartado ? "; quedaron en " + aparte : QStringLiteral("; no se pudieron apartar"));
        if (!apartado)
            QFile::remove(ruta);
        return QStringLiteral("Los ajustes de este equipo (%1) estaban dañados%2. Se perdió la clave de entrada: entra "
                              "con tu correo y contraseña (con internet) y, si la usabas, vuelve a crearla en «Clave de "
                              "entrada».")
            .arg(info.fileName(), apartado ? QStringLiteral("; se guardaron aparte como ") + QFileInfo(aparte).fileName()
                                           : QString());
    }

    Resultado<void> escrito()
    {
        m_ajustes.setValue(nombre(QString::fromLatin1(kMarca)), QStringLiteral("1"));
        m_ajustes.sync();
        if (m_ajustes.status() != QSettings::NoError)
            return Fallo{QStringLiteral("No se pudo guardar en este equipo.")};
        QFile::setPermissions(m_ajustes.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return {};
    }

    QString m_problema;
    mutable QSettings m_ajustes;
};

} // namespace murendal::shell
