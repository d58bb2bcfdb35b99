// Saving a song's audio file.
#include "downloader/MusicDownloader.h"
#include "support/file_name_cases.h"
#include "support/files.h"
#include "support/capture.h"
#include "support/https_server.h"
#include "support/scripted_server.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <memory>

#include <sys/resource.h>

namespace {

const QByteArray kAudio = seeded_bytes(256 * 1024, 7);
const QByteArray kOtherAudio = seeded_bytes(100 * 1024, 99);
// Several of the pieces the file is written in, and not a whole number of them.
const QByteArray kLargeAudio = seeded_bytes(3 * 1024 * 1024 + 12345, 11);

// The console lines, a NUL inside one kept, without QtTest's echo of log messages (it shares
// standard output).
QStringList console_lines(StdoutCapture &out)
{
    const QByteArray bytes = out.bytes();
    QStringList lines = QString::fromUtf8(bytes.constData(), bytes.size()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QStringList console;
    for (const QString &line : lines)
        if (!line.startsWith(QLatin1String("QWARN  : ")) && !line.startsWith(QLatin1String("QINFO  : ")))
            console << line;
    return console;
}

Song song(const QString &title, const QString &author, const QVariant &lrc, const QVariant &url)
{
    return Song{title, author, lrc, url, QVariant(QStringLiteral("https://pic.invalid/cover.jpg"))};
}

}  // namespace

Q_DECLARE_METATYPE(std::optional<int>)

class tst_audio_saver : public QObject {
    Q_OBJECT

    std::unique_ptr<TestCa> untrusted_ca_;
    std::unique_ptr<TestHttpsServer> server_;
    std::unique_ptr<TestHttpsServer> untrusted_server_;
    std::unique_ptr<ScriptedServer> broken_;
    std::unique_ptr<ScriptedServer> plain_;
    std::unique_ptr<QTemporaryDir> dir_;
    std::shared_ptr<std::atomic<qint64>> endless_sent_ = std::make_shared<std::atomic<qint64>>(0);

    QString prefix() const { return dir_->path() + QLatin1Char('/'); }

private slots:
    void initTestCase()
    {
        server_ = std::make_unique<TestHttpsServer>();
        server_->get("/ok", [](const httplib::Request &, httplib::Response &res) {
            res.set_content(kAudio.toStdString(), "audio/mp4");
        });
        server_->get("/other", [](const httplib::Request &, httplib::Response &res) {
            res.set_content(kOtherAudio.toStdString(), "audio/mp4");
        });
        server_->get("/large", [](const httplib::Request &, httplib::Response &res) {
            res.set_content(kLargeAudio.toStdString(), "audio/mp4");
        });
        server_->get("/missing", [](const httplib::Request &, httplib::Response &res) {
            res.status = 404;
            res.set_content("not here", "text/plain");
        });
        // Declares the whole length, sends a quarter, then drops the connection.
        server_->get("/cut", [](const httplib::Request &, httplib::Response &res) {
            res.set_content_provider(size_t(kAudio.size()), "audio/mp4",
                                     [](size_t offset, size_t, httplib::DataSink &sink) {
                                         if (offset > 0)
                                             return false;
                                         sink.write(kAudio.constData(), size_t(kAudio.size() / 4));
                                         return true;
                                     });
        });
        untrusted_ca_ = std::make_unique<TestCa>();
        untrusted_server_ = std::make_unique<TestHttpsServer>(*untrusted_ca_);
        untrusted_server_->get("/ok", [](const httplib::Request &, httplib::Response &res) {
            res.set_content(kAudio.toStdString(), "audio/mp4");
        });
        broken_ = std::make_unique<ScriptedServer>();
        const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: audio/mp4\r\n";
        broken_->answer("/empty", [](const RecordedRequest &, ScriptedConnection &c) {
            return c.send(ScriptedServer::reply(200, ""));
        });
        broken_->answer("/cut-head", [](const RecordedRequest &, ScriptedConnection &c) {
            c.send("HTTP/1.1 200 OK\r\nContent-Type: audio/mp4\r\nContent-Le");
            return false;
        });
        broken_->answer("/endless", [head](const RecordedRequest &, ScriptedConnection &c) {
            if (!c.send(head + "\r\n"))
                return false;
            while (c.send(kAudio)) {
            }
            return false;
        });
        broken_->answer("/endless-counted",
                        [head, sent = endless_sent_](const RecordedRequest &, ScriptedConnection &c) {
                            if (!c.send(head + "\r\n"))
                                return false;
                            while (c.send(kAudio))
                                *sent += kAudio.size();
                            return false;
                        });
        broken_->answer("/drip", [head](const RecordedRequest &, ScriptedConnection &c) {
            if (!c.send(head + "Content-Length: " + QByteArray::number(kAudio.size()) + "\r\n\r\n"))
                return false;
            for (int i = 0; i < kAudio.size() && c.send(kAudio.mid(i, 2)) && c.pause(1000); i += 2) {
            }
            return false;
        });
        // Announces the length the query names and sends 2 bytes.
        broken_->answer("/announces", [head](const RecordedRequest &r, ScriptedConnection &c) {
            const QByteArray length = r.target.mid(r.target.indexOf('=') + 1);
            c.send(head + "Content-Length: " + length + "\r\nConnection: close\r\n\r\nab");
            return false;
        });
        plain_ = std::make_unique<ScriptedServer>(ScriptedServer::Plain);
        plain_->answer("/ok", [](const RecordedRequest &, ScriptedConnection &c) {
            return c.send(ScriptedServer::reply(200, kAudio));
        });
        point_settings_at({});
    }

    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        server_->clear_requests();
    }

    void download_music_answers_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("singer");
        QTest::addColumn<QString>("link");  // a path on the test server, "untrusted:" or "http:" + path,
                                            // "false", "12", "null text", or empty for null
        QTest::addColumn<bool>("folder_missing");
        QTest::addColumn<std::optional<int>>("answer");
        QTest::addColumn<QStringList>("console");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("reason");  // of the failure; ending in ": " the start of it

        const QStringList saved = {QStringLiteral("Rain - Blue.m4a")};
        QTest::newRow("status 200 saves the body")
            << "Rain" << "Blue" << "/ok" << false << std::optional<int>(0)
            << QStringList{"Start download Rain - Blue", "End download Rain - Blue"} << saved << 1 << "";
        QTest::newRow("Chinese title and singer")
            << "晴天" << "周杰伦" << "/ok" << false << std::optional<int>(0)
            << QStringList{"Start download 晴天 - 周杰伦", "End download 晴天 - 周杰伦"}
            << QStringList{"晴天 - 周杰伦.m4a"} << 1 << "";
        QTest::newRow("spaces are kept, a colon is replaced")
            << "Live: at home " << " Blue" << "/ok" << false << std::optional<int>(0)
            << QStringList{"Start download Live: at home  -  Blue", "End download Live: at home  -  Blue"}
            << QStringList{"Live： at home  -  Blue.m4a"} << 1 << "";
        // Some platforms hand out http:// audio links.
        QTest::newRow("a link on plain http is saved")
            << "Rain" << "Blue" << "http:/ok" << false << std::optional<int>(0)
            << QStringList{"Start download Rain - Blue", "End download Rain - Blue"} << saved << 0 << "";
        QTest::newRow("null link sends nothing") << "Rain" << "Blue" << "" << false << std::optional<int>(-1)
                                                 << QStringList{} << QStringList{} << 0 << "the song has no audio link";
        QTest::newRow("null text as link sends nothing")
            << "Rain" << "Blue" << "null text" << false << std::optional<int>(-1) << QStringList{} << QStringList{} << 0
            << "the song has no audio link";
        QTest::newRow("false as link is a failed fetch")
            << "Rain" << "Blue" << "false" << false << std::optional<int>(-1) << QStringList{"anything wrong"}
            << QStringList{} << 0 << "the audio link is not text";
        QTest::newRow("number as link is a failed fetch")
            << "Rain" << "Blue" << "12" << false << std::optional<int>(-1) << QStringList{"anything wrong"}
            << QStringList{} << 0 << "the audio link is not text";
        QTest::newRow("status 404 answers no value")
            << "Rain" << "Blue" << "/missing" << false << std::optional<int>() << QStringList{} << QStringList{} << 1
            << "the audio link answered with status 404";
        QTest::newRow("connection reset mid-body") << "Rain" << "Blue" << "/cut" << false << std::optional<int>(-1)
                                                   << QStringList{"Start download Rain - Blue", "anything wrong"}
                                                   << QStringList{} << 1 << "the audio could not be fetched: ";
        QTest::newRow("untrusted certificate")
            << "Rain" << "Blue" << "untrusted:/ok" << false << std::optional<int>(-1) << QStringList{"anything wrong"}
            << QStringList{} << 0
            << "the audio could not be fetched: SSL certificate problem: unable to get local issuer certificate";
        // Replaced by their full-width forms, so no title or singer leads outside the folder.
        QTest::newRow("slash in title is replaced")
            << "AC/DC" << "Blue" << "/ok" << false << std::optional<int>(0)
            << QStringList{"Start download AC/DC - Blue", "End download AC/DC - Blue"}
            << QStringList{"AC／DC - Blue.m4a"} << 1 << "";
        QTest::newRow("backslash in singer is replaced")
            << "Rain" << "..\\Blue" << "/ok" << false << std::optional<int>(0)
            << QStringList{"Start download Rain - ..\\Blue", "End download Rain - ..\\Blue"}
            << QStringList{"Rain - ..＼Blue.m4a"} << 1 << "";
        QTest::newRow("parent folder in title stays in the folder")
            << "../Rain" << "Blue" << "/ok" << false << std::optional<int>(0)
            << QStringList{"Start download ../Rain - Blue", "End download ../Rain - Blue"}
            << QStringList{"..／Rain - Blue.m4a"} << 1 << "";
        const QString nul_title = QStringLiteral("Ra") + QChar(0) + QStringLiteral("in");
        QTest::newRow("NUL in title is dropped")
            << nul_title << "Blue" << "/ok" << false << std::optional<int>(0)
            << QStringList{QStringLiteral("Start download ") + nul_title + QStringLiteral(" - Blue"),
                           QStringLiteral("End download ") + nul_title + QStringLiteral(" - Blue")}
            << QStringList{"Rain - Blue.m4a"} << 1 << "";
        QTest::newRow("empty title and singer are refused")
            << "" << "" << "/ok" << false << std::optional<int>(-1)
            << QStringList{"Start download  - ", "anything wrong"} << QStringList{} << 1
            << "the title and singer leave no file name";
        QTest::newRow("folder that does not exist")
            << "Rain" << "Blue" << "/ok" << true << std::optional<int>(-1)
            << QStringList{"Start download Rain - Blue", "anything wrong"} << QStringList{} << 1
            << "the file could not be written: No such file or directory";
    }

    void download_music_answers()
    {
        QFETCH(QString, title);
        QFETCH(QString, singer);
        QFETCH(QString, link);
        QFETCH(bool, folder_missing);
        QFETCH(std::optional<int>, answer);
        QFETCH(QStringList, console);
        QFETCH(QStringList, files);
        QFETCH(int, requests);
        QFETCH(QString, reason);

        QVariant url;
        if (link == QLatin1String("false"))
            url = false;
        else if (link == QLatin1String("12"))
            url = 12.0;
        else if (link == QLatin1String("null text"))
            url = QVariant(QString());
        else if (link.startsWith(QLatin1String("untrusted:")))
            url = untrusted_server_->url(link.mid(10));
        else if (link.startsWith(QLatin1String("http:")))
            url = plain_->url(link.mid(5));
        else if (!link.isEmpty())
            url = server_->url(link);

        MusicDownLoad md;
        md.replace_songs({song(title, singer, QStringLiteral("[00:01]la"), url)});
        md.SetDownLoadPath(folder_missing ? prefix() + QStringLiteral("absent/") : prefix());

        std::optional<int> got;
        QStringList lines;
        QString got_reason;
        LogCapture log;
        {
            StdoutCapture out;
            got = md.DownLoadMusic(0, &got_reason);
            lines = console_lines(out);
        }
        QCOMPARE(got, answer);
        QCOMPARE(lines, console);
        if (reason.endsWith(QLatin1String(": ")))
            QVERIFY2(got_reason.startsWith(reason) && got_reason.size() > reason.size() + 3, qPrintable(got_reason));
        else
            QCOMPARE(got_reason, reason);
        // A song not saved names its cause in the log.
        const QStringList expected_log =
            reason.isEmpty()
                ? QStringList()
                : QStringList{"WARNING: Song not saved: " + title + " - " + singer + " (" + got_reason + ")"};
        QCOMPARE(log.lines(), expected_log);
        QCOMPARE(entries(dir_->path()), files);
        QCOMPARE(server_->requests().size(), requests);
        if (!files.isEmpty())
            QVERIFY(read_file(dir_->filePath(files.first())) == kAudio);
    }

    void songs_are_saved_under_their_file_names_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("singer");
        QTest::addColumn<QString>("file");  // empty: the song is refused
        // The song list drops double quotes before any name is made (see tst_song_store).
        for (const SongNameCase &c : song_name_cases())
            QTest::newRow(c.row) << QString::fromStdU16String(c.title) << QString::fromStdU16String(c.singer)
                                 << (c.base.empty() ? QString()
                                                    : QString::fromStdU16String(c.base).remove(QChar(0xFF02)) + ".m4a");
    }
    void songs_are_saved_under_their_file_names()
    {
        QFETCH(QString, title);
        QFETCH(QString, singer);
        QFETCH(QString, file);
        MusicDownLoad md;
        md.SetDownLoadPath(prefix());
        md.replace_songs({song(title, singer, false, server_->url("/ok"))});
        std::optional<int> got;
        {
            StdoutCapture out;
            got = md.DownLoadMusic(0);
        }
        QCOMPARE(got, std::optional<int>(file.isEmpty() ? -1 : 0));
        QCOMPARE(entries(dir_->path()), file.isEmpty() ? QStringList{} : QStringList{file});
        if (!file.isEmpty())
            QVERIFY(read_file(dir_->filePath(file)) == kAudio);
    }

    void replaced_names_are_numbered_as_the_same_name()
    {
        MusicDownLoad md;
        md.SetDownLoadPath(prefix());
        md.replace_songs(
            {song("AC/DC", "Blue", "a", server_->url("/ok")), song("AC／DC", "Blue", "b", server_->url("/other"))});
        {
            StdoutCapture out;
            for (int i = 0; i < 2; ++i) {
                QCOMPARE(md.DownLoadMusic(i), std::optional<int>(0));
                md.DownLoadLrc(i);
            }
        }
        QCOMPARE(entries(dir_->path()), (QStringList{"AC／DC - Blue (2).lrc", "AC／DC - Blue (2).m4a",
                                                     "AC／DC - Blue.lrc", "AC／DC - Blue.m4a"}));
        QVERIFY(read_file(dir_->filePath("AC／DC - Blue.m4a")) == kAudio);
        QVERIFY(read_file(dir_->filePath("AC／DC - Blue (2).m4a")) == kOtherAudio);
        QCOMPARE(read_file(dir_->filePath("AC／DC - Blue (2).lrc")), QByteArray("b"));
    }

    void saving_same_song_twice_keeps_second_transfer()
    {
        MusicDownLoad md;
        md.SetDownLoadPath(prefix());
        md.replace_songs({song("Rain", "Blue", false, server_->url("/ok"))});
        QCOMPARE(md.DownLoadMusic(0), std::optional<int>(0));
        md.replace_songs({song("Rain", "Blue", false, server_->url("/other"))});
        QCOMPARE(md.DownLoadMusic(0), std::optional<int>(0));
        QCOMPARE(entries(dir_->path()), QStringList{"Rain - Blue.m4a"});
        QVERIFY(read_file(dir_->filePath("Rain - Blue.m4a")) == kOtherAudio);
    }

    void partial_download_leaves_old_file_intact()
    {
        QVERIFY(write_file(dir_->filePath("Rain - Blue.m4a"), "the earlier copy"));
        MusicDownLoad md;
        md.SetDownLoadPath(prefix());
        md.replace_songs({song("Rain", "Blue", false, server_->url("/cut"))});
        QCOMPARE(md.DownLoadMusic(0), std::optional<int>(-1));
        QCOMPARE(entries(dir_->path()), QStringList{"Rain - Blue.m4a"});
        QCOMPARE(read_file(dir_->filePath("Rain - Blue.m4a")), QByteArray("the earlier copy"));
    }

    void broken_audio_reply_leaves_old_file_intact_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("console");
        QTest::addColumn<int>("low_speed_seconds");
        const QStringList started = {"Start download Rain - Blue", "anything wrong"};
        QTest::newRow("empty audio") << "/empty" << started << 30;
        QTest::newRow("cut inside the headers") << "/cut-head" << QStringList{"anything wrong"} << 30;
        QTest::newRow("endless audio") << "/endless" << started << 30;
        QTest::newRow("2 bytes a second") << "/drip" << started << 1;
    }
    void broken_audio_reply_leaves_old_file_intact()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, console);
        QFETCH(int, low_speed_seconds);
        QVERIFY(write_file(dir_->filePath("Rain - Blue.m4a"), "the earlier copy"));
        HttpLimits limits;
        limits.low_speed_seconds = low_speed_seconds;
        limits.max_stream_bytes = 4 * kAudio.size();
        MusicDownLoad md(limits);
        md.SetDownLoadPath(prefix());
        md.replace_songs({song("Rain", "Blue", false, broken_->url(path))});
        std::optional<int> got;
        QStringList lines;
        {
            StdoutCapture out;
            got = md.DownLoadMusic(0);
            lines = console_lines(out);
        }
        QCOMPARE(got, std::optional<int>(-1));
        QCOMPARE(lines, console);
        QCOMPARE(entries(dir_->path()), QStringList{"Rain - Blue.m4a"});
        QCOMPARE(read_file(dir_->filePath("Rain - Blue.m4a")), QByteArray("the earlier copy"));
    }

    void body_shorter_than_its_announced_length_fails_the_song_data()
    {
        QTest::addColumn<QString>("length");
        QTest::addColumn<std::optional<int>>("answer");
        QTest::newRow("2 announced, 2 sent is saved") << "2" << std::optional<int>(0);
        QTest::newRow("3 announced") << "3" << std::optional<int>(-1);
        QTest::newRow("2^31 announced") << "2147483648" << std::optional<int>(-1);
        QTest::newRow("2^32+1 announced") << "4294967297" << std::optional<int>(-1);
        QTest::newRow("2^63-1 announced") << "9223372036854775807" << std::optional<int>(-1);
        QTest::newRow("2^63 announced") << "9223372036854775808" << std::optional<int>(-1);
        QTest::newRow("2^64 announced") << "18446744073709551616" << std::optional<int>(-1);
        QTest::newRow("10^30 announced") << "1000000000000000000000000000000" << std::optional<int>(-1);
        QTest::newRow("2 announced with leading zeros") << "0000000000000000000000000002" << std::optional<int>(0);
    }
    void body_shorter_than_its_announced_length_fails_the_song()
    {
        QFETCH(QString, length);
        QFETCH(std::optional<int>, answer);
        QVERIFY(write_file(dir_->filePath("Rain - Blue.m4a"), "the earlier copy"));
        MusicDownLoad md;
        md.SetDownLoadPath(prefix());
        md.replace_songs({song("Rain", "Blue", false, broken_->url("/announces?length=" + length))});
        std::optional<int> got;
        QString reason;
        QStringList lines;
        {
            StdoutCapture out;
            got = md.DownLoadMusic(0, &reason);
            lines = console_lines(out);
        }
        QCOMPARE(got, answer);
        QCOMPARE(entries(dir_->path()), QStringList{"Rain - Blue.m4a"});
        if (answer == std::optional<int>(0)) {
            QCOMPARE(read_file(dir_->filePath("Rain - Blue.m4a")), QByteArray("ab"));
            return;
        }
        QCOMPARE(reason, QStringLiteral("the audio could not be fetched: the reply was cut off"));
        QCOMPARE(lines, (QStringList{"Start download Rain - Blue", "anything wrong"}));
        QCOMPARE(read_file(dir_->filePath("Rain - Blue.m4a")), QByteArray("the earlier copy"));
    }

    void large_audio_is_saved_whole()
    {
        QVERIFY(write_file(dir_->filePath("Rain - Blue.m4a"), "the earlier copy"));
        MusicDownLoad md;
        md.SetDownLoadPath(prefix());
        md.replace_songs({song("Rain", "Blue", false, server_->url("/large"))});
        std::optional<int> got;
        {
            StdoutCapture out;
            got = md.DownLoadMusic(0);
        }
        QCOMPARE(got, std::optional<int>(0));
        QCOMPARE(entries(dir_->path()), QStringList{"Rain - Blue.m4a"});
        QVERIFY(read_file(dir_->filePath("Rain - Blue.m4a")) == kLargeAudio);
    }

    // The transfer stops at the first failed write; it does not run on to the stream's limit.
    void failed_write_stops_the_transfer_data()
    {
        QTest::addColumn<bool>("tagging");
        QTest::newRow("straight to the file") << false;
        QTest::newRow("through the scratch file for the tags") << true;
    }
    void failed_write_stops_the_transfer()
    {
        QFETCH(bool, tagging);
        HttpLimits limits;
        limits.max_stream_bytes = qint64(1024) * 1024 * 1024;
        MusicDownLoad md(limits);
        md.SetDownLoadPath(prefix());
        md.replace_songs({song("Rain", "Blue", false, broken_->url("/endless-counted"))});
        md.SetTagSongs(tagging);
        *endless_sent_ = 0;
        std::optional<int> got;
        QString reason;
        {
            FileSizeLimit limit(64 * 1024);
            QVERIFY(limit.set());
            StdoutCapture out;
            got = md.DownLoadMusic(0, &reason);
        }
        QCOMPARE(got, std::optional<int>(-1));
        QCOMPARE(reason, QStringLiteral("the file could not be written: File too large"));
        // What the server could send before it saw the connection close: far below the limit.
        QVERIFY2(*endless_sent_ < 256 * 1024 * 1024, qPrintable(QString::number(*endless_sent_)));
    }

    void failed_write_leaves_old_file_intact_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("size_limit");
        // The last bytes are written just before the rename, the earlier ones while the audio arrives.
        QTest::newRow("disk full in the last bytes") << "/ok" << qint64(64 * 1024);
        QTest::newRow("disk full while the audio arrives") << "/large" << qint64(1536 * 1024);
    }
    void failed_write_leaves_old_file_intact()
    {
        QFETCH(QString, path);
        QFETCH(qint64, size_limit);
        QVERIFY(write_file(dir_->filePath("Rain - Blue.m4a"), "the earlier copy"));
        MusicDownLoad md;
        md.SetDownLoadPath(prefix());
        md.replace_songs({song("Rain", "Blue", false, server_->url(path))});

        std::optional<int> got;
        QString reason;
        QStringList lines;
        {
            FileSizeLimit limit(size_limit);
            QVERIFY(limit.set());
            StdoutCapture out;
            got = md.DownLoadMusic(0, &reason);
            lines = console_lines(out);
        }

        QCOMPARE(got, std::optional<int>(-1));
        QCOMPARE(reason, QStringLiteral("the file could not be written: File too large"));
        QCOMPARE(lines, (QStringList{"Start download Rain - Blue", "anything wrong"}));
        QCOMPARE(entries(dir_->path()), QStringList{"Rain - Blue.m4a"});
        QCOMPARE(read_file(dir_->filePath("Rain - Blue.m4a")), QByteArray("the earlier copy"));
    }
};

QTEST_GUILESS_MAIN(tst_audio_saver)
#include "tst_audio_saver.moc"
