// A release archive unpacked into an empty folder: nothing may appear outside that folder, and
// no name in it may start with a drive or a colon (on Windows these name another drive or a
// stream of the folder).
#include "fuzz_support.h"

#include "platform/archive.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_quiet_log();
    return fuzz_files_init() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString archive = fuzz_fresh_folder(QStringLiteral("package.zip"), fuzz_input(data, size));
    const QString target = QFileInfo(archive).dir().filePath(QStringLiteral("target"));
    QDir().mkpath(target);

    const Result<int> files = extract_zip(archive, target);
    FUZZ_CHECK(!files || *files >= 0);

    static const QRegularExpression drive_or_colon(QStringLiteral("^([A-Za-z]:|:)"));
    const QStringList written = fuzz_files_written();
    for (const QString &path : written) {
        if (path == QLatin1String("run") || path == QLatin1String("run/package.zip") ||
            path == QLatin1String("run/target"))
            continue;
        FUZZ_CHECK(path.startsWith(QLatin1String("run/target/")));
        const QString inside = path.mid(int(qstrlen("run/target/")));
        FUZZ_CHECK(!drive_or_colon.match(inside).hasMatch());
        // The staging folder goes once the members are in place, or the archive was refused.
        FUZZ_CHECK(!inside.startsWith(QLatin1String(".unpack-")));
        if (!files)
            fuzz_fail("a refused archive leaves the folder empty", __FILE__, __LINE__);
    }
    FUZZ_CHECK(written.size() >= 3);
    return 0;
}
