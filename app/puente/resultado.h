// Moved to resultado/resultado.h, below the bridge and the data layer; this forward keeps
// the includes written before the move building.
#pragma once

#include "resultado/resultado.h"
