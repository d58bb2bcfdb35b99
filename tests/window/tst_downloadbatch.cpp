// Download batches started from the main window.
#include "downloader/Music_Thread.h"
#include "window/mainwindow.h"
#include "support/files.h"
#include "support/capture.h"
#include "support/https_server.h"
#include "support/message_boxes.h"
#include "support/test_main.h"
#include "support/window_lookup.h"
#include "platform/preferences.h"
#include "platform/settings.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include <unistd.h>

namespace {

const char kChildVariable[] = "TST_DOWNLOADBATCH_CHILD";
const char kMarkerName[] = "transfer-started";

QByteArray audio_of(int id)
{
    return seeded_bytes(64 * 1024 + id * 1000, quint32(id) * 2654435761u + 1);
}

// Large enough that the bar shows its bytes while it downloads.
QByteArray big_audio_of(int id)
{
    return seeded_bytes(3 * 1024 * 1024, quint32(id) * 40503u + 7);
}

QString title_of(int id)
{
    return QStringLiteral("Song %1").arg(id);
}
QString singer_of(int id)
{
    return QStringLiteral("Singer %1").arg(id);
}
QString lyrics_of(int id)
{
    return QStringLiteral("[00:0%1]one\n[00:0%1]two\n").arg(id);
}
QByteArray lyrics_file_of(int id)
{
    return QStringLiteral("[00:0%1]one\r\n[00:0%1]two\r\n").arg(id).toUtf8();
}
QString audio_name(int id)
{
    return title_of(id) + QStringLiteral(" - ") + singer_of(id) + QStringLiteral(".m4a");
}
QString lyrics_name(int id)
{
    return title_of(id) + QStringLiteral(" - ") + singer_of(id) + QStringLiteral(".lrc");
}

// The files a batch leaves for the songs `ids`, sorted as entries() gives them.
QStringList files_of(const QList<int> &ids)
{
    QStringList names;
    for (int id : ids)
        names << audio_name(id) << lyrics_name(id);
    names.sort();
    return names;
}

}  // namespace

class tst_downloadbatch : public QObject {
    Q_OBJECT

    // Lookups and audio go to separate servers, so that the servers' own locks do not order the
    // GUI thread's work against the batch's for ThreadSanitizer.
    std::unique_ptr<TestHttpsServer> parse_server_;
    std::unique_ptr<TestHttpsServer> server_;
    std::unique_ptr<TemporaryWorkingDirectory> dir_;

    std::mutex parse_mutex_;
    QByteArray parse_reply_;
    std::mutex plan_mutex_;
    std::map<int, int> status_;  // audio status per song id; 200 when absent
    std::set<int> held_;         // songs whose audio stops half way until released_
    std::set<int> endless_;      // songs whose audio never ends
    std::set<int> big_;          // songs whose audio is big_audio_of() rather than audio_of()
    std::atomic<bool> released_{false};
    std::atomic<bool> parse_held_{false};  // the parse service answers only once this is false
    QString marker_;                       // a file the server creates when an audio request arrives

    struct Named {
        int id;
        QString title;
        QString singer;
    };

    // The parse service's reply: the songs `ids`, named by `names` where given.
    void set_songs(const QList<int> &ids, const QList<Named> &names = {})
    {
        QJsonArray data;
        for (int id : ids) {
            QString title = title_of(id);
            QString singer = singer_of(id);
            for (const Named &n : names)
                if (n.id == id) {
                    title = n.title;
                    singer = n.singer;
                }
            data.append(QJsonObject{{"title", title},
                                    {"author", singer},
                                    {"lrc", lyrics_of(id)},
                                    {"url", server_->url(QStringLiteral("/audio/%1").arg(id))},
                                    {"pic", QStringLiteral("https://pic.invalid/%1.jpg").arg(id)}});
        }
        std::lock_guard<std::mutex> lock(parse_mutex_);
        parse_reply_ = QJsonDocument(QJsonObject{{"code", 200}, {"data", data}}).toJson();
    }

    void hold(int id)
    {
        std::lock_guard<std::mutex> lock(plan_mutex_);
        held_.insert(id);
    }

    void make_big(int id)
    {
        std::lock_guard<std::mutex> lock(plan_mutex_);
        big_.insert(id);
    }

    // The client ports the audio requests came from: one per connection.
    std::set<int> audio_connections() const
    {
        std::set<int> ports;
        for (const RecordedRequest &r : server_->requests())
            if (r.path.startsWith("/audio/"))
                ports.insert(r.remote_port);
        return ports;
    }

    static void set_parallel_setting(const QByteArray &value)
    {
        qputenv("TONQUILL_PARALLEL_DOWNLOADS", value);
        reload_settings();
    }

    void send_endless(int id)
    {
        std::lock_guard<std::mutex> lock(plan_mutex_);
        endless_.insert(id);
    }

    void fail(int id, int status)
    {
        std::lock_guard<std::mutex> lock(plan_mutex_);
        status_[id] = status;
    }

    QStringList audio_requests() const
    {
        QStringList paths;
        for (const RecordedRequest &r : server_->requests())
            if (r.path.startsWith("/audio/"))
                paths << QString::fromUtf8(r.path);
        return paths;
    }

    static void lookup(MainWinodw &w, const QString &query = QStringLiteral("q"))
    {
        w.ledit_input->setText(query);
        QVERIFY(finish_lookup(w));
    }

    // The window deletes a replaced worker once it has finished, possibly during the wait, so
    // a worker that is gone counts as finished. wait(0), not isFinished(): that turns true a
    // moment before the thread sends finished(), whose queued slots the window runs below.
    static bool wait_for_batches(const QList<QPointer<Music_Download_Thread>> &workers)
    {
        QElapsedTimer t;
        t.start();
        for (const QPointer<Music_Download_Thread> &worker : workers) {
            while (worker && !worker->wait(0)) {
                if (t.elapsed() > 120000)
                    return false;
                QTest::qWait(10);
            }
        }
        // Let the queued progress reports and the window's finished slots run.
        QCoreApplication::processEvents();
        return true;
    }

    // Looks the songs up, checks them all and waits for the batch that saves them.
    static bool save_all(MainWinodw &w)
    {
        lookup(w);
        w.pbtn_autocheck_clicked();
        w.pbtn_download_clicked();
        return wait_for_batches({w.download_thread});
    }

    void expect_saved(const QList<int> &ids)
    {
        QCOMPARE(entries(dir_->path()), files_of(ids));
        for (int id : ids) {
            QVERIFY2(read_file(dir_->filePath(audio_name(id))) == audio_of(id), qPrintable(audio_name(id)));
            QCOMPARE(read_file(dir_->filePath(lyrics_name(id))), lyrics_file_of(id));
        }
    }

public:
    // The child mode: a window closed while one batch transfers and another waits.
    static int close_during_batch_child(int argc, char **argv);

private slots:
    void initTestCase()
    {
        parse_server_ = std::make_unique<TestHttpsServer>();
        server_ = std::make_unique<TestHttpsServer>();
        parse_server_->post("/", [this](const httplib::Request &, httplib::Response &res) {
            for (int i = 0; i < 3000 && parse_held_.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::lock_guard<std::mutex> lock(parse_mutex_);
            res.set_content(parse_reply_.toStdString(), "application/json; charset=utf-8");
        });
        server_->get(R"(/audio/(\d+))", [this](const httplib::Request &req, httplib::Response &res) {
            const int id = std::stoi(req.matches[1]);
            bool held = false;
            bool endless = false;
            bool big = false;
            int status = 200;
            QString marker;
            {
                std::lock_guard<std::mutex> lock(plan_mutex_);
                held = held_.count(id) > 0;
                endless = endless_.count(id) > 0;
                big = big_.count(id) > 0;
                if (status_.count(id))
                    status = status_.at(id);
                marker = marker_;
            }
            if (!marker.isEmpty())
                QFile(marker).open(QIODevice::WriteOnly);
            if (status != 200) {
                res.status = status;
                res.set_content("no", "text/plain");
                return;
            }
            const QByteArray body = big ? big_audio_of(id) : audio_of(id);
            if (endless) {
                // One more piece each time, until the client hangs up.
                res.set_chunked_content_provider("audio/mp4", [body](size_t, httplib::DataSink &sink) {
                    return sink.write(body.constData(), size_t(body.size()));
                });
                return;
            }
            if (!held) {
                res.set_content(body.toStdString(), "audio/mp4");
                return;
            }
            res.set_content_provider(size_t(body.size()), "audio/mp4",
                                     [this, body](size_t offset, size_t, httplib::DataSink &sink) {
                                         const size_t half = size_t(body.size() / 2);
                                         if (offset == 0)
                                             return sink.write(body.constData(), half);
                                         for (int i = 0; i < 3000 && !released_.load(); ++i)
                                             std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                         return sink.write(body.constData() + offset, size_t(body.size()) - offset);
                                     });
        });
        // The cases below follow one song after another; those of songs side by side set
        // their own count.
        qputenv("TONQUILL_PARALLEL_DOWNLOADS", "1");
        point_settings_at({{"TONQUILL_PARSE_SERVICE_HOST", parse_server_.get()}});
    }

    void init()
    {
        {
            std::lock_guard<std::mutex> lock(plan_mutex_);
            status_.clear();
            held_.clear();
            endless_.clear();
            big_.clear();
            marker_.clear();
        }
        released_.store(false);
        server_->clear_requests();
        dir_ = std::make_unique<TemporaryWorkingDirectory>();
        QVERIFY(dir_->isValid());
    }

    void cleanup()
    {
        released_.store(true);
        parse_held_.store(false);
        remember_skip_downloaded(false);
        remember_save_folder(QString());
        dir_.reset();
    }

    void percent_after_saved_song_data()
    {
        QTest::addColumn<int>("k");
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("percent");
        QTest::newRow("first of three") << 0 << 3 << 33;
        QTest::newRow("second of three") << 1 << 3 << 66;
        QTest::newRow("29th of 50 drops the fraction") << 28 << 50 << 57;
        QTest::newRow("last of 50") << 49 << 50 << 100;
        QTest::newRow("single song") << 0 << 1 << 100;
    }

    void percent_after_saved_song()
    {
        QFETCH(int, k);
        QFETCH(int, n);
        QFETCH(int, percent);
        QCOMPARE(batch_percent(k, n), percent);
    }

    void progress_of_a_batch_data()
    {
        QTest::addColumn<QList<int>>("failing");  // song ids whose audio answers 404
        QTest::addColumn<QList<int>>("endless");  // song ids whose audio never ends
        QTest::addColumn<QList<int>>("bar");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<QList<int>>("saved");
        QTest::addColumn<QString>("outcome");  // the bar's text once the batch has ended
        QTest::newRow("three saved") << QList<int>{} << QList<int>{} << QList<int>{33, 66, 100}
                                     << QStringList{"33", "66", "100", "3 saved, 0 failed"} << QList<int>{0, 1, 2}
                                     << "3 saved, 0 failed";
        QTest::newRow("second fails") << QList<int>{1} << QList<int>{} << QList<int>{33, 100}
                                      << QStringList{"33", "100", "2 saved, 1 failed"} << QList<int>{0, 2}
                                      << "2 saved, 1 failed";
        QTest::newRow("last fails") << QList<int>{2} << QList<int>{} << QList<int>{33, 66}
                                    << QStringList{"33", "66", "2 saved, 1 failed"} << QList<int>{0, 1}
                                    << "2 saved, 1 failed";
        QTest::newRow("all fail") << QList<int>{0, 1, 2} << QList<int>{} << QList<int>{}
                                  << QStringList{"0 saved, 3 failed"} << QList<int>{} << "0 saved, 3 failed";
        // Ended by the size limit, shortened here to 1 MiB; the batch goes on after it.
        QTest::newRow("endless audio fails its song only")
            << QList<int>{} << QList<int>{1} << QList<int>{33, 100} << QStringList{"33", "100", "2 saved, 1 failed"}
            << QList<int>{0, 2} << "2 saved, 1 failed";
    }

    void progress_of_a_batch()
    {
        QFETCH(QList<int>, failing);
        QFETCH(QList<int>, endless);
        QFETCH(QList<int>, bar);
        QFETCH(QStringList, log);
        QFETCH(QList<int>, saved);
        QFETCH(QString, outcome);
        for (int id : failing)
            fail(id, 404);
        for (int id : endless)
            send_endless(id);
        set_songs({0, 1, 2});
        const auto cause_of = [&](int row) {
            if (failing.contains(row))
                return QStringLiteral("the audio link answered with status 404");
            if (endless.contains(row))
                return QStringLiteral("the audio could not be fetched: the reply is larger than 1 MiB");
            return QString();
        };

        HttpLimits limits;
        limits.max_stream_bytes = 1024 * 1024;
        MainWinodw w(limits);
        lookup(w);
        QCOMPARE(w.all_header_checkbox.size(), 3);
        w.pbtn_autocheck_clicked();
        QList<int> values;
        connect(w.pbar_download, &QProgressBar::valueChanged, [&values](int v) { values << v; });
        LogCapture captured;

        w.pbtn_download_clicked();
        QVERIFY(w.download_thread);
        QVERIFY(wait_for_batches({w.download_thread}));
        QCOMPARE(values, bar);
        QCOMPARE(captured.messages(QtInfoMsg), log);
        expect_saved(saved);
        QCOMPARE(audio_requests(), (QStringList{"/audio/0", "/audio/1", "/audio/2"}));

        // The outcome is on screen: the bar's text, and each failed row's reason in red.
        QTRY_COMPARE(w.pbar_download->text(), outcome);
        QCOMPARE(w.pbar_download->value(), bar.isEmpty() ? 0 : bar.last());
        for (int row = 0; row < 3; ++row) {
            const QString cause = cause_of(row);
            // The tooltip says in the window's language that the song failed, then why.
            const QString tip = cause.isEmpty() ? QString() : QStringLiteral("下载失败：") + cause;
            for (int column = 1; column <= 4; ++column) {
                QTableWidgetItem *item = w.tableWidget->item(row, column);
                QCOMPARE(item->toolTip(), tip);
                QCOMPARE(item->data(Qt::ForegroundRole).isValid(), !cause.isEmpty());
                if (!cause.isEmpty())
                    QCOMPARE(item->foreground().color(), QColor(0xc0, 0x00, 0x00));
            }
            QCOMPARE(w.tableWidget->item(row, 0)->toolTip(), tip);
            if (!cause.isEmpty())
                QVERIFY(captured.lines().contains("WARNING: Song not saved: " + title_of(row) + " - " + singer_of(row) +
                                                  " (" + cause + ")"));
        }
    }

    void outcome_stays_until_the_next_batch_starts()
    {
        fail(1, 500);
        set_songs({0, 1, 2});
        MainWinodw w;
        QVERIFY(save_all(w));
        QTRY_COMPARE(w.pbar_download->text(), QStringLiteral("2 saved, 1 failed"));
        QCOMPARE(w.tableWidget->item(1, 1)->toolTip(),
                 QStringLiteral("下载失败：the audio link answered with status 500"));

        // The next batch shows its percentage again and no old reason.
        {
            std::lock_guard<std::mutex> lock(plan_mutex_);
            status_.clear();
        }
        hold(0);
        w.pbtn_download_clicked();
        QTRY_COMPARE(w.pbar_download->text(), QStringLiteral("100%"));
        QCOMPARE(w.pbar_download->value(), 100);
        QCOMPARE(w.tableWidget->item(1, 1)->toolTip(), QString());
        QCOMPARE(w.tableWidget->item(1, 1)->data(Qt::ForegroundRole).isValid(), false);
        released_.store(true);
        QVERIFY(wait_for_batches({w.download_thread}));
        QTRY_COMPARE(w.pbar_download->text(), QStringLiteral("3 saved, 0 failed"));

        // A lookup alone changes nothing of it.
        lookup(w);
        QCOMPARE(w.pbar_download->text(), QStringLiteral("3 saved, 0 failed"));
    }

    void same_names_in_one_batch_are_all_kept()
    {
        // Three versions of one song, as a name lookup returns them; the last one differs in case.
        set_songs({1, 2, 3}, {{1, "Rain", "Blue"}, {2, "Rain", "Blue"}, {3, "RAIN", "blue"}});
        MainWinodw w;
        QVERIFY(save_all(w));
        QTRY_COMPARE(w.pbar_download->text(), QStringLiteral("3 saved, 0 failed"));
        QCOMPARE(entries(dir_->path()),
                 (QStringList{"RAIN - blue (3).lrc", "RAIN - blue (3).m4a", "Rain - Blue (2).lrc",
                              "Rain - Blue (2).m4a", "Rain - Blue.lrc", "Rain - Blue.m4a"}));
        QVERIFY(read_file(dir_->filePath("Rain - Blue.m4a")) == audio_of(1));
        QVERIFY(read_file(dir_->filePath("Rain - Blue (2).m4a")) == audio_of(2));
        QVERIFY(read_file(dir_->filePath("RAIN - blue (3).m4a")) == audio_of(3));
        QCOMPARE(read_file(dir_->filePath("Rain - Blue (2).lrc")), lyrics_file_of(2));
        QCOMPARE(read_file(dir_->filePath("RAIN - blue (3).lrc")), lyrics_file_of(3));

        // A later batch replaces the files of its own names, as a new batch always did.
        set_songs({4, 5}, {{4, "Rain", "Blue"}, {5, "Rain", "Blue"}});
        lookup(w);
        w.all_header_checkbox.setAllChecked(true);
        w.pbtn_download_clicked();
        QVERIFY(wait_for_batches({w.download_thread}));
        QCOMPARE(entries(dir_->path()).size(), 6);
        QVERIFY(read_file(dir_->filePath("Rain - Blue.m4a")) == audio_of(4));
        QVERIFY(read_file(dir_->filePath("Rain - Blue (2).m4a")) == audio_of(5));
        QVERIFY(read_file(dir_->filePath("RAIN - blue (3).m4a")) == audio_of(3));
    }

    void scratch_files_of_ended_runs_are_removed_when_a_batch_starts()
    {
        // A process that has ended, and one that runs throughout the batch.
        QProcess ended;
        ended.start(QStringLiteral("true"), QStringList());
        QVERIFY(ended.waitForStarted(30000));
        const qint64 ended_pid = ended.processId();
        QVERIFY(ended.waitForFinished(30000));
        QProcess running;
        running.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        QVERIFY(running.waitForStarted(30000));
        const QString stale = QStringLiteral(".tonquill-%1-Qx7Lm2.m4a").arg(ended_pid);
        const QStringList kept = {QStringLiteral(".tonquill-%1-Qx7Lm2.m4a").arg(running.processId()),
                                  QStringLiteral(".tonquill-%1-Qx7Lm2.m4a").arg(QCoreApplication::applicationPid()),
                                  QStringLiteral(".tonquill-notes.txt"),
                                  QStringLiteral(".tonquill-%1-Qx7Lm2.m4a.part").arg(ended_pid)};
        QVERIFY(write_file(dir_->filePath(stale), "32 MiB of audio, in short"));
        for (const QString &name : kept)
            QVERIFY(write_file(dir_->filePath(name), "32 MiB of audio, in short"));

        set_songs({1});
        MainWinodw w;
        QVERIFY(save_all(w));
        running.kill();
        running.waitForFinished(30000);
        QStringList expected = files_of({1}) + kept;
        expected.sort();
        QCOMPARE(entries(dir_->path()), expected);
        for (const QString &name : kept)
            QCOMPARE(read_file(dir_->filePath(name)), QByteArray("32 MiB of audio, in short"));
    }

    void nothing_checked_warns_data()
    {
        QTest::addColumn<bool>("looked_up");
        QTest::newRow("before any lookup") << false;
        QTest::newRow("every box unchecked") << true;
    }

    void nothing_checked_warns()
    {
        QFETCH(bool, looked_up);
        set_songs({0, 1});
        MainWinodw w;
        if (looked_up) {
            lookup(w);
            w.all_header_checkbox.setChecked(0, false);
        }
        LogCapture captured;
        const QList<SeenBox> boxes = closing_boxes([&w] { w.pbtn_download_clicked(); });
        QCOMPARE(boxes.size(), 1);
        const SeenBox &seen = boxes.first();
        QCOMPARE(seen.title, QStringLiteral("warning"));
        QCOMPARE(seen.text, QStringLiteral("当前没有需要下载的歌曲，请重新选择！"));
        QCOMPARE(seen.icon, QMessageBox::NoIcon);
        QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(!seen.has_parent);
        QCOMPARE(captured.messages(QtInfoMsg), QStringList{"Don't check any music, skip download."});
        QVERIFY(!w.download_thread);
        QCOMPARE(audio_requests(), QStringList{});
    }

    void second_batch_uses_check_states_when_its_wait_ended()
    {
        set_songs({0, 1, 2});
        hold(0);
        MainWinodw w;
        lookup(w);
        QList<int> values;
        connect(w.pbar_download, &QProgressBar::valueChanged, [&values](int v) { values << v; });

        w.pbtn_download_clicked();  // song 0
        Music_Download_Thread *first = w.download_thread;
        QTRY_COMPARE_WITH_TIMEOUT(audio_requests(), QStringList{"/audio/0"}, 120000);

        w.all_header_checkbox.setChecked(0, false);
        w.all_header_checkbox.setChecked(1, true);
        w.pbtn_download_clicked();  // waits while the first runs
        Music_Download_Thread *second = w.download_thread;
        QVERIFY(second != first);
        QVERIFY(w.pbtn_download->isEnabled());
        // The states that count are those when the wait ends.
        w.all_header_checkbox.setChecked(2, true);
        QTest::qWait(200);
        QCOMPARE(audio_requests(), QStringList{"/audio/0"});

        released_.store(true);
        QVERIFY(wait_for_batches({first, second}));
        QCOMPARE(audio_requests(), (QStringList{"/audio/0", "/audio/1", "/audio/2"}));
        // The second batch starts from the first one's 100, not from 0.
        QCOMPARE(values, (QList<int>{100, 50, 100}));
        expect_saved({0, 1, 2});
    }

    // Batches replaced by a later press are released once they have ended; the latest stays,
    // and the bar shows what became of it.
    void replaced_batches_are_released_once_ended()
    {
        set_songs({0});
        hold(0);
        MainWinodw w;
        lookup(w);
        w.pbtn_autocheck_clicked();
        LogCapture captured;
        QList<QPointer<Music_Download_Thread>> workers;
        for (int press = 0; press < 3; ++press) {
            w.pbtn_download_clicked();
            workers << QPointer<Music_Download_Thread>(w.download_thread);
            if (press == 0)
                QTRY_COMPARE_WITH_TIMEOUT(audio_requests(), QStringList{"/audio/0"}, 120000);
        }
        released_.store(true);
        QVERIFY(wait_for_batches(workers));
        QTRY_VERIFY_WITH_TIMEOUT(!workers.at(0) && !workers.at(1), 120000);
        QVERIFY(workers.at(2) && workers.at(2) == w.download_thread);
        QTRY_COMPARE(w.pbar_download->text(), QStringLiteral("1 saved, 0 failed"));
        QVERIFY(!w.pbtn_cancel_download->isEnabled());
        // None was let go before its end: each fetched its song to the end.
        QCOMPARE(audio_requests(), (QStringList{"/audio/0", "/audio/0", "/audio/0"}));
        QCOMPARE(captured.messages(QtWarningMsg), QStringList());
    }

    void batch_whose_boxes_were_cleared_while_it_waited()
    {
        set_songs({0, 1});
        hold(0);
        MainWinodw w;
        lookup(w);
        QList<int> values;
        connect(w.pbar_download, &QProgressBar::valueChanged, [&values](int v) { values << v; });

        w.pbtn_download_clicked();
        Music_Download_Thread *first = w.download_thread;
        QTRY_COMPARE_WITH_TIMEOUT(audio_requests(), QStringList{"/audio/0"}, 120000);
        w.all_header_checkbox.setChecked(1, true);
        w.pbtn_download_clicked();
        Music_Download_Thread *second = w.download_thread;
        w.pbtn_autocheck_clicked();  // checks all
        w.pbtn_autocheck_clicked();  // unchecks all

        released_.store(true);
        QVERIFY(wait_for_batches({first, second}));
        QCOMPARE(audio_requests(), QStringList{"/audio/0"});
        QCOMPARE(values, QList<int>{100});
        expect_saved({0});
    }

    void lookup_during_batch_saves_the_checked_songs()
    {
        const QList<int> first = {0, 1, 2, 3, 4, 5};
        set_songs(first);
        hold(0);
        MainWinodw w;
        lookup(w);
        w.pbtn_autocheck_clicked();
        QList<int> values;
        connect(w.pbar_download, &QProgressBar::valueChanged, [&values](int v) { values << v; });

        w.pbtn_download_clicked();
        Music_Download_Thread *worker = w.download_thread;
        QTRY_COMPARE_WITH_TIMEOUT(audio_requests(), QStringList{"/audio/0"}, 120000);
        released_.store(true);
        // New lookups replace the song list and the boxes again and again while the batch saves.
        int lookups = 0;
        QElapsedTimer t;
        t.start();
        while ((!worker->isFinished() || lookups < 3) && t.elapsed() < 15000) {
            set_songs(lookups % 2 ? QList<int>{10, 11} : QList<int>{12, 13, 14});
            lookup(w, QStringLiteral("other"));
            if (!w.all_header_checkbox.isEmpty())
                w.all_header_checkbox.setChecked(w.all_header_checkbox.size() - 1, true);
            ++lookups;
        }
        QVERIFY(wait_for_batches({worker}));
        QCOMPARE(audio_requests(),
                 (QStringList{"/audio/0", "/audio/1", "/audio/2", "/audio/3", "/audio/4", "/audio/5"}));
        QCOMPARE(values, (QList<int>{16, 33, 50, 66, 83, 100}));
        expect_saved(first);
    }

    void lookup_while_batch_waits_uses_the_songs_behind_the_boxes()
    {
        set_songs({0, 1, 2});
        hold(0);
        MainWinodw w;
        lookup(w);

        w.pbtn_download_clicked();
        Music_Download_Thread *first = w.download_thread;
        QTRY_COMPARE_WITH_TIMEOUT(audio_requests(), QStringList{"/audio/0"}, 120000);
        w.all_header_checkbox.setChecked(2, true);
        w.pbtn_download_clicked();  // would take songs 0 and 2 of the old list
        Music_Download_Thread *second = w.download_thread;
        set_songs({10, 11});
        lookup(w, QStringLiteral("other"));  // checks song 10 only

        released_.store(true);
        QVERIFY(wait_for_batches({first, second}));
        QCOMPARE(audio_requests(), (QStringList{"/audio/0", "/audio/10"}));
        expect_saved({0, 10});
    }

    // A failed lookup leaves the song list and the boxes of the last reply, so the waiting batch
    // saves the songs its boxes stand for.
    void failed_lookup_while_batch_waits_keeps_the_songs_behind_the_boxes()
    {
        set_songs({0, 1});
        hold(0);
        MainWinodw w;
        lookup(w);

        w.pbtn_download_clicked();
        Music_Download_Thread *first = w.download_thread;
        QTRY_COMPARE_WITH_TIMEOUT(audio_requests(), QStringList{"/audio/0"}, 120000);
        w.all_header_checkbox.setChecked(1, true);
        w.pbtn_download_clicked();
        Music_Download_Thread *second = w.download_thread;
        {
            std::lock_guard<std::mutex> lock(parse_mutex_);
            parse_reply_ = R"({"code": 404, "error": "not found"})";
        }
        QCOMPARE(closing_boxes([&] { lookup(w, QStringLiteral("other")); }).size(), 1);
        QCOMPARE(w.all_header_checkbox.size(), 2);

        released_.store(true);
        QVERIFY(wait_for_batches({first, second}));
        QCOMPARE(audio_requests(), (QStringList{"/audio/0", "/audio/0", "/audio/1"}));
        expect_saved({0, 1});
    }

    void checked_box_without_song_is_skipped()
    {
        MusicDownLoad md;
        md.replace_songs(
            {Song{title_of(0), singer_of(0), lyrics_of(0), server_->url(QStringLiteral("/audio/0")), QVariant()}});
        // The song at 0, nothing checked at 1, and a position past the list.
        Music_Download_Thread worker(&md, [] { return QList<int>{0, 2}; });
        QList<int> values;
        connect(
            &worker, &Music_Download_Thread::_signal, this, [&values](int v) { values << v; }, Qt::QueuedConnection);
        LogCapture captured;

        worker.start();
        QVERIFY(wait_for_batches({&worker}));
        QCOMPARE(audio_requests(), QStringList{"/audio/0"});
        QCOMPARE(values, QList<int>{50});
        QCOMPARE(captured.messages(QtWarningMsg),
                 QStringList{"The checked song at position 2 is no longer in the song list; skipped."});
        expect_saved({0});
    }

    // stop() cuts off the running transfer; the songs after it are not started at all, not
    // merely failed one by one.
    void stopped_batch_starts_no_further_song()
    {
        MusicDownLoad md;
        QList<Song> songs;
        for (int id : {0, 1, 2})
            songs << Song{title_of(id), singer_of(id), lyrics_of(id), server_->url(QStringLiteral("/audio/%1").arg(id)),
                          QVariant()};
        md.replace_songs(songs);
        hold(0);
        // Three songs and a position past the list.
        Music_Download_Thread worker(&md, [] { return QList<int>{0, 1, 2, 3}; });
        QList<int> values;
        connect(
            &worker, &Music_Download_Thread::_signal, this, [&values](int v) { values << v; }, Qt::QueuedConnection);
        LogCapture captured;
        worker.start();
        QTRY_COMPARE_WITH_TIMEOUT(audio_requests(), QStringList{"/audio/0"}, 120000);
        worker.stop();
        QVERIFY(wait_for_batches({&worker}));
        // Every song failure is logged: only the one that was cut off failed, nothing after it
        // was tried, not even the position past the list.
        QCOMPARE(captured.messages(QtWarningMsg),
                 QStringList{
                     "Song not saved: Song 0 - Singer 0 (the audio could not be fetched: the transfer was stopped)"});
        QCOMPARE(values, QList<int>());
        QCOMPARE(audio_requests(), QStringList{"/audio/0"});
        QCOMPARE(entries(dir_->path()), QStringList{});
    }

    // The window closing while the batch still waits for its copy of the list (the owner's
    // thread has not handed it over yet): the batch ends cancelled, having saved nothing.
    void cancelled_while_waiting_for_its_list_saves_nothing()
    {
        MusicDownLoad md;
        md.replace_songs(
            {Song{title_of(0), singer_of(0), lyrics_of(0), server_->url(QStringLiteral("/audio/0")), QVariant()}});
        Music_Download_Thread worker(&md, [] { return QList<int>{0}; });
        // Holds back the worker's request for the list, so it is still waiting when cancelled.
        struct Withhold : QObject {
            bool asked = false;
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() != QEvent::MetaCall)
                    return false;
                asked = true;
                return true;
            }
        } withhold;
        worker.installEventFilter(&withhold);
        QList<int> values;
        connect(
            &worker, &Music_Download_Thread::_signal, this, [&values](int v) { values << v; }, Qt::QueuedConnection);
        LogCapture captured;
        worker.start();
        QTRY_VERIFY_WITH_TIMEOUT(withhold.asked, 120000);
        worker.cancel();
        QVERIFY(worker.wait(120000));
        QCoreApplication::processEvents();
        QVERIFY(!worker.started());
        const BatchOutcome outcome = worker.outcome();
        QVERIFY(outcome.cancelled);
        QVERIFY(!outcome.complete);
        QCOMPARE(outcome.songs.size(), 0);
        QCOMPARE(values, QList<int>());
        QCOMPARE(captured.messages(QtWarningMsg), QStringList());
        QCOMPARE(audio_requests(), QStringList());
        QCOMPARE(entries(dir_->path()), QStringList{});
    }

    // The song in transfer is dropped without a trace, its earlier copy kept, and nothing
    // after it starts; the bar counts what became of every song.
    void cancelled_batch_keeps_the_earlier_copy_data()
    {
        QTest::addColumn<bool>("by_escape");
        QTest::addColumn<int>("held");  // the song in transfer when the batch is cancelled
        QTest::addColumn<int>("parallel");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QList<int>>("saved");
        QTest::newRow("first song, by the button")
            << false << 0 << 1 << "0 saved, 0 failed, 3 cancelled" << QList<int>{};
        QTest::newRow("first song, by Esc") << true << 0 << 1 << "0 saved, 0 failed, 3 cancelled" << QList<int>{};
        QTest::newRow("second song, by the button")
            << false << 1 << 1 << "1 saved, 0 failed, 2 cancelled" << QList<int>{0};
        QTest::newRow("second song, three more in flight")
            << false << 1 << 4 << "1 saved, 0 failed, 2 cancelled" << QList<int>{0};
    }
    void cancelled_batch_keeps_the_earlier_copy()
    {
        QFETCH(bool, by_escape);
        QFETCH(int, held);
        QFETCH(int, parallel);
        QFETCH(QString, outcome);
        QFETCH(QList<int>, saved);
        set_songs({0, 1, 2});
        hold(held);
        const QByteArray earlier = "the copy saved last week";
        QVERIFY(write_file(dir_->filePath(audio_name(held)), earlier));
        MainWinodw w;
        w.parallel_downloads = parallel;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        lookup(w);
        w.pbtn_autocheck_clicked();
        QVERIFY(!w.pbtn_cancel_download->isEnabled());
        QList<int> values;
        connect(w.pbar_download, &QProgressBar::valueChanged, [&values](int v) { values << v; });
        LogCapture captured;
        StdoutCapture out;

        w.pbtn_download_clicked();
        QTRY_VERIFY_WITH_TIMEOUT(audio_requests().contains(QStringLiteral("/audio/%1").arg(held)), 120000);
        // The songs before it have ended.
        QTRY_COMPARE_WITH_TIMEOUT(values, held == 0 ? QList<int>{} : QList<int>{33}, 120000);
        QVERIFY(w.pbtn_cancel_download->isEnabled());
        QCOMPARE(w.pbtn_cancel_download->text(), QStringLiteral("取消下载"));
        if (by_escape)
            QTest::keyClick(w.tableWidget, Qt::Key_Escape);
        else
            QTest::mouseClick(w.pbtn_cancel_download, Qt::LeftButton);
        QVERIFY(wait_for_batches({w.download_thread}));
        QTRY_COMPARE(w.pbar_download->text(), outcome);
        QVERIFY(!w.pbtn_cancel_download->isEnabled());

        // The earlier copy as it was, the saved songs, and nothing else: no scratch file.
        QStringList expected = files_of(saved);
        expected << audio_name(held);
        expected.sort();
        QCOMPARE(entries(dir_->path()), expected);
        QCOMPARE(read_file(dir_->filePath(audio_name(held))), earlier);
        QCOMPARE(values, held == 0 ? QList<int>{} : QList<int>{33});
        // Song 2 never started: nothing of it on the console, not even with songs in flight.
        QVERIFY2(!out.bytes().contains("Song 2"), out.bytes().constData());
        if (parallel == 1)
            QVERIFY(!audio_requests().contains("/audio/2"));
        QVERIFY(captured.messages(QtInfoMsg).contains(outcome));

        const BatchOutcome result = w.last_batch_outcome;
        QCOMPARE(result.cancelled, true);
        QCOMPARE(result.songs.size(), 3);
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(result.songs.at(row).position, row);
            QCOMPARE(result.songs.at(row).result, row < held ? SongResult::Saved : SongResult::Cancelled);
        }
        // A cancelled song is not a failure: its row is not marked.
        QCOMPARE(w.tableWidget->item(held, 1)->toolTip(), QString());
    }

    // Esc stops what the user waits for first: a lookup under way, and only then the batch.
    void escape_cancels_the_lookup_before_the_batch()
    {
        set_songs({0, 1});
        hold(0);
        MainWinodw w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        lookup(w);
        w.pbtn_download_clicked();
        Music_Download_Thread *batch = w.download_thread;
        QTRY_COMPARE_WITH_TIMEOUT(audio_requests(), QStringList{"/audio/0"}, 120000);
        parse_held_.store(true);
        QTest::mouseClick(w.pbtn_get_info, Qt::LeftButton);
        QVERIFY(w.lookup_running());

        QTest::keyClick(w.tableWidget, Qt::Key_Escape);
        QVERIFY(!w.lookup_running());
        QTest::qWait(200);
        QVERIFY(!batch->isFinished());
        QVERIFY(w.pbtn_cancel_download->isEnabled());

        QTest::keyClick(w.tableWidget, Qt::Key_Escape);
        QVERIFY(wait_for_batches({batch}));
        QTRY_COMPARE(w.pbar_download->text(), QStringLiteral("0 saved, 0 failed, 1 cancelled"));
        parse_held_.store(false);
    }

    void skip_leaves_existing_files_alone_data()
    {
        QTest::addColumn<bool>("skip");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("skip on") << true << "1 saved, 1 skipped, 0 failed";
        QTest::newRow("skip off replaces the file") << false << "2 saved, 0 failed";
    }
    void skip_leaves_existing_files_alone()
    {
        QFETCH(bool, skip);
        QFETCH(QString, outcome);
        set_songs({0, 1});
        const QByteArray mine = "a file the user keeps";
        QVERIFY(write_file(dir_->filePath(audio_name(0)), mine));
        QVERIFY(remember_skip_downloaded(skip));
        MainWinodw w;
        QCOMPARE(w.skip_downloaded(), skip);
        lookup(w);
        w.pbtn_autocheck_clicked();
        LogCapture captured;
        w.pbtn_download_clicked();
        QVERIFY(wait_for_batches({w.download_thread}));
        QTRY_COMPARE(w.pbar_download->text(), outcome);
        if (skip) {
            QCOMPARE(read_file(dir_->filePath(audio_name(0))), mine);
            QCOMPARE(audio_requests(), QStringList{"/audio/1"});
            // The skipped song is left as it is, lyrics included.
            QCOMPARE(entries(dir_->path()), (QStringList{audio_name(0), lyrics_name(1), audio_name(1)}));
            QCOMPARE(captured.messages(QtInfoMsg),
                     (QStringList{"Song skipped, its file exists: Song 0 - Singer 0", "50", "100", outcome}));
            QCOMPARE(w.last_batch_outcome.songs.at(0).result, SongResult::Skipped);
            QCOMPARE(w.last_batch_outcome.skipped, 1);
        } else {
            expect_saved({0, 1});
        }
        QCOMPARE(w.last_batch_outcome.songs.at(1).result, SongResult::Saved);
    }

    // Two songs of one name: the second is numbered after the first, also when skipping, so
    // a batch run again skips both.
    void skip_follows_the_numbering_of_same_names()
    {
        set_songs({1, 2}, {{1, "Rain", "Blue"}, {2, "Rain", "Blue"}});
        MainWinodw w;
        w.parallel_downloads = 4;
        QVERIFY(save_all(w));
        QTRY_COMPARE(w.pbar_download->text(), QStringLiteral("2 saved, 0 failed"));
        w.action_skip_downloaded->trigger();
        QVERIFY(w.skip_downloaded());
        server_->clear_requests();
        w.pbtn_download_clicked();
        QVERIFY(wait_for_batches({w.download_thread}));
        QTRY_COMPARE(w.pbar_download->text(), QStringLiteral("0 saved, 2 skipped, 0 failed"));
        QCOMPARE(audio_requests(), QStringList{});
        QVERIFY(read_file(dir_->filePath("Rain - Blue (2).m4a")) == audio_of(2));
    }

    // The folder is checked again when a waiting batch's turn comes: one that went meanwhile
    // fails that batch with the box that names it, before any song.
    void folder_gone_while_the_batch_waited_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("reason");  // with %1 for the folder
        QTest::addColumn<QString>("box");
        QTest::newRow("removed") << "remove" << "the folder %1 does not exist"
                                 << "保存位置“%1”不存在，请重新选择保存位置！";
        QTest::newRow("a file in its place") << "file" << "%1 is not a folder"
                                             << "保存位置“%1”不存在，请重新选择保存位置！";
        QTest::newRow("no longer writable") << "read-only" << "the folder %1 can not be written"
                                            << "无法在保存位置“%1”中写入文件，请重新选择保存位置！";
    }
    void folder_gone_while_the_batch_waited()
    {
        QFETCH(QString, change);
        QFETCH(QString, reason);
        QFETCH(QString, box);
        set_songs({0});
        hold(0);
        MainWinodw w;
        lookup(w);
        w.pbtn_download_clicked();  // into the working directory
        Music_Download_Thread *first = w.download_thread;
        QTRY_COMPARE_WITH_TIMEOUT(audio_requests(), QStringList{"/audio/0"}, 120000);

        const QString folder = QDir::toNativeSeparators(dir_->filePath("Music"));
        QVERIFY(QDir(dir_->path()).mkdir("Music"));
        QVERIFY(remember_save_folder(folder));
        w.pbtn_download_clicked();  // usable now; waits behind the first
        Music_Download_Thread *second = w.download_thread;
        QVERIFY(second != first);
        QVERIFY(QDir(dir_->path()).rmdir("Music"));
        if (change == "file") {
            QVERIFY(write_file(folder, "x"));
        } else if (change == "read-only") {
            // Root writes anywhere a mode allows, but not into /proc.
            if (geteuid() == 0)
                QVERIFY(QFile::link("/proc", folder));
            else
                QVERIFY(QDir(dir_->path()).mkdir("Music") &&
                        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }

        LogCapture captured;
        const QList<SeenBox> boxes = closing_boxes([&] {
            released_.store(true);
            QVERIFY(wait_for_batches({first, second}));
            QTRY_VERIFY(!w.pbtn_cancel_download->isEnabled());
        });
        if (change == "read-only" && geteuid() != 0)
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().title, QStringLiteral("warning"));
        QCOMPARE(boxes.first().text, box.arg(folder));
        // Besides the offscreen platform's own about the box, and the window's own line.
        QCOMPARE(captured.messages(QtWarningMsg).filter("Download batch"),
                 QStringList{"Download batch not started: " + reason.arg(folder)});
        QCOMPARE(audio_requests(), QStringList{"/audio/0"});
        // The first batch's outcome stays on the bar.
        QCOMPARE(w.pbar_download->text(), QStringLiteral("1 saved, 0 failed"));
        QCOMPARE(entries(dir_->path()), change == "remove" ? files_of({0}) : QStringList{"Music"} + files_of({0}));
    }

    // Without a chosen folder the batch saves into the working directory, which is checked as
    // well when the batch begins: one that went fails the batch before any song.
    void working_directory_gone_when_the_batch_begins_fails_it()
    {
        set_songs({0});
        MusicDownLoad songs;
        songs.SetMusicUrl(QStringLiteral("name"), QStringLiteral("qq"), QStringLiteral("q"));
        QCOMPARE(songs.RequestMusicParse(QStringLiteral("name"), QStringLiteral("qq")).first, 1);
        const QString folder = QDir::toNativeSeparators(dir_->path());
        QVERIFY(QDir().rmdir(folder));
        Music_Download_Thread batch(&songs, [] { return QList<int>{0}; });
        LogCapture captured;
        batch.start();
        QVERIFY(batch.wait(60000));
        // The system no longer names a working directory that went, so neither can the reason.
        const QString failure = batch.outcome().failure;
        QVERIFY2(failure.startsWith("the folder ") && failure.endsWith(" does not exist"), qPrintable(failure));
        QCOMPARE(captured.messages(QtWarningMsg), QStringList{"Download batch not started: " + failure});
        QCOMPARE(batch.outcome().songs.size(), 0);
        QCOMPARE(audio_requests(), QStringList{});
    }

    // A second press while a batch runs shows the batch it queued and the songs it holds, and
    // the cancel control drops it before it starts.
    void waiting_batch_is_shown_and_can_be_cancelled()
    {
        set_songs({0, 1, 2});
        hold(0);
        MainWinodw w;
        lookup(w);
        w.pbtn_autocheck_clicked();
        w.pbtn_download_clicked();
        // Not begun yet, but none runs before it: it is about to begin, not waiting.
        QCOMPARE(w.pbar_download->text(), QStringLiteral("0%"));
        Music_Download_Thread *first = w.download_thread;
        QTRY_COMPARE_WITH_TIMEOUT(audio_requests(), QStringList{"/audio/0"}, 120000);
        QTRY_COMPARE(w.pbar_download->text(), QStringLiteral("0%"));
        w.pbtn_download_clicked();
        Music_Download_Thread *second = w.download_thread;
        QCOMPARE(w.pbar_download->text(), QStringLiteral("0% · waiting: 3 songs"));
        w.all_header_checkbox.setChecked(2, false);
        w.pbtn_download_clicked();
        QCOMPARE(w.pbar_download->text(), QStringLiteral("0% · waiting: 5 songs"));

        LogCapture captured;
        w.pbtn_cancel_download_clicked();
        QVERIFY(wait_for_batches({first, second, w.download_thread}));
        QTRY_COMPARE(w.pbar_download->text(), QStringLiteral("0 saved, 0 failed, 3 cancelled"));
        // The batches dropped before they began have no outcome of their own, in any order.
        QCOMPARE(captured.messages(QtInfoMsg).filter(QStringLiteral(" saved, ")),
                 QStringList{"0 saved, 0 failed, 3 cancelled"});
        QCOMPARE(audio_requests(), QStringList{"/audio/0"});
        QCOMPARE(entries(dir_->path()), QStringList{});
        QVERIFY(!w.pbtn_cancel_download->isEnabled());
    }

    // Songs fetched side by side are shown, logged, counted and renamed into place in the
    // batch's order: song 0 arrives last, yet everything of song 1 comes after it.
    void songs_in_flight_keep_the_batch_order()
    {
        const QList<int> ids = {0, 1, 2, 3, 4, 5};
        set_songs(ids);
        hold(0);
        MainWinodw w;
        w.parallel_downloads = 4;
        lookup(w);
        w.pbtn_autocheck_clicked();
        QList<int> values;
        connect(w.pbar_download, &QProgressBar::valueChanged, [&values](int v) { values << v; });
        LogCapture captured;
        StdoutCapture out;

        w.pbtn_download_clicked();
        // The others come while song 0 is held: they are in flight together.
        QTRY_COMPARE_WITH_TIMEOUT(audio_requests().size(), 6, 120000);
        // Fetched, but neither shown nor in place before song 0 has ended.
        QTest::qWait(300);
        QCOMPARE(entries(dir_->path()).filter(QRegularExpression("\\.(m4a|lrc)$")), QStringList{});
        QVERIFY2(!out.bytes().contains("Start download"), out.bytes().constData());
        QCOMPARE(values, QList<int>{});

        // The files appear in order: whenever song k's audio is there, every earlier song's
        // lyrics are too.
        bool in_order = true;
        QTimer watch;
        connect(&watch, &QTimer::timeout, [&] {
            for (int k = 1; k < ids.size(); ++k)
                if (QFile::exists(dir_->filePath(audio_name(k))) && !QFile::exists(dir_->filePath(lyrics_name(k - 1))))
                    in_order = false;
        });
        watch.start(1);
        released_.store(true);
        QVERIFY(wait_for_batches({w.download_thread}));
        watch.stop();
        QVERIFY(in_order);

        QStringList console;
        for (int id : ids)
            console << "Start download " + title_of(id) + " - " + singer_of(id)
                    << "End download " + title_of(id) + " - " + singer_of(id) << "Start download lrc~~~"
                    << "End download lrc~~~";
        QStringList shown = out.lines();
        shown.erase(std::remove_if(shown.begin(), shown.end(),
                                   [](const QString &line) {
                                       return !line.startsWith("Start download") && !line.startsWith("End download");
                                   }),
                    shown.end());
        QCOMPARE(shown, console);
        QCOMPARE(values, (QList<int>{16, 33, 50, 66, 83, 100}));
        QTRY_COMPARE(w.pbar_download->text(), QStringLiteral("6 saved, 0 failed"));
        QCOMPARE(captured.messages(QtInfoMsg), (QStringList{"16", "33", "50", "66", "83", "100", "6 saved, 0 failed"}));
        expect_saved(ids);
    }

    // Failures among songs in flight are logged in their turn too.
    void failures_in_flight_are_logged_in_order()
    {
        set_songs({0, 1, 2, 3});
        hold(0);
        fail(2, 404);
        fail(3, 500);
        MainWinodw w;
        w.parallel_downloads = 4;
        lookup(w);
        w.pbtn_autocheck_clicked();
        LogCapture captured;
        w.pbtn_download_clicked();
        QTRY_COMPARE_WITH_TIMEOUT(audio_requests().size(), 4, 120000);
        QTest::qWait(200);
        QCOMPARE(captured.messages(QtWarningMsg), QStringList{});
        released_.store(true);
        QVERIFY(wait_for_batches({w.download_thread}));
        QTRY_COMPARE(w.pbar_download->text(), QStringLiteral("2 saved, 2 failed"));
        // The percentage is logged by the window as it arrives there, so only each stream's
        // own order is fixed.
        QCOMPARE(captured.messages(QtWarningMsg),
                 (QStringList{"Song not saved: Song 2 - Singer 2 (the audio link answered with status 404)",
                              "Song not saved: Song 3 - Singer 3 (the audio link answered with status 500)"}));
        QCOMPARE(captured.messages(QtInfoMsg), (QStringList{"25", "50", "2 saved, 2 failed"}));
    }

    // The numbering of one name is that of one song after another, also when the first song
    // of the name fails while the others are in flight.
    void same_names_in_flight_are_numbered_as_one_after_another()
    {
        set_songs({1, 2, 3}, {{1, "Rain", "Blue"}, {2, "Rain", "Blue"}, {3, "Rain", "Blue"}});
        hold(1);
        fail(1, 404);
        MainWinodw w;
        w.parallel_downloads = 4;
        QVERIFY(save_all(w));
        QTRY_COMPARE(w.pbar_download->text(), QStringLiteral("2 saved, 1 failed"));
        QCOMPARE(entries(dir_->path()),
                 (QStringList{"Rain - Blue (2).lrc", "Rain - Blue (2).m4a", "Rain - Blue.lrc", "Rain - Blue.m4a"}));
        QVERIFY(read_file(dir_->filePath("Rain - Blue.m4a")) == audio_of(2));
        QVERIFY(read_file(dir_->filePath("Rain - Blue (2).m4a")) == audio_of(3));
    }

    // Songs whose names differ only in what the file-name rule replaces, drops, trims or cuts are
    // one name: fetched side by side, the second is still numbered after the first.
    void names_alike_after_the_file_name_rule_are_numbered_in_flight_data()
    {
        QTest::addColumn<QString>("first_title");
        QTest::addColumn<QString>("second_title");
        QTest::addColumn<QString>("second_singer");
        QTest::addColumn<QString>("base");
        const QString a300(300, QLatin1Char('a'));
        const QString a237(237, QLatin1Char('a'));
        QTest::newRow("a slash and its full-width form") << "AC/DC" << "AC／DC" << "Blue" << "AC／DC - Blue";
        QTest::newRow("a question mark and its full-width form") << "Why?" << "Why？" << "Blue" << "Why？ - Blue";
        QTest::newRow("a dropped bidirectional control") << "Rain" << "Ra\u202ein" << "Blue" << "Rain - Blue";
        QTest::newRow("a dropped tab") << "Rain" << "Ra\tin" << "Blue" << "Rain - Blue";
        QTest::newRow("a trailing dot of the singer") << "Rain" << "Rain" << "Blue." << "Rain - Blue";
        QTest::newRow("singers that differ past the cut") << a300 << a300 << "Red" << a237;
    }
    void names_alike_after_the_file_name_rule_are_numbered_in_flight()
    {
        QFETCH(QString, first_title);
        QFETCH(QString, second_title);
        QFETCH(QString, second_singer);
        QFETCH(QString, base);
        set_songs({1, 2}, {{1, first_title, "Blue"}, {2, second_title, second_singer}});
        MainWinodw w;
        w.parallel_downloads = 4;
        QVERIFY(save_all(w));
        QTRY_COMPARE(w.pbar_download->text(), QStringLiteral("2 saved, 0 failed"));
        QCOMPARE(entries(dir_->path()),
                 (QStringList{base + " (2).lrc", base + " (2).m4a", base + ".lrc", base + ".m4a"}));
        QVERIFY(read_file(dir_->filePath(base + ".m4a")) == audio_of(1));
        QVERIFY(read_file(dir_->filePath(base + " (2).m4a")) == audio_of(2));
        QCOMPARE(read_file(dir_->filePath(base + " (2).lrc")), lyrics_file_of(2));
    }

    // A failed song's row is found by its title and singer as its cells show them: cut to
    // 1,000 characters, so a title or singer at that length and one past it turn red too.
    void a_failed_song_with_a_long_name_turns_its_row_red_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("singer");
        QTest::newRow("a title of 1000 characters, shown whole") << QString(1000, QLatin1Char('t')) << "Blue";
        QTest::newRow("a title of 1001 characters, cut in the cell") << QString(1001, QLatin1Char('t')) << "Blue";
        QTest::newRow("a singer of 1000 characters") << "Rain" << QString(1000, QLatin1Char('s'));
        QTest::newRow("a singer of 1001 characters") << "Rain" << QString(1001, QLatin1Char('s'));
    }
    void a_failed_song_with_a_long_name_turns_its_row_red()
    {
        QFETCH(QString, title);
        QFETCH(QString, singer);
        set_songs({0, 1}, {{1, title, singer}});
        fail(1, 404);
        MainWinodw w;
        QVERIFY(save_all(w));
        QTRY_COMPARE(w.pbar_download->text(), QStringLiteral("1 saved, 1 failed"));
        QCOMPARE(w.tableWidget->item(1, 1)->text().size(), qMin(title.size(), 1000));
        QCOMPARE(w.tableWidget->item(1, 2)->text().size(), qMin(singer.size(), 1000));
        for (int column = 1; column <= 2; ++column) {
            QCOMPARE(w.tableWidget->item(1, column)->toolTip(),
                     QStringLiteral("下载失败：the audio link answered with status 404"));
            QCOMPARE(w.tableWidget->item(1, column)->foreground().color(), QColor(0xc0, 0x00, 0x00));
        }
        QCOMPARE(w.tableWidget->item(0, 1)->toolTip(), QString());
        QVERIFY(w.action_retry_failed->isEnabled());
    }

    // A song whose name begins with an earlier one's, or begins it ("Rain - Blue (2)" and
    // "Rain - Blue"), waits for it, so each is numbered as if saved one after another.
    void a_name_that_begins_another_waits_for_it_data()
    {
        QTest::addColumn<QStringList>("singers");  // of three songs titled "Rain"
        QTest::addColumn<QStringList>("bases");    // their files, in batch order
        QTest::newRow("a longer name after two shorter ones")
            << QStringList{"Blue", "Blue", "Blue (2)"}
            << QStringList{"Rain - Blue", "Rain - Blue (2)", "Rain - Blue (2) (2)"};
        QTest::newRow("a shorter name after a longer one")
            << QStringList{"Blue", "Blue (2)", "Blue"}
            << QStringList{"Rain - Blue", "Rain - Blue (2)", "Rain - Blue (3)"};
    }
    void a_name_that_begins_another_waits_for_it()
    {
        QFETCH(QStringList, singers);
        QFETCH(QStringList, bases);
        set_songs({1, 2, 3}, {{1, "Rain", singers.at(0)}, {2, "Rain", singers.at(1)}, {3, "Rain", singers.at(2)}});
        MainWinodw w;
        w.parallel_downloads = 4;
        QVERIFY(save_all(w));
        QTRY_COMPARE(w.pbar_download->text(), QStringLiteral("3 saved, 0 failed"));
        QStringList files;
        for (const QString &base : bases)
            files << base + ".lrc" << base + ".m4a";
        files.sort();
        QCOMPARE(entries(dir_->path()), files);
        for (int k = 0; k < 3; ++k)
            QVERIFY2(read_file(dir_->filePath(bases.at(k) + ".m4a")) == audio_of(k + 1), qPrintable(bases.at(k)));
    }

    // A skipped song keeps its name, so the next song of that name is numbered after it and
    // fetched, even though a file of the bare name exists.
    void a_song_after_a_skipped_one_of_its_name_is_numbered()
    {
        set_songs({1, 2}, {{1, "Rain", "Blue"}, {2, "Rain", "Blue"}});
        const QByteArray mine = "a file the user keeps";
        QVERIFY(write_file(dir_->filePath("Rain - Blue.m4a"), mine));
        QVERIFY(remember_skip_downloaded(true));
        MainWinodw w;
        w.parallel_downloads = 4;
        QVERIFY(save_all(w));
        QTRY_COMPARE(w.pbar_download->text(), QStringLiteral("1 saved, 1 skipped, 0 failed"));
        QCOMPARE(audio_requests(), QStringList{"/audio/2"});
        QCOMPARE(entries(dir_->path()), (QStringList{"Rain - Blue (2).lrc", "Rain - Blue (2).m4a", "Rain - Blue.m4a"}));
        QCOMPARE(read_file(dir_->filePath("Rain - Blue.m4a")), mine);
        QVERIFY(read_file(dir_->filePath("Rain - Blue (2).m4a")) == audio_of(2));
    }

    // A song counts as saved only with its lyrics: audio in place but lyrics that are no text
    // fail the song, in the count, its row and the retry; lyrics of false are none to write.
    void lyrics_not_saved_fail_their_song()
    {
        QJsonArray data;
        const QList<QJsonValue> lyrics{lyrics_of(0), 5, false};
        for (int id = 0; id < 3; ++id)
            data.append(QJsonObject{{"title", title_of(id)},
                                    {"author", singer_of(id)},
                                    {"lrc", lyrics.at(id)},
                                    {"url", server_->url(QStringLiteral("/audio/%1").arg(id))},
                                    {"pic", ""}});
        {
            std::lock_guard<std::mutex> lock(parse_mutex_);
            parse_reply_ = QJsonDocument(QJsonObject{{"code", 200}, {"data", data}}).toJson();
        }
        MainWinodw w;
        QVERIFY(save_all(w));
        QTRY_COMPARE(w.pbar_download->text(), QStringLiteral("2 saved, 1 failed"));
        QCOMPARE(w.last_batch_outcome.saved, 2);
        QCOMPARE(w.last_batch_outcome.failed_rows(), QList<int>{1});
        QCOMPARE(w.tableWidget->item(1, 1)->toolTip(), QStringLiteral("下载失败：the lyrics are not text"));
        QCOMPARE(w.tableWidget->item(0, 1)->toolTip(), QString());
        QCOMPARE(w.tableWidget->item(2, 1)->toolTip(), QString());
        QVERIFY(w.action_retry_failed->isEnabled());
        QCOMPARE(entries(dir_->path()), (QStringList{lyrics_name(0), audio_name(0), audio_name(1), audio_name(2)}));
    }

    // Songs are fetched ahead of the one whose turn it is up to 4 per slot: with 2 slots and
    // song 0 held, songs 1 to 7 are fetched and song 8 only once song 0 has ended.
    void songs_fetched_ahead_stop_at_four_per_slot()
    {
        QList<int> ids;
        for (int id = 0; id < 10; ++id)
            ids << id;
        set_songs(ids);
        hold(0);
        MainWinodw w;
        w.parallel_downloads = 2;
        lookup(w);
        w.pbtn_autocheck_clicked();
        w.pbtn_download_clicked();
        QTRY_COMPARE_WITH_TIMEOUT(audio_requests().size(), 8, 120000);
        // A ninth request would come at once; none may come before song 0 ends.
        QTest::qWait(300);
        const QStringList before_release = audio_requests();
        released_.store(true);
        QVERIFY(wait_for_batches({w.download_thread}));
        QTRY_COMPARE(w.pbar_download->text(), QStringLiteral("10 saved, 0 failed"));
        QCOMPARE(before_release.size(), 8);
        QVERIFY(!before_release.contains("/audio/8"));
        expect_saved(ids);
    }

    // TONQUILL_PARALLEL_DOWNLOADS at its edges and one past them: never more songs in flight.
    void songs_in_flight_follow_the_setting_data()
    {
        QTest::addColumn<QByteArray>("setting");
        QTest::addColumn<int>("in_flight");
        QTest::newRow("1, one after another") << QByteArray("1") << 1;
        QTest::newRow("8") << QByteArray("8") << 8;
        QTest::newRow("0 is taken as 1") << QByteArray("0") << 1;
        QTest::newRow("9 is taken as 8") << QByteArray("9") << 8;
        QTest::newRow("not set is 4") << QByteArray() << 4;
    }
    void songs_in_flight_follow_the_setting()
    {
        QFETCH(QByteArray, setting);
        QFETCH(int, in_flight);
        QList<int> ids;
        for (int id = 0; id < 10; ++id) {
            ids << id;
            hold(id);
        }
        set_songs(ids);
        set_parallel_setting(setting);
        MainWinodw w;
        lookup(w);
        w.pbtn_autocheck_clicked();
        w.pbtn_download_clicked();
        QTRY_COMPARE_WITH_TIMEOUT(audio_requests().size(), in_flight, 120000);
        QTest::qWait(300);
        const int seen = audio_requests().size();
        released_.store(true);
        QVERIFY(wait_for_batches({w.download_thread}));
        set_parallel_setting("1");
        QCOMPARE(seen, in_flight);
        QTRY_COMPARE(w.pbar_download->text(), QStringLiteral("10 saved, 0 failed"));
        expect_saved(ids);
    }

    // One connection carries every song of a host, a refused one included, and the next
    // batch of the window too.
    void songs_of_one_host_share_a_connection()
    {
        set_songs({0, 1, 2});
        fail(1, 404);
        MainWinodw w;
        QVERIFY(save_all(w));
        QTRY_COMPARE(w.pbar_download->text(), QStringLiteral("2 saved, 1 failed"));
        QCOMPARE(audio_requests().size(), 3);
        QCOMPARE(audio_connections().size(), size_t(1));
        const std::set<int> first = audio_connections();

        w.pbtn_download_clicked();
        QVERIFY(wait_for_batches({w.download_thread}));
        QCOMPARE(audio_requests().size(), 6);
        QCOMPARE(audio_connections(), first);
    }

    // The window's lookups share its pool: the next lookup goes over the connection the last
    // one left open.
    void lookups_reuse_the_parse_service_connection()
    {
        set_songs({0});
        MainWinodw w;
        parse_server_->clear_requests();
        lookup(w);
        lookup(w, QStringLiteral("again"));
        lookup(w, QStringLiteral("and again"));
        std::set<int> ports;
        for (const RecordedRequest &r : parse_server_->requests())
            ports.insert(r.remote_port);
        QCOMPARE(parse_server_->requests().size(), 3);
        QCOMPARE(ports.size(), size_t(1));
    }

    void songs_in_flight_use_a_connection_each()
    {
        QList<int> ids;
        for (int id = 0; id < 12; ++id)
            ids << id;
        set_songs(ids);
        MainWinodw w;
        w.parallel_downloads = 4;
        QVERIFY(save_all(w));
        QTRY_COMPARE(w.pbar_download->text(), QStringLiteral("12 saved, 0 failed"));
        QVERIFY2(audio_connections().size() <= 4, qPrintable(QString::number(audio_connections().size())));
    }

    // While a large song downloads the bar shows its place and bytes; the value and the log
    // stay those of saved songs.
    void large_song_shows_its_bytes()
    {
        set_songs({0, 1});
        make_big(1);
        hold(1);
        MainWinodw w;
        lookup(w);
        w.pbtn_autocheck_clicked();
        LogCapture captured;
        w.pbtn_download_clicked();
        QTRY_COMPARE_WITH_TIMEOUT(w.pbar_download->text(), QStringLiteral("2 / 2 · 1.5 MB"), 120000);
        QCOMPARE(w.pbar_download->value(), 50);
        released_.store(true);
        QVERIFY(wait_for_batches({w.download_thread}));
        QTRY_COMPARE(w.pbar_download->text(), QStringLiteral("2 saved, 0 failed"));
        QCOMPARE(captured.messages(QtInfoMsg), (QStringList{"50", "100", "2 saved, 0 failed"}));
        QVERIFY(read_file(dir_->filePath(audio_name(1))) == big_audio_of(1));
    }

    void window_destroyed_during_batch_stops_it_data()
    {
        QTest::addColumn<int>("parallel");
        QTest::newRow("one song after another") << 1;
        QTest::newRow("both songs in flight") << 4;
    }
    void window_destroyed_during_batch_stops_it()
    {
        QFETCH(int, parallel);
        set_songs({0, 1});
        hold(0);
        hold(1);
        const QStringList in_flight = parallel == 1 ? QStringList{"/audio/0"} : QStringList{"/audio/0", "/audio/1"};
        QElapsedTimer t;
        {
            MainWinodw w;
            w.parallel_downloads = parallel;
            lookup(w);
            w.pbtn_autocheck_clicked();
            w.pbtn_download_clicked();
            w.pbtn_download_clicked();
            QTRY_COMPARE_WITH_TIMEOUT(audio_requests().size(), in_flight.size(), 120000);
            t.start();
        }
        // Every transfer is cut off at once, not left to run to its end.
        QVERIFY2(t.elapsed() < 15000, qPrintable(QString::number(t.elapsed())));
        QStringList requests = audio_requests();
        requests.sort();
        QCOMPARE(requests, in_flight);
        QCOMPARE(entries(dir_->path()), QStringList{});
    }

    void closing_window_during_batch_ends_process()
    {
        set_songs({0, 1});
        hold(0);
        QTemporaryDir child_dir;
        QVERIFY(child_dir.isValid());
        {
            std::lock_guard<std::mutex> lock(plan_mutex_);
            marker_ = child_dir.filePath(QString::fromLatin1(kMarkerName));
        }
        const ChildResult r =
            run_child(QCoreApplication::applicationFilePath(), {},
                      {QString::fromLatin1(kChildVariable) + QStringLiteral("=close")}, child_dir.path(), 120000);
        released_.store(true);

        QVERIFY2(r.finished, r.err.constData());
        QVERIFY2(!r.crashed, r.err.constData());
        QCOMPARE(r.exit_code, 0);
        QVERIFY2(!r.err.contains("QThread"), r.err.constData());
        QCOMPARE(audio_requests(), QStringList{"/audio/0"});
        // Only the server's marker: no audio, no lyrics, no temporary file.
        QCOMPARE(entries(child_dir.path()), QStringList{QString::fromLatin1(kMarkerName)});
        QVERIFY2(!r.out.contains("End download"), r.out.constData());
    }
};

int tst_downloadbatch::close_during_batch_child(int argc, char **argv)
{
    QApplication app(argc, argv);
    MainWinodw w;
    w.show();
    lookup(w);
    w.pbtn_autocheck_clicked();
    w.pbtn_download_clicked();  // runs
    w.pbtn_download_clicked();  // waits for the first
    // Close once the server has seen the transfer begin.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &w, [&w, &poll] {
        if (QFile::exists(QString::fromLatin1(kMarkerName))) {
            poll.stop();
            w.close();
        }
    });
    poll.start(20);
    QTimer::singleShot(12000, &app, [&app] { app.exit(3); });
    return app.exec();
}

int main(int argc, char **argv)
{
    return run_tests_or_child<tst_downloadbatch>(argc, argv, kChildVariable,
                                                 tst_downloadbatch::close_during_batch_child);
}

#include "tst_downloadbatch.moc"
