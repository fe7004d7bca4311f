/*
 * Table-driven tests of the two address checks: each row passes a text through enlacePermitido or
 * direccionNavegador and expects either the address back, written fully encoded, or a refusal
 * carrying that function's message. The first test covers the byte-for-byte prefix allow-list,
 * trimming of the ends and white space or control characters inside the address. The second covers
 * which schemes and hosts may reach the browser, and shows that surrounding spaces are refused
 * there rather than trimmed.
 */
#include "enlaces.h"

#include <gtest/gtest.h>

using namespace murendal::host;

TEST(Enlaces, PrefijosRecorteYCaracteres)
{
    // `nombre` labels the failing row through SCOPED_TRACE; `abierta` is the expected fully
    // encoded address, which in every accepted row is the input with its ends trimmed.
    struct Caso {
        const char *nombre;
        const char *texto;
        const char *abierta; // nullptr: refused
    };
    const Caso casos[] = {
        {"https", "https://murendal.cl/ayuda", "https://murendal.cl/ayuda"},
        {"http", "http://ejemplo.com", "http://ejemplo.com"},
        {"whatsapp", "whatsapp://send?phone=56911112222&text=Hola%20mundo",
         "whatsapp://send?phone=56911112222&text=Hola%20mundo"},
        {"recortada", "  https://murendal.cl/x \n", "https://murendal.cl/x"},
        {"prefijo solo", "http://", "http://"},
        {"mayusculas", "HTTPS://murendal.cl", nullptr},
        {"ftp", "ftp://murendal.cl/archivo", nullptr},
        {"correo", "mailto:hola@murendal.cl", nullptr},
        {"archivo", "file:///etc/passwd", nullptr},
        {"espacio interno", "https://a.cl/x y", nullptr},
        {"tabulador interno", "https://a.cl/x\ty", nullptr},
        {"control", "https://a.cl/\x01", nullptr},
        {"vacia", "", nullptr},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        const auto r = enlacePermitido(QString::fromUtf8(c.texto));
        if (c.abierta) {
            ASSERT_TRUE(r.ok()) << r.error().toStdString();
            // Comparing the FullyEncoded form shows that escapes such as "%20" in the whatsapp row
            // survive unchanged, neither decoded nor encoded twice.
            EXPECT_EQ(r.valor().toString(QUrl::FullyEncoded).toStdString(), c.abierta);
        } else {
            ASSERT_FALSE(r.ok());
            // Every refusal carries the same message, whether the prefix or a character was at
            // fault, so this only shows that a refusal happened.
            EXPECT_EQ(r.error(), QStringLiteral("Enlace no permitido"));
        }
    }
}

TEST(Enlaces, NavegadorSoloDireccionesSeguras)
{
    struct Caso {
        const char *nombre;
        const char *texto;
        bool abre;
    };
    // A sign-in address with several "&"-joined parameters and a percent-encoded redirect_to; the
    // exact comparison below shows that none of them is dropped or re-encoded.
    const char *inicio = "https://auth.murendal.cl/auth/v1/authorize?provider=google"
                         "&redirect_to=http%3A%2F%2Flocalhost%3A8123&code_challenge=abc"
                         "&code_challenge_method=s256&prompt=select_account";
    // The loopback exception needs an exact host: "127.0.0.1.example" only starts like the
    // loopback address and is refused, while leading spaces are refused because
    // direccionNavegador, unlike enlacePermitido, does not trim.
    const Caso casos[] = {
        {"inicio de sesion con varios parametros", inicio, true},
        {"http to another machine", "http://auth.murendal.cl/x", false},
        {"http to this machine (the demo backend)", "http://127.0.0.1:54321/auth/v1/authorize?provider=google", true},
        {"http to localhost", "http://localhost:54321/auth/v1/authorize", true},
        {"http to a name that merely starts like loopback", "http://127.0.0.1.example/x", false},
        {"archivo", "file:///home/caja/.bashrc", false},
        {"esquema propio", "murendal://algo", false},
        {"sin host", "https:///ruta", false},
        {"espacios alrededor", " https://auth.murendal.cl/x", false},
        {"salto de linea", "https://auth.murendal.cl/x\nhttps://otro", false},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        const auto r = direccionNavegador(QString::fromUtf8(c.texto));
        if (c.abre) {
            ASSERT_TRUE(r.ok()) << r.error().toStdString();
            // Every "&"-joined parameter reaches the browser.
            EXPECT_EQ(r.valor().toString(QUrl::FullyEncoded).toStdString(), c.texto);
        } else {
            ASSERT_FALSE(r.ok());
            // Only the shared prefix is checked, because the reason after it differs between the
            // character check and the safe-address check.
            EXPECT_TRUE(r.error().startsWith(QStringLiteral("No se pudo abrir el navegador: ")));
        }
    }
}
