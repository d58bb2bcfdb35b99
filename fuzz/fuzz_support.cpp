#include "fuzz_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

QByteArray fuzz_input(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), int(size));
}

QString fuzz_text(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes.constData(), bytes.size());
}

QList<QByteArray> fuzz_parts(const QByteArray &input, int count)
{
    QList<QByteArray> parts;
    int from = 0;
    for (int i = 0; i < count - 1; ++i) {
        const int at = input.indexOf('\n', from);
        if (at < 0) {
            parts << input.mid(from);
            from = input.size();
            continue;
        }
        parts << input.mid(from, at - from);
        from = at + 1;
    }
    parts << input.mid(from);
    return parts;
}

void fuzz_quiet_log()
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
}

void fuzz_fail(const char *condition, const char *file, int line)
{
    std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, condition);
    std::abort();
}

namespace {

QTemporaryDir *g_base = nullptr;

}  // namespace

bool fuzz_files_init()
{
    g_base = new QTemporaryDir();
    return g_base->isValid();
}

QString fuzz_fresh_folder(const QString &file_name, const QByteArray &bytes)
{
    QDir run(g_base->filePath(QStringLiteral("run")));
    run.removeRecursively();
    QDir().mkpath(run.path());
    const QString path = run.filePath(file_name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        fuzz_fail("the input could be written", __FILE__, __LINE__);
    return path;
}

QStringList fuzz_files_written()
{
    QStringList found;
    QDirIterator it(g_base->path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(g_base->path()).relativeFilePath(it.next());
    return found;
}
