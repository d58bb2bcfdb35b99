#pragma once

#include "selfupdate/checkupdate.h"
#include "platform/result.h"
#include "ui_update.h"

#include <QDialog>
#include <QString>

#include <optional>

struct PackageDownload;

// Compares the running version with the published one and offers the update; 0: open the main
// window, 1: end without it. A failed network step ends the process with status 1.
int process_check_update(const QString &running_version);

// The tool's start-up once its QApplication exists: a log file that could not be opened
// (configure_log_file()'s answer) is shown in a warning box, then the update check runs.
// Answers as process_check_update does.
int start_up(const QString &running_version, const QString &log_file_failure);

// The steps before the dialog, shared by start-up and the menu: the published record when it
// counts as newer than the running version, no record when it does not, or the failure. Each
// failure has been logged; Status and Transport mean the service could not be reached.
Result<std::optional<ReleaseRecord>> find_newer_release(const QString &running_version);

// Logs the comparison lines and tells whether `published` counts as newer than `running`:
// dotted components compared as texts, over as many positions as `running` has.
bool published_is_newer(const QString &running, const QString &published);

// Whether `published` is older than `running` as numbers, when every component of both is a
// decimal number (components missing at the end count as 0); false when any is not.
bool numerically_older(const QString &published, const QString &running);

// Start-up ends the process on a failed step; the menu shows it and returns to its window.
enum class UpdateMode { StartUp, Menu };

class UpdateWindow : public QDialog, public Ui_Update {
    Q_OBJECT
public:
    UpdateWindow(const QString &version, const QString &downloadpath, const QString &information,
                 const QString &signature = QString(), UpdateMode mode = UpdateMode::StartUp);

    QString version;
    QString downloadpath;
    QString signature;        // Base64 Ed25519ph signature of the package, from the release record
    QString running_version;  // this program's; an older published one is refused at OK
    QString path;
    int update = 0;
    int flag = 0;

    // How the update ended, read after exec(): handed over to the script, or the failed step
    // (Cancelled when the user stopped it after OK). None and not handed over: no update ran.
    bool handed_over = false;
    FailureKind failure = FailureKind::None;
    QString failure_reason;
    QString failure_headline;  // the failed step's own ERROR line, when it has one
    // The failure as it is shown: the headline, when there is one, above the reason.
    QString failure_text() const;

public slots:
    void pbtn_ok_clicked();
    void pbtn_cancel_clicked();

public:
    // The download step of process_update as the dialog shows it: OK disabled once the reply
    // is accepted, the bar following the count, an event pass after every piece, and a stop
    // when the user cancels.
    Status run_download(PackageDownload &download);

private:
    Status run_update();
    Status check_before_download();
    // After check_before_download: download, unpack, then write and start the checked script.
    Status process_update();
    Status write_update();
    bool stopped() const;
    Status cancelled() const;

    UpdateMode mode_;
    bool cancel_pressed_ = false;
    QByteArray public_key_;
    QByteArray signature_bytes_;
    QByteArray script_;  // update.bat as checked at OK, before the download
};
