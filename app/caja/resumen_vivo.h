// ResumenVivo: the cash summary's input kept up to date by following the commits, so that a
// sale costs the summary what it wrote, not what the shift holds.
//
// Rows inserted or updated are read again by rowid and put in by id, through the same
// EntradaResumen::poner… the whole read uses, so both give the same input: a sale's server copy,
// stored by upsert, is followed from its own rows, and one stored again as it was announces
// nothing. Everything else reads the session whole again: rows deleted or replaced (a download
// that replaces a table), too many rows to list, a change of the session's boxes or of the
// profiles, a downloaded sale whose client id changed, another business or user. A read
// asked inside an open transaction is a whole read that is not kept, since what it sees may
// still be rolled back.
#pragma once

#include "resumen_caja.h"

#include "data/bd_local.h"

#include <QObject>

namespace murendal::caja {

class ResumenVivo : public QObject
{
    Q_OBJECT
public:
    explicit ResumenVivo(datos::BdLocal &bd, QObject *parent = nullptr);

    // The tables the summary reads: a live query computed from it depends on all of them,
    // also when a round read only some.
    static const QStringList &tablas();

    Resultado<ResumenCaja> leer(const datos::LectorVivo &leer, const ContextoResumen &c, AlcanceResumen alcance);
    // How many times the session was read whole (for tests and benchmarks).
    int lecturasCompletas() const { return m_completas; }

private:
    void anotar(const datos::CambiosFilas &cambios);
    Resultado<void> seguir(const datos::LectorVivo &leer);

    datos::BdLocal &m_bd;
    std::optional<EntradaResumen> m_entrada;
    std::optional<QString> m_negocio, m_uid; // what m_entrada was read for
    datos::CambiosFilas m_pendientes;        // rows written since m_entrada was brought up to date
    bool m_completa = true;
    int m_completas = 0;
};

} // namespace murendal::caja
