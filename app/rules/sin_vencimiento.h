// The expiry date of a lot that does not expire (a product without expiry, stock set by hand).
// It is part of the backend contract: the backend writes the same date, and it sorts after
// every real one. Header-only, so that the stand-in backend names it without linking the rules.
#pragma once

#include <QString>

namespace murendal {

inline const QString kSinVencimiento = QStringLiteral("2099-12-31");

} // namespace murendal
