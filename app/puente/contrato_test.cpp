/*
 * Tests the contract reader two ways: the copy compiled into the program must hold the entries and
 * access kinds the bridge relies on, and Contrato::leer must refuse malformed or contradictory
 * JSON while still reading a well-formed argument-dependent access and a store key. The first test
 * goes through contrato(); the second feeds leer inline text.
 */
#include "puente/contrato.h"

#include <gtest/gtest.h>

using namespace murendal::contrato;

TEST(Contrato, TheProgramsOwnFileReads)
{
    const Contrato &c = contrato();
    ASSERT_NE(c.comando("version"), nullptr);
    EXPECT_EQ(c.comando("version")->acceso.tipo, Acceso::Tipo::Bloqueo);
    ASSERT_NE(c.comando("suscribir"), nullptr);
    EXPECT_EQ(c.comando("suscribir")->acceso.tipo, Acceso::Tipo::SegunArgumento);
    EXPECT_EQ(c.comando("suscribir")->acceso.tabla, "consultas");
    ASSERT_NE(c.consulta("panel"), nullptr);
    EXPECT_EQ(c.consulta("panel")->acceso.tipo, Acceso::Tipo::Jefes);
    EXPECT_NE(c.host("abrir_enlace"), nullptr);
    // "abrir_enlace" exists in the host table, yet comando() returns null for it, because each
    // table is looked up on its own.
    EXPECT_EQ(c.comando("abrir_enlace"), nullptr) << "a host command is not the core's";
    EXPECT_EQ(c.host("imprimir_raw"), nullptr) << "only the core prints";
    EXPECT_NE(c.clave("murendal:impresora"), nullptr);
    // A key absent from the "almacen" table gives null from clave().
    EXPECT_EQ(c.clave("murendal-local-auth"), nullptr);
}

TEST(Contrato, WhatItRefusesToRead)
{
    struct Caso {
        const char *nombre;
        const char *json;
    } casos[] = {
        {"not json", "{"},
        {"unknown access word", R"({"comandos":{"x":{"acceso":"todos"}}})"},
        {"no access", R"({"comandos":{"x":{}}})"},
        {"an empty list of sections", R"({"comandos":{"x":{"acceso":[]}}})"},
        {"an unknown table", R"({"comandos":{"x":{"acceso":{"consulta":"tablas"}}}})"},
        {"a value that defers again", R"({"comandos":{"x":{"acceso":{"tipo":{"a":{"b":"consultas"}}}}}})"},
        {"a query without its access", R"({"consultas":{"v":{"params":"{}"}}})"},
        {"a name both the host's and the core's", R"({"comandos":{"x":{"acceso":"sesion"}},"host":{"x":{}}})"},
    };
    // Every case must fail to read. The streamed name says which case was wrongly accepted.
    for (const Caso &c : casos)
        EXPECT_FALSE(Contrato::leer(c.json)) << c.nombre;

    // The accepted case: an inline table whose value "a" is a list of sections and whose value "b"
    // is a keyword, plus a store key "k" that is reachable through enTabla("almacen", …).
    const auto bien = Contrato::leer(
        R"({"comandos":{"x":{"acceso":{"tipo":{"a":["venta"],"b":"sesion"}}}},"almacen":{"k":["caja"]}})");
    ASSERT_TRUE(bien) << bien.error().toStdString();
    const Acceso &a = bien.valor().comando("x")->acceso;
    EXPECT_EQ(a.argumento, "tipo");
    // QHash::value returns a default Acceso for a missing key, with empty secciones, so a missing
    // "a" fails this comparison instead of crashing.
    EXPECT_EQ(a.valores.value("a").secciones, QStringList{"venta"});
    EXPECT_EQ(a.valores.value("b").tipo, Acceso::Tipo::Sesion);
    ASSERT_NE(bien.valor().enTabla("almacen", "k"), nullptr);
    EXPECT_EQ(bien.valor().enTabla("almacen", "k")->secciones, QStringList{"caja"});
}
