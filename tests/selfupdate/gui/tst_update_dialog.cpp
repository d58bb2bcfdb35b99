// The update dialog in this process: its form, the choices before OK, and the menu mode, in
// which no failure ends the process.
#include "support/files.h"
#include "support/capture.h"
#include "support/scripted_server.h"
#include "support/dialog_driver.h"
#include "support/update_fixture.h"
#include "support/zip_fixture.h"
#include "selfupdate/gui/update_window.h"
#include "platform/exclusive_lock.h"
#include "platform/working_directory.h"
#include "platform/settings.h"

#include <QDateTime>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QtTest>

#include <atomic>

#include <sys/inotify.h>
#include <cstdio>
#include <unistd.h>

namespace {

// Tells whether a file was opened or read since the watch began (inotify).
class OpenWatch {
public:
    explicit OpenWatch(const QString &path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (fd_ >= 0)
            watching_ = inotify_add_watch(fd_, QFile::encodeName(path).constData(), IN_OPEN | IN_ACCESS) >= 0;
    }
    ~OpenWatch()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    OpenWatch(const OpenWatch &) = delete;
    OpenWatch &operator=(const OpenWatch &) = delete;

    bool watching() const { return watching_; }
    bool touched()
    {
        alignas(inotify_event) char events[4096];
        bool any = false;
        while (::read(fd_, events, sizeof events) > 0)
            any = true;
        return any;
    }

private:
    int fd_;
    bool watching_ = false;
};

// Writes a file, making the folders it lies in.
bool write_at(const QString &path, const QByteArray &bytes)
{
    return QDir().mkpath(QFileInfo(path).absolutePath()) && write_file(path, bytes);
}

// The share site and the package server in one scripted server. One step takes its request
// and then sends nothing more (the package step: nothing, its headers, or part of its body)
// until the client leaves or a minute has passed.
class StalledSite {
public:
    StalledSite(const QByteArray &step, const QByteArray &package) : step_(step), package_(package)
    {
        server_.answer("/s/release", [this](const RecordedRequest &, ScriptedConnection &c) {
            return stall_at("share page", c) ||
                   c.send(ScriptedServer::reply(
                       200, "<iframe class=\"ifr2\" name=\"a\" src=\"/ad\" frameborder=\"0\" scrolling=\"no\">"
                            "</iframe><iframe class=\"ifr2\" name=\"b\" src=\"/fn?release\" frameborder=\"0\" "
                            "scrolling=\"no\"></iframe>"));
        });
        server_.answer("/fn", [this](const RecordedRequest &, ScriptedConnection &c) {
            return stall_at("frame page", c) ||
                   c.send(ScriptedServer::reply(
                       200, "var x = {'action':'downprocess','signs':'?ctdf','sign':'S1GN','ves':1};"));
        });
        server_.answer("/ajaxm.php", [this](const RecordedRequest &, ScriptedConnection &c) {
            return stall_at("link endpoint", c) ||
                   c.send(ScriptedServer::reply(200, "{\"dom\":\"" + server_.url("").toUtf8() +
                                                         "\",\"url\":\"release.zip\"}"));
        });
        server_.answer("/file/release.zip", [this](const RecordedRequest &request, ScriptedConnection &c) {
            if (request.has_header("referer"))  // the resolver's look at the address
                return c.send(ScriptedServer::reply(200, "ok"));
            const QByteArray head =
                "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(package_.size()) + "\r\n\r\n";
            if (step_ == "package after its headers" && !c.send(head))
                return false;
            if (step_ == "package mid-stream" && !c.send(head + package_.left(8192)))
                return false;
            return stall_at(step_, c);
        });
    }

    QString share_link() const { return server_.url("/s/release"); }
    QString host() const { return server_.host(); }
    bool stalled() const { return stalled_.load(); }
    bool left() const { return left_.load(); }

private:
    // false when `step` is another step than the stalled one.
    bool stall_at(const QByteArray &step, ScriptedConnection &c)
    {
        if (step != step_)
            return false;
        stalled_.store(true);
        left_.store(c.closed_within(60000));
        return false;
    }

    QByteArray step_;
    QByteArray package_;
    std::atomic<bool> stalled_{false};
    std::atomic<bool> left_{false};
    ScriptedServer server_;  // last: its connections end before the rest goes
};

}  // namespace

class tst_update_dialog : public UpdateTestCase {
    Q_OBJECT
public:
    tst_update_dialog() : UpdateTestCase(40000) {}

private:
    // Runs a menu-mode dialog for the published release with a hand on it.
    void run_menu(UpdateWindow &w, const QByteArray &action)
    {
        DialogDriver driver(action);
        w.exec();
        QVERIFY(driver.acted());
    }

private slots:
    void form_matches_the_layout()
    {
        UpdateWindow w("1.0.2.0", fx_.fakes->share_link(), "notes");
        QCOMPARE(w.objectName(), QString("Update"));
        QCOMPARE(w.windowTitle(), QString("Update"));
        QCOMPARE(w.size(), QSize(300, 400));
        QCOMPARE(w.minimumSize(), QSize(300, 400));
        QCOMPARE(w.maximumSize(), QSize(300, 400));
        QVERIFY(!w.parent());
        QCOMPARE(w.layoutWidget->geometry(), QRect(20, 370, 261, 25));
        QCOMPARE(w.pttEdit_information->geometry(), QRect(20, 60, 261, 271));
        QCOMPARE(w.pbar_update->geometry(), QRect(21, 340, 261, 20));
        QCOMPARE(w.widget->geometry(), QRect(20, 11, 261, 41));
        QCOMPARE(w.horizontalLayout->contentsMargins(), QMargins(0, 0, 0, 0));
        QCOMPARE(w.verticalLayout->contentsMargins(), QMargins(0, 0, 0, 0));
        QCOMPARE(w.horizontalLayout->itemAt(0)->widget(), w.pbtn_ok);
        QCOMPARE(w.horizontalLayout->itemAt(1)->widget(), w.pbtn_cancel);
        QCOMPARE(w.verticalLayout->itemAt(0)->widget(), w.label);
        QCOMPARE(w.verticalLayout->itemAt(1)->widget(), w.label_2);
        QCOMPARE(w.pbtn_ok->text(), QString("Ok"));
        QCOMPARE(w.pbtn_cancel->text(), QString("Cancel"));
        QCOMPARE(w.label_2->text(), QString("具体更新内容如下："));
        QCOMPARE(w.label->maximumSize(), QSize(16777215, 97));
        QCOMPARE(w.label_2->maximumSize(), QSize(16777215, 97));
        QCOMPARE(w.label->minimumSize(), QSize(0, 0));
        QVERIFY(w.pttEdit_information->isReadOnly());
        QCOMPARE(w.pbar_update->value(), 0);
        QCOMPARE(w.pbar_update->minimum(), 0);
        QCOMPARE(w.pbar_update->maximum(), 100);
        QCOMPARE(w.label->text(), QString("检查到新版本是否需要更新 V1.0.2.0"));
        QCOMPARE(w.flag, 0);
        QCOMPARE(w.update, 0);
    }

    void notes_are_plain_text_data()
    {
        QTest::addColumn<QString>("notes");
        QTest::newRow("empty notes leave the box empty") << "";
        QTest::newRow("several lines") << "first line\nsecond line\n\nfourth";
        QTest::newRow("markup shows as typed") << "<b>bold</b> &amp; <a href='x'>link</a>";
    }
    void notes_are_plain_text()
    {
        QFETCH(QString, notes);
        UpdateWindow w("1.0.2.0", fx_.fakes->share_link(), notes);
        QCOMPARE(w.pttEdit_information->toPlainText(), notes);
    }

    // The version is shown as typed: markup in it is not read, so an image it names (on a
    // Windows share, or here a file on this machine) is never opened.
    void markup_version_shows_as_typed_data()
    {
        QTest::addColumn<QString>("version");
        QTest::newRow("image on a share") << "1<img src=//host/share/x.png>";
        QTest::newRow("bold and an entity") << "1<b>2</b>&amp;";
    }
    void markup_version_shows_as_typed()
    {
        QFETCH(QString, version);
        UpdateWindow w(version, fx_.fakes->share_link(), "notes");
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.label->text(), "检查到新版本是否需要更新 V" + version);
        QCOMPARE(w.label->textFormat(), Qt::PlainText);
    }

    void markup_version_opens_no_file()
    {
        QTemporaryDir dir;
        const QString image = dir.filePath("x.png");
        QImage red(16, 16, QImage::Format_RGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(image));
        OpenWatch watch(image);
        QVERIFY(watch.watching());
        {
            UpdateWindow w("1<img src=" + image + ">", fx_.fakes->share_link(), "<img src=" + image + ">");
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            w.grab();  // painted once
            QCoreApplication::processEvents();
        }
        QVERIFY(!watch.touched());
        // The watch does see a read.
        QVERIFY(!QImage(image).isNull());
        QVERIFY(watch.touched());
    }

    // The offer shows at most 64 characters of the version, the longest that OK accepts, and
    // the dialog is built and shown whatever its length.
    void long_version_is_cut_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("shown");
        QTest::newRow("at the limit: shown whole") << QString(64, '1') << QString(64, '1');
        QTest::newRow("one past the limit: cut with an ellipsis") << QString(65, '1') << QString(64, '1') + "…";
        QTest::newRow("a character of two halves across the limit is not split")
            << QString(63, '1') + QString::fromUcs4(U"\U0001F600") << QString(63, '1') + "…";
        QTest::newRow("15 MiB on one line") << QString(15 * 1024 * 1024, '1') << QString(64, '1') + "…";
        QTest::newRow("a million lines") << QString("1\n").repeated(1024 * 1024) << QString("1\n").repeated(32) + "…";
    }
    void long_version_is_cut()
    {
        QFETCH(QString, version);
        QFETCH(QString, shown);
        UpdateWindow w(version, fx_.fakes->share_link(), "notes");
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.label->text(), "检查到新版本是否需要更新 V" + shown);
        QCOMPARE(w.version, version);
    }

    // Notes are cut at 20,000 characters with a line saying so, and the dialog is built and
    // shown whatever their length.
    void long_notes_are_cut_data()
    {
        const QString note = "\n……（更新内容过长，只显示了前 20000 个字符）";
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("at the limit: shown whole") << QString(20000, 'x') << QString(20000, 'x');
        QTest::newRow("one past the limit: cut with the note") << QString(20001, 'x') << QString(20000, 'x') + note;
        const QString lines = QString("第一行\n").repeated(6000);
        QTest::newRow("many lines past the limit") << lines << lines.left(20000) + note;
        QTest::newRow("a character of two halves across the limit is not split")
            << QString(19999, 'x') + QString::fromUcs4(U"\U0001F600") << QString(19999, 'x') + note;
        QTest::newRow("a character of two halves up to the limit stays")
            << QString(19998, 'x') + QString::fromUcs4(U"\U0001F600") + "y"
            << QString(19998, 'x') + QString::fromUcs4(U"\U0001F600") + note;
        QTest::newRow("15 MiB on one line") << QString(15 * 1024 * 1024, 'n') << QString(20000, 'n') + note;
    }
    void long_notes_are_cut()
    {
        QFETCH(QString, notes);
        QFETCH(QString, shown);
        UpdateWindow w("1.0.2.0", fx_.fakes->share_link(), notes);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.pttEdit_information->toPlainText(), shown);
    }

    void cancel_before_ok_declines()
    {
        fx_.fakes->publish("1.0.2.0", fx_.sign(fx_.package, "1.0.2.0"));
        UpdateWindow w("1.0.2.0", fx_.fakes->share_link(), "", fx_.sign(fx_.package, "1.0.2.0"));
        LogCapture log;
        run_menu(w, "cancel");
        QCOMPARE(w.flag, 1);
        QVERIFY(!w.outcome);
        QCOMPARE(w.outcome.kind, FailureKind::None);
        QCOMPARE(log.lines(), QStringList{"INFO: Cancel to update!"});
        QVERIFY(!w.isVisible());
        QCOMPARE(fx_.fakes->share.requests().size(), 0);
        QCOMPARE(entries_below(fx_.work->path()), QStringList());
    }

    void title_bar_close_before_ok_dismisses_silently()
    {
        UpdateWindow w("1.0.2.0", fx_.fakes->share_link(), "", fx_.sign(fx_.package, "1.0.2.0"));
        LogCapture log;
        run_menu(w, "close");
        QCOMPARE(w.flag, 0);
        QVERIFY(!w.outcome);
        QCOMPARE(w.outcome.kind, FailureKind::None);
        QCOMPARE(log.lines(), QStringList());
        QCOMPARE(fx_.fakes->share.requests().size(), 0);
    }

    void notes_after_ok_data()
    {
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QString>("after");
        QTest::newRow("empty notes: the notice stands on the second line")
            << "" << "\n正在获取安装包链接，请稍后。。。（可能会卡顿，请耐心等待）";
        QTest::newRow("after notes: one empty line between")
            << "notes" << "notes\n\n正在获取安装包链接，请稍后。。。（可能会卡顿，请耐心等待）";
    }
    void notes_after_ok()
    {
        QFETCH(QString, notes);
        QFETCH(QString, after);
        fx_.fakes->set_share_status(404);  // stops right after the notice
        UpdateWindow w("1.0.2.0", fx_.fakes->share_link(), notes, fx_.sign(fx_.package, "1.0.2.0"), UpdateMode::Menu);
        run_menu(w, "ok");
        QCOMPARE(w.pttEdit_information->toPlainText(), after);
        QCOMPARE(w.outcome.kind, FailureKind::Status);
    }

    // From the menu every failure comes back as a value with its reason.
    void menu_failures_come_back_data()
    {
        QTest::addColumn<QString>("prepare");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("package answered 404")
            << "404" << int(FailureKind::Status)
            << "Please check the net, can not download the package!\nthe package server answered with status 404";
        QTest::newRow("resolver failed") << "share-404" << int(FailureKind::Status)
                                         << "/s/release answered with status 404";
        QTest::newRow("tampered package")
            << "tampered" << int(FailureKind::Refused) << "The package's signature does not match";
        QTest::newRow("no signature") << "unsigned" << int(FailureKind::Refused)
                                      << "Refuse to update: the release record has no signature!";
        QTest::newRow("a signature of spaces and a line end is none")
            << "blank-signature" << int(FailureKind::Refused)
            << "Refuse to update: the release record has no signature!";
        QTest::newRow("malformed public key in the build")
            << "bad-key" << int(FailureKind::Local)
            << "Refuse to update: the update public key is not Base64 of 32 bytes!";
        QTest::newRow("malformed signature in the record")
            << "bad-signature" << int(FailureKind::Unreadable)
            << "Refuse to update: the package signature is not Base64 of 64 bytes!";
    }
    void menu_failures_come_back()
    {
        QFETCH(QString, prepare);
        QFETCH(int, kind);
        QFETCH(QString, reason);
        QString sig = fx_.sign(fx_.package, "1.0.2.0");
        if (prepare == "404")
            fx_.fakes->set_package(fx_.package, UpdateFakes::Package::NotFound);
        if (prepare == "share-404")
            fx_.fakes->set_share_status(404);
        if (prepare == "tampered")
            sig = fx_.sign(fx_.package + "x", "1.0.2.0");
        if (prepare == "unsigned")
            sig.clear();
        if (prepare == "blank-signature")
            sig = " \n ";
        if (prepare == "bad-signature")
            sig = sig.left(60);
        if (prepare == "bad-key")
            fx_.fakes->point_settings(QString::fromLatin1(
                fx_.keys.public_key.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)));
        UpdateWindow w("1.0.2.0", fx_.fakes->share_link(), "", sig, UpdateMode::Menu);
        run_menu(w, "ok");
        QCOMPARE(int(w.outcome.kind), kind);
        QVERIFY2(failure_text(w.outcome).contains(reason), qPrintable(failure_text(w.outcome)));
        QVERIFY(!w.outcome);
        QVERIFY(!w.isVisible());
        QCOMPARE(entries_below(fx_.work->path()).filter(QRegularExpression("\\.(zip|bat|exe)$")), QStringList());
    }

    // The last step can fail too: the script cannot be written, or the interpreter not started.
    void installer_step_failures_come_back_data()
    {
        QTest::addColumn<QString>("prepare");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("script_left");
        QTest::newRow("update.bat cannot be written")
            << "folder-at-script" << "Can not write update.bat: a folder stands at " << false;
        QTest::newRow("update.bat cannot be started")
            << "broken-wine" << "Can not start update.bat: can not start %1/wine: " << true;
    }
    void installer_step_failures_come_back()
    {
        QFETCH(QString, prepare);
        QFETCH(QString, reason);
        QFETCH(bool, script_left);
        QTemporaryDir broken;
        const QByteArray path = qgetenv("PATH");
        if (prepare == "folder-at-script")
            QVERIFY(QDir().mkpath(fx_.work->filePath("update.bat")));
        if (prepare == "broken-wine") {
            QVERIFY(write_stand_in_wine(broken.path(), "#!/bin/sh\nexit 0\n"));
            qputenv("PATH", broken.path().toUtf8() + ":" + path);
            fx_.fakes->set_package(fx_.package, UpdateFakes::Package::Slow);
        }
        UpdateWindow w("1.0.2.0", fx_.fakes->share_link(), "", fx_.sign(fx_.package, "1.0.2.0"), UpdateMode::Menu);
        // Once the download runs, the checks before it are over: from then on Wine is still
        // found on PATH, but its interpreter is gone, so it cannot be started.
        QTimer breaker;
        connect(&breaker, &QTimer::timeout, this, [&] {
            if (w.pbar_update->value() > 0 && write_file(broken.filePath("wine"), "#!/nonexistent/interpreter\n"))
                breaker.stop();
        });
        if (prepare == "broken-wine")
            breaker.start(5);
        run_menu(w, "ok");
        qputenv("PATH", path);
        QVERIFY(!breaker.isActive());
        QCOMPARE(w.outcome.kind, FailureKind::Local);
        QVERIFY2(w.outcome.error.startsWith(reason.arg(broken.path())), qPrintable(w.outcome.error));
        QVERIFY(!w.outcome);
        QCOMPARE(w.flag, 0);
        QCOMPARE(QFileInfo(fx_.work->filePath("update.bat")).isFile(), script_left);
        QVERIFY(QFileInfo::exists(fx_.work->filePath("temp/main.exe")));
    }

    void menu_stop_during_download_leaves_no_package_data()
    {
        QTest::addColumn<QByteArray>("action");
        QTest::addColumn<bool>("cancel_logged");
        QTest::newRow("Cancel") << QByteArray("ok-cancel-during-download") << true;
        QTest::newRow("title bar close") << QByteArray("ok-close-during-download") << false;
    }
    void menu_stop_during_download_leaves_no_package()
    {
        QFETCH(QByteArray, action);
        QFETCH(bool, cancel_logged);
        fx_.fakes->set_package(fx_.package, UpdateFakes::Package::Slow);
        UpdateWindow w("1.0.2.0", fx_.fakes->share_link(), "", fx_.sign(fx_.package, "1.0.2.0"), UpdateMode::Menu);
        LogCapture log;
        run_menu(w, action);
        QCOMPARE(w.outcome.kind, FailureKind::Cancelled);
        QVERIFY(!w.outcome);
        QCOMPARE(log.lines().contains("INFO: Cancel to update!"), cancel_logged);
        QVERIFY(!log.lines().contains(QString("INFO: Download the package size: %1 / %1").arg(fx_.package.size())));
        QCOMPARE(entries_below(fx_.work->path()), QStringList{"temp"});
    }

    // Every step after OK may meet a server that stops sending; Cancel still ends the update
    // within a second or so, long before the step's own limits (30 s) or the stall (60 s).
    void cancel_during_a_stalled_step_data()
    {
        QTest::addColumn<QByteArray>("step");
        QTest::newRow("share page") << QByteArray("share page");
        QTest::newRow("frame page") << QByteArray("frame page");
        QTest::newRow("link endpoint") << QByteArray("link endpoint");
        QTest::newRow("package before its reply") << QByteArray("package before its reply");
        QTest::newRow("package after its headers") << QByteArray("package after its headers");
        QTest::newRow("package mid-stream") << QByteArray("package mid-stream");
    }
    void cancel_during_a_stalled_step()
    {
        QFETCH(QByteArray, step);
        StalledSite site(step, fx_.package);
        qputenv("TONQUILL_SHARE_SITE_HOST", site.host().toUtf8());
        reload_settings();
        UpdateWindow w("1.0.2.0", site.share_link(), "", fx_.sign(fx_.package, "1.0.2.0"));
        // Pressed a while into the stall, once everything sent before it has been taken in.
        QTimer watch;
        QTimer cancel;
        cancel.setSingleShot(true);
        connect(&watch, &QTimer::timeout, this, [&] {
            if (!site.stalled())
                return;
            watch.stop();
            cancel.start(2000);
        });
        connect(&cancel, &QTimer::timeout, w.pbtn_cancel, &QPushButton::click);
        watch.start(20);
        LogCapture log;
        QElapsedTimer clock;
        clock.start();
        run_menu(w, "ok");
        const qint64 took = clock.elapsed();
        QVERIFY(site.stalled());
        QCOMPARE(w.outcome.kind, FailureKind::Cancelled);
        QVERIFY2(took < 20000, qPrintable(QString::number(took)));
        QTRY_VERIFY_WITH_TIMEOUT(site.left(), 10000);
        QVERIFY(log.lines().contains("INFO: Cancel to update!"));
        // A cancel is no failure of the site.
        QCOMPARE(log.lines().filter(QRegularExpression("^ERROR: ")), QStringList());
        QCOMPARE(entries_below(fx_.work->path()).filter(QRegularExpression("\\.zip$")), QStringList());
    }

    void bar_stands_where_a_short_download_stopped()
    {
        // A last piece of 10 bytes out of some 41,000 moves neither the percentage nor the
        // chunk's width by a pixel: the bar must still end at the count reached.
        const int overhead = make_zip({ZipFixtureMember::file("main.exe", "")}).size();
        const QByteArray package =
            make_zip({ZipFixtureMember::file("main.exe", "MZ" + QByteArray(40 * 1024 + 10 - overhead - 2, 'p'))});
        QCOMPARE(package.size(), 40 * 1024 + 10);
        fx_.fakes->set_package(package, UpdateFakes::Package::Short);
        UpdateWindow w("1.0.2.0", fx_.fakes->share_link(), "", fx_.sign(package, "1.0.2.0"), UpdateMode::Menu);
        run_menu(w, "ok");
        QCOMPARE(w.outcome.kind, FailureKind::Transport);
        QCOMPARE(w.pbar_update->maximum(), package.size() + 500);
        QCOMPARE(w.pbar_update->value(), package.size());
    }

    // A temp folder that is not the tool's own is refused at OK with a text naming it, and
    // nothing in it, nothing it links to and nothing of the program is touched.
    void temp_that_is_not_the_tools_own_is_refused_data()
    {
        QTest::addColumn<QString>("prepare");
        QTest::addColumn<QString>("shown");
        const QString foreign = "，但其中有不属于本程序的文件。请移走或删除该文件夹后重试。";
        const QString link = "，但它是一个链接（或联接），指向别处的文件夹。请删除该链接后重试。";
        QTest::newRow("a user's temp with a thesis") << "thesis" << foreign;
        QTest::newRow("a user's zip that no version names") << "notes-zip" << foreign;
        QTest::newRow("main.exe at the top that is a folder") << "main-folder" << foreign;
        QTest::newRow("temp linked to another folder") << "link-to-folder" << link;
        QTest::newRow("temp linked to the program's folder") << "link-to-dot" << link;
        QTest::newRow("a file at temp") << "file" << "，但该位置已有一个同名的文件。请移走或删除该文件后重试。";
    }
    void temp_that_is_not_the_tools_own_is_refused()
    {
        QFETCH(QString, prepare);
        QFETCH(QString, shown);
        const QString temp = fx_.work->filePath("temp");
        QTemporaryDir elsewhere;
        QVERIFY(write_at(fx_.work->filePath("main.exe"), "MZ the old program"));
        QVERIFY(write_at(fx_.work->filePath("settings.ini"), "kept"));
        QVERIFY(write_at(elsewhere.filePath("main.exe"), "MZ someone else's program"));
        QVERIFY(write_at(elsewhere.filePath("thesis/chapter1.docx"), "PK chapter one"));
        if (prepare == "thesis")
            QVERIFY(write_at(temp + "/thesis/chapter1.docx", "PK chapter one"));
        if (prepare == "notes-zip") {
            QVERIFY(write_at(temp + "/1.0.1.9.zip", "an archive an earlier update left"));
            QVERIFY(write_at(temp + "/notes.zip", "the user's"));
        }
        if (prepare == "main-folder")
            QVERIFY(write_at(temp + "/main.exe/readme.txt", "a folder named main.exe"));
        if (prepare == "link-to-folder")
            QVERIFY(QFile::link(elsewhere.path(), temp));
        if (prepare == "link-to-dot")
            QVERIFY(QFile::link(".", temp));
        if (prepare == "file")
            QVERIFY(write_at(temp, "a file named temp"));
        const QStringList before = entries_below(fx_.work->path());
        const QStringList elsewhere_before = entries_below(elsewhere.path());
        const int downloads = fx_.fakes->package_downloads();
        UpdateWindow w("1.0.2.0", fx_.fakes->share_link(), "", fx_.sign(fx_.package, "1.0.2.0"), UpdateMode::Menu);
        run_menu(w, "ok");
        QCOMPARE(w.outcome.kind, FailureKind::Refused);
        QCOMPARE(failure_text(w.outcome), "更新需要使用文件夹 " + temp + shown);
        QVERIFY(!w.isVisible());
        QCOMPARE(fx_.fakes->share.requests().size(), 0);
        QCOMPARE(fx_.fakes->package_downloads(), downloads);
        QCOMPARE(entries_below(fx_.work->path()), before);
        QCOMPARE(entries_below(elsewhere.path()), elsewhere_before);
        QCOMPARE(read_file(fx_.work->filePath("main.exe")), QByteArray("MZ the old program"));
        QCOMPARE(read_file(fx_.work->filePath("settings.ini")), QByteArray("kept"));
        QCOMPARE(read_file(elsewhere.filePath("main.exe")), QByteArray("MZ someone else's program"));
        QCOMPARE(read_file(elsewhere.filePath("thesis/chapter1.docx")), QByteArray("PK chapter one"));
        if (prepare == "thesis")
            QCOMPARE(read_file(temp + "/thesis/chapter1.docx"), QByteArray("PK chapter one"));
    }

    // What the tool itself leaves in temp is emptied, and the update goes on. A link inside is
    // removed as a link: what it names stays.
    void temp_the_tool_left_is_emptied_data()
    {
        QTest::addColumn<QString>("prepare");
        QTest::newRow("an earlier update's unpacked release") << "release";
        QTest::newRow("archives and a staging folder of a stopped update") << "leftovers";
        QTest::newRow("a temp the tool made, with its marker") << "marker";
        QTest::newRow("an empty temp") << "empty";
    }
    void temp_the_tool_left_is_emptied()
    {
        QFETCH(QString, prepare);
        const QString temp = fx_.work->filePath("temp");
        QTemporaryDir elsewhere;
        QVERIFY(write_at(elsewhere.filePath("kept/data.txt"), "not the tool's"));
        QVERIFY(write_at(elsewhere.filePath("file.txt"), "not the tool's either"));
        QVERIFY(QDir().mkpath(temp));
        if (prepare == "release") {
            QVERIFY(write_at(temp + "/main.exe", "MZ the release installed last time"));
            QVERIFY(write_at(temp + "/sub/old/stale.txt", "stale"));
            QVERIFY(QDir().mkpath(temp + "/empty folder"));
            QVERIFY(QFile::link(elsewhere.filePath("kept"), temp + "/sub/folder-link"));
            QVERIFY(QFile::link(elsewhere.filePath("file.txt"), temp + "/file-link"));
        }
        if (prepare == "leftovers") {
            QVERIFY(write_at(temp + "/1.0.1.9.zip", "a partial archive"));
            QVERIFY(write_at(temp + "/1.0.2.0.zip", "an earlier archive of this version"));
            QVERIFY(write_at(temp + "/.unpack-Ab12Cd/main.exe", "MZ half unpacked"));
        }
        if (prepare == "marker") {
            QVERIFY(write_at(temp + "/tonquill-update-temp.txt", "the tool's marker"));
            QVERIFY(write_at(temp + "/1.0.2.0.zip.part", "whatever the tool had put there"));
        }
        UpdateWindow w("1.0.2.0", fx_.fakes->share_link(), "", fx_.sign(fx_.package, "1.0.2.0"), UpdateMode::Menu);
        run_menu(w, "ok");
        QVERIFY2(w.outcome, qPrintable(failure_text(w.outcome)));
        QCOMPARE(entries_below(temp), QStringList{"main.exe"});
        QCOMPARE(read_file(temp + "/main.exe"), "MZ" + QByteArray(40000, 'p'));  // the package's
        QCOMPARE(entries_below(elsewhere.path()), (QStringList{"file.txt", "kept", "kept/data.txt"}));
        QCOMPARE(read_file(elsewhere.filePath("kept/data.txt")), QByteArray("not the tool's"));
        QCOMPARE(read_file(elsewhere.filePath("file.txt")), QByteArray("not the tool's either"));
    }

    // update.bat standing as a link: the link is replaced by the script, its target untouched.
    void linked_update_bat_is_replaced()
    {
        QTemporaryDir elsewhere;
        const QString victim = elsewhere.filePath("victim.txt");
        QVERIFY(write_at(victim, "someone else's file"));
        QVERIFY(QFile::link(victim, fx_.work->filePath("update.bat")));
        UpdateWindow w("1.0.2.0", fx_.fakes->share_link(), "", fx_.sign(fx_.package, "1.0.2.0"), UpdateMode::Menu);
        run_menu(w, "ok");
        QVERIFY2(w.outcome, qPrintable(failure_text(w.outcome)));
        const QFileInfo script(fx_.work->filePath("update.bat"));
        QVERIFY(!script.isSymLink());
        QVERIFY(script.isFile());
        QVERIFY(read_file(script.filePath()).startsWith("echo "));
        QVERIFY(read_file(script.filePath()).endsWith("\r\nexit"));
        QCOMPARE(read_file(victim), QByteArray("someone else's file"));
        QCOMPARE(entries(elsewhere.path()), QStringList{"victim.txt"});
    }

    // The update works on the program's folder: run from another working directory, OK
    // refuses and nothing is written in either folder.
    void another_working_directory_is_refused()
    {
        QTemporaryDir program;
        QVERIFY(write_at(program.filePath("main.exe"), "MZ the program"));
        QVERIFY(write_at(fx_.work->filePath("main.exe"), "MZ another program in the working directory"));
        QVERIFY(write_at(fx_.work->filePath("temp/1.0.1.9.zip"), "an earlier archive"));
        set_program_folder(program.path());
        UpdateWindow w("1.0.2.0", fx_.fakes->share_link(), "", fx_.sign(fx_.package, "1.0.2.0"), UpdateMode::Menu);
        run_menu(w, "ok");
        QCOMPARE(w.outcome.kind, FailureKind::Refused);
        QCOMPARE(failure_text(w.outcome),
                 "本程序位于文件夹 " + program.path() + "，但当前的工作目录是 " + fx_.work->path() +
                     "。更新只能在程序自己的文件夹中进行：请在程序所在的文件夹中启动本程序（例如把快捷方式的“起始位置”"
                     "设为该文件夹）后重试。");
        QCOMPARE(fx_.fakes->share.requests().size(), 0);
        QCOMPARE(entries_below(fx_.work->path()), (QStringList{"main.exe", "temp", "temp/1.0.1.9.zip"}));
        QCOMPARE(entries_below(program.path()), QStringList{"main.exe"});
        QCOMPARE(read_file(fx_.work->filePath("main.exe")), QByteArray("MZ another program in the working directory"));
    }

    // While another holder has the update lock, OK refuses; once it is given up, OK goes on.
    void update_lock_held_elsewhere_refuses()
    {
        Result<std::unique_ptr<ExclusiveLock>> other = ExclusiveLock::take(fx_.work->filePath("update.lock"));
        QVERIFY2(other, qPrintable(other.error));
        {
            UpdateWindow w("1.0.2.0", fx_.fakes->share_link(), "", fx_.sign(fx_.package, "1.0.2.0"), UpdateMode::Menu);
            run_menu(w, "ok");
            QCOMPARE(w.outcome.kind, FailureKind::Refused);
            QCOMPARE(failure_text(w.outcome),
                     "另一个本程序正在更新文件夹 " + fx_.work->path() + "。请等它更新完成后再试。");
            QCOMPARE(fx_.fakes->share.requests().size(), 0);
            QCOMPARE(entries_below(fx_.work->path()), QStringList{"update.lock"});
        }
        other.value.reset();
        QCOMPARE(entries_below(fx_.work->path()), QStringList());
        UpdateWindow w("1.0.2.0", fx_.fakes->share_link(), "", fx_.sign(fx_.package, "1.0.2.0"), UpdateMode::Menu);
        run_menu(w, "ok");
        QVERIFY2(w.outcome, qPrintable(failure_text(w.outcome)));
    }

    // The process that handed over has ended and given up the lock, but its script may still be
    // copying from temp: an update.bat younger than two minutes refuses a second update.
    void update_just_handed_over_refuses_data()
    {
        QTest::addColumn<int>("age");
        QTest::addColumn<bool>("unpacked");
        QTest::addColumn<bool>("link");  // update.bat is a link to a script written then
        QTest::addColumn<bool>("refused");
        QTest::newRow("written now") << 0 << true << false << true;
        QTest::newRow("written 100 s ago") << 100 << true << false << true;
        QTest::newRow("written 140 s ago") << 140 << true << false << false;
        QTest::newRow("written an hour ago") << 3600 << true << false << false;
        QTest::newRow("written now, but no release in temp") << 0 << false << false << false;
        // The tool writes update.bat as a file of its own; a link there is none of its scripts.
        QTest::newRow("a link to a script written now") << 0 << true << true << false;
    }
    void update_just_handed_over_refuses()
    {
        QFETCH(int, age);
        QFETCH(bool, unpacked);
        QFETCH(bool, link);
        QFETCH(bool, refused);
        if (unpacked)
            QVERIFY(write_at(fx_.work->filePath("temp/main.exe"), "MZ the release being copied"));
        const QString script = fx_.work->filePath("update.bat");
        QTemporaryDir elsewhere;
        const QString written = link ? elsewhere.filePath("update.bat") : script;
        QVERIFY(write_file(written, "@echo off\r\n"));
        if (link)
            QVERIFY(QFile::link(written, script));
        QFile file(written);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-age), QFileDevice::FileModificationTime));
        file.close();
        UpdateWindow w("1.0.2.0", fx_.fakes->share_link(), "", fx_.sign(fx_.package, "1.0.2.0"), UpdateMode::Menu);
        run_menu(w, "ok");
        if (refused) {
            QCOMPARE(w.outcome.kind, FailureKind::Refused);
            QVERIFY2(failure_text(w.outcome).startsWith("文件夹 " + fx_.work->path() +
                                                        " 中刚刚开始的更新可能仍在复制文件。"),
                     qPrintable(failure_text(w.outcome)));
            QCOMPARE(fx_.fakes->share.requests().size(), 0);
            QCOMPARE(read_file(script), QByteArray("@echo off\r\n"));
            QCOMPARE(read_file(fx_.work->filePath("temp/main.exe")), QByteArray("MZ the release being copied"));
        } else {
            QVERIFY2(w.outcome, qPrintable(failure_text(w.outcome)));
        }
    }

    // The package is swapped on disk at the event point after its download: the signed one is
    // unpacked all the same, since the unpacking reads the handle the signature was checked on.
    void swapped_archive_is_never_unpacked()
    {
        const QByteArray foreign = make_zip({ZipFixtureMember::file("main.exe", "MZ foreign program")});
        UpdateWindow w("1.0.2.0", fx_.fakes->share_link(), "", fx_.sign(fx_.package, "1.0.2.0"), UpdateMode::Menu);
        const QString archive = fx_.work->filePath("temp/1.0.2.0.zip");
        bool swapped = false;
        QTimer swapper;
        connect(&swapper, &QTimer::timeout, this, [&] {
            if (swapped || w.label->text() != QString("版本下载完成，进行解压处理"))
                return;
            const QString other = fx_.work->filePath("foreign.zip");
            swapped = write_file(other, foreign) &&
                      ::rename(QFile::encodeName(other).constData(), QFile::encodeName(archive).constData()) == 0;
        });
        swapper.start(0);
        run_menu(w, "ok");
        swapper.stop();
        QVERIFY(swapped);
        QVERIFY2(w.outcome, qPrintable(w.outcome.error));
        QCOMPARE(read_file(fx_.work->filePath("temp/main.exe")), "MZ" + QByteArray(40000, 'p'));
        QCOMPARE(entries_below(fx_.work->path()), (QStringList{"temp", "temp/main.exe", "update.bat", "update.lock"}));
    }

    void menu_install_hands_over()
    {
        UpdateWindow w("1.0.2.0", fx_.fakes->share_link(), "", fx_.sign(fx_.package, "1.0.2.0"), UpdateMode::Menu);
        run_menu(w, "ok");
        QVERIFY2(w.outcome, qPrintable(w.outcome.error));
        QCOMPARE(w.outcome.kind, FailureKind::None);
        QCOMPARE(w.flag, 0);
        // The bar is not given every piece, but it ends at the full count.
        QCOMPARE(w.pbar_update->maximum(), fx_.package.size());
        QCOMPARE(w.pbar_update->value(), fx_.package.size());
        // The lock is held until the process ends.
        QCOMPARE(entries_below(fx_.work->path()), (QStringList{"temp", "temp/main.exe", "update.bat", "update.lock"}));
    }
};

QTEST_MAIN(tst_update_dialog)
#include "tst_update_dialog.moc"
