/*
 * Checks the challenge against the standard's verifier and challenge pair, and that fresh
 * verifiers differ and are URL-safe.
 */
#include "pkce.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace murendal::shell;

TEST(Pkce, TheChallengeOfTheStandardsExample)
{
    EXPECT_EQ(desafioPkce(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
              QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
}

TEST(Pkce, EveryVerifierIsFreshAndUrlSafe)
{
    const QString a = verificadorPkce();
    const QString b = verificadorPkce();
    EXPECT_NE(a, b);
    // 32 bytes in unpadded base64 take 43 characters.
    EXPECT_EQ(a.size(), 43);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{43}$")).match(a).hasMatch());
}
