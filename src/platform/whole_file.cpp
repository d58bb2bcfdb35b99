#include "platform/whole_file.h"

#include "platform/folder_entries.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

bool write_all(QFileDevice &file, const char *data, qint64 size)
{
    while (size > 0) {
        const qint64 written = file.write(data, size);
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

Status write_whole_file(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // Unbuffered, so that a failed write is seen here with the system's reason: a buffered
    // one only fails in the flush inside commit(), which then still replaces the target
    // with the truncated file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return Status::fail(FailureKind::Local, file.errorString());
    if (!write_all(file, bytes.constData(), bytes.size())) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return Status::fail(FailureKind::Local, reason);
    }
    if (!file.commit())
        return Status::fail(FailureKind::Local, file.errorString());
    return Status::ok();
}

Status replace_whole_file(const QString &path, const QByteArray &bytes)
{
    const QFileInfo target(path);
    if (target.isDir() && !is_link(path))
        return Status::fail(FailureKind::Local, QStringLiteral("a folder stands at %1").arg(path));
    // Created anew (never an existing file), in the target's folder so that the rename stays on
    // one file system. A plain QFile, closed before the rename: QTemporaryFile keeps its handle
    // open after close(), and Windows renames no open file.
    QFile file;
    for (int attempt = 0; attempt < 100 && !file.isOpen(); ++attempt) {
        file.setFileName(target.absolutePath() + QLatin1Char('/') + target.fileName() + QLatin1Char('.') +
                         QString::number(QRandomGenerator::global()->generate(), 36));
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) && file.error() != QFileDevice::OpenError)
            break;
    }
    if (!file.isOpen())
        return Status::fail(FailureKind::Local, file.errorString());
    const QString scratch = file.fileName();
    if (!write_all(file, bytes.constData(), bytes.size()) || !file.flush()) {
        const QString reason = file.errorString();
        file.close();
        QFile::remove(scratch);
        return Status::fail(FailureKind::Local, reason);
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                        QFileDevice::ReadOther);
    file.close();
    if (file.error() != QFileDevice::NoError) {
        const QString reason = file.errorString();
        QFile::remove(scratch);
        return Status::fail(FailureKind::Local, reason);
    }
    const Status renamed = replace_by_rename(scratch, path);
    if (!renamed)
        QFile::remove(scratch);
    return renamed;
}
