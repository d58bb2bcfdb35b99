// The "选项" menu's "写入歌曲信息": the user's choice, remembered in the system's settings
// store, the setting that overrides it, and the songs a batch saves with it.
#include "downloader/Music_Thread.h"
#include "window/mainwindow.h"
#include "platform/settings.h"
#include "support/canned_site.h"
#include "support/capture.h"
#include "support/files.h"
#include "support/https_server.h"
#include "support/media_fixture.h"
#include "support/window_lookup.h"

#include <QAction>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <mutex>

namespace {

// The user's own store, where the tool keeps the choice.
QVariant stored_choice()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Tonquill"),
                     QStringLiteral("Tonquill"))
        .value(QStringLiteral("tag_songs"));
}

void store_choice(bool on)
{
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Tonquill"), QStringLiteral("Tonquill"));
    s.setValue(QStringLiteral("tag_songs"), on);
}

}  // namespace

class tst_mainwindow_tags : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> store_dir_;
    std::unique_ptr<TemporaryWorkingDirectory> work_;
    std::unique_ptr<TestHttpsServer> parse_server_;
    std::unique_ptr<TestHttpsServer> media_server_;
    std::unique_ptr<CannedSite> media_;
    QByteArray audio_;
    QByteArray cover_;
    std::mutex cover_mutex_;
    QString cover_path_;  // the cover link the parse service hands out

    void set_setting(const QByteArray &env, const QByteArray &ini)
    {
        if (env.isNull())
            qunsetenv("TONQUILL_TAG_SONGS");
        else
            qputenv("TONQUILL_TAG_SONGS", env);
        if (!ini.isNull())
            QVERIFY(write_file(work_->filePath(QStringLiteral("tonquill.ini")), "TONQUILL_TAG_SONGS=" + ini + "\n"));
        reload_settings();
    }

private slots:
    void initTestCase()
    {
        audio_ = make_mp4_audio(Mp4Layout::IndexAfterAudio);
        QVERIFY2(!audio_.isEmpty(), "ffmpeg made no MP4 file");
        cover_ = make_cover("PNG");

        parse_server_ = std::make_unique<TestHttpsServer>();
        media_server_ = std::make_unique<TestHttpsServer>();
        media_ = std::make_unique<CannedSite>(*media_server_, "application/octet-stream");
        Canned audio;
        audio.body = audio_.toStdString();
        media_->answer("/song.m4a", audio);
        Canned cover;
        cover.body = cover_.toStdString();
        media_->answer("/cover.png", cover);
        parse_server_->post("/", [this](const httplib::Request &, httplib::Response &res) {
            QString cover_path;
            {
                std::lock_guard<std::mutex> lock(cover_mutex_);
                cover_path = cover_path_;
            }
            const QJsonObject song{{"title", "Rain"},
                                   {"author", "Blue"},
                                   {"lrc", "[00:01.00]la\n"},
                                   {"url", media_server_->url(QStringLiteral("/song.m4a"))},
                                   {"pic", media_server_->url(cover_path)}};
            const QByteArray reply = QJsonDocument(QJsonObject{{"code", 200}, {"data", QJsonArray{song}}}).toJson();
            res.set_content(reply.toStdString(), "application/json; charset=utf-8");
        });
        point_settings_at({{"TONQUILL_PARSE_SERVICE_HOST", parse_server_.get()}});
    }

    void init()
    {
        store_dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(store_dir_->isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, store_dir_->path());
        work_ = std::make_unique<TemporaryWorkingDirectory>();
        QVERIFY(work_->isValid());
        set_setting(QByteArray(), QByteArray());
    }

    void cleanup()
    {
        qunsetenv("TONQUILL_TAG_SONGS");
        work_.reset();
        reload_settings();
    }

    void entry_is_in_the_options_menu_and_off_at_first()
    {
        MainWinodw w;
        QVERIFY(w.menu->actions().contains(w.action_tag_songs));
        QCOMPARE(w.menu->title(), QStringLiteral("选项"));
        QCOMPARE(w.action_tag_songs->text(), QStringLiteral("写入歌曲信息"));
        QVERIFY(w.action_tag_songs->isCheckable());
        QVERIFY(!w.action_tag_songs->isChecked());
        QVERIFY(w.action_tag_songs->isEnabled());
        QVERIFY(!w.music_download->TagSongs());
    }

    void choice_is_remembered_across_runs()
    {
        {
            MainWinodw w;
            w.action_tag_songs->trigger();
            QVERIFY(w.action_tag_songs->isChecked());
            QVERIFY(w.music_download->TagSongs());
        }
        QCOMPARE(stored_choice(), QVariant(true));
        {
            MainWinodw w;
            QVERIFY(w.action_tag_songs->isChecked());
            QVERIFY(w.music_download->TagSongs());
            w.action_tag_songs->trigger();
            QVERIFY(!w.action_tag_songs->isChecked());
        }
        QCOMPARE(stored_choice(), QVariant(false));
        MainWinodw w;
        QVERIFY(!w.action_tag_songs->isChecked());
        QVERIFY(!w.music_download->TagSongs());
    }

    void setting_wins_over_the_stored_choice_data()
    {
        QTest::addColumn<QByteArray>("env");
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("on");

        QTest::newRow("environment 1 over stored off") << QByteArray("1") << QByteArray() << false << true;
        QTest::newRow("environment 0 over stored on") << QByteArray("0") << QByteArray() << true << false;
        QTest::newRow("ini 1 over stored off") << QByteArray() << QByteArray("1") << false << true;
        QTest::newRow("ini 0 over stored on") << QByteArray() << QByteArray("0") << true << false;
        QTest::newRow("environment over ini") << QByteArray("0") << QByteArray("1") << true << false;
    }
    void setting_wins_over_the_stored_choice()
    {
        QFETCH(QByteArray, env);
        QFETCH(QByteArray, ini);
        QFETCH(bool, stored);
        QFETCH(bool, on);

        store_choice(stored);
        set_setting(env, ini);
        MainWinodw w;
        QCOMPARE(w.action_tag_songs->isChecked(), on);
        QCOMPARE(w.music_download->TagSongs(), on);
        // The user cannot change what the setting fixes.
        QVERIFY(!w.action_tag_songs->isEnabled());
        QCOMPARE(stored_choice(), QVariant(stored));
    }

    void setting_that_is_neither_1_nor_0_is_ignored()
    {
        store_choice(true);
        LogCapture log;
        set_setting("yes", QByteArray());
        QCOMPARE(log.messages(QtWarningMsg),
                 QStringList{"TONQUILL_TAG_SONGS is neither \"1\" nor \"0\" and is ignored"});
        MainWinodw w;
        QVERIFY(w.action_tag_songs->isChecked());
        QVERIFY(w.action_tag_songs->isEnabled());
    }

    void batch_saves_what_the_entry_shows_data()
    {
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("cover");
        QTest::addColumn<bool>("tagged");
        QTest::addColumn<QStringList>("warnings");

        QTest::newRow("on: tagged") << true << "/cover.png" << true << QStringList{};
        QTest::newRow("off: bytes as served") << false << "/cover.png" << false << QStringList{};
        QTest::newRow("on, cover missing: saved untagged")
            << true << "/gone.png" << false
            << QStringList{"Song saved without tags: Rain - Blue (the cover could not be fetched: status 404)"};
    }
    void batch_saves_what_the_entry_shows()
    {
        QFETCH(bool, on);
        QFETCH(QString, cover);
        QFETCH(bool, tagged);
        QFETCH(QStringList, warnings);
        {
            std::lock_guard<std::mutex> lock(cover_mutex_);
            cover_path_ = cover;
        }
        MainWinodw w;
        if (on)
            w.action_tag_songs->trigger();
        QCOMPARE(w.action_tag_songs->isChecked(), on);
        w.ledit_input->setText(QStringLiteral("Rain"));
        QVERIFY(finish_lookup(w));
        QCOMPARE(w.all_header_checkbox.size(), 1);
        media_server_->clear_requests();
        LogCapture log;
        w.pbtn_download_clicked();
        QVERIFY(w.download_thread);
        QTRY_VERIFY_WITH_TIMEOUT(w.download_thread->isFinished(), 15000);

        // An untagged song still counts as saved.
        QTRY_COMPARE(w.pbar_download->text(), QStringLiteral("1 saved, 0 failed"));
        QCOMPARE(log.messages(QtWarningMsg), warnings);
        const QString saved = work_->filePath(QStringLiteral("Rain - Blue.m4a"));
        QCOMPARE(read_file(work_->filePath(QStringLiteral("Rain - Blue.lrc"))), QByteArray("[00:01.00]la\r\n"));
        QCOMPARE(entries(work_->path()), (QStringList{"Rain - Blue.lrc", "Rain - Blue.m4a"}));
        QCOMPARE(media_server_->requests().size(), on ? 2 : 1);
        if (!tagged) {
            QVERIFY(read_file(saved) == audio_);
            return;
        }
        const Mp4TagsRead read = read_mp4_tags(saved);
        QCOMPARE(read.title, QStringLiteral("Rain"));
        QCOMPARE(read.artist, QStringLiteral("Blue"));
        QCOMPARE(read.lyrics, QStringLiteral("[00:01.00]la\n"));
        QVERIFY(read.cover == cover_);
    }
};

QTEST_MAIN(tst_mainwindow_tags)
#include "tst_mainwindow_tags.moc"
