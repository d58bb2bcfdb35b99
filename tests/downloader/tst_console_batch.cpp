// The console batch routine of the song list object.
#include "downloader/MusicDownloader.h"
#include "support/files.h"
#include "support/capture.h"
#include "support/https_server.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <fcntl.h>
#include <unistd.h>

class tst_console_batch : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHttpsServer> server_;
    std::unique_ptr<TemporaryWorkingDirectory> dir_;

    QStringList parse_inputs() const
    {
        QStringList inputs;
        for (const RecordedRequest &r : server_->requests()) {
            if (r.method != "POST")
                continue;
            const QUrlQuery form(QString::fromUtf8(r.body).replace(QLatin1Char('+'), QLatin1Char(' ')));
            inputs << form.queryItemValue(QStringLiteral("input"), QUrl::FullyDecoded) + QLatin1Char('|') +
                          form.queryItemValue(QStringLiteral("filter")) + QLatin1Char('|') +
                          form.queryItemValue(QStringLiteral("type"));
        }
        return inputs;
    }

private slots:
    void initTestCase()
    {
        server_ = std::make_unique<TestHttpsServer>();
        const QString audio_url = server_->url(QStringLiteral("/audio"));
        const QString missing_url = server_->url(QStringLiteral("/missing"));
        server_->post("/", [audio_url, missing_url](const httplib::Request &req, httplib::Response &res) {
            const QString input = QString::fromStdString(req.get_param_value("input"));
            QJsonObject reply;
            const auto song = [](const QString &title, const QString &url) {
                return QJsonObject{
                    {"title", title}, {"author", "Blue"}, {"lrc", "[00:01]la\n"}, {"url", url}, {"pic", ""}};
            };
            if (input.endsWith(QLatin1String("a1")) || input == QStringLiteral("晴天"))
                reply = {{"code", 200}, {"data", QJsonArray{song("Rain", audio_url), song("Snow", audio_url)}}};
            else if (input.endsWith(QLatin1String("b2")))
                reply = {{"code", 200}, {"data", QJsonArray{song("Hail", missing_url)}}};
            else
                reply = {{"code", 404}, {"error", "nope"}};
            res.set_content(QJsonDocument(reply).toJson().toStdString(), "application/json");
        });
        server_->get("/audio", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("audio bytes", "audio/mp4");
        });
        server_->get("/missing", [](const httplib::Request &, httplib::Response &res) { res.status = 404; });
        qputenv("TONQUILL_KUGOU_HOST", "kugou.test");
        point_settings_at({{"TONQUILL_PARSE_SERVICE_HOST", server_.get()}});
    }

    void init()
    {
        server_->clear_requests();
        dir_ = std::make_unique<TemporaryWorkingDirectory>();
        QVERIFY(dir_->isValid());
    }

    void cleanup() { dir_.reset(); }

    void ids_are_looked_up_and_first_songs_saved()
    {
        MusicDownLoad md;
        QPair<int, int> counts;
        QStringList lines;
        {
            StdoutCapture out;
            counts = md.DownLoad(10, 5, {"a1", "b2", "c3"}, "url", "_", "kugou");
            lines = out.lines();
        }
        QCOMPARE(counts, (QPair<int, int>(12, 6)));
        QCOMPARE(parse_inputs(),
                 (QStringList{"http://kugou.test/song/#hash=a1|url|_", "http://kugou.test/song/#hash=b2|url|_",
                              "http://kugou.test/song/#hash=c3|url|_"}));
        // Only the first song of a reply is saved, into the working directory.
        QCOMPARE(entries(dir_->path()), (QStringList{"Rain - Blue.lrc", "Rain - Blue.m4a"}));
        QCOMPARE(read_file(dir_->filePath("Rain - Blue.m4a")), QByteArray("audio bytes"));
        QCOMPARE(read_file(dir_->filePath("Rain - Blue.lrc")), QByteArray("[00:01]la\r\n"));
        QVERIFY(!lines.isEmpty());
        QCOMPARE(lines.first(), QStringLiteral("_"));
        QVERIFY(lines.contains(QStringLiteral("Start download Rain - Blue")));
        QVERIFY(!lines.contains(QStringLiteral("Start download Snow - Blue")));
        // The console counts songs from 1 and says how many are left; the totals include
        // the counts passed in.
        const QStringList marks = lines.filter(QRegularExpression("^(=|-){10} "));
        QCOMPARE(marks, (QStringList{"========== 3 songs to download ==========", "---------- song 1 ----------",
                                     "---------- song 1 done, 2 left ----------", "---------- song 2 ----------",
                                     "---------- song 2 done, 1 left ----------", "---------- song 3 ----------",
                                     "---------- song 3 done, 0 left ----------",
                                     "========== saved: 6 ==========", "========== failed: 12 =========="}));
    }

    // A lookup that fails after one that found songs counts as failed: the earlier reply's
    // songs are not saved again.
    void a_failed_lookup_after_a_found_one_counts_as_failed()
    {
        MusicDownLoad md;
        QPair<int, int> counts;
        {
            StdoutCapture out;
            counts = md.DownLoad(0, 0, {"a1", "c3"}, "url", "_", "kugou");
        }
        QCOMPARE(counts, (QPair<int, int>(1, 1)));
    }

    // A folder chosen before the batch is kept; only an unset one becomes the working directory.
    void a_chosen_folder_is_kept()
    {
        QTemporaryDir chosen;
        MusicDownLoad md;
        md.SetDownLoadPath(chosen.path() + QLatin1Char('/'));
        {
            StdoutCapture out;
            md.DownLoad(0, 0, {"a1"}, "url", "_", "kugou");
        }
        QCOMPARE(entries(chosen.path()), (QStringList{"Rain - Blue.lrc", "Rain - Blue.m4a"}));
        QCOMPARE(entries(dir_->path()), QStringList());
    }

    void name_is_asked_on_the_console()
    {
        QTemporaryFile input;
        QVERIFY(input.open());
        input.write("晴天\n");
        input.flush();
        const int saved_stdin = ::dup(STDIN_FILENO);
        const int fd = ::open(QFile::encodeName(input.fileName()).constData(), O_RDONLY);
        QVERIFY(fd >= 0);
        ::dup2(fd, STDIN_FILENO);
        ::close(fd);

        MusicDownLoad md;
        QPair<int, int> counts;
        QStringList lines;
        {
            StdoutCapture out;
            counts = md.DownLoad(0, 0, {}, "name", "kugou", "kugou");
            lines = out.lines();
        }
        ::dup2(saved_stdin, STDIN_FILENO);
        ::close(saved_stdin);

        QCOMPARE(counts, (QPair<int, int>(0, 1)));
        QVERIFY(!lines.isEmpty());
        QCOMPARE(lines.first(), QStringLiteral("请输入需要下载的歌曲名:"));
        QCOMPARE(parse_inputs(), QStringList{"晴天|name|kugou"});
        QCOMPARE(entries(dir_->path()), (QStringList{"Rain - Blue.lrc", "Rain - Blue.m4a"}));
    }
};

QTEST_GUILESS_MAIN(tst_console_batch)
#include "tst_console_batch.moc"
