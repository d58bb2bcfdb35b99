#include "downloader/scratch_files.h"

#include "platform/process_state.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// QTemporaryFile puts six letters or digits in place of the XXXXXX.
const QRegularExpression kScratchName(QStringLiteral("^\\.tonquill-([1-9][0-9]{0,9})-[A-Za-z0-9]{6}\\.m4a$"));
const QRegularExpression kEarlierScratchName(QStringLiteral("^\\.tonquill-[A-Za-z0-9]{6}\\.m4a$"));

// Nothing writes a scratch file this long without a pause, so one untouched so long is left over.
constexpr qint64 kEarlierScratchAgeSeconds = 24 * 60 * 60;

bool is_stale(const QFileInfo &file)
{
    const QRegularExpressionMatch match = kScratchName.match(file.fileName());
    if (match.hasMatch()) {
        const qint64 pid = match.captured(1).toLongLong();
        return pid != QCoreApplication::applicationPid() && !process_running(pid);
    }
    return kEarlierScratchName.match(file.fileName()).hasMatch() &&
           file.lastModified().secsTo(QDateTime::currentDateTime()) > kEarlierScratchAgeSeconds;
}

}  // namespace

QString scratch_file_template(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral(".tonquill-%1-XXXXXX.m4a").arg(QCoreApplication::applicationPid()));
}

void remove_stale_scratch_files(const QString &folder)
{
    const QFileInfoList files =
        QDir(folder).entryInfoList({QStringLiteral(".tonquill-*")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &file : files) {
        if (file.isSymLink() || !is_stale(file))
            continue;
        QFile scratch(file.filePath());
        if (scratch.remove())
            qInfo().noquote() << QStringLiteral("Removed a scratch file left by an ended run: %1").arg(file.fileName());
        else
            qWarning().noquote() << QStringLiteral("A scratch file left by an ended run could not be removed: %1 (%2)")
                                        .arg(file.fileName(), scratch.errorString());
    }
}
