// Version texts: the running and the published one (the input's two lines) compared both ways,
// and each checked as the package's file name.
#include "fuzz_support.h"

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
    const QList<QByteArray> parts = fuzz_parts(fuzz_input(data, size), 2);
    const QString a = fuzz_text(parts.at(0));
    const QString b = fuzz_text(parts.at(1));

    FUZZ_CHECK(!published_is_newer(a, a));
    FUZZ_CHECK(!(published_is_newer(a, b) && published_is_newer(b, a)));

    // A version that names a file keeps the package inside the temp folder, which the program
    // makes in its working directory (only paths are compared; nothing is created).
    static const QDir temp(QDir::current().absoluteFilePath(QStringLiteral("temp")));
    for (const QString &v : {a, b})
        if (check_version_names_a_file(v))
            FUZZ_CHECK(QFileInfo(temp.filePath(v + QStringLiteral(".zip"))).absolutePath() == temp.path());
    return 0;
}
