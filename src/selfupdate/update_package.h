#pragma once

#include "platform/result.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

// Logs `reason` as an error at `at` (pass `HERE`) and answers it as the step's failure.
Status failed(const QMessageLogger &at, FailureKind kind, const QString &reason);
// The same with the step's own line logged at ERROR first, and kept as the headline.
Status failed(const QMessageLogger &at, FailureKind kind, const QString &headline, const QString &reason);

// One streamed download of the release package into the temp folder, checked against its
// signature while it streams. Logs its own lines. Once the reply is accepted the temp folder is
// made or emptied first (prepare_temp_folder): the script copies all of it over the program, so
// only this package may be there.
struct PackageDownload {
    QString url;
    QString temp_folder;   // native path
    QString archive_path;  // native path inside temp_folder
    QString version;
    QByteArray public_key;  // 32 bytes
    QByteArray signature;   // 64 bytes

    // Once the reply is 200 with its size, before anything is created.
    std::function<void(qint64 size)> on_accepted;
    // After each piece of 1024 bytes (the last may be shorter) has been written and logged;
    // false stops the download as cancelled.
    std::function<bool(qint64 count, qint64 size)> on_piece;
    // While the transfer runs, also before the reply and while nothing arrives: about once a
    // second when the server is silent, more often while data flows. false stops the download
    // as cancelled.
    std::function<bool()> keep_going;

    // The complete, verified package at archive_path, or the failure; on every failure and on
    // a cancel nothing of the package is kept. Once done, `archive` holds the package open for
    // reading, checked against the signature from that handle: unpack from it, never by name.
    Status run();

    std::unique_ptr<QFile> archive;

private:
    bool verified_again(QFile &file) const;
};
