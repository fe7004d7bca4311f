// The shell's own keys (the device flag and the entry PIN) in a small INI file of the
// profile folder, readable by the user only. They are kept apart from the data layer's
// store on purpose: a page may read and write that store's keys through the bridge, and
// the PIN's hash must change only through the commands that ask for the current PIN.
#pragma once

#include "almacen_claves.h"

#include <QFile>
#include <QSettings>

namespace murendal::shell {

class AlmacenAjustes : public AlmacenClaves
{
public:
    explicit AlmacenAjustes(const QString &ruta) : m_ajustes(ruta, QSettings::IniFormat) {}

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

private:
    // QSettings treats "/" as a group separator and ":" is fine; keep keys flat anyway.
    static QString nombre(const QString &clave) { return QString(clave).replace(u'/', u'_'); }
    Resultado<void> escrito()
    {
        m_ajustes.sync();
        if (m_ajustes.status() != QSettings::NoError)
            return Fallo{QStringLiteral("No se pudo guardar en este equipo.")};
        QFile::setPermissions(m_ajustes.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return {};
    }
    mutable QSettings m_ajustes;
};

} // namespace murendal::shell
