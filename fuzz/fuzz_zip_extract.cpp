// A release archive unpacked into an empty folder: nothing may appear outside that folder, and
// no name in it may start with a drive or a colon (on Windows these name another drive or a
// stream of the folder).
#include "fuzz_support.h"

#include "platform/archive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

QTemporaryDir *g_base = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_quiet_log();
    g_base = new QTemporaryDir();
    return g_base->isValid() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QDir run(g_base->filePath(QStringLiteral("run")));
    run.removeRecursively();
    QDir().mkpath(run.filePath(QStringLiteral("target")));
    const QString archive = run.filePath(QStringLiteral("package.zip"));
    {
        QFile f(archive);
        if (!f.open(QIODevice::WriteOnly) || f.write(fuzz_input(data, size)) != qint64(size))
            fuzz_fail("the archive could be written", __FILE__, __LINE__);
    }

    const Result<int> files = extract_zip(archive, run.filePath(QStringLiteral("target")));
    FUZZ_CHECK(!files || *files >= 0);

    static const QRegularExpression drive_or_colon(QStringLiteral("^([A-Za-z]:|:)"));
    QDirIterator it(g_base->path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    int entries = 0;
    while (it.hasNext()) {
        const QString path = QDir(g_base->path()).relativeFilePath(it.next());
        ++entries;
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
    FUZZ_CHECK(entries >= 3);
    return 0;
}
