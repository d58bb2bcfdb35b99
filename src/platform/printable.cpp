#include "platform/printable.h"

#include <QVector>

namespace {

bool unprintable(uint c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0x061C || c == 0x200E ||
           c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::optional<uint> first_unprintable(const QString &text)
{
    const QVector<uint> points = text.toUcs4();
    for (const uint c : points)
        if (unprintable(c))
            return c;
    return std::nullopt;
}

QString code_point_name(uint c)
{
    return QStringLiteral("U+") + QString::number(c, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}
