/*
 * Length limits for typed text, looked up per kind of field in the vocabulario() tables. A text
 * fails when its QString size is above the limit, and the message names the field's label and the
 * limit. primerTextoMuyLargo checks a list of fields in the order given.
 */
#include "largos.h"

#include "vocabulario.h"

namespace murendal {

int largoMaximo(Largo largo) noexcept
{
    const Vocabulario &v = vocabulario();
    switch (largo) {
    case Largo::Nombre:
        return v.largos.nombre;
    case Largo::Referencia:
        return v.largos.referencia;
    case Largo::Correo:
        return v.largos.correo;
    case Largo::Texto:
        return v.largos.texto;
    case Largo::Almacen:
        return v.largos.almacen;
    }
    // An enum value outside the cases above gives 0, so any non-empty text of that kind counts as
    // too long.
    return 0;
}

std::optional<QString> textoMuyLargo(const QString &texto, Largo largo, const QString &etiqueta)
{
    const int maximo = largoMaximo(largo);
    // size() counts UTF-16 code units, so a character outside the BMP counts as two.
    if (texto.size() <= maximo)
        return std::nullopt;
    return QStringLiteral("%1: máximo %2 caracteres.").arg(etiqueta).arg(maximo);
}

std::optional<QString> primerTextoMuyLargo(std::initializer_list<CampoTexto> campos)
{
    // Stops at the first field in list order that is too long, and returns only its message.
    for (const CampoTexto &c : campos)
        if (auto largo = textoMuyLargo(c.texto, c.largo, c.etiqueta))
            return largo;
    return std::nullopt;
}

} // namespace murendal
