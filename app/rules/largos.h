// How long a typed text may be, by the kind of field: a name, a reference (a voucher, an invoice
// or lot number, a tax id, a phone), an e-mail address, a free text (a reason, a note, a
// description) and a value of the local store. The lengths are vocabulario.json's "largos": the
// screens give each field that maxLength, and the core refuses anything longer, so no page can
// store or upload a text its fields would not take.
#pragma once

#include <QString>

#include <initializer_list>
#include <optional>

namespace murendal {

enum class Largo { Nombre, Referencia, Correo, Texto, Almacen };

// The most characters (UTF-16 units, as a field's maxLength counts them) a text of this kind takes.
int largoMaximo(Largo largo) noexcept;

// "Nombre: máximo 120 caracteres." when `texto` is longer than its kind takes; nothing otherwise.
std::optional<QString> textoMuyLargo(const QString &texto, Largo largo, const QString &etiqueta);

// The first of a form's texts that is too long, said as above; nothing when all fit.
struct CampoTexto {
    QString texto;
    Largo largo;
    QString etiqueta;
};
std::optional<QString> primerTextoMuyLargo(std::initializer_list<CampoTexto> campos);

} // namespace murendal
