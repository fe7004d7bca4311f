// The few keys of the local store that the shell reads and writes (the device flag, the
// entry PIN), behind a small interface so the shell's rules can be tested without a store.
#pragma once

#include "resultado/resultado.h"

#include <QHash>
#include <QString>

#include <optional>

namespace murendal::shell {

inline constexpr char kClaveActivada[] = "murendal-local:activada";
inline constexpr char kClavePin[] = "murendal-local:pin";
// Set when this device's own keys were lost (damaged file): until someone signs in with the
// account's password again, the shell does not open, PIN or not.
inline constexpr char kClaveRequiereClave[] = "murendal-local:requiere-clave";
// Kept in the witness store (the core's local store, under its reserved prefix, see
// data/almacen_local.h): that a PIN was set, and the wrong tries in a row with the end of the
// wait they imposed (Unix ms).
inline constexpr char kClavePinPuesto[] = "murendal-local-nucleo:pin-puesto";
inline constexpr char kClavePinFallos[] = "murendal-local-nucleo:pin-fallos";
inline constexpr char kClavePinEsperaHasta[] = "murendal-local-nucleo:pin-espera-hasta";

class AlmacenClaves
{
public:
    virtual ~AlmacenClaves() = default;
    // nullopt when the key is absent or the store can't be read.
    virtual std::optional<QString> leer(const QString &clave) const = 0;
    virtual Resultado<void> guardar(const QString &clave, const QString &valor) = 0;
    virtual Resultado<void> borrar(const QString &clave) = 0;
    // What was found wrong with the store when it was opened (in the user's words), if anything.
    virtual QString problema() const { return {}; }
};

// Adapts any store with the same three calls (the data layer's local store).
template <typename Almacen>
class AlmacenSobre : public AlmacenClaves
{
public:
    explicit AlmacenSobre(Almacen &almacen) : m_almacen(almacen) {}
    std::optional<QString> leer(const QString &clave) const override { return m_almacen.leer(clave); }
    Resultado<void> guardar(const QString &clave, const QString &valor) override
    {
        return m_almacen.guardar(clave, valor);
    }
    Resultado<void> borrar(const QString &clave) override { return m_almacen.borrar(clave); }

private:
    Almacen &m_almacen;
};

// In memory; for tests.
class AlmacenMemoria : public AlmacenClaves
{
public:
    std::optional<QString> leer(const QString &clave) const override
    {
        const auto it = m_valores.constFind(clave);
        return it == m_valores.cend() ? std::nullopt : std::optional<QString>(*it);
    }
    Resultado<void> guardar(const QString &clave, const QString &valor) override
    {
        if (m_fallarEscrituras)
            return Fallo{QStringLiteral("No se pudo guardar.")};
        m_valores.insert(clave, valor);
        return {};
    }
    Resultado<void> borrar(const QString &clave) override
    {
        if (m_fallarEscrituras)
            return Fallo{QStringLiteral("No se pudo borrar.")};
        m_valores.remove(clave);
        return {};
    }
    void fallarEscrituras(bool fallar) { m_fallarEscrituras = fallar; }

private:
    QHash<QString, QString> m_valores;
    bool m_fallarEscrituras = false;
};

// The device flag: "1" once a backend session has been seen on this device.
bool equipoActivado(const AlmacenClaves &almacen);
void marcarActivado(AlmacenClaves &almacen);

} // namespace murendal::shell
