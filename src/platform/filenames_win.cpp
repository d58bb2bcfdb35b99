#include "platform/filenames.h"

#include <QStringList>

namespace {

// Device names that Windows maps to devices in every folder, with or without an extension.
bool is_device_name(const QString &name)
{
    QString base = name.section(QLatin1Char('.'), 0, 0);
    while (base.endsWith(QLatin1Char(' ')))
        base.chop(1);
    base = base.toUpper();
    static const QStringList fixed = {QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                      QStringLiteral("NUL"), QStringLiteral("CONIN$"),
                                      QStringLiteral("CONOUT$")};
    if (fixed.contains(base))
        return true;
    if (base.size() == 4 && (base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT")))) {
        const QChar last = base.at(3);
        return (last >= QLatin1Char('0') && last <= QLatin1Char('9')) || last == QChar(0x00B9) ||
               last == QChar(0x00B2) || last == QChar(0x00B3);
    }
    return false;
}

} // namespace

bool file_name_accepted(const QString &name)
{
    if (name.isEmpty() || name.size() > 255)
        return false;
    for (const QChar c : name) {
        if (c.unicode() < 0x20)
            return false;
        // ":" would name an alternate data stream of another file.
        if (QStringLiteral("<>:\"/\\|?*").contains(c))
            return false;
    }
    // Windows drops trailing dots and spaces, so the file would get another name.
    if (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        return false;
    return !is_device_name(name);
}
