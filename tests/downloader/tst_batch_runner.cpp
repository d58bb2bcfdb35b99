// Batches of songs fetched side by side over a pool of sessions.
#include "downloader/batch_runner.h"
#include "platform/http_pool.h"
#include "platform/settings.h"
#include "support/capture.h"
#include "support/files.h"
#include "support/https_server.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <mutex>
#include <set>

namespace {

QByteArray audio_of(int id)
{
    return seeded_bytes(32 * 1024 + id, quint32(id) + 5);
}

Song song_of(const TestHttpsServer &server, int id)
{
    return Song{QStringLiteral("Song %1").arg(id), QStringLiteral("Singer"), QVariant(false),
                server.url(QStringLiteral("/audio/%1").arg(id)), QVariant()};
}

}  // namespace

class tst_batch_runner : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHttpsServer> server_;
    std::unique_ptr<QTemporaryDir> dir_;
    std::mutex mutex_;
    int refusal_size_ = 0;  // the body of the refusal of song 1
    bool refusal_chunked_ = false;

    QString prefix() const { return dir_->path() + QLatin1Char('/'); }

    int connection_count() const
    {
        std::set<int> ports;
        for (const RecordedRequest &r : server_->requests())
            ports.insert(r.remote_port);
        return int(ports.size());
    }

    QList<BatchItem> items(const QList<int> &ids) const
    {
        QList<BatchItem> list;
        for (int id : ids)
            list << BatchItem{id, song_of(*server_, id)};
        return list;
    }

private slots:
    void initTestCase()
    {
        server_ = std::make_unique<TestHttpsServer>();
        server_->get(R"(/audio/(\d+))", [this](const httplib::Request &req, httplib::Response &res) {
            const int id = std::stoi(req.matches[1]);
            if (id != 1) {
                res.set_content(audio_of(id).toStdString(), "audio/mp4");
                return;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            const std::string body(size_t(refusal_size_), 'x');
            res.status = 403;
            if (!refusal_chunked_) {
                res.set_content(body, "text/html");
                return;
            }
            res.set_chunked_content_provider("text/html", [body](size_t offset, httplib::DataSink &sink) {
                if (offset == 0)
                    sink.write(body.data(), body.size());
                sink.done();
                return true;
            });
        });
        point_settings_at({});
    }

    void init()
    {
        server_->clear_requests();
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
    }

    // A short refusal is read to its end, so its connection serves the next song; a long one,
    // or one of no announced length, is dropped rather than read.
    void refused_song_keeps_its_connection_when_short_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<int>("connections");
        QTest::newRow("a short page") << 20 << false << 1;
        QTest::newRow("64 KiB, the most read") << 64 * 1024 << false << 1;
        QTest::newRow("one byte more") << 64 * 1024 + 1 << false << 2;
        QTest::newRow("no announced length") << 20 << true << 2;
    }
    void refused_song_keeps_its_connection_when_short()
    {
        QFETCH(int, size);
        QFETCH(bool, chunked);
        QFETCH(int, connections);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            refusal_size_ = size;
            refusal_chunked_ = chunked;
        }
        auto pool = std::make_shared<HttpPool>(settings().ca_bundle);
        BatchOptions options;
        options.parallel = 1;
        BatchRunner runner(pool, prefix(), options, false);
        const BatchOutcome outcome = runner.run(items({0, 1, 2}), {});
        QVERIFY(outcome.complete);
        QCOMPARE(outcome.saved, 2);
        QCOMPARE(outcome.failed_rows(), QList<int>{1});
        QCOMPARE(outcome.failures.first().reason, QStringLiteral("the audio link answered with status 403"));
        QCOMPARE(connection_count(), connections);
    }

    // A pool keeps the sessions of a batch for the next one, but never one that was aborted.
    void pool_keeps_sessions_not_aborted()
    {
        auto pool = std::make_shared<HttpPool>(settings().ca_bundle);
        BatchOptions options;
        options.parallel = 1;
        {
            BatchRunner runner(pool, prefix(), options, false);
            QVERIFY(runner.run(items({0}), {}).complete);
        }
        {
            BatchRunner runner(pool, prefix(), options, false);
            QVERIFY(runner.run(items({2}), {}).complete);
        }
        QCOMPARE(connection_count(), 1);

        // The kept session, aborted: handed out again, it would fail every transfer.
        std::unique_ptr<HttpSession> session = pool->take();
        session->abort();
        pool->give_back(std::move(session), true);
        BatchRunner runner(pool, prefix(), options, false);
        const BatchOutcome outcome = runner.run(items({3}), {});
        QVERIFY(outcome.complete);
        QCOMPARE(outcome.saved, 1);
        QCOMPARE(connection_count(), 2);
    }

    void stopped_runner_cancels_every_song()
    {
        auto pool = std::make_shared<HttpPool>(settings().ca_bundle);
        BatchRunner runner(pool, prefix(), BatchOptions{}, false);
        runner.stop();
        const BatchOutcome outcome = runner.run(items({0, 2}), {});
        QVERIFY(!outcome.complete);
        QVERIFY(outcome.cancelled);
        QCOMPARE(outcome.count(SongResult::Cancelled), 2);
        QCOMPARE(entries(dir_->path()), QStringList{});
    }

    void folder_prefix_and_refusal_data()
    {
        QTest::addColumn<QString>("folder");  // relative to the temporary folder; empty: none given
        QTest::addColumn<QString>("prefix");  // the same
        QTest::addColumn<QString>("refusal");
        QTest::newRow("a folder") << "music" << "music/" << "";
        QTest::newRow("a folder with its separator") << "music/" << "music/" << "";
        QTest::newRow("gone") << "gone" << "gone/" << "the folder %1/gone does not exist";
    }
    void folder_prefix_and_refusal()
    {
        QFETCH(QString, folder);
        QFETCH(QString, prefix);
        QFETCH(QString, refusal);
        QVERIFY(QDir(dir_->path()).mkdir("music"));
        QCOMPARE(batch_folder_prefix(dir_->filePath(folder)), dir_->filePath(prefix));
        QCOMPARE(batch_folder_refusal(dir_->filePath(folder)),
                 refusal.isEmpty() ? QString() : refusal.arg(dir_->path()));
        // The probe leaves nothing behind.
        QCOMPARE(entries(dir_->filePath("music")), QStringList{});
    }

    void folder_defaults_to_the_working_directory()
    {
        TemporaryWorkingDirectory working;
        QVERIFY(working.isValid());
        QCOMPARE(batch_folder_prefix(QString()), QDir(working.path()).absolutePath() + QLatin1Char('/'));
        QCOMPARE(batch_folder_refusal(QString()), QString());
    }

    void parallel_count_data()
    {
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("count");
        QTest::newRow("the setting when not asked") << 0 << 3;
        QTest::newRow("1") << 1 << 1;
        QTest::newRow("8") << 8 << 8;
        QTest::newRow("9 is 8") << 9 << 8;
        QTest::newRow("below 0 takes the setting") << -1 << 3;
    }
    void parallel_count()
    {
        QFETCH(int, asked);
        QFETCH(int, count);
        qputenv("TONQUILL_PARALLEL_DOWNLOADS", "3");
        reload_settings();
        BatchOptions options;
        options.parallel = asked;
        QCOMPARE(batch_parallel(options), count);
        qunsetenv("TONQUILL_PARALLEL_DOWNLOADS");
        reload_settings();
    }
};

QTEST_GUILESS_MAIN(tst_batch_runner)
#include "tst_batch_runner.moc"
