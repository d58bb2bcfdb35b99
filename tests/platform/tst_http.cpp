#include "platform/http.h"
#include "platform/settings.h"
#include "support/https_server.h"

#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

const int kBigSize = 4 * 1024 * 1024;

std::string big_body()
{
    std::string s(kBigSize, 'a');
    for (int i = 0; i < kBigSize; ++i)
        s[i] = char('a' + i % 26);
    return s;
}

} // namespace

class tst_http : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHttpsServer> server_;
    std::atomic<bool> release_{false};  // lets held replies end

    // Sends a byte every 100 ms until released or the client has gone.
    void trickle(httplib::Response &res, bool send)
    {
        res.set_chunked_content_provider("text/plain", [this, send](size_t, httplib::DataSink &sink) {
            for (int i = 0; i < 300 && !release_.load(); ++i) {
                if (send && !sink.write("x", 1))
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            sink.done();
            return true;
        });
    }

private slots:
    void initTestCase()
    {
        server_ = std::make_unique<TestHttpsServer>();
        auto &s = *server_;
        s.get("/hello", [](const httplib::Request &, httplib::Response &res) {
            res.set_header("X-Test", "1");
            res.set_content("hi", "text/plain");
        });
        s.get("/missing", [](const httplib::Request &, httplib::Response &res) {
            res.status = 404;
            res.set_content("nope", "text/plain");
        });
        s.post("/form", [](const httplib::Request &req, httplib::Response &res) {
            res.set_content(req.body, "text/plain");
        });
        s.get("/hop/a", [](const httplib::Request &, httplib::Response &res) { res.set_redirect("/hop/b", 302); });
        s.get("/hop/b", [](const httplib::Request &, httplib::Response &res) {
            res.set_header("X-Hop", "b");
            res.set_redirect("/hop/end", 301);
        });
        s.get("/hop/end", [](const httplib::Request &, httplib::Response &res) {
            res.set_header("X-Final", "yes");
            res.set_content("done", "text/plain");
        });
        s.get("/cookie/set", [](const httplib::Request &, httplib::Response &res) {
            res.set_header("Set-Cookie", "session=abc; Path=/");
            res.set_content("set", "text/plain");
        });
        s.get("/cookie/show", [](const httplib::Request &req, httplib::Response &res) {
            res.set_content(req.get_header_value("Cookie"), "text/plain");
        });
        s.get("/big", [](const httplib::Request &, httplib::Response &res) {
            res.set_header("X-Big", "yes");
            res.set_content(big_body(), "application/octet-stream");
        });
        s.get("/trickle", [this](const httplib::Request &, httplib::Response &res) { trickle(res, true); });
        s.get("/stall", [this](const httplib::Request &, httplib::Response &res) { trickle(res, false); });
        point_settings_at({});
    }

    void cleanup() { release_.store(false); }
    void cleanupTestCase()
    {
        release_.store(true);
        server_.reset();
    }

    void post_sends_body_and_headers_as_given_data()
    {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("body");
        const QByteArray form = "application/x-www-form-urlencoded; charset=UTF-8";
        QTest::newRow("form body") << form << QByteArray("input=%E6%99%B4+a&filter=name&type=qq&page=1");
        QTest::newRow("empty body") << form << QByteArray();
        // The test server limits form bodies to 8 KiB, so the large one is sent as bytes.
        QTest::newRow("large body goes without 100-continue")
            << QByteArray("application/octet-stream") << QByteArray(2 * 1024 * 1024, 'z');
    }
    void post_sends_body_and_headers_as_given()
    {
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, body);
        server_->clear_requests();
        HttpSession s;
        const HttpResponse r = s.post(server_->url(QStringLiteral("/form")), body,
                                      {{"Content-Type", type},
                                       {"X-Requested-With", "XMLHttpRequest"},
                                       {"Content-Length", QByteArray::number(body.size())},
                                       {"User-Agent", "Tonquill-Test/1"},
                                       {"x-lower", "kept"}});
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.status, 200L);
        QCOMPARE(r.body, body);
        const RecordedRequest req = server_->requests().value(0);
        QCOMPARE(req.method, QByteArray("POST"));
        QCOMPARE(req.body, body);
        QCOMPARE(req.header("Content-Type"), type);
        QCOMPARE(req.header("X-Requested-With"), QByteArray("XMLHttpRequest"));
        QCOMPARE(req.header("User-Agent"), QByteArray("Tonquill-Test/1"));
        QCOMPARE(req.header("x-lower"), QByteArray("kept"));
        QStringList once;
        for (const auto &h : req.headers)
            if (h.first.toLower() == "content-length" || h.first.toLower() == "content-type" ||
                h.first.toLower() == "user-agent")
                once << QString::fromLatin1(h.first.toLower());
        once.sort();
        QCOMPARE(once, (QStringList{"content-length", "content-type", "user-agent"}));
        QCOMPARE(req.header("Content-Length"), QByteArray::number(body.size()));
        QVERIFY(!req.has_header("Expect"));
    }

    void get_answers_status_body_and_headers_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<long>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("200") << "/hello" << 200L << QByteArray("hi");
        QTest::newRow("404 is still an answer") << "/missing" << 404L << QByteArray("nope");
    }
    void get_answers_status_body_and_headers()
    {
        QFETCH(QString, path);
        QFETCH(long, status);
        QFETCH(QByteArray, body);
        HttpSession s;
        const HttpResponse r = s.get(server_->url(path));
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.status, status);
        QCOMPARE(r.body, body);
        QCOMPARE(r.header("content-type"), QByteArray("text/plain"));
        QCOMPARE(r.final_url, server_->url(path));
        QCOMPARE(r.header("x-test"), QByteArray(path == QLatin1String("/hello") ? "1" : ""));
    }

    void redirects_end_at_the_final_address()
    {
        HttpSession s;
        const HttpResponse r = s.get(server_->url(QStringLiteral("/hop/a")));
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.status, 200L);
        QCOMPARE(r.body, QByteArray("done"));
        QCOMPARE(r.final_url, server_->url(QStringLiteral("/hop/end")));
        // Headers are the final reply's only.
        QCOMPARE(r.header("X-Final"), QByteArray("yes"));
        QCOMPARE(r.header("X-Hop"), QByteArray());
        QCOMPARE(r.header("Location"), QByteArray());
    }

    void cookies_belong_to_their_session()
    {
        HttpSession first;
        HttpSession second;
        QVERIFY(first.get(server_->url(QStringLiteral("/cookie/set"))).ok);
        QCOMPARE(first.get(server_->url(QStringLiteral("/cookie/show"))).body, QByteArray("session=abc"));
        QCOMPARE(second.get(server_->url(QStringLiteral("/cookie/show"))).body, QByteArray());
    }

    void stream_delivers_pieces_and_can_stop_data()
    {
        QTest::addColumn<int>("stop_at");  // -1 never, 0 in on_start, n after n bytes
        QTest::newRow("whole body") << -1;
        QTest::newRow("stopped at the start") << 0;
        QTest::newRow("stopped in the body") << 100000;
    }
    void stream_delivers_pieces_and_can_stop()
    {
        QFETCH(int, stop_at);
        HttpSession s;
        long seen_status = 0;
        QByteArray seen_header;
        int starts = 0;
        QByteArray received;
        HttpStream stream;
        stream.on_start = [&](long status, const HttpHeaders &headers) {
            ++starts;
            seen_status = status;
            for (const auto &h : headers)
                if (h.first.toLower() == "x-big")
                    seen_header = h.second;
            return stop_at != 0;
        };
        stream.on_data = [&](const char *data, size_t size) {
            received.append(data, int(size));
            return stop_at < 0 || received.size() < stop_at;
        };
        const HttpResponse r = s.get_stream(server_->url(QStringLiteral("/big")), {}, stream);
        QCOMPARE(starts, 1);
        QCOMPARE(seen_status, 200L);
        QCOMPARE(seen_header, QByteArray("yes"));
        QVERIFY(r.body.isEmpty());
        if (stop_at < 0) {
            QVERIFY2(r.ok, qPrintable(r.error));
            QCOMPARE(received, QByteArray::fromStdString(big_body()));
        } else {
            QVERIFY(!r.ok);
            QVERIFY(r.aborted);
            QVERIFY(!r.error.isEmpty());
            QVERIFY(received.size() < kBigSize);
            if (stop_at == 0)
                QVERIFY(received.isEmpty());
        }
    }

    void certificate_of_an_untrusted_ca_is_refused()
    {
        TestCa stranger;
        TestHttpsServer rogue(stranger);
        rogue.get("/hello", [](const httplib::Request &, httplib::Response &res) { res.set_content("hi", "text/plain"); });
        HttpSession s;
        const HttpResponse r = s.get(rogue.url(QStringLiteral("/hello")));
        QVERIFY(!r.ok);
        QVERIFY(!r.aborted);
        QCOMPARE(r.status, 0L);
        QVERIFY(r.body.isEmpty());
        QVERIFY(!r.error.isEmpty());
        QVERIFY(rogue.requests().isEmpty());
    }

    void transport_failure_is_a_value_with_a_reason()
    {
        QString host;
        {
            TestHttpsServer gone;
            host = gone.host();
        }
        HttpSession s;
        const HttpResponse r = s.get(QStringLiteral("https://") + host + QStringLiteral("/"));
        QVERIFY(!r.ok);
        QVERIFY(!r.aborted);
        QCOMPARE(r.status, 0L);
        QVERIFY2(!r.error.isEmpty(), "no reason given");
    }

    void silent_peers_cannot_hang_a_call_data()
    {
        QTest::addColumn<bool>("handshake");  // false: the peer never answers the TLS handshake
        QTest::newRow("no handshake") << false;
        QTest::newRow("no body byte after the headers") << true;
    }
    void silent_peers_cannot_hang_a_call()
    {
        QFETCH(bool, handshake);
        SilentServer silent;
        HttpSession s(HttpTimeouts{1, 1});
        QElapsedTimer clock;
        clock.start();
        const HttpResponse r = handshake ? s.get(server_->url(QStringLiteral("/stall")))
                                         : s.get(QStringLiteral("https://") + silent.host() + QStringLiteral("/"));
        QVERIFY(!r.ok);
        QVERIFY(!r.aborted);
        QVERIFY(!r.error.isEmpty());
        QVERIFY2(clock.elapsed() < 15000, "the limit did not end the call");
    }

    void slow_but_live_transfer_is_not_cut_off()
    {
        // A byte every 100 ms stays under a one-second inactivity limit for as long as it runs.
        HttpSession s(HttpTimeouts{1, 1});
        std::thread releaser([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            release_.store(true);
        });
        const HttpResponse r = s.get(server_->url(QStringLiteral("/trickle")));
        releaser.join();
        QVERIFY2(r.ok, qPrintable(r.error));
        QVERIFY(r.body.size() >= 15);
    }

    void abort_stops_a_running_transfer_and_later_ones()
    {
        HttpSession s;
        std::thread stopper([&s] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            s.abort();
        });
        QElapsedTimer clock;
        clock.start();
        const HttpResponse r = s.get(server_->url(QStringLiteral("/trickle")));
        stopper.join();
        QVERIFY(!r.ok);
        QVERIFY(r.aborted);
        QVERIFY(!r.error.isEmpty());
        QVERIFY2(clock.elapsed() < 15000, "abort was not prompt");
        const HttpResponse later = s.get(server_->url(QStringLiteral("/hello")));
        QVERIFY(!later.ok);
        QVERIFY(later.aborted);
    }
};

QTEST_GUILESS_MAIN(tst_http)
#include "tst_http.moc"
