// The parse-service client: one lookup answered as a value, logged at the caller's place.
#include "downloader/lazy_session.h"
#include "downloader/parse_service_client.h"
#include "downloader/song_store.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "support/capture.h"
#include "support/https_server.h"

#include <QtTest>

#include <memory>
#include <mutex>
#include <thread>

namespace {

const char kTwoSongs[] =
    "{\"code\":200,\"data\":["
    "{\"title\":\"晴天\",\"author\":\"周杰伦\",\"lrc\":\"[00:01]词\",\"url\":\"https://a.test/1.m4a\","
    "\"pic\":\"https://a.test/1.jpg\"},"
    "{\"title\":\"say \\\"hi\\\"\",\"author\":\"Blue\",\"lrc\":false,\"url\":null,\"pic\":\"\"}]}";

const char kThirdWithoutPic[] = "{\"code\":200,\"data\":["
                                "{\"title\":\"a\",\"author\":\"x\",\"lrc\":false,\"url\":null,\"pic\":\"p\"},"
                                "{\"title\":\"b\",\"author\":\"y\",\"lrc\":false,\"url\":null,\"pic\":\"q\"},"
                                "{\"title\":\"c\",\"author\":\"z\",\"lrc\":\"词\",\"url\":\"https://a.test/3.m4a\"}]}";

// A port on 127.0.0.1 where nothing listens any more.
int closed_port()
{
    TestHttpsServer gone;
    return gone.port();
}

}  // namespace

class tst_parse_service_client : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHttpsServer> server_;
    std::mutex reply_mutex_;
    std::string reply_;

    void reply_with(const char *body)
    {
        std::lock_guard<std::mutex> lock(reply_mutex_);
        reply_ = body;
    }

private slots:
    void initTestCase()
    {
        configure_log();
        server_ = std::make_unique<TestHttpsServer>();
        server_->post("/", [this](const httplib::Request &, httplib::Response &res) {
            std::lock_guard<std::mutex> lock(reply_mutex_);
            res.set_content(reply_, "application/json; charset=utf-8");
        });
        point_settings_at({{"TONQUILL_PARSE_SERVICE_HOST", server_.get()}});
    }

    void init() { server_->clear_requests(); }

    void fetch_answers_the_songs_as_a_value()
    {
        reply_with(kTwoSongs);
        LazySession session{HttpLimits{}};
        ParseServiceClient client(session);
        LogCapture log;
        QStringList console;
        ParseOutcome outcome;
        int line = 0;
        {
            StdoutCapture out;
            line = __LINE__ + 1;
            outcome = client.fetch(HERE, QStringLiteral("晴天 x"), QStringLiteral("name"), QStringLiteral("qq"));
            console = out.lines();
        }
        QCOMPARE(outcome.answer(), qMakePair(1, QString()));
        QCOMPARE(outcome.songs.music_title, (QStringList{"晴天", "say hi"}));
        QCOMPARE(outcome.songs.music_author, (QStringList{"周杰伦", "Blue"}));
        QCOMPARE(outcome.songs.music_lrc, (QVariantList{"[00:01]词", false}));
        QCOMPARE(outcome.songs.music_download_url, (QVariantList{"https://a.test/1.m4a", QVariant()}));
        QCOMPARE(outcome.songs.music_pic_url, (QVariantList{"https://a.test/1.jpg", ""}));
        QCOMPARE(console,
                 (QStringList{"     ['晴天']-['周杰伦']     ", "     ['晴天', 'say \"hi\"']-['周杰伦', 'Blue']     "}));
        QCOMPARE(log.lines(), QStringList{"INFO: 2"});
        QCOMPARE(log.entries().first().file, QStringLiteral("tst_parse_service_client.cpp"));
        QCOMPARE(log.entries().first().line, line);

        const QList<RecordedRequest> requests = server_->requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().body, QByteArray("input=%E6%99%B4%E5%A4%A9+x&filter=name&type=qq&page=1"));
    }

    void a_lookup_on_another_thread_is_swapped_into_the_store()
    {
        reply_with(kTwoSongs);
        SongStore store;
        store.replace(SongList::from_songs({Song{QStringLiteral("old"), QStringLiteral("old"), false, {}, {}}}));
        ParseOutcome outcome;
        std::thread worker([&outcome] {
            LazySession session{HttpLimits{}};
            outcome = ParseServiceClient(session).fetch(HERE, QStringLiteral("晴天"), QStringLiteral("name"),
                                                        QStringLiteral("qq"));
        });
        worker.join();
        // The lookup touched no store: the old list is still in place until the swap.
        QCOMPARE(store.count(), 1);
        QCOMPARE(store.at(0)->title, QStringLiteral("old"));
        store.replace(outcome.songs);
        QCOMPARE(store.count(), 2);
        QCOMPARE(store.at(1)->title, QStringLiteral("say hi"));
    }

    void a_reply_read_in_part_keeps_what_was_read()
    {
        reply_with(kThirdWithoutPic);
        LazySession session{HttpLimits{}};
        LogCapture log;
        const ParseOutcome outcome =
            ParseServiceClient(session).fetch(HERE, QStringLiteral("x"), QStringLiteral("name"), QStringLiteral("qq"));
        QCOMPARE(outcome.answer(), qMakePair(0, QStringLiteral("anything wrong")));
        QCOMPARE(outcome.songs.music_title, (QStringList{"a", "b", "c"}));
        QCOMPARE(outcome.songs.music_lrc, (QVariantList{false, false, "词"}));
        QCOMPARE(outcome.songs.music_download_url, (QVariantList{QVariant(), QVariant(), "https://a.test/3.m4a"}));
        QCOMPARE(outcome.songs.music_pic_url, (QVariantList{"p", "q"}));
        QCOMPARE(outcome.songs.count(), 2);
        QCOMPARE(log.lines(), QStringList{"ERROR: anything wrong"});
        QCOMPARE(log.entries().first().file, QStringLiteral("tst_parse_service_client.cpp"));
    }

    void an_unreachable_service_is_a_failure_with_its_reason()
    {
        qputenv("TONQUILL_PARSE_SERVICE_HOST", QByteArray("127.0.0.1:") + QByteArray::number(closed_port()));
        reload_settings();
        LazySession session{HttpLimits{}};
        LogCapture log;
        const ParseOutcome outcome =
            ParseServiceClient(session).fetch(HERE, QStringLiteral("x"), QStringLiteral("name"), QStringLiteral("qq"));
        point_settings_at({{"TONQUILL_PARSE_SERVICE_HOST", server_.get()}});
        QCOMPARE(outcome.status, 0);
        const QString prefix = QStringLiteral("The parse service could not be reached: ");
        QVERIFY2(outcome.reason.startsWith(prefix) && outcome.reason.size() > prefix.size(),
                 qPrintable(outcome.reason));
        QCOMPARE(outcome.songs.count(), 0);
        QCOMPARE(log.lines(), QStringList{QStringLiteral("ERROR: ") + outcome.reason});
        QCOMPARE(log.entries().first().file, QStringLiteral("tst_parse_service_client.cpp"));
    }

    void request_url_is_the_parse_service_root()
    {
        QCOMPARE(ParseServiceClient::request_url(), QStringLiteral("https://") + server_->host() + QStringLiteral("/"));
    }
};

QTEST_GUILESS_MAIN(tst_parse_service_client)
#include "tst_parse_service_client.moc"
