// Version texts: the running and the published one (the input's first two lines) compared
// both ways, each checked as a version text and as the package's file name, and three texts
// (all three lines) for the numeric downgrade comparison, which must be a strict order.
#include "fuzz_support.h"

#include "platform/signing.h"
#include "selfupdate/newer_release.h"

#include <QDir>
#include <QFileInfo>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_quiet_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> parts = fuzz_parts(fuzz_input(data, size), 3);
    const QString a = fuzz_text(parts.at(0));
    const QString b = fuzz_text(parts.at(1));
    const QString c = fuzz_text(parts.at(2));

    FUZZ_CHECK(!published_is_newer(a, a));
    FUZZ_CHECK(!(published_is_newer(a, b) && published_is_newer(b, a)));

    // A version that names a file keeps the package inside the temp folder, which the program
    // makes in its working directory (only paths are compared; nothing is created).
    static const QDir temp(QDir::current().absoluteFilePath(QStringLiteral("temp")));
    for (const QString &v : {a, b, c}) {
        // The version-text check refuses a character that does not print (C0, DEL, C1, the line
        // and paragraph separators, the bidirectional controls) and more than 64 characters, and
        // nothing else.
        bool control = false;
        const QVector<uint> points = v.toUcs4();
        for (const uint p : points)
            control = control || p < 0x20 || (p >= 0x7F && p <= 0x9F) || p == 0x2028 || p == 0x2029 || p == 0x061C ||
                      p == 0x200E || p == 0x200F || (p >= 0x202A && p <= 0x202E) || (p >= 0x2066 && p <= 0x2069);
        FUZZ_CHECK(bool(check_version_text(v)) == (!control && points.size() <= 64));

        // A text refused as a file name is one that could not name a file by itself; one
        // accepted names a file inside the temp folder, so a refused text never reaches one.
        const bool could_not_name = v.isEmpty() || v == QLatin1String(".") || v == QLatin1String("..") ||
                                    v.contains(QLatin1Char('/')) || v.contains(QLatin1Char('\\')) ||
                                    v.contains(QLatin1Char(':')) || v.contains(QChar(0));
        const bool names = bool(check_version_names_a_file(v));
        FUZZ_CHECK(names == !could_not_name);
        if (names)
            FUZZ_CHECK(QFileInfo(temp.filePath(v + QStringLiteral(".zip"))).absolutePath() == temp.path());
    }

    // The downgrade refusal is a strict order: never a text older than itself, never both ways,
    // and older than older is older.
    FUZZ_CHECK(!numerically_older(a, a));
    FUZZ_CHECK(!(numerically_older(a, b) && numerically_older(b, a)));
    if (numerically_older(a, b) && numerically_older(b, c))
        FUZZ_CHECK(numerically_older(a, c));
    return 0;
}
