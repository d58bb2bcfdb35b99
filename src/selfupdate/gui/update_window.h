#pragma once

#include "platform/result.h"
#include "ui_update.h"

#include <QByteArray>
#include <QDialog>
#include <QElapsedTimer>
#include <QString>

#include <memory>

class ExclusiveLock;

struct PackageDownload;

// Start-up ends the process on a failed step; the menu shows it and returns to its window.
enum class UpdateMode { StartUp, Menu };

class UpdateWindow : public QDialog, public Ui_Update {
    Q_OBJECT
public:
    UpdateWindow(const QString &version, const QString &downloadpath, const QString &information,
                 const QString &signature = QString(), UpdateMode mode = UpdateMode::StartUp);
    ~UpdateWindow() override;

    QString version;
    QString downloadpath;
    QString signature;        // Base64 Ed25519ph signature of the package, from the release record
    QString running_version;  // this program's; an older published one is refused at OK
    QString path;
    int update = 0;
    int flag = 0;

    // How the update ended, read after exec(): done when it was handed over to the script;
    // otherwise the failed step (Cancelled when the user stopped it after OK), or kind None
    // when no update ran.
    Status outcome;

public slots:
    void pbtn_ok_clicked();
    void pbtn_cancel_clicked();

public:
    // The download step of process_update as the dialog shows it: OK disabled once the reply
    // is accepted, the bar following the count in whole percents, an event pass whenever the
    // bar moves and otherwise at most every 50 ms (about once a second while the server sends
    // nothing), and a stop when the user cancels.
    Status run_download(PackageDownload &download);

private:
    Status run_update();
    // The first step at OK: the program's own folder is the working directory, no other
    // instance is updating it, and its temp folder is the tool's own. Takes the update lock.
    Status claim_update_place();
    Status check_before_download();
    // After check_before_download: download, unpack, then write and start the checked script.
    Status process_update();
    Status write_update();
    bool stopped() const;
    Status cancelled() const;
    // Runs an event pass when `now` or when the last one is 50 ms old; false once the user has
    // stopped the update. The network steps after OK call it while they wait.
    bool keep_going(bool now = false);

    UpdateMode mode_;
    bool cancel_pressed_ = false;
    QByteArray public_key_;
    QByteArray signature_bytes_;
    QByteArray script_;  // update.bat as checked at OK, before the download
    // Held from OK until the process ends after the hand-over; given up when the update fails.
    std::unique_ptr<ExclusiveLock> lock_;
    QElapsedTimer since_event_pass_;
};
