#include "selfupdate/update_package.h"

#include "platform/http.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "platform/signing.h"
#include "platform/whole_file.h"
#include "selfupdate/temp_folder.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <memory>

namespace {

constexpr int kPieceSize = 1024;
const char kCannotDownload[] = "Please check the net, can not download the package!";

// The whole number of "content-length", or -1 when it is missing or not a whole number.
qint64 announced_size(const HttpHeaders &headers)
{
    QByteArray value;
    bool seen = false;
    for (const auto &h : headers)
        if (h.first.toLower() == "content-length") {
            value = h.second.trimmed();
            seen = true;
        }
    if (!seen || value.isEmpty())
        return -1;
    for (const char c : value)
        if (c < '0' || c > '9')
            return -1;
    bool ok = false;
    const qint64 size = value.toLongLong(&ok);
    return ok ? size : -1;
}

}  // namespace

Status failed(const QMessageLogger &at, FailureKind kind, const QString &reason)
{
    log_error(at, reason);
    return Status::fail(kind, reason);
}

Status failed(const QMessageLogger &at, FailureKind kind, const QString &headline, const QString &reason)
{
    log_error(at, headline);
    log_error(at, reason);
    return Status::fail(kind, reason, headline);
}

Status PackageDownload::run()
{
    // The temp folder's marker is kept only with a complete, verified package.
    struct MarkerDropper {
        const QString &temp;
        bool keep = false;
        ~MarkerDropper()
        {
            if (!keep)
                remove_temp_marker(temp);
        }
    } marker{temp_folder};
    // What went wrong inside the handlers, reported once the transfer has stopped.
    std::optional<Status> failure;
    bool cancelled = false;
    bool created = false;
    qint64 size = -1;
    qint64 count = 0;
    QByteArray pending;
    archive = std::make_unique<QFile>(archive_path);
    QFile &file = *archive;
    PackageVerifier verifier(public_key, version);

    auto write_piece = [&](const char *data, int n) -> bool {
        if (!write_all(file, data, n)) {
            failure = failed(HERE, FailureKind::Local,
                             QStringLiteral("Can not write the package %1: %2").arg(archive_path, file.errorString()));
            return false;
        }
        verifier.add(data, size_t(n));
        count += n;
        qInfo().noquote() << QStringLiteral("Download the package size: %1 / %2").arg(count).arg(size);
        if (on_piece && !on_piece(count, size)) {
            cancelled = true;
            return false;
        }
        // A body longer than announced is refused at once rather than filling the disk.
        return count <= size;
    };

    HttpStream stream;
    stream.on_start = [&](long status, const HttpHeaders &headers) -> bool {
        if (status != 200)
            return false;  // the status is the failure, reported once the transfer has stopped
        size = announced_size(headers);
        if (size < 0) {
            failure = failed(HERE, FailureKind::Unreadable,
                             QStringLiteral(
                                 "The package reply has no numeric content-length, can not download the package!"));
            return false;
        }
        if (on_accepted)
            on_accepted(size);
        qInfo().noquote() << QStringLiteral("The package's content size is %1").arg(size);
        const Status temp = prepare_temp_folder(temp_folder);
        if (!temp) {
            failure = failed(HERE, temp.kind, temp.error);
            return false;
        }
        // Buffered, so that a piece is not a write call of its own. Every way out of run()
        // closes (flushes) or removes the file, and a failed flush shows in file.error().
        if (!file.open(QIODevice::ReadWrite | QIODevice::Truncate)) {
            failure = failed(HERE, FailureKind::Local,
                             QStringLiteral("Can not write the package %1: %2").arg(archive_path, file.errorString()));
            return false;
        }
        created = true;
        return true;
    };
    stream.on_data = [&](const char *data, size_t n) -> bool {
        // curl hands over chunks of its own size; they are cut into pieces of 1024 bytes.
        size_t offset = 0;
        if (!pending.isEmpty()) {
            const size_t take = std::min(size_t(kPieceSize - pending.size()), n);
            pending.append(data, int(take));
            offset = take;
            if (pending.size() < kPieceSize)
                return true;
            const QByteArray piece = pending;
            pending.clear();
            if (!write_piece(piece.constData(), kPieceSize))
                return false;
        }
        for (; n - offset >= size_t(kPieceSize); offset += kPieceSize)
            if (!write_piece(data + offset, kPieceSize))
                return false;
        if (offset < n)
            pending.append(data + offset, int(n - offset));
        return true;
    };

    HttpSession session(settings().ca_bundle);
    if (keep_going)
        session.set_progress_hook([&] {
            if (keep_going())
                return true;
            cancelled = true;
            return false;
        });
    const HttpResponse response = session.get_stream(url, {}, stream);

    auto remove_partial = [&] {
        if (created) {
            file.close();
            QFile::remove(archive_path);
        }
        archive.reset();
    };

    if (!failure && !cancelled && created && !pending.isEmpty() && count <= size) {
        const QByteArray last = pending;
        pending.clear();
        write_piece(last.constData(), last.size());
    }
    if (failure) {
        remove_partial();
        return *failure;
    }
    if (cancelled) {
        remove_partial();
        return Status::fail(FailureKind::Cancelled, QStringLiteral("The update was cancelled."));
    }
    const Status reply = http_status(response,
                                     {QString(), QStringLiteral("the package server answered with status "),
                                      QLatin1String(kCannotDownload)},
                                     HttpWanted::StreamedReply);
    // Another status, or no reply at all: refused connection, failed TLS handshake and the like.
    if (!created)
        return failed(HERE, reply.kind, reply.headline, reply.error);
    if (count != size) {
        QString reason = QStringLiteral("The package download ended with %1 of %2 bytes, the package is removed!")
                             .arg(count)
                             .arg(size);
        if (!response.ok && !response.aborted && !response.error.isEmpty())
            reason += QStringLiteral(" (%1)").arg(response.error);
        remove_partial();
        return failed(HERE, FailureKind::Transport, reason);
    }
    if (!file.flush()) {
        const QString reason = file.errorString();
        remove_partial();
        return failed(HERE, FailureKind::Local,
                      QStringLiteral("Can not write the package %1: %2").arg(archive_path, reason));
    }
    if (!reply && !response.aborted) {
        remove_partial();
        return failed(HERE, reply.kind, reply.headline, reply.error);
    }
    if (!verifier.verify(signature)) {
        remove_partial();
        return failed(HERE, FailureKind::Refused,
                      QStringLiteral("The package's signature does not match, the package is refused and removed!"));
    }
    // The unpacking reads this handle; what it reads is checked again here, so bytes written
    // into the file by its name since they streamed in are refused too.
    if (!verified_again(file)) {
        remove_partial();
        return failed(HERE, FailureKind::Refused,
                      QStringLiteral("The package changed on disk after its download, the package is refused and "
                                     "removed!"));
    }
    marker.keep = true;
    return Status::ok();
}

bool PackageDownload::verified_again(QFile &file) const
{
    if (!file.seek(0))
        return false;
    PackageVerifier again(public_key, version);
    char buffer[64 * 1024];
    qint64 total = 0;
    for (;;) {
        const qint64 n = file.read(buffer, sizeof buffer);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        again.add(buffer, size_t(n));
        total += n;
    }
    return file.seek(0) && again.verify(signature) && total == file.size();
}
