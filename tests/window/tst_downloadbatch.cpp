// Download batches started from the main window.
#include "downloader/Music_Thread.h"
#include "window/mainwindow.h"
#include "support/files.h"
#include "support/capture.h"
#include "support/https_server.h"
#include "support/message_boxes.h"
#include "support/test_main.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace {

const char kChildVariable[] = "TST_DOWNLOADBATCH_CHILD";
const char kMarkerName[] = "transfer-started";

QByteArray audio_of(int id)
{
    return seeded_bytes(64 * 1024 + id * 1000, quint32(id) * 2654435761u + 1);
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
    std::atomic<bool> released_{false};
    QString marker_;  // a file the server creates when an audio request arrives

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
        w.pbtn_get_info_clicked();
    }

    // The window deletes a replaced worker once it has finished, possibly during the wait, so
    // a worker that is gone counts as finished.
    static bool wait_for_batches(const QList<QPointer<Music_Download_Thread>> &workers)
    {
        QElapsedTimer t;
        t.start();
        for (const QPointer<Music_Download_Thread> &worker : workers) {
            while (worker && !worker->isFinished()) {
                if (t.elapsed() > 15000)
                    return false;
                QTest::qWait(10);
            }
        }
        // Let the queued progress reports arrive.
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
            std::lock_guard<std::mutex> lock(parse_mutex_);
            res.set_content(parse_reply_.toStdString(), "application/json; charset=utf-8");
        });
        server_->get(R"(/audio/(\d+))", [this](const httplib::Request &req, httplib::Response &res) {
            const int id = std::stoi(req.matches[1]);
            bool held = false;
            bool endless = false;
            int status = 200;
            QString marker;
            {
                std::lock_guard<std::mutex> lock(plan_mutex_);
                held = held_.count(id) > 0;
                endless = endless_.count(id) > 0;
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
            const QByteArray body = audio_of(id);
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
            for (int column = 1; column <= 4; ++column) {
                QTableWidgetItem *item = w.tableWidget->item(row, column);
                QCOMPARE(item->toolTip(), cause);
                QCOMPARE(item->data(Qt::ForegroundRole).isValid(), !cause.isEmpty());
                if (!cause.isEmpty())
                    QCOMPARE(item->foreground().color(), QColor(0xc0, 0x00, 0x00));
            }
            QCOMPARE(w.tableWidget->cellWidget(row, 0)->toolTip(), cause);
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
        QCOMPARE(w.tableWidget->item(1, 1)->toolTip(), QStringLiteral("the audio link answered with status 500"));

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
        for (QCheckBox *box : qAsConst(w.all_header_checkbox))
            box->setChecked(true);
        w.pbtn_download_clicked();
        QVERIFY(wait_for_batches({w.download_thread}));
        QCOMPARE(entries(dir_->path()).size(), 6);
        QVERIFY(read_file(dir_->filePath("Rain - Blue.m4a")) == audio_of(4));
        QVERIFY(read_file(dir_->filePath("Rain - Blue (2).m4a")) == audio_of(5));
        QVERIFY(read_file(dir_->filePath("RAIN - blue (3).m4a")) == audio_of(3));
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
            w.all_header_checkbox.first()->setChecked(false);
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
        QTRY_COMPARE_WITH_TIMEOUT(audio_requests(), QStringList{"/audio/0"}, 15000);

        w.all_header_checkbox.at(0)->setChecked(false);
        w.all_header_checkbox.at(1)->setChecked(true);
        w.pbtn_download_clicked();  // waits while the first runs
        Music_Download_Thread *second = w.download_thread;
        QVERIFY(second != first);
        QVERIFY(w.pbtn_download->isEnabled());
        // The states that count are those when the wait ends.
        w.all_header_checkbox.at(2)->setChecked(true);
        QTest::qWait(200);
        QCOMPARE(audio_requests(), QStringList{"/audio/0"});

        released_.store(true);
        QVERIFY(wait_for_batches({first, second}));
        QCOMPARE(audio_requests(), (QStringList{"/audio/0", "/audio/1", "/audio/2"}));
        // The second batch starts from the first one's 100, not from 0.
        QCOMPARE(values, (QList<int>{100, 50, 100}));
        expect_saved({0, 1, 2});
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
        QTRY_COMPARE_WITH_TIMEOUT(audio_requests(), QStringList{"/audio/0"}, 15000);
        w.all_header_checkbox.at(1)->setChecked(true);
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
        QTRY_COMPARE_WITH_TIMEOUT(audio_requests(), QStringList{"/audio/0"}, 15000);
        released_.store(true);
        // New lookups replace the song list and the boxes again and again while the batch saves.
        int lookups = 0;
        QElapsedTimer t;
        t.start();
        while ((!worker->isFinished() || lookups < 3) && t.elapsed() < 15000) {
            set_songs(lookups % 2 ? QList<int>{10, 11} : QList<int>{12, 13, 14});
            lookup(w, QStringLiteral("other"));
            if (!w.all_header_checkbox.isEmpty())
                w.all_header_checkbox.last()->setChecked(true);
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
        QTRY_COMPARE_WITH_TIMEOUT(audio_requests(), QStringList{"/audio/0"}, 15000);
        w.all_header_checkbox.at(2)->setChecked(true);
        w.pbtn_download_clicked();  // would take songs 0 and 2 of the old list
        Music_Download_Thread *second = w.download_thread;
        set_songs({10, 11});
        lookup(w, QStringLiteral("other"));  // checks song 10 only

        released_.store(true);
        QVERIFY(wait_for_batches({first, second}));
        QCOMPARE(audio_requests(), (QStringList{"/audio/0", "/audio/10"}));
        expect_saved({0, 10});
    }

    void failed_lookup_while_batch_waits_saves_nothing_more()
    {
        set_songs({0, 1});
        hold(0);
        MainWinodw w;
        lookup(w);

        w.pbtn_download_clicked();
        Music_Download_Thread *first = w.download_thread;
        QTRY_COMPARE_WITH_TIMEOUT(audio_requests(), QStringList{"/audio/0"}, 15000);
        w.all_header_checkbox.at(1)->setChecked(true);
        w.pbtn_download_clicked();
        Music_Download_Thread *second = w.download_thread;
        {
            std::lock_guard<std::mutex> lock(parse_mutex_);
            parse_reply_ = R"({"code": 404, "error": "not found"})";
        }
        QCOMPARE(closing_boxes([&] { lookup(w, QStringLiteral("other")); }).size(), 1);

        released_.store(true);
        QVERIFY(wait_for_batches({first, second}));
        QCOMPARE(audio_requests(), QStringList{"/audio/0"});
        expect_saved({0});
    }

    void checked_box_without_song_is_skipped()
    {
        MusicDownLoad md;
        md.replace_songs(
            {Song{title_of(0), singer_of(0), lyrics_of(0), server_->url(QStringLiteral("/audio/0")), QVariant()}});
        QCheckBox with_song, unchecked, past_the_list;
        with_song.setChecked(true);
        past_the_list.setChecked(true);
        QList<QCheckBox *> boxes = {&with_song, &unchecked, &past_the_list};
        Music_Download_Thread worker(&md, &boxes);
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
        QCheckBox first, second, third, past_the_list;
        QList<QCheckBox *> boxes = {&first, &second, &third, &past_the_list};
        for (QCheckBox *box : boxes)
            box->setChecked(true);
        Music_Download_Thread worker(&md, &boxes);
        QList<int> values;
        connect(
            &worker, &Music_Download_Thread::_signal, this, [&values](int v) { values << v; }, Qt::QueuedConnection);
        LogCapture captured;
        worker.start();
        QTRY_COMPARE_WITH_TIMEOUT(audio_requests(), QStringList{"/audio/0"}, 15000);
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

    void window_destroyed_during_batch_stops_it()
    {
        set_songs({0, 1});
        hold(0);
        QElapsedTimer t;
        {
            MainWinodw w;
            lookup(w);
            w.pbtn_autocheck_clicked();
            w.pbtn_download_clicked();
            w.pbtn_download_clicked();
            QTRY_COMPARE_WITH_TIMEOUT(audio_requests(), QStringList{"/audio/0"}, 15000);
            t.start();
        }
        QVERIFY2(t.elapsed() < 15000, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(audio_requests(), QStringList{"/audio/0"});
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
                      {QString::fromLatin1(kChildVariable) + QStringLiteral("=close")}, child_dir.path(), 15000);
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
