#include "downloader/MusicDownloader.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "support/capture.h"
#include "support/https_server.h"

#include <QTextCodec>
#include <QtTest>

#include <memory>
#include <mutex>

namespace {

const QByteArray kUserAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                              "Chrome/94.0.4606.71 Safari/537.36 Edg/94.0.992.38";

QByteArray song_json(const char *title, const char *author, const char *lrc, const char *url, const char *pic)
{
    QByteArray s = QByteArray("{\"title\":") + title + ",\"author\":" + author;
    if (lrc)
        s += QByteArray(",\"lrc\":") + lrc;
    if (url)
        s += QByteArray(",\"url\":") + url;
    if (pic)
        s += QByteArray(",\"pic\":") + pic;
    return s + "}";
}

// A port on 127.0.0.1 where nothing listens any more.
int closed_port()
{
    TestHttpsServer gone;
    return gone.port();
}

}  // namespace

class tst_musicdownloader : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHttpsServer> server_;
    std::mutex reply_mutex_;
    std::string reply_body_;
    std::string reply_type_;
    int reply_status_ = 200;
    MusicDownLoad *watched_ = nullptr;
    int count_during_request_ = -1;

    void reply_with(const QByteArray &body, const QByteArray &type = "application/json; charset=utf-8",
                    int status = 200)
    {
        std::lock_guard<std::mutex> lock(reply_mutex_);
        reply_body_ = body.toStdString();
        reply_type_ = type.toStdString();
        reply_status_ = status;
    }

private slots:
    void initTestCase()
    {
        // The tool's own log handler writes to standard error, so captured standard output
        // holds console lines only.
        configure_log();
        server_ = std::make_unique<TestHttpsServer>();
        server_->post("/", [this](const httplib::Request &, httplib::Response &res) {
            std::lock_guard<std::mutex> lock(reply_mutex_);
            if (watched_)
                count_during_request_ = watched_->song_count();
            res.status = reply_status_;
            res.set_content(reply_body_, reply_type_.c_str());
        });
        qputenv("TONQUILL_NETEASE_HOST", "music.netease.test");
        qputenv("TONQUILL_KUGOU_HOST", "www.kugou.test");
        qputenv("TONQUILL_MIGU_HOST", "music.migu.test");
        point_settings_at({{"TONQUILL_PARSE_SERVICE_HOST", server_.get()}});
    }

    void init()
    {
        server_->clear_requests();
        watched_ = nullptr;
        count_during_request_ = -1;
    }

    void set_music_url_table_data()
    {
        QTest::addColumn<QString>("previous");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        const QString none;
        QTest::newRow("url netease song page") << none << "url" << "netease" << "186016"
                                               << "https://music.netease.test/song?id=186016";
        QTest::newRow("url kugou page is plain http") << none << "url" << "kugou" << "AB12CD"
                                                      << "http://www.kugou.test/song/#hash=AB12CD";
        QTest::newRow("url migu song page") << none << "url" << "migu" << "600907000009041441"
                                            << "https://music.migu.test/v3/music/song/600907000009041441";
        QTest::newRow("url with _ is the input unchanged")
            << none << "url" << "_" << " https://y.qq.com/x " << " https://y.qq.com/x ";
        QTest::newRow("url kuwo keeps the previous query") << "晴天" << "url" << "kuwo" << "123" << "晴天";
        QTest::newRow("url qq keeps no query") << none << "url" << "qq" << "123" << none;
        QTest::newRow("name is the input unchanged") << "old" << "name" << "kuwo" << " 晴天 " << " 晴天 ";
        QTest::newRow("id is the input unchanged") << "old" << "id" << "netease" << "186016" << "186016";
        QTest::newRow("empty id is sent empty") << "old" << "id" << "qq" << "" << "";
        QTest::newRow("unknown filter keeps the previous query") << "old" << "list" << "qq" << "1" << "old";
    }
    void set_music_url_table()
    {
        QFETCH(QString, previous);
        QFETCH(QString, filter);
        QFETCH(QString, platform);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        MusicDownLoad m;
        QVERIFY(m.music_url.isNull());
        if (!previous.isNull())
            m.SetMusicUrl(QStringLiteral("name"), QStringLiteral("qq"), previous);
        m.SetMusicUrl(filter, platform, input);
        QCOMPARE(m.music_url, expected);
        QCOMPARE(m.music_url.isNull(), expected.isNull());
    }

    void request_posts_exact_body_and_headers_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("name with Chinese and a space")
            << "name" << "qq" << "周杰伦 晴天" << "qq"
            << QByteArray("input=%E5%91%A8%E6%9D%B0%E4%BC%A6+%E6%99%B4%E5%A4%A9&filter=name&type=qq&page=1");
        QTest::newRow("pasted link is percent-encoded")
            << "url" << "_" << "https://y.qq.com/n/~song?id=1&x=2" << "_"
            << QByteArray("input=https%3A%2F%2Fy.qq.com%2Fn%2F%7Esong%3Fid%3D1%26x%3D2&filter=url&type=_&page=1");
        QTest::newRow("song page built for an id")
            << "url" << "netease" << "186016" << "_"
            << QByteArray("input=https%3A%2F%2Fmusic.netease.test%2Fsong%3Fid%3D186016&filter=url&type=_&page=1");
        QTest::newRow("no query yet sends an empty input")
            << "" << "" << "" << "kugou" << QByteArray("input=&filter=id&type=kugou&page=1");
    }
    void request_posts_exact_body_and_headers()
    {
        QFETCH(QString, filter);
        QFETCH(QString, platform);
        QFETCH(QString, input);
        QFETCH(QString, type);
        QFETCH(QByteArray, body);
        reply_with("{\"code\":200,\"data\":[]}");
        MusicDownLoad m;
        m.replace_songs({Song{QStringLiteral("old"), QStringLiteral("old"), false, QVariant(), QVariant()}});
        watched_ = &m;
        if (!filter.isEmpty())
            m.SetMusicUrl(filter, platform, input);
        else
            filter = QStringLiteral("id");
        QCOMPARE(m.RequestMusicParse(filter, type), qMakePair(1, QString()));

        const QList<RecordedRequest> requests = server_->requests();
        QCOMPARE(requests.size(), 1);
        const RecordedRequest &r = requests.first();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.target, QByteArray("/"));
        QCOMPARE(r.body, body);
        QCOMPARE(r.header("Content-Type"), QByteArray("application/x-www-form-urlencoded; charset=UTF-8"));
        QCOMPARE(r.header("X-Requested-With"), QByteArray("XMLHttpRequest"));
        QCOMPARE(r.header("Content-Length"), QByteArray::number(body.size()));
        QCOMPARE(r.header("User-Agent"), kUserAgent);
        int lengths = 0;
        for (const auto &h : r.headers)
            lengths += h.first.toLower() == "content-length";
        QCOMPARE(lengths, 1);
        QVERIFY(!r.has_header("Expect"));
        // The old songs were gone before the request left.
        QCOMPARE(count_during_request_, 0);
    }

    void reply_rules_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("content_type");
        QTest::addColumn<int>("http_status");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("authors");
        QTest::addColumn<QVariantList>("lrcs");
        QTest::addColumn<QVariantList>("urls");
        QTest::addColumn<QVariantList>("pics");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<QStringList>("console");

        const QByteArray json = "application/json; charset=utf-8";
        const QByteArray qingtian = song_json("\"晴天\"", "\"周杰伦\"", "\"[00:01]故事的小黄花\"",
                                              "\"https://a.example/1.m4a\"", "\"https://a.example/1.jpg\"");
        const QByteArray daoxiang = song_json("\"稻香\"", "\"周杰伦\"", "false", "null", "\"https://a.example/2.jpg\"");
        const QStringList none;
        const QVariantList nothing;

        QTest::newRow("code 200 as number keeps lrc false and url null")
            << "{\"code\":200,\"data\":[" + qingtian + "," + daoxiang + "]}" << json << 200 << 1 << ""
            << QStringList{"晴天", "稻香"} << QStringList{"周杰伦", "周杰伦"}
            << QVariantList{"[00:01]故事的小黄花", false} << QVariantList{"https://a.example/1.m4a", QVariant()}
            << QVariantList{"https://a.example/1.jpg", "https://a.example/2.jpg"} << QStringList{"INFO: 2"}
            << QStringList{"     ['晴天']-['周杰伦']     ", "     ['晴天', '稻香']-['周杰伦', '周杰伦']     "};
        QTest::newRow("code 200 as text is a refusal")
            << "{\"code\":\"200\",\"error\":\"参数错误\",\"data\":[" + qingtian + "]}" << json << 200 << 0 << "参数错误"
            << none << none << nothing << nothing << nothing << QStringList{"WARNING: 参数错误"} << none;
        QTest::newRow("404 with error") << QByteArray("{\"code\":404,\"error\":\"歌曲不存在\"}") << json << 200 << 0
                                        << "歌曲不存在" << none << none << nothing << nothing << nothing
                                        << QStringList{"WARNING: 歌曲不存在"} << none;
        QTest::newRow("empty data") << QByteArray("{\"code\":200,\"data\":[]}") << json << 200 << 1 << "" << none
                                    << none << nothing << nothing << nothing << QStringList{"INFO: 0"} << none;
        QTest::newRow("third song without pic")
            << "{\"code\":200,\"data\":[" + qingtian + "," + daoxiang + "," +
                   song_json("\"七里香\"", "\"周杰伦\"", "\"词\"", "\"https://a.example/3.m4a\"", nullptr) + "]}"
            << json << 200 << 0 << "anything wrong" << QStringList{"晴天", "稻香", "七里香"}
            << QStringList{"周杰伦", "周杰伦", "周杰伦"} << QVariantList{"[00:01]故事的小黄花", false, "词"}
            << QVariantList{"https://a.example/1.m4a", QVariant(), "https://a.example/3.m4a"}
            << QVariantList{"https://a.example/1.jpg", "https://a.example/2.jpg"}
            << QStringList{"ERROR: anything wrong"}
            << QStringList{"     ['晴天']-['周杰伦']     ", "     ['晴天', '稻香']-['周杰伦', '周杰伦']     ",
                           "     ['晴天', '稻香', '七里香']-['周杰伦', '周杰伦', '周杰伦']     "};
        QTest::newRow("quotes leave title and singer after the console line")
            << "{\"code\":200,\"data\":[" +
                   song_json("\"say \\\"hi\\\"\"", "\"\\\"A\\\" B\"", "false", "null", "\"\"") + "," +
                   song_json("\"x\"", "\"y\"", "false", "null", "\"\"") + "]}"
            << json << 200 << 1 << "" << QStringList{"say hi", "x"} << QStringList{"A B", "y"}
            << QVariantList{false, false} << QVariantList{QVariant(), QVariant()} << QVariantList{"", ""}
            << QStringList{"INFO: 2"}
            << QStringList{"     ['say \"hi\"']-['\"A\" B']     ", "     ['say hi', 'x']-['A B', 'y']     "};
        // Each title and singer of a console line is cut to 500 characters, in its own song's
        // line and in those after it; the song list keeps them whole.
        const QString t500(500, QLatin1Char('t'));
        const QString s500(500, QLatin1Char('s'));
        const QString t501 = t500 + QLatin1Char('T');
        const QString s501 = s500 + QLatin1Char('S');
        const QString t_cut = QString(499, QLatin1Char('t')) + QStringLiteral("…");
        const QString s_cut = QString(499, QLatin1Char('s')) + QStringLiteral("…");
        const auto quoted = [](const QString &text) { return "\"" + text.toUtf8() + "\""; };
        QTest::newRow("console titles and singers at 500 characters and one past")
            << "{\"code\":200,\"data\":[" +
                   song_json(quoted(t501).constData(), quoted(s501).constData(), "false", "null", "\"\"") + "," +
                   song_json(quoted(t500).constData(), quoted(s500).constData(), "false", "null", "\"\"") + "]}"
            << json << 200 << 1 << "" << QStringList{t501, t500} << QStringList{s501, s500}
            << QVariantList{false, false} << QVariantList{QVariant(), QVariant()} << QVariantList{"", ""}
            << QStringList{"INFO: 2"}
            << QStringList{"     ['" + t_cut + "']-['" + s_cut + "']     ",
                           "     ['" + t_cut + "', '" + t500 + "']-['" + s_cut + "', '" + s500 + "']     "};
        QTest::newRow("GBK-declared reply")
            << QTextCodec::codecForName("GBK")->fromUnicode(
                   QString::fromUtf8("{\"code\":200,\"data\":[" +
                                     song_json("\"晴天\"", "\"周杰伦\"", "\"歌词\"", "null", "\"p\"") + "]}"))
            << QByteArray("application/json; charset=GBK") << 200 << 1 << "" << QStringList{"晴天"}
            << QStringList{"周杰伦"} << QVariantList{"歌词"} << QVariantList{QVariant()} << QVariantList{"p"}
            << QStringList{"INFO: 1"} << QStringList{"     ['晴天']-['周杰伦']     "};
        // 小猫 and 模 in GBK are also well-formed UTF-8 (Сè, ģ): the declared charset wins.
        QTest::newRow("GBK-declared reply whose bytes also read as UTF-8")
            << QTextCodec::codecForName("GBK")->fromUnicode(QString::fromUtf8(
                   "{\"code\":200,\"data\":[" + song_json("\"小猫\"", "\"模\"", "false", "null", "\"p\"") + "]}"))
            << QByteArray("application/json; charset=GBK") << 200 << 1 << "" << QStringList{"小猫"} << QStringList{"模"}
            << QVariantList{false} << QVariantList{QVariant()} << QVariantList{"p"} << QStringList{"INFO: 1"}
            << QStringList{"     ['小猫']-['模']     "};
        QTest::newRow("no declared charset reads UTF-8")
            << "{\"code\":200,\"data\":[" + song_json("\"晴天\"", "\"周杰伦\"", "false", "null", "\"p\"") + "]}"
            << QByteArray("application/json") << 200 << 1 << "" << QStringList{"晴天"} << QStringList{"周杰伦"}
            << QVariantList{false} << QVariantList{QVariant()} << QVariantList{"p"} << QStringList{"INFO: 1"}
            << QStringList{"     ['晴天']-['周杰伦']     "};
        const QString unknown = "The parse service's reply declares an unknown charset: x-no-such-charset";
        QTest::newRow("unknown charset") << QByteArray("{\"code\":200,\"data\":[]}")
                                         << QByteArray("application/json; charset=x-no-such-charset") << 200 << 0
                                         << unknown << none << none << nothing << nothing << nothing
                                         << QStringList{"ERROR: " + unknown} << none;
        // Qt keeps every spelling that resolves, and its lookup ignores dashes, dots, slashes and more.
        const QByteArray spelled_40 = "UTF-8" + QByteArray(35, '-');
        QTest::newRow("charset spelled in 40 characters is looked up")
            << "{\"code\":200,\"data\":[" + song_json("\"晴天\"", "\"周杰伦\"", "false", "null", "\"p\"") + "]}"
            << "application/json; charset=" + spelled_40 << 200 << 1 << "" << QStringList{"晴天"}
            << QStringList{"周杰伦"} << QVariantList{false} << QVariantList{QVariant()} << QVariantList{"p"}
            << QStringList{"INFO: 1"} << QStringList{"     ['晴天']-['周杰伦']     "};
        const QString too_long =
            "The parse service's reply declares an unknown charset: UTF-8------------------------------------";
        QTest::newRow("charset spelled in 41 characters is not looked up")
            << QByteArray("{\"code\":200,\"data\":[]}") << "application/json; charset=" + spelled_40 + "-" << 200 << 0
            << too_long << none << none << nothing << nothing << nothing << QStringList{"ERROR: " + too_long} << none;
        const QString slash = "The parse service's reply declares an unknown charset: utf/8";
        QTest::newRow("charset with a slash is not looked up")
            << QByteArray("{\"code\":200,\"data\":[]}") << QByteArray("application/json; charset=utf/8") << 200 << 0
            << slash << none << none << nothing << nothing << nothing << QStringList{"ERROR: " + slash} << none;
        const QString not_json = "The parse service's reply is not JSON (HTTP status 502)";
        QTest::newRow("not JSON") << QByteArray("<html>Bad Gateway</html>") << QByteArray("text/html") << 502 << 0
                                  << not_json << none << none << nothing << nothing << nothing
                                  << QStringList{"ERROR: " + not_json} << none;
        const QString not_object = "The parse service's reply is not a JSON object";
        QTest::newRow("not an object") << QByteArray("[200]") << json << 200 << 0 << not_object << none << none
                                       << nothing << nothing << nothing << QStringList{"ERROR: " + not_object} << none;
        const QString no_code = "The parse service's reply has no code";
        QTest::newRow("no code") << QByteArray("{\"data\":[]}") << json << 200 << 0 << no_code << none << none
                                 << nothing << nothing << nothing << QStringList{"ERROR: " + no_code} << none;
        const QString no_reason = "The parse service refused the lookup without giving a reason";
        QTest::newRow("refusal without error")
            << QByteArray("{\"code\":500}") << json << 200 << 0 << no_reason << none << none << nothing << nothing
            << nothing << QStringList{"WARNING: " + no_reason} << none;
        QTest::newRow("refusal with a null error")
            << QByteArray("{\"code\":500,\"error\":null}") << json << 200 << 0 << no_reason << none << none << nothing
            << nothing << nothing << QStringList{"WARNING: " + no_reason} << none;
        QTest::newRow("refusal with a number for its error")
            << QByteArray("{\"code\":500,\"error\":123}") << json << 200 << 0 << "123" << none << none << nothing
            << nothing << nothing << QStringList{"WARNING: 123"} << none;
        QTest::newRow("refusal with an object for its error")
            << QByteArray("{\"code\":500,\"error\":{\"why\":\"busy\"}}") << json << 200 << 0 << "{\"why\":\"busy\"}"
            << none << none << nothing << nothing << nothing << QStringList{"WARNING: {\"why\":\"busy\"}"} << none;
        QTest::newRow("data not an array")
            << QByteArray("{\"code\":200,\"data\":{}}") << json << 200 << 0 << "anything wrong" << none << none
            << nothing << nothing << nothing << QStringList{"ERROR: anything wrong"} << none;
        // Qt's own parser lost the first "data" array here, ~100 bytes per repeat; the sanitizer run's
        // leak check sees it.
        QTest::newRow("repeated data keeps the last")
            << "{\"code\":200,\"data\":[" + qingtian + "],\"data\":[" + daoxiang + "]}" << json << 200 << 1 << ""
            << QStringList{"稻香"} << QStringList{"周杰伦"} << QVariantList{false} << QVariantList{QVariant()}
            << QVariantList{"https://a.example/2.jpg"} << QStringList{"INFO: 1"}
            << QStringList{"     ['稻香']-['周杰伦']     "};
        QTest::newRow("title not text") << "{\"code\":200,\"data\":[" +
                                               song_json("5", "\"a\"", "false", "null", "\"p\"") + "]}"
                                        << json << 200 << 0 << "anything wrong" << none << none << nothing << nothing
                                        << nothing << QStringList{"ERROR: anything wrong"} << none;
    }
    void reply_rules()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, content_type);
        QFETCH(int, http_status);
        QFETCH(int, status);
        QFETCH(QString, reason);
        QFETCH(QStringList, titles);
        QFETCH(QStringList, authors);
        QFETCH(QVariantList, lrcs);
        QFETCH(QVariantList, urls);
        QFETCH(QVariantList, pics);
        QFETCH(QStringList, log);
        QFETCH(QStringList, console);
        reply_with(reply, content_type, http_status);

        MusicDownLoad m;
        m.SetMusicUrl(QStringLiteral("name"), QStringLiteral("qq"), QStringLiteral("晴天"));
        QPair<int, QString> answer;
        QStringList printed;
        LogCapture capture;
        {
            StdoutCapture out;
            answer = m.RequestMusicParse(QStringLiteral("name"), QStringLiteral("qq"));
            printed = out.lines();
        }
        QCOMPARE(answer.first, status);
        QCOMPARE(answer.second, reason);
        QCOMPARE(m.music_title, titles);
        QCOMPARE(m.music_author, authors);
        QCOMPARE(m.music_lrc, lrcs);
        QCOMPARE(m.music_download_url, urls);
        QCOMPARE(m.music_pic_url, pics);
        QCOMPARE(capture.lines(), log);
        for (const auto &e : capture.entries())
            QCOMPARE(e.file, QStringLiteral("MusicDownloader.cpp"));
        QCOMPARE(printed, console);
        QCOMPARE(m.song_count(), int(pics.size()));
        // A lookup never clears the query it sent.
        QCOMPARE(m.music_url, QStringLiteral("晴天"));
    }

    // Replies at the size limit (16 MiB) holding one long text, deep brackets or many names:
    // each ends as its content says, and every line and reason shows a cut start of the text.
    void large_replies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("songs");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<QString>("console");

        constexpr int limit = 16 * 1024 * 1024;
        const auto filled = [](QByteArray head, char c, const QByteArray &tail) {
            return head + QByteArray(limit - head.size() - tail.size(), c) + tail;
        };
        // The title is cut within the line, which keeps its shape.
        const QString t499 = QString(499, QLatin1Char('t'));
        QTest::newRow("a 15 MiB title") << filled("{\"code\":200,\"data\":[{\"title\":\"", 't',
                                                  "\",\"author\":\"a\",\"lrc\":false,\"url\":null,\"pic\":\"\"}]}")
                                        << 1 << 1 << "" << QStringList{"INFO: 1"}
                                        << QStringLiteral("     ['") + t499 + QStringLiteral("…']-['a']     ");
        QTest::newRow("15 MiB of lyrics")
            << filled("{\"code\":200,\"data\":[{\"title\":\"t\",\"author\":\"a\",\"lrc\":\"", 'l',
                      "\",\"url\":null,\"pic\":\"\"}]}")
            << 1 << 1 << "" << QStringList{"INFO: 1"} << "     ['t']-['a']     ";
        const QString e499 = QString(499, QLatin1Char('e')) + QStringLiteral("…");
        QTest::newRow("a 15 MiB refusal") << filled("{\"code\":404,\"error\":\"", 'e', "\"}") << 0 << 0 << e499
                                          << QStringList{"WARNING: " + e499} << "";
        const QString not_json = QStringLiteral("The parse service's reply is not JSON (HTTP status 200)");
        QTest::newRow("16 MiB of brackets")
            << QByteArray(limit, '[') << 0 << 0 << not_json << QStringList{"ERROR: " + not_json} << "";
        QByteArray names = "{\"code\":200,\"data\":[],\"x\":{\"m0\":0";
        for (int i = 1; i < 1000000; ++i)
            names += ",\"m" + QByteArray::number(i) + "\":0";
        names += "}}";
        QTest::newRow("a million names") << names << 1 << 0 << "" << QStringList{"INFO: 0"} << "";
    }
    void large_replies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        QFETCH(int, songs);
        QFETCH(QString, reason);
        QFETCH(QStringList, log);
        QFETCH(QString, console);
        QVERIFY(reply.size() <= 16 * 1024 * 1024);
        reply_with(reply);
        reply.clear();
        MusicDownLoad m;
        m.SetMusicUrl(QStringLiteral("name"), QStringLiteral("qq"), QStringLiteral("x"));
        QPair<int, QString> answer;
        QStringList printed;
        LogCapture capture;
        {
            StdoutCapture out;
            answer = m.RequestMusicParse(QStringLiteral("name"), QStringLiteral("qq"));
            printed = out.lines();
        }
        reply_with(QByteArray());
        QCOMPARE(answer.first, status);
        QCOMPARE(answer.second, reason);
        QCOMPARE(m.song_count(), songs);
        QCOMPARE(capture.lines(), log);
        QCOMPARE(printed, console.isEmpty() ? QStringList() : QStringList{console});
        if (songs > 0)
            QVERIFY(m.music_title.first().size() + m.music_lrc.first().toString().size() > 15 * 1024 * 1024);
    }

    // Each console line repeats every title and singer before it, so only the first 100 songs
    // get one; one more line gives the reply's size.
    void console_lines_of_large_replies_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("lines");
        QTest::newRow("99 songs") << 99 << 99;
        QTest::newRow("100 songs") << 100 << 100;
        QTest::newRow("101 songs") << 101 << 101;
        QTest::newRow("5000 songs") << 5000 << 101;
    }
    void console_lines_of_large_replies()
    {
        QFETCH(int, count);
        QFETCH(int, lines);
        QByteArray reply = "{\"code\":200,\"data\":[";
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                reply += ',';
            reply += "{\"title\":\"歌曲" + QByteArray::number(i) +
                     "\",\"author\":\"歌手\",\"lrc\":false,\"url\":null,\"pic\":\"\"}";
        }
        reply += "]}";
        reply_with(reply);
        MusicDownLoad m;
        m.SetMusicUrl(QStringLiteral("name"), QStringLiteral("qq"), QStringLiteral("x"));
        QStringList printed;
        QByteArray bytes;
        {
            StdoutCapture out;
            QCOMPARE(m.RequestMusicParse(QStringLiteral("name"), QStringLiteral("qq")).first, 1);
            printed = out.lines();
        }
        reply_with(QByteArray());
        QCOMPARE(m.song_count(), count);
        QCOMPARE(printed.size(), lines);
        QVERIFY(printed.first().startsWith(QStringLiteral("     ['歌曲0']-['歌手']")));
        const int echoed = qMin(count, 100);
        QVERIFY(printed.at(echoed - 1).contains(QStringLiteral("'歌曲%1']-[").arg(echoed - 1)));
        if (count > 100) {
            QCOMPARE(printed.last(), QStringLiteral("     ... %1 songs in all").arg(count));
            QVERIFY(printed.join(QLatin1Char('\n')).toUtf8().size() < 1024 * 1024);
        }
    }

    void dead_service_is_a_failure_with_its_reason()
    {
        qputenv("TONQUILL_PARSE_SERVICE_HOST", QByteArray("127.0.0.1:") + QByteArray::number(closed_port()));
        reload_settings();
        MusicDownLoad m;
        m.replace_songs({Song{QStringLiteral("old"), QStringLiteral("old"), false, QVariant(), QVariant()}});
        LogCapture capture;
        const QPair<int, QString> answer = m.RequestMusicParse(QStringLiteral("name"), QStringLiteral("qq"));
        point_settings_at({{"TONQUILL_PARSE_SERVICE_HOST", server_.get()}});
        QCOMPARE(answer.first, 0);
        const QString prefix = QStringLiteral("The parse service could not be reached: ");
        QVERIFY2(answer.second.startsWith(prefix) && answer.second.size() > prefix.size(), qPrintable(answer.second));
        QCOMPARE(capture.lines(), QStringList{QStringLiteral("ERROR: ") + answer.second});
        QCOMPARE(m.song_count(), 0);
    }

    void guarded_reads_never_pass_the_shortest_list()
    {
        MusicDownLoad m;
        m.music_title = QStringList{"a", "b", "c"};
        m.music_author = QStringList{"x", "y", "z"};
        m.music_lrc = QVariantList{false, false, false};
        m.music_download_url = QVariantList{QVariant(), QVariant(), QVariant()};
        m.music_pic_url = QVariantList{"p", "q"};
        QCOMPARE(m.song_count(), 2);
        QVERIFY(m.song_at(1).has_value());
        QCOMPARE(m.song_at(1)->title, QStringLiteral("b"));
        QVERIFY(!m.song_at(2).has_value());
        QVERIFY(!m.song_at(-1).has_value());
        QCOMPARE(m.songs().size(), 2);
    }

    void req_url_is_the_parse_service_root()
    {
        MusicDownLoad m;
        QCOMPARE(m.req_url(), QStringLiteral("https://") + server_->host() + QStringLiteral("/"));
    }
};

QTEST_GUILESS_MAIN(tst_musicdownloader)
#include "tst_musicdownloader.moc"
