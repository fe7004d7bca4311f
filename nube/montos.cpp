#include "montos.h"

#include "valores.h"

#include <cmath>

namespace nube::montos {

bool cantidadValida(double cantidad)
{
    return std::isfinite(cantidad) && cantidad <= maxCantidad && redondear(cantidad, decimalesCantidad) > 0;
}

bool precioValido(double precio)
{
    return std::isfinite(precio) && precio >= 0 && precio <= maxPrecio;
}

bool montoValido(double monto)
{
    return std::isfinite(monto) && std::fabs(monto) <= maxTotal;
}

} // namespace nube::montos
