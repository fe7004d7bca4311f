// The bridge's contract, read from app/puente/contrato.json: every command, live query and
// event the screens and the core share, with who may call it. The same
// file gives the screens their TypeScript types (generar_contrato.mjs), so a name one side
// does not know fails the build there, and the core's access check (shell/portero.h) here.
//
// Who may call an entry ("acceso" in the file):
//   "bloqueo"        answers always, also while the entry-PIN lock is on: the lock screen's
//                    own commands and what the root gate reads to choose its view;
//   "antesDeEntrar"  answers without a signed-in user, also with a PIN stored, but never at the lock in
//                    front of a signed-in user: the sign-in screen's;
//   "sesion"         any signed-in user past the lock, whatever the role: the shell's own;
//   "jefes"          a signed-in owner or administrator past the lock (the owners' dashboard,
//                    which the home section shows the bosses only);
//   ["venta", …]     a signed-in user past the lock whose role may open one of these sections
//                    (the menu's access table, rules/negocio.h);
//   {"arg": tabla}   decided by what the request's argument `arg` names: an entry of the live
//                    queries ("consultas") or the local-store keys ("almacen"), or a value of
//                    its own inline table {"valor": acceso}.
#pragma once

#include "resultado/resultado.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace murendal::contrato {

enum class Clase { Comando, Consulta, Evento, Host };

struct Acceso {
    enum class Tipo { Bloqueo, AntesDeEntrar, Sesion, Jefes, Secciones, SegunArgumento };
    Tipo tipo = Tipo::Secciones;
    QStringList secciones; // Secciones; empty: nobody
    // SegunArgumento: the argument to read, and either the table it names an entry of
    // ("consultas", "almacen") or the inline table of its values.
    QString argumento;
    QString tabla;
    QHash<QString, Acceso> valores;
};

struct Entrada {
    QString nombre;
    Clase clase = Clase::Comando;
    Acceso acceso;
};

class Contrato
{
public:
    const Entrada *comando(const QString &nombre) const { return buscar(m_comandos, nombre); }
    const Entrada *consulta(const QString &nombre) const { return buscar(m_consultas, nombre); }
    const Entrada *evento(const QString &nombre) const { return buscar(m_eventos, nombre); }
    const Entrada *host(const QString &nombre) const { return buscar(m_host, nombre); }
    // A local-store key the screens may read and write, with who may.
    const Acceso *clave(const QString &clave) const
    {
        const auto it = m_claves.constFind(clave);
        return it == m_claves.cend() ? nullptr : &*it;
    }
    // The table an argument of a SegunArgumento access names an entry of.
    const Acceso *enTabla(const QString &tabla, const QString &nombre) const;

    QList<Entrada> todas(Clase clase) const;

    static Resultado<Contrato> leer(const QByteArray &json);

private:
    static const Entrada *buscar(const QHash<QString, Entrada> &tabla, const QString &nombre)
    {
        const auto it = tabla.constFind(nombre);
        return it == tabla.cend() ? nullptr : &*it;
    }

    QHash<QString, Entrada> m_comandos, m_consultas, m_eventos, m_host;
    QHash<QString, Acceso> m_claves;
};

// The program's own contract, read once from the copy compiled in.
const Contrato &contrato();

} // namespace murendal::contrato
