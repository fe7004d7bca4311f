/*
 * Tests TablaAssets against small tables built the way the generator builds the real one. Entries
 * are sorted by key, already-compressed formats are stored as they are, and the rest is
 * Brotli-compressed. A shared fixture table covers path resolution, fallbacks, content types,
 * exact lookup and byte round-trips. Separate tests cover almacenadoPara's storage choice, a table
 * without the page, and content types decided by extension alone.
 */
#include "config/tabla_assets.h"

#include <brotli/encode.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace murendal::config;

static const QByteArray kPng("\x89PNG\r\n\x1a\nresto", 13);
static const QByteArray kWasm("\0asm\x01\0\0\0", 8);
static const QByteArray kWoff2("wOF2fuente", 10);

// A small table built the way the generator builds the real one.
struct TablaDePrueba {
    // These own the key and data strings that the entries point into, so they must live as long as
    // any table built on those entries.
    std::vector<std::string> claves;
    std::vector<std::string> datos;
    std::vector<EntradaAsset> entradas;

    explicit TablaDePrueba(const std::map<std::string, QByteArray> &archivos)
    {
        std::vector<Almacenado> formas;
        // std::map iterates its keys in byte order, the same order strcmp gives, so the entries
        // come out sorted the way lower_bound in get requires.
        for (const auto &[clave, contenido] : archivos) {
            claves.push_back(clave);
            formas.push_back(almacenadoPara(clave));
            // This key gets bytes that are not a complete Brotli stream, to exercise the path
            // where decoding fails and the entry counts as absent.
            if (clave == "/roto.js")
                datos.push_back(std::string("\x1b\x04\xff\xff basura"));
            else if (formas.back() == Almacenado::TalCual)
                datos.push_back(contenido.toStdString());
            else
                datos.push_back(comprimir(contenido));
        }
        // Pointers are taken only after every string is pushed. A growing vector moves its
        // strings, and a move can change where a string's characters live.
        for (size_t i = 0; i < claves.size(); ++i)
            entradas.push_back({claves[i].c_str(), reinterpret_cast<const unsigned char *>(datos[i].data()),
                                datos[i].size(), formas[i]});
    }

    static std::string comprimir(const QByteArray &bytes)
    {
        // The buffer starts at the encoder's worst-case size. tamano goes in as the capacity and
        // comes back as the bytes written, which the resize keeps.
        std::string salida(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
        size_t tamano = salida.size();
        BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                              reinterpret_cast<const uint8_t *>(bytes.data()), &tamano,
                              reinterpret_cast<uint8_t *>(salida.data()));
        salida.resize(tamano);
        return salida;
    }
};

class TablaAssetsTest : public ::testing::Test {
protected:
    // /icons.svg holds PNG bytes to show that the extension outranks the signature. /roto.js's "x"
    // is replaced by broken data in the constructor.
    TablaDePrueba fixture{{
        {"/index.html", "<!doctype html><div id=\"root\"></div>"},
        {"/assets/app.js", "console.log(1)"},
        {"/logo-murendal.png", kPng},
        {"/assets/motor.wasm", kWasm},
        {"/@sdk/assets/motor.wasm", kWasm},
        {"/assets/geist.woff2", kWoff2},
        {"/icons.svg", kPng}, // the extension wins over the signature
        {"/ayuda.html", "ayuda"},
        {"/docs/index.html", "docs"},
        {"/a b.txt", "con espacio"},
        {"/roto.js", "x"},
    }};
    // Declared after fixture, because members initialise in declaration order and the table only
    // views fixture's entries.
    TablaAssets tabla{fixture.entradas};
};

TEST_F(TablaAssetsTest, ResolvesRequestPaths)
{
    struct Caso {
        const char *nombre;
        const char *ruta;
        const char *clave;
        const char *tipo;
    } casos[] = {
        {"empty path is the page", "", "/index.html", "text/html"},
        {"root is the page", "/", "/index.html", "text/html"},
        {"unknown section is the page", "/caja", "/index.html", "text/html"},
        {"script", "/assets/app.js", "/assets/app.js", "text/javascript"},
        {"one trailing slash removed", "/assets/app.js/", "/assets/app.js", "text/javascript"},
        {"png by signature", "/logo-murendal.png", "/logo-murendal.png", "image/png"},
        {"wasm by signature", "/assets/motor.wasm", "/assets/motor.wasm", "application/wasm"},
        {"shared data under another key", "/@sdk/assets/motor.wasm", "/@sdk/assets/motor.wasm", "application/wasm"},
        {"font by signature", "/assets/geist.woff2", "/assets/geist.woff2", "application/font-woff"},
        {"svg by extension first", "/icons.svg", "/icons.svg", "image/svg+xml"},
        {"html fallback", "/ayuda", "/ayuda.html", "text/html"},
        {"folder index fallback", "/docs", "/docs/index.html", "text/html"},
        {"folder index with slash", "/docs/", "/docs/index.html", "text/html"},
        {"percent-decoded", "/a%20b.txt", "/a b.txt", "text/plain"},
        {"invalid utf-8 falls back to the page", "/%FF%FE", "/index.html", "text/html"},
        {"no leading slash", "assets/app.js", "/assets/app.js", "text/javascript"},
        {"undecodable entry counts as absent", "/roto.js", "/index.html", "text/javascript"},
    };
    // Traced: "/caja" tries /caja, /caja.html and /caja/index.html, all absent, and gets
    // /index.html as text/html. "/roto.js" matches an entry that fails to decode and falls back to
    // /index.html, yet keeps text/javascript from the requested path.
    for (const Caso &caso : casos) {
        SCOPED_TRACE(caso.nombre);
        const std::optional<Asset> asset = tabla.servir(QString::fromUtf8(caso.ruta));
        ASSERT_TRUE(asset.has_value());
        EXPECT_EQ(asset->clave, QString::fromUtf8(caso.clave));
        EXPECT_EQ(asset->tipo, QByteArray(caso.tipo));
    }
}

TEST_F(TablaAssetsTest, ServesTheOriginalBytes)
{
    EXPECT_EQ(tabla.servir("/assets/geist.woff2")->datos, kWoff2);
    EXPECT_EQ(tabla.servir("/@sdk/assets/motor.wasm")->datos, tabla.servir("/assets/motor.wasm")->datos);
    // A woff2 is stored as it is, so servir returns its exact bytes. index.html goes through
    // Brotli and must come back identical.
    EXPECT_EQ(*tabla.get("/index.html"), QByteArray("<!doctype html><div id=\"root\"></div>"));
}

TEST(TablaAssets, CompressedFormatsAreStoredAsTheyAre)
{
    struct Caso {
        const char *clave;
        Almacenado almacenado;
    };
    const Caso casos[] = {
        {"/assets/geist-latin-wght-normal-BgDaEnEv.woff2", Almacenado::TalCual},
        {"/assets/fuente.woff", Almacenado::TalCual},
        {"/logo-murendal.png", Almacenado::TalCual},
        {"/foto.jpg", Almacenado::TalCual},
        {"/index.html", Almacenado::Brotli},
        {"/assets/index-C9o6WKhe.js", Almacenado::Brotli},
        {"/assets/index.css", Almacenado::Brotli},
        {"/icons.svg", Almacenado::Brotli},
        {"/woff2", Almacenado::Brotli},
    };
    // "/woff2" lacks the dot, so it ends with no listed extension and is compressed. svg is not
    // listed either, so it is compressed too.
    for (const Caso &caso : casos)
        EXPECT_EQ(almacenadoPara(caso.clave), caso.almacenado) << caso.clave;
}

TEST_F(TablaAssetsTest, GetIsExact)
{
    // get has no fallbacks and adds no leading slash. "/zzz" sorts after every key, so lower_bound
    // returns the end.
    EXPECT_FALSE(tabla.get("/caja").has_value());
    EXPECT_FALSE(tabla.get("index.html").has_value());
    EXPECT_FALSE(tabla.get("/roto.js").has_value());
    EXPECT_FALSE(tabla.get("/zzz").has_value());
}

TEST(TablaAssets, NothingToServeWithoutThePage)
{
    TablaDePrueba fixture{{{"/assets/app.js", "x"}}};
    TablaAssets tabla{fixture.entradas};
    // Without /index.html every fallback fails, so an unknown path gets nothing while an exact key
    // still resolves.
    EXPECT_FALSE(tabla.servir("/caja").has_value());
    EXPECT_TRUE(tabla.servir("/assets/app.js").has_value());
}

TEST(TablaAssets, ContentTypeByExtension)
{
    struct Caso {
        const char *ruta;
        const char *tipo;
    } casos[] = {
        {"a.css", "text/css"}, {"a.less", "text/css"}, {"a.sass", "text/css"}, {"a.styl", "text/css"},
        {"a.html", "text/html"}, {"a.js", "text/javascript"}, {"a.mjs", "text/javascript"},
        {"a.json", "application/json"}, {"a.jsonld", "application/ld+json"}, {"a.txt", "text/plain"},
        {"a.csv", "text/csv"}, {"a.ico", "image/vnd.microsoft.icon"}, {"a.rtf", "application/rtf"},
        {"a.mp4", "video/mp4"}, {"a.bin", "application/octet-stream"}, {"a.xyz", "text/html"},
        {"sin-extension", "text/html"}, {"carpeta.d/archivo", "text/html"}, {"a.svg", "image/svg+xml"},
    };
    for (const Caso &caso : casos) {
        SCOPED_TRACE(caso.ruta);
        // "texto" matches no signature, so only the extension, or the default text/html, decides.
        EXPECT_EQ(TablaAssets::tipoContenido(caso.ruta, "texto"), QByteArray(caso.tipo));
    }
}
