#include "cliente_prueba.h"
#include <gtest/gtest.h>
TEST(Vacio, Nada) { SUCCEED(); }
