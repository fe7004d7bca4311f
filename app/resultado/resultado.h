// Resultado<T>: the value of a command, or one Spanish sentence that says why it failed.
// Expected failures travel as values; nothing in the core throws across a service boundary.
#pragma once

#include <QString>

#include <utility>
#include <variant>

namespace murendal {

struct Fallo {
    QString texto; // a sentence for the person at the counter, e.g. "No se pudo guardar: …"
};

template <typename T>
class [[nodiscard]] Resultado {
public:
    Resultado(T valor) : m_estado(std::move(valor)) {}
    Resultado(Fallo fallo) : m_estado(std::move(fallo)) {}

    bool ok() const { return std::holds_alternative<T>(m_estado); }
    explicit operator bool() const { return ok(); }
    const T &valor() const { return std::get<T>(m_estado); }
    T &valor() { return std::get<T>(m_estado); }
    const QString &error() const { return std::get<Fallo>(m_estado).texto; }

private:
    std::variant<T, Fallo> m_estado;
};

template <>
class [[nodiscard]] Resultado<void> {
public:
    Resultado() = default;
    Resultado(Fallo fallo) : m_error(std::move(fallo.texto)), m_fallido(true) {}

    bool ok() const { return !m_fallido; }
    explicit operator bool() const { return ok(); }
    const QString &error() const { return m_error; }

private:
    QString m_error;
    bool m_fallido = false;
};

} // namespace murendal
