// The update dialog: offer, download, unpack and hand over to the installer script.
#include "selfupdate/gui/update_window.h"

#include "selfupdate/lanzouh.h"
#include "platform/archive.h"
#include "platform/codepage.h"
#include "platform/command_interpreter.h"
#include "platform/exclusive_lock.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "platform/signing.h"
#include "platform/whole_file.h"
#include "platform/working_directory.h"
#include "selfupdate/copy_rules.h"
#include "selfupdate/newer_release.h"
#include "selfupdate/temp_folder.h"
#include "selfupdate/update_package.h"
#include "selfupdate/update_script.h"

#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <climits>
#include <utility>

namespace {

// Texts of the release record longer than these are cut before they are shown: laying out
// megabytes of text would keep the dialog from opening. A version is never accepted longer
// than 64 characters (check_version_text), so that much of it is enough to show.
constexpr int kLongestShownVersion = 64;
constexpr int kLongestNotes = 20000;
const char kNotesCut[] = "……（更新内容过长，只显示了前 20000 个字符）";

// How long after update.bat was written its copy may still run: the script waits 10 s for the
// old program to end, then copies the release.
constexpr qint64 kHandOverSeconds = 120;

// The first `longest` characters of `text`, never ending inside a surrogate pair.
QString first_characters(const QString &text, int longest)
{
    int end = longest;
    if (text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end);
}

QString shown_version(const QString &version)
{
    if (version.size() <= kLongestShownVersion)
        return version;
    return first_characters(version, kLongestShownVersion) + QStringLiteral("…");
}

// The notes whole, or cut with a line saying so.
QString shown_notes(const QString &information)
{
    if (information.size() <= kLongestNotes)
        return information;
    return first_characters(information, kLongestNotes) + QLatin1Char('\n') + QString::fromUtf8(kNotesCut);
}

Status refused(const QMessageLogger &at, FailureKind kind, const QString &why)
{
    return failed(at, kind, QStringLiteral("Refuse to update: %1!").arg(why));
}

// The whole package is refused before anything of it is unpacked when update.bat could not
// copy it over the program folder whole.
ZipMemberCheck package_fits_the_copy(const QString &working_dir)
{
    const QString folder = path_for_command_interpreter(working_dir);
    return [folder](const QVector<ZipMember> &members) { return check_package_members(members, folder); };
}

}  // namespace

UpdateWindow::UpdateWindow(const QString &version, const QString &downloadpath, const QString &information,
                           const QString &signature, UpdateMode mode)
    : QDialog(nullptr), mode_(mode)
{
    setupUi(this);
    this->version = version;
    this->downloadpath = downloadpath;
    this->signature = signature;
    flag = 0;
    // Texts of the release record are shown as plain text: markup in them must not load anything.
    label->setTextFormat(Qt::PlainText);
    label->setText(QStringLiteral("检查到新版本是否需要更新 V") + shown_version(version));
    pttEdit_information->appendPlainText(shown_notes(information));
}

UpdateWindow::~UpdateWindow() = default;

void UpdateWindow::pbtn_ok_clicked()
{
    // OK stays enabled until the download reply arrives; a press handled at an event point
    // before then must not start a second update.
    if (update == 1)
        return;
    update = 1;
    qInfo("Start to update!");
    outcome = run_update();
    if (!outcome)
        lock_.reset();
    if (!outcome && isVisible())
        close();
}

void UpdateWindow::pbtn_cancel_clicked()
{
    close();
    qInfo("Cancel to update!");
    if (update == 1)
        cancel_pressed_ = true;  // the OK handler, nested below, stops at once
    else
        flag = 1;
}

bool UpdateWindow::stopped() const
{
    // From the menu, closing the dialog by its title bar stops the update too.
    return cancel_pressed_ || (mode_ == UpdateMode::Menu && !isVisible());
}

Status UpdateWindow::cancelled() const
{
    return Status::fail(FailureKind::Cancelled, QStringLiteral("The update was cancelled."));
}

Status UpdateWindow::check_before_download()
{
    // The signature binds "version, line feed, package": a version that reads two ways, or
    // that can not name the package file, is refused before anything else.
    const Status plain = check_version_text(version);
    if (!plain)
        return refused(HERE, plain.kind, plain.error);
    const Status name = check_version_names_a_file(version);
    if (!name)
        return refused(HERE, name.kind, name.error);
    // The text order offers 1.0.1.9 to a running 1.0.1.10; a signed old release must not
    // replace a newer program.
    if (!running_version.isEmpty() && numerically_older(version, running_version))
        return failed(HERE, FailureKind::Refused,
                      QStringLiteral("The published version %1 is older than the running version %2, refused!")
                          .arg(version, running_version));
    const Settings &s = settings();
    const QString key_text = s.update_public_key;
    if (key_text.isEmpty())
        return refused(HERE, FailureKind::Local, QStringLiteral("this build holds no public key for update packages"));
    if (s.update_key_from_environment)
        qWarning("The update key comes from the environment, not from the build.");
    const Result<QByteArray> key = decode_public_key(key_text);
    if (!key)
        return refused(HERE, FailureKind::Local, key.error);
    if (signature.trimmed().isEmpty())
        return refused(HERE, FailureKind::Refused, QStringLiteral("the release record has no signature"));
    const Result<QByteArray> sig = decode_signature(signature);
    if (!sig)
        return refused(HERE, FailureKind::Unreadable, sig.error);
    const Status interpreter = find_command_interpreter();
    if (!interpreter)
        return refused(HERE, interpreter.kind, interpreter.error);
    const QString dir = working_directory();
    const Status usable = check_working_directory(dir);
    if (!usable)
        return refused(HERE, usable.kind, usable.error);
    const Result<CodePageEncoder> encoder = script_code_page();
    if (!encoder)
        return refused(HERE, encoder.kind, encoder.error);
    // Line 3 of the script deletes the program: a working directory the script can not name
    // exactly, in the code page its interpreter reads, is refused now, before any download.
    const Result<QByteArray> script = installer_script(path_for_command_interpreter(dir), *encoder);
    if (!script)
        return refused(
            HERE, script.kind,
            QStringLiteral("the working directory \"%1\" can not stand in update.bat (%2)").arg(dir, script.error));
    public_key_ = *key;
    signature_bytes_ = *sig;
    script_ = *script;
    return Status::ok();
}

Status UpdateWindow::claim_update_place()
{
    const QString program = program_folder();
    const QString dir = working_directory();
    // Every path of the update is built from the working directory; started from another
    // folder (a shortcut's "Start in", a console), it would replace the main.exe found there.
    if (!same_folder(program, dir))
        return failed(HERE, FailureKind::Refused,
                      QStringLiteral(
                          "本程序位于文件夹 %1，但当前的工作目录是 %2。更新只能在程序自己的文件夹中进行："
                          "请在程序所在的文件夹中启动本程序（例如把快捷方式的“起始位置”设为该文件夹）后重试。")
                          .arg(program, dir));
    // A hand-over gives up the lock when its process ends, but its script goes on copying the
    // unpacked release from temp for a while; a second update started then would empty temp
    // under it.
    const QFileInfo script(join_native(dir, QStringLiteral("update.bat")));
    const qint64 script_age = script.lastModified().secsTo(QDateTime::currentDateTime());
    const bool release_unpacked =
        QFileInfo(join_native(join_native(dir, QStringLiteral("temp")), QStringLiteral("main.exe"))).isFile();
    if (script.isFile() && !script.isSymLink() && release_unpacked && script_age >= 0 && script_age < kHandOverSeconds)
        return failed(HERE, FailureKind::Refused,
                      QStringLiteral("文件夹 %1 中刚刚开始的更新可能仍在复制文件。请在 %2 秒后重试。")
                          .arg(dir)
                          .arg(kHandOverSeconds - script_age));
    const QString lock_path = join_native(dir, QStringLiteral("update.lock"));
    Result<std::unique_ptr<ExclusiveLock>> lock = ExclusiveLock::take(lock_path);
    if (!lock && lock.kind == FailureKind::Refused)
        return failed(HERE, FailureKind::Refused,
                      QStringLiteral("另一个本程序正在更新文件夹 %1。请等它更新完成后再试。").arg(dir));
    if (!lock)
        return failed(HERE, FailureKind::Local,
                      QStringLiteral("无法锁定 %1，更新没有开始：%2").arg(lock_path, lock.error));
    lock_ = std::move(*lock.value);
    const QString temp = join_native(dir, QStringLiteral("temp"));
    const Status usable = check_temp_folder(temp);
    if (!usable)
        return failed(HERE, usable.kind, usable.error);
    return Status::ok();
}

Status UpdateWindow::run_update()
{
    const Status place = claim_update_place();
    if (!place)
        return place;
    const Status ready = check_before_download();
    if (!ready)
        return ready;
    pttEdit_information->appendPlainText(
        QStringLiteral("\n正在获取安装包链接，请稍后。。。（可能会卡顿，请耐心等待）"));
    QApplication::processEvents();
    if (stopped())
        return cancelled();
    const Result<QString> link = get_file_download_url(downloadpath, [this] { return keep_going(); });
    if (!link)
        return Status::fail_from(link);
    path = *link;
    pttEdit_information->appendPlainText(QStringLiteral("\n获取安装包链接成功，开始下载。。。"));
    return process_update();
}

Status UpdateWindow::process_update()
{
    const QString dir = working_directory();
    PackageDownload download;
    download.url = path;
    download.temp_folder = join_native(dir, QStringLiteral("temp"));
    download.archive_path = join_native(download.temp_folder, version + QStringLiteral(".zip"));
    download.version = version;
    download.public_key = public_key_;
    download.signature = signature_bytes_;
    const Status got = run_download(download);
    // The marker stood for the tool's own folder while the package was fetched; from here the
    // verified package, then the unpacked release, mark it as the tool's.
    remove_temp_marker(download.temp_folder);
    if (!got)
        return got;

    label->setText(QStringLiteral("版本下载完成，进行解压处理"));
    QApplication::processEvents();
    // Closed before it is removed: Windows removes no open file.
    auto drop_package = [&download] {
        download.archive.reset();
        QFile::remove(download.archive_path);
    };
    if (stopped()) {
        // Stopped after the download: as on every other way out, the package is not kept.
        drop_package();
        return cancelled();
    }
    qInfo().noquote() << QStringLiteral("Download success, need to extractall at ") + download.temp_folder;
    const Result<int> unpacked =
        extract_zip(*download.archive, download.temp_folder, kUnpackLimit, package_fits_the_copy(dir));
    if (!unpacked) {
        drop_package();
        return failed(HERE, unpacked.kind, QStringLiteral("Can not unpack the package: %1!").arg(unpacked.error));
    }
    qInfo("Extractall success, delete the zip file!");
    QThread::sleep(3);
    drop_package();
    return write_update();
}

bool UpdateWindow::keep_going(bool now)
{
    // A pass costs far more than a piece of the package; 50 ms keeps painting and Cancel prompt.
    constexpr qint64 kEventPassMs = 50;
    if (now || !since_event_pass_.isValid() || since_event_pass_.hasExpired(kEventPassMs)) {
        QApplication::processEvents();
        since_event_pass_.start();
    }
    return !stopped();
}

Status UpdateWindow::run_download(PackageDownload &download)
{
    // The bar counts in ints; a package beyond that range is shown in coarser steps.
    qint64 divisor = 1;
    download.on_accepted = [this, &divisor](qint64 size) {
        pbtn_ok->setEnabled(false);
        divisor = size / INT_MAX + 1;
        pbar_update->setMaximum(int(size / divisor));
    };
    // The bar shows its value as a percentage rounded as QProgressBar rounds it, and each
    // setValue re-measures the text: it is given the count when that percentage changes.
    auto percent = [this](int value) {
        const qint64 span = qint64(pbar_update->maximum()) - pbar_update->minimum();
        if (span <= 0)
            return 100;
        return qRound(double(qint64(value) - pbar_update->minimum()) * 100.0 / double(span));
    };
    int shown = -1;
    qint64 last_count = 0;
    download.on_piece = [&](qint64 count, qint64) {
        last_count = count;
        const int value = int(count / divisor);
        const int now = percent(value);
        if (now == shown)
            return keep_going();
        pbar_update->setValue(value);
        shown = now;
        return keep_going(true);
    };
    download.keep_going = [this] { return keep_going(); };
    const Status got = download.run();
    // However the download ended, the bar stands at the last count.
    if (pbar_update->value() != int(last_count / divisor))
        pbar_update->setValue(int(last_count / divisor));
    return got;
}

Status UpdateWindow::write_update()
{
    const QString dir = working_directory();
    qInfo("Write the update.bat!");
    // Written to a new file and renamed, so a failed write never leaves half a script to be run,
    // and a link standing at update.bat is replaced, not written through.
    const Status written = replace_whole_file(join_native(dir, QStringLiteral("update.bat")), script_);
    if (!written)
        return failed(HERE, written.kind, QStringLiteral("Can not write update.bat: %1!").arg(written.error));
    close();
    qWarning("Close the process, open the update.bat");
    const Status started = start_with_command_interpreter({QStringLiteral("start"), QStringLiteral("update.bat")}, dir);
    if (!started)
        return failed(HERE, started.kind, QStringLiteral("Can not start update.bat: %1!").arg(started.error));
    return Status::ok();
}
