/*
 * Tests leerClavePublica and verificarFirma on key pairs and signatures made by the
 * firmas_prueba.h helpers and, when it is installed, by the minisign tool. The first two tests are
 * tables of cases, each run under SCOPED_TRACE so that a failure names its case. The key test
 * covers the three accepted forms of a public key and malformed text. The verification test
 * expects one exact error message for each way a signature can be wrong.
 */
#include "minisign.h"

#include "firmas_prueba.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace murendal::host;
using namespace murendal::host::prueba;

// 26 bytes repeated 200 times gives 5200 bytes, so the edits at index 100 and index 0 further down
// fall inside the package.
static const QByteArray kPaquete = QByteArray("#!/bin/sh\necho instalando\n").repeated(200);

TEST(Minisign, ClavePublicaDeLaConfiguracion)
{
    const ParClaves par = nuevoParClaves();
    // The setting form is the base64 of the whole two-line public key file, which is 152
    // characters.
    EXPECT_EQ(par.configuracion().size(), 152);
    struct Caso {
        const char *nombre;
        QString texto;
        bool valida;
    };
    // Section 1 of the newline split is the second line: the bare base64 key, without its
    // untrusted comment.
    const QString lineaClave = par.archivoPublico().section(QLatin1Char('\n'), 1, 1);
    // "recortada" is still valid base64 (the first 100 of 152 characters), so it must be rejected
    // for its decoded length or content, not for its alphabet.
    const Caso casos[] = {
        {"archivo en base64", par.configuracion(), true},
        {"archivo tal cual", par.archivoPublico(), true},
        {"solo la linea de la clave", lineaClave, true},
        {"recortada", par.configuracion().left(100), false},
        {"no es base64", QStringLiteral("¡no es una clave!"), false},
        {"vacia", QString(), false},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        const auto clave = leerClavePublica(c.texto);
        // ASSERT ends the loop at the first mismatch, so valor() is never read from a failed
        // result.
        ASSERT_EQ(clave.ok(), c.valida);
        if (c.valida) {
            EXPECT_EQ(clave.valor().idClave, par.id);
            EXPECT_EQ(clave.valor().clave, par.publica);
        }
    }
}

TEST(Minisign, VerificaSoloLoFirmadoPorLaClave)
{
    const ParClaves par = nuevoParClaves();
    const ParClaves otra = nuevoParClaves();
    // Calls valor() without checking, since the previous test shows that the setting form parses.
    const ClaveMinisign clave = leerClavePublica(par.configuracion()).valor();
    QByteArray alterado = kPaquete;
    // XOR with 0x01 flips the low bit of byte 100, a single-bit change in the signed data.
    alterado[100] = char(alterado[100] ^ 0x01);
    const QString buena = firmar(par, kPaquete);
    QString comentarioAlterado = buena;
    // Edits only the trusted-comment text, which the global signature covers together with the
    // first signature.
    comentarioAlterado.replace(QStringLiteral("file:paquete.run"), QStringLiteral("file:otro.run"));
    ParClaves mismaIdOtraClave = otra;
    // Gives a different key the configured key's id, so the id check passes and only the Ed25519
    // check can reject it; the expected error below is the mismatch, not "otra clave".
    mismaIdOtraClave.id = par.id;

    struct Caso {
        const char *nombre;
        QByteArray datos;
        QString firma;
        const char *error; // nullptr: verifies
    };
    const Caso casos[] = {
        {"prehash en base64, como la trae el manifiesto", kPaquete,
         QString::fromLatin1(buena.toUtf8().toBase64()), nullptr},
        {"prehash en texto", kPaquete, buena, nullptr},
        {"legado sobre los bytes", kPaquete, firmar(par, kPaquete, "Ed"), nullptr},
        {"un byte cambiado", alterado, buena, "la firma no corresponde al paquete"},
        {"firmada con otra clave", kPaquete, firmar(otra, kPaquete), "la firma es de otra clave"},
        {"otra clave con el mismo id", kPaquete, firmar(mismaIdOtraClave, kPaquete),
         "la firma no corresponde al paquete"},
        {"comentario de confianza alterado", kPaquete, comentarioAlterado,
         "el comentario de confianza de la firma fue alterado"},
        {"algoritmo desconocido", kPaquete, firmar(par, kPaquete, "XX"),
         "la firma no tiene el formato de minisign"},
        {"truncada", kPaquete, buena.left(120), "la firma no tiene el formato de minisign"},
        {"basura", kPaquete, QStringLiteral("%%%"), "la firma no tiene el formato de minisign"},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        const auto r = verificarFirma(c.datos, c.firma, clave);
        if (!c.error) {
            ASSERT_TRUE(r.ok()) << r.error().toStdString();
            EXPECT_EQ(r.valor(), QStringLiteral("timestamp:1797417188\tfile:paquete.run"));
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().toStdString(), c.error);
        }
    }
}

// The same formats as Debian's minisign tool writes them: a key pair and a signature made
// by the tool verify here, and a flipped byte does not.
TEST(Minisign, FirmasDeLaHerramientaMinisign)
{
    // Skips rather than fails when no minisign executable is on the PATH.
    const QString minisign = QStandardPaths::findExecutable(QStringLiteral("minisign"));
    if (minisign.isEmpty())
        GTEST_SKIP() << "the minisign tool is not installed (scripts/instalar-dependencias installs it)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Merged channels put the tool's messages into the failure text, and closing stdin gives any
    // read from it an immediate end of input instead of a wait until the 30-second limit.
    auto correr = [&](const QStringList &args) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(minisign, args);
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
    };
    const QString pub = dir.filePath(QStringLiteral("clave.pub"));
    const QString sec = dir.filePath(QStringLiteral("clave.key"));
    const QString paquete = dir.filePath(QStringLiteral("paquete.run"));
    // -G makes a key pair and -W leaves the secret key without a password, so no prompt is needed.
    correr({QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-p"), pub,
            QStringLiteral("-s"), sec});
    QFile f(paquete);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(kPaquete);
    f.close();
    correr({QStringLiteral("-S"), QStringLiteral("-s"), sec, QStringLiteral("-m"), paquete,
            QStringLiteral("-t"), QStringLiteral("murendal-local 0.1.65")});

    auto leer = [](const QString &ruta) {
        QFile a(ruta);
        EXPECT_TRUE(a.open(QIODevice::ReadOnly));
        return a.readAll();
    };
    const QByteArray archivoPublico = leer(pub);
    // Encodes the tool's public key file to base64, as the program's setting stores it.
    const auto clave = leerClavePublica(QString::fromLatin1(archivoPublico.toBase64()));
    ASSERT_TRUE(clave.ok()) << clave.error().toStdString();
    // The .minisig file is passed as raw text, the second form verificarFirma accepts.
    const QString firma = QString::fromUtf8(leer(paquete + QStringLiteral(".minisig")));

    const auto r = verificarFirma(kPaquete, firma, clave.valor());
    ASSERT_TRUE(r.ok()) << r.error().toStdString();
    EXPECT_EQ(r.valor(), QStringLiteral("murendal-local 0.1.65"));
    QByteArray alterado = kPaquete;
    // Changing the first byte alone must make verification fail.
    alterado[0] = 'X';
    EXPECT_FALSE(verificarFirma(alterado, firma, clave.valor()).ok());
}
