// The "选项" menu's save folder, its opening, the retry of failed songs and the skip choice, and
// the window's Chinese texts, through the real batch and local HTTPS servers.
#include "downloader/Music_Thread.h"
#include "window/mainwindow.h"
#include "window/translation.h"
#include "platform/settings.h"
#include "support/capture.h"
#include "support/check_boxes.h"
#include "support/files.h"
#include "support/https_server.h"
#include "support/message_boxes.h"
#include "support/window_lookup.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <map>
#include <memory>
#include <mutex>

namespace {

QString audio_name(int id)
{
    return QStringLiteral("Song %1 - Singer %1.m4a").arg(id);
}

QByteArray audio_of(int id)
{
    return seeded_bytes(4096 + id * 100, quint32(id) + 7);
}

QVariant stored(const char *key)
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Tonquill"),
                     QStringLiteral("Tonquill"))
        .value(QLatin1String(key));
}

void store(const char *key, const QVariant &value)
{
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Tonquill"), QStringLiteral("Tonquill"));
    s.setValue(QLatin1String(key), value);
}

// Answers the folder dialog that `action` opens as the user would: choosing `folder`, or
// cancelling when it is empty. False when no dialog came.
bool answer_folder_dialog(const QString &folder, const std::function<void()> &action)
{
    bool seen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        seen = true;
        if (folder.isEmpty()) {
            dialog->reject();
            return;
        }
        // The folder shown, with no entry in it selected, is the one chosen.
        dialog->setDirectory(folder);
        static_cast<QDialog *>(dialog)->accept();
    });
    poll.start(20);
    action();
    return seen;
}

// Records the addresses the window asks the system to open, instead of a file manager.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    OpenedUrls() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> urls;

public slots:
    void open(const QUrl &url) { urls << url; }
};

}  // namespace

class tst_mainwindow_folder : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> store_dir_;
    std::unique_ptr<TemporaryWorkingDirectory> work_;
    std::unique_ptr<TestHttpsServer> parse_server_;
    std::unique_ptr<TestHttpsServer> audio_server_;
    std::mutex plan_mutex_;
    std::map<int, int> status_;  // audio status per song id; 200 when absent
    int songs_ = 3;

    void fail(int id, int status)
    {
        std::lock_guard<std::mutex> lock(plan_mutex_);
        status_[id] = status;
    }
    void heal()
    {
        std::lock_guard<std::mutex> lock(plan_mutex_);
        status_.clear();
    }

    // Sorted: the songs of a batch are fetched side by side, in no fixed order.
    QStringList audio_requests() const
    {
        QStringList paths;
        for (const RecordedRequest &r : audio_server_->requests())
            paths << QString::fromUtf8(r.path);
        paths.sort();
        return paths;
    }

    void set_folder_setting(const QByteArray &env, const QByteArray &ini)
    {
        if (env.isNull())
            qunsetenv("TONQUILL_SAVE_FOLDER");
        else
            qputenv("TONQUILL_SAVE_FOLDER", env);
        if (!ini.isNull())
            QVERIFY(write_file(work_->filePath(QStringLiteral("tonquill.ini")), "TONQUILL_SAVE_FOLDER=" + ini + "\n"));
        reload_settings();
    }

    // Looks the songs up, checks them all, downloads and waits for the batch's outcome.
    static bool save_all(MainWinodw &w)
    {
        w.ledit_input->setText(QStringLiteral("q"));
        if (!finish_lookup(w))
            return false;
        w.all_header_checkbox.setAllChecked(true);
        w.pbtn_download_clicked();
        return w.download_thread && wait_for(w);
    }

    static bool wait_for(MainWinodw &w)
    {
        const QPointer<Music_Download_Thread> worker = w.download_thread;
        if (!QTest::qWaitFor([&] { return !worker || worker->isFinished(); }, 30000))
            return false;
        // The outcome arrives through the event loop.
        return QTest::qWaitFor(
            [&] { return w.pbar_download->text() != QStringLiteral("%1%").arg(w.pbar_download->value()); }, 30000);
    }

private slots:
    void initTestCase()
    {
        parse_server_ = std::make_unique<TestHttpsServer>();
        audio_server_ = std::make_unique<TestHttpsServer>();
        parse_server_->post("/", [this](const httplib::Request &, httplib::Response &res) {
            QJsonArray data;
            for (int id = 0; id < songs_; ++id)
                data.append(QJsonObject{{"title", QStringLiteral("Song %1").arg(id)},
                                        {"author", QStringLiteral("Singer %1").arg(id)},
                                        {"lrc", "[00:01.00]la\n"},
                                        {"url", audio_server_->url(QStringLiteral("/audio/%1").arg(id))},
                                        {"pic", "https://pic.invalid/1.jpg"}});
            const QByteArray reply = QJsonDocument(QJsonObject{{"code", 200}, {"data", data}}).toJson();
            res.set_content(reply.toStdString(), "application/json; charset=utf-8");
        });
        audio_server_->get(R"(/audio/(\d+))", [this](const httplib::Request &req, httplib::Response &res) {
            const int id = std::stoi(req.matches[1]);
            int status = 200;
            {
                std::lock_guard<std::mutex> lock(plan_mutex_);
                if (status_.count(id))
                    status = status_.at(id);
            }
            if (status != 200) {
                res.status = status;
                res.set_content("no", "text/plain");
                return;
            }
            res.set_content(audio_of(id).toStdString(), "audio/mp4");
        });
        point_settings_at({{"TONQUILL_PARSE_SERVICE_HOST", parse_server_.get()}});
        // As the program does before its window opens.
        QVERIFY(install_translation());
    }

    void init()
    {
        store_dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(store_dir_->isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, store_dir_->path());
        work_ = std::make_unique<TemporaryWorkingDirectory>();
        QVERIFY(work_->isValid());
        set_folder_setting(QByteArray(), QByteArray());
        heal();
        songs_ = 3;
        audio_server_->clear_requests();
    }

    void cleanup()
    {
        qunsetenv("TONQUILL_SAVE_FOLDER");
        work_.reset();
        reload_settings();
    }

    void entries_are_in_the_options_menu()
    {
        MainWinodw w;
        QCOMPARE(w.action_save_folder->text(), QStringLiteral("保存位置…"));
        QCOMPARE(w.action_open_save_folder->text(), QStringLiteral("打开保存位置"));
        QCOMPARE(w.action_retry_failed->text(), QStringLiteral("重试失败的歌曲"));
        QCOMPARE(w.action_skip_downloaded->text(), QStringLiteral("跳过已下载的歌曲"));
        for (QAction *a :
             {w.action_save_folder, w.action_open_save_folder, w.action_retry_failed, w.action_skip_downloaded})
            QVERIFY(w.menu->actions().contains(a));
        // Nothing failed yet, nothing chosen yet.
        QVERIFY(!w.action_retry_failed->isEnabled());
        QVERIFY(w.action_save_folder->isEnabled());
        QVERIFY(w.action_skip_downloaded->isCheckable());
        QVERIFY(!w.action_skip_downloaded->isChecked());
        QVERIFY(!w.skip_downloaded());
    }

    void never_chosen_is_the_working_directory()
    {
        MainWinodw w;
        const QString here = QDir::toNativeSeparators(work_->path());
        QCOMPARE(w.save_folder(), here);
        QCOMPARE(w.pbar_download->toolTip(), QStringLiteral("保存位置：") + here);
        QVERIFY(save_all(w));
        QVERIFY(QFile::exists(work_->filePath(audio_name(0))));
    }

    void chosen_folder_survives_a_restart()
    {
        QTemporaryDir chosen;
        QVERIFY(chosen.isValid());
        const QString folder = QDir::toNativeSeparators(chosen.path());
        {
            MainWinodw w;
            LogCapture log;
            QVERIFY(answer_folder_dialog(chosen.path(), [&w] { w.action_save_folder->trigger(); }));
            QCOMPARE(w.save_folder(), folder);
            QCOMPARE(w.pbar_download->toolTip(), QStringLiteral("保存位置：") + folder);
            QCOMPARE(log.messages(QtInfoMsg), QStringList{"Save folder set to " + folder});
        }
        QCOMPARE(stored("save_folder").toString(), chosen.path());
        MainWinodw again;
        QCOMPARE(again.save_folder(), folder);
        QCOMPARE(again.pbar_download->toolTip(), QStringLiteral("保存位置：") + folder);
        QVERIFY(again.action_save_folder->isEnabled());

        // A cancelled dialog keeps the folder.
        QVERIFY(answer_folder_dialog(QString(), [&again] { again.action_save_folder->trigger(); }));
        QCOMPARE(again.save_folder(), folder);
    }

    void chosen_folder_receives_the_songs()
    {
        QTemporaryDir chosen;
        QVERIFY(chosen.isValid());
        store("save_folder", chosen.path());
        MainWinodw w;
        QCOMPARE(w.save_folder(), QDir::toNativeSeparators(chosen.path()));
        QVERIFY(save_all(w));
        QCOMPARE(entries(chosen.path()).size(), 6);
        QCOMPARE(read_file(QDir(chosen.path()).filePath(audio_name(1))), audio_of(1));
        QCOMPARE(entries(work_->path()), QStringList{});
    }

    void setting_wins_over_the_chosen_folder_data()
    {
        QTest::addColumn<QByteArray>("env");
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("expected");  // below the working directory

        QTest::newRow("environment") << QByteArray("from-env") << QByteArray() << "from-env";
        QTest::newRow("tonquill.ini") << QByteArray() << QByteArray("from-ini") << "from-ini";
        QTest::newRow("environment over tonquill.ini")
            << QByteArray("from-env") << QByteArray("from-ini") << "from-env";
        QTest::newRow("relative, in a subfolder") << QByteArray("a/b/../c") << QByteArray() << "a/c";
    }
    void setting_wins_over_the_chosen_folder()
    {
        QFETCH(QByteArray, env);
        QFETCH(QByteArray, ini);
        QFETCH(QString, expected);

        QTemporaryDir chosen;
        QVERIFY(chosen.isValid());
        store("save_folder", chosen.path());
        for (const char *name : {"from-env", "from-ini", "a/c"})
            QVERIFY(QDir(work_->path()).mkpath(QLatin1String(name)));
        // An absolute value, as an installer would write it, is taken as it is.
        if (env == "from-env")
            env = work_->filePath(QStringLiteral("from-env")).toUtf8();
        set_folder_setting(env, ini);

        MainWinodw w;
        const QString folder = QDir::toNativeSeparators(work_->filePath(expected));
        QCOMPARE(w.save_folder(), folder);
        QCOMPARE(w.pbar_download->toolTip(), QStringLiteral("保存位置：") + folder);
        QCOMPARE(w.action_save_folder->toolTip(), QStringLiteral("保存位置：") + folder);
        // The entry shows the folder but cannot change it; the user's choice stays stored.
        QVERIFY(!w.action_save_folder->isEnabled());
        QCOMPARE(stored("save_folder").toString(), chosen.path());
    }

    void empty_setting_leaves_the_chosen_folder()
    {
        QTemporaryDir chosen;
        QVERIFY(chosen.isValid());
        store("save_folder", chosen.path());
        set_folder_setting(QByteArray(""), QByteArray(""));
        MainWinodw w;
        QCOMPARE(w.save_folder(), QDir::toNativeSeparators(chosen.path()));
        QVERIFY(w.action_save_folder->isEnabled());
    }

    void unusable_folder_gives_the_box_and_starts_nothing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("text");  // %1: the folder
        QTest::addColumn<QString>("warning");

        QTest::newRow("chosen folder removed") << "removed" << "保存位置“%1”不存在，请重新选择保存位置！"
                                               << "The save folder does not exist: %1";
        QTest::newRow("a file in place of the folder") << "file" << "保存位置“%1”不存在，请重新选择保存位置！"
                                                       << "The save folder does not exist: %1";
        QTest::newRow("setting names a missing folder") << "setting" << "保存位置“%1”不存在，请重新选择保存位置！"
                                                        << "The save folder does not exist: %1";
        QTest::newRow("read-only folder") << "read-only" << "无法在保存位置“%1”中写入文件，请重新选择保存位置！"
                                          << "The save folder is not writable: %1";
    }
    void unusable_folder_gives_the_box_and_starts_nothing()
    {
        QFETCH(QString, how);
        QFETCH(QString, text);
        QFETCH(QString, warning);

        const QString path = work_->filePath(QStringLiteral("songs"));
        QVERIFY(QDir().mkpath(path));
        store("save_folder", path);
        MainWinodw w;
        w.ledit_input->setText(QStringLiteral("q"));
        QVERIFY(finish_lookup(w));
        if (how == QLatin1String("removed")) {
            QVERIFY(QDir(path).removeRecursively());
        } else if (how == QLatin1String("file")) {
            QVERIFY(QDir(path).removeRecursively());
            QVERIFY(write_file(path, "not a folder"));
        } else if (how == QLatin1String("setting")) {
            set_folder_setting(work_->filePath(QStringLiteral("gone")).toUtf8(), QByteArray());
        } else {
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner));
            if (QFile(QDir(path).filePath(QStringLiteral("probe"))).open(QIODevice::WriteOnly))
                QSKIP("this user writes into a read-only folder (root)");
        }
        const QString folder =
            QDir::toNativeSeparators(how == QLatin1String("setting") ? work_->filePath("gone") : path);

        LogCapture log;
        const QList<SeenBox> boxes = closing_boxes([&w] { w.pbtn_download_clicked(); });
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().title, QStringLiteral("warning"));
        QCOMPARE(boxes.first().text, text.arg(folder));
        QStringList window_warnings;
        for (const LogCapture::Entry &e : log.entries())
            if (e.type == QtWarningMsg && e.file == QLatin1String("mainwindow_folder.cpp"))
                window_warnings << e.message;
        QCOMPARE(window_warnings, QStringList{warning.arg(folder)});
        QVERIFY(!w.download_thread);
        QTest::qWait(200);
        QCOMPARE(audio_requests(), QStringList{});
    }

    void open_save_folder_hands_the_folder_to_the_system()
    {
        QTemporaryDir chosen;
        QVERIFY(chosen.isValid());
        store("save_folder", chosen.path());
        OpenedUrls opened;
        MainWinodw w;
        const QList<SeenBox> none = closing_boxes([&w] { w.action_open_save_folder->trigger(); });
        QCOMPARE(none.size(), 0);
        QCOMPARE(opened.urls, QList<QUrl>{QUrl::fromLocalFile(chosen.path())});

        // A folder that is gone is named, and nothing is opened.
        opened.urls.clear();
        QVERIFY(chosen.remove());
        const QList<SeenBox> boxes = closing_boxes([&w] { w.action_open_save_folder->trigger(); });
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(
            boxes.first().text,
            QStringLiteral("保存位置“%1”不存在，请重新选择保存位置！").arg(QDir::toNativeSeparators(chosen.path())));
        QCOMPARE(opened.urls, QList<QUrl>{});
    }

    void retry_downloads_only_the_failed_rows()
    {
        songs_ = 4;
        fail(1, 500);
        fail(3, 404);
        MainWinodw w;
        QVERIFY(save_all(w));
        QCOMPARE(audio_requests(), (QStringList{"/audio/0", "/audio/1", "/audio/2", "/audio/3"}));
        QCOMPARE(w.pbar_download->text(), QStringLiteral("已保存 2 首，失败 2 首"));
        QVERIFY(w.action_retry_failed->isEnabled());

        heal();
        audio_server_->clear_requests();
        LogCapture log;
        w.action_retry_failed->trigger();
        // Exactly the failed rows are checked, and the entry waits for the next outcome.
        QCOMPARE(w.all_header_checkbox.checked_positions(), (QList<int>{1, 3}));
        QVERIFY(!w.action_retry_failed->isEnabled());
        QVERIFY(w.download_thread);
        QVERIFY(wait_for(w));
        QCOMPARE(audio_requests(), (QStringList{"/audio/1", "/audio/3"}));
        QCOMPARE(w.pbar_download->text(), QStringLiteral("已保存 2 首，失败 0 首"));
        QVERIFY(log.messages(QtInfoMsg).contains("Retry of 2 failed songs"));
        QCOMPARE(read_file(work_->filePath(audio_name(3))), audio_of(3));
        // No failure left, nothing to retry.
        QVERIFY(!w.action_retry_failed->isEnabled());
    }

    void retry_is_withdrawn_when_the_rows_change()
    {
        fail(0, 500);
        MainWinodw w;
        QVERIFY(save_all(w));
        QVERIFY(w.action_retry_failed->isEnabled());
        // A new lookup puts other songs into the rows.
        QVERIFY(finish_lookup(w));
        QVERIFY(!w.action_retry_failed->isEnabled());
        audio_server_->clear_requests();
        w.action_retry_failed->trigger();
        QTest::qWait(200);
        QCOMPARE(audio_requests(), QStringList{});
    }

    void skip_choice_is_remembered()
    {
        {
            MainWinodw w;
            LogCapture log;
            w.action_skip_downloaded->trigger();
            QVERIFY(w.action_skip_downloaded->isChecked());
            QVERIFY(w.skip_downloaded());
            QCOMPARE(log.messages(QtInfoMsg), QStringList{"Skip downloaded songs on"});
        }
        QCOMPARE(stored("skip_downloaded"), QVariant(true));
        {
            MainWinodw w;
            QVERIFY(w.action_skip_downloaded->isChecked());
            QVERIFY(w.skip_downloaded());
            w.action_skip_downloaded->trigger();
            QVERIFY(!w.skip_downloaded());
        }
        QCOMPARE(stored("skip_downloaded"), QVariant(false));
        MainWinodw w;
        QVERIFY(!w.action_skip_downloaded->isChecked());
    }

    void choices_the_store_refuses_hold_for_this_run()
    {
        // A folder where the store's file would be: no user, root included, can write it.
        QVERIFY(QDir(store_dir_->path()).mkpath(QStringLiteral("Tonquill/Tonquill.conf")));
        QTemporaryDir chosen;
        QVERIFY(chosen.isValid());
        MainWinodw w;
        QList<SeenBox> boxes;
        QVERIFY(answer_folder_dialog(chosen.path(),
                                     [&] { boxes = closing_boxes([&w] { w.action_save_folder->trigger(); }); }));
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().text, QStringLiteral("无法保存“保存位置”的选择，它只在本次运行中有效。"));
        QCOMPARE(w.save_folder(), QDir::toNativeSeparators(chosen.path()));
        QCOMPARE(w.pbar_download->toolTip(), QStringLiteral("保存位置：") + QDir::toNativeSeparators(chosen.path()));

        boxes = closing_boxes([&w] { w.action_skip_downloaded->trigger(); });
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().text, QStringLiteral("无法保存“跳过已下载的歌曲”的选择，它只在本次运行中有效。"));
        QVERIFY(w.skip_downloaded());
        QVERIFY(w.action_skip_downloaded->isChecked());
    }

    void outcome_in_chinese_data()
    {
        QTest::addColumn<QList<int>>("counts");  // saved, skipped, failed, cancelled
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("logged");
        QTest::newRow("saved and failed") << QList<int>{9, 0, 1, 0} << "已保存 9 首，失败 1 首" << "9 saved, 1 failed";
        QTest::newRow("none failed") << QList<int>{3, 0, 0, 0} << "已保存 3 首，失败 0 首" << "3 saved, 0 failed";
        QTest::newRow("with skipped") << QList<int>{2, 5, 1, 0} << "已保存 2 首，跳过 5 首，失败 1 首"
                                      << "2 saved, 5 skipped, 1 failed";
        QTest::newRow("with cancelled") << QList<int>{2, 0, 1, 7} << "已保存 2 首，失败 1 首，取消 7 首"
                                        << "2 saved, 1 failed, 7 cancelled";
        QTest::newRow("skipped and cancelled")
            << QList<int>{1, 2, 3, 4} << "已保存 1 首，跳过 2 首，失败 3 首，取消 4 首"
            << "1 saved, 2 skipped, 3 failed, 4 cancelled";
    }
    void outcome_in_chinese()
    {
        QFETCH(QList<int>, counts);
        QFETCH(QString, shown);
        QFETCH(QString, logged);
        const MainWinodw::OutcomeTexts texts = MainWinodw::outcome_texts(counts[0], counts[1], counts[2], counts[3]);
        QCOMPARE(texts.shown, shown);
        QCOMPARE(texts.logged, logged);
        QCOMPARE(QCoreApplication::translate("MainWinodw", "%1 / %2 · %3"), QStringLiteral("%1 / %2 · %3"));
    }

    // The forms' texts are the design's and stay as written.
    void translation_leaves_the_forms_alone()
    {
        QCOMPARE(QCoreApplication::translate("Update", "Ok"), QStringLiteral("Ok"));
        QCOMPARE(QCoreApplication::translate("Update", "Cancel"), QStringLiteral("Cancel"));
        MainWinodw w;
        QCOMPARE(w.menu_2->title(), QStringLiteral("Help"));
        QCOMPARE(w.action_about->text(), QStringLiteral("About"));
        QCOMPARE(w.pbtn_download->text(), QStringLiteral("下载"));
        QCOMPARE(w.pbtn_get_info->text(), QStringLiteral("获取歌曲信息"));
    }

    void screenshot_after_a_failure_shows_the_chinese_outcome()
    {
        fail(1, 500);
        MainWinodw w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        LogCapture log;
        QVERIFY(save_all(w));
        QCOMPARE(w.pbar_download->text(), QStringLiteral("已保存 2 首，失败 1 首"));
        QVERIFY(log.messages(QtInfoMsg).contains("2 saved, 1 failed"));
        QCOMPARE(w.tableWidget->item(1, 1)->toolTip(),
                 QStringLiteral("下载失败：the audio link answered with status 500"));
        const QString png = QStringLiteral(TONQUILL_TEST_BINARY_DIR "/window-outcome-zh.png");
        QFile::remove(png);
        QVERIFY(w.grab().save(png, "PNG"));
        QVERIFY(QFile::exists(png));
    }
};

QTEST_MAIN(tst_mainwindow_folder)
#include "tst_mainwindow_folder.moc"
