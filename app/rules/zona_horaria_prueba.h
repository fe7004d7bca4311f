// Test support: sets the process's time zone (TZ) for one test and puts the former one
// back when it ends, so no other test runs in a zone it did not choose.
#pragma once

#include <QByteArray>

#include <cstdlib>
#include <ctime>
#include <optional>

namespace murendal::prueba {

class ZonaHoraria
{
public:
    explicit ZonaHoraria(const char *zona)
    {
        if (const char *antes = std::getenv("TZ"))
            m_antes = QByteArray(antes);
        fijar(zona);
    }
    ~ZonaHoraria()
    {
        if (m_antes)
            fijar(m_antes->constData());
        else
            fijar(nullptr);
    }
    ZonaHoraria(const ZonaHoraria &) = delete;
    ZonaHoraria &operator=(const ZonaHoraria &) = delete;

private:
    static void fijar(const char *zona)
    {
        if (zona)
            setenv("TZ", zona, 1);
        else
            unsetenv("TZ");
        tzset();
    }
    std::optional<QByteArray> m_antes;
};

} // namespace murendal::prueba
