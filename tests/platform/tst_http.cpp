#include "platform/http.h"
#include "platform/http_pool.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "support/capture.h"
#include "support/https_server.h"
#include "support/scripted_server.h"
#include "support/test_main.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTextCodec>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

// The child mode: one GET of this address with the settings of the environment; the outcome
// on standard output.
const char kChildUrl[] = "TST_HTTP_CHILD_URL";

int child_get(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    HttpSession s(settings().ca_bundle);
    const HttpResponse r = s.get(QString::fromUtf8(qgetenv(kChildUrl)));
    console_line(r.ok ? QStringLiteral("answered ") + QString::fromUtf8(r.body) : QStringLiteral("failed: ") + r.error);
    return 0;
}

// The trust store of the sessions: the CA of this run, which signed the test servers.
QString trusted_ca()
{
    return TestCa::trusted().pem_path();
}

const int kBigSize = 4 * 1024 * 1024;

// Writes pieces of `size` bytes until the client leaves.
bool send_endless(ScriptedConnection &c, const QByteArray &piece)
{
    while (c.send(piece)) {
    }
    return false;
}

QByteArray chunked(const QByteArray &bytes)
{
    QByteArray out;
    for (int at = 0; at < bytes.size(); at += 16384) {
        const QByteArray piece = bytes.mid(at, 16384);
        out += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    }
    return out + "0\r\n\r\n";
}

quint32 crc32(const QByteArray &bytes)
{
    static const QVector<quint32> table = [] {
        QVector<quint32> t(256);
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[int(n)] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (const char b : bytes)
        c = table[int((c ^ quint8(b)) & 0xFF)] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

QByteArray little_endian(quint32 value)
{
    QByteArray out;
    for (int i = 0; i < 4; ++i)
        out += char((value >> (8 * i)) & 0xFF);
    return out;
}

// `bytes` as a complete gzip stream.
QByteArray gzip(const QByteArray &bytes)
{
    const QByteArray zlib = qCompress(bytes, 9);
    // qCompress adds a 4-byte size and the zlib frame around the raw deflate data.
    const QByteArray deflate = zlib.mid(6, zlib.size() - 10);
    return QByteArray::fromHex("1f8b0800000000000003") + deflate + little_endian(crc32(bytes)) +
           little_endian(quint32(bytes.size()));
}

// 32 MiB of zeros as a gzip stream of some 32 KiB.
QByteArray gzip_bomb()
{
    return gzip(QByteArray(32 * 1024 * 1024, '\0'));
}

const int kCodingLimit = 1024 * 1024;

// What reached "/landed", in one line.
QString landing(const QList<RecordedRequest> &requests)
{
    QStringList out;
    for (const RecordedRequest &r : requests)
        if (r.path == "/landed")
            out << QStringLiteral("%1 %2 length:%3 type:%4 cookie:%5")
                       .arg(QString::fromLatin1(r.method), QString::fromLatin1(r.body),
                            QString::fromLatin1(r.has_header("Content-Length") ? r.header("Content-Length") : "-"),
                            QString::fromLatin1(r.has_header("Content-Type") ? r.header("Content-Type") : "-"),
                            QString::fromLatin1(r.has_header("Cookie") ? r.header("Cookie") : "-"));
    return out.join(QStringLiteral(" / "));
}

std::string big_body()
{
    std::string s(kBigSize, 'a');
    for (int i = 0; i < kBigSize; ++i)
        s[i] = char('a' + i % 26);
    return s;
}

}  // namespace

Q_DECLARE_METATYPE(HttpHeaders)

class tst_http : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHttpsServer> server_;
    std::unique_ptr<ScriptedServer> hostile_;
    std::unique_ptr<ScriptedServer> plain_;
    std::atomic<bool> release_{false};  // lets held replies end

    void set_up_hostile_servers()
    {
        hostile_ = std::make_unique<ScriptedServer>();
        plain_ = std::make_unique<ScriptedServer>(ScriptedServer::Plain);
        auto &h = *hostile_;
        const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
        const auto landed = [](const RecordedRequest &, ScriptedConnection &c) {
            return c.send(ScriptedServer::reply(200, "landed"));
        };
        h.answer("/landed", landed);
        plain_->answer("/landed", landed);
        h.answer("/hello", [](const RecordedRequest &, ScriptedConnection &c) {
            return c.send(ScriptedServer::reply(200, "hi"));
        });
        h.answer("/endless", [head](const RecordedRequest &, ScriptedConnection &c) {
            return c.send(head + "\r\n") && send_endless(c, QByteArray(65536, 'e'));
        });
        h.answer("/bomb", [head](const RecordedRequest &, ScriptedConnection &c) {
            static const QByteArray bomb = chunked(gzip_bomb());
            return c.send(head + "Transfer-Encoding: gzip, chunked\r\n\r\n" + bomb);
        });
        h.answer("/endless-headers", [head](const RecordedRequest &, ScriptedConnection &c) {
            return c.send(head) && send_endless(c, "X-Filler: " + QByteArray(1000, 'f') + "\r\n");
        });
        h.answer("/drip", [head](const RecordedRequest &, ScriptedConnection &c) {
            if (!c.send(head + "Content-Length: 1000\r\n\r\n"))
                return false;
            for (int i = 0; i < 500; ++i)
                if (!c.send("dd") || !c.pause(1000))
                    return false;
            return true;
        });
        h.answer("/cut-head", [](const RecordedRequest &, ScriptedConnection &c) {
            c.send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Len");
            return false;
        });
        h.answer("/cut-body", [head](const RecordedRequest &, ScriptedConnection &c) {
            c.send(head + "Content-Length: 1000\r\n\r\n0123456789");
            return false;
        });
        // A length no 64-bit type holds, which libcurl leaves aside.
        h.answer("/cut-beyond-range", [head](const RecordedRequest &, ScriptedConnection &c) {
            c.send(head + "Content-Length: 18446744073709551616\r\n\r\nab");
            return false;
        });
        // Lengths at the edge of what a 64-bit type holds, and far past it.
        for (const char *length : {"9223372036854775807", "9223372036854775808", "1000000000000000000000000000000"})
            h.answer(std::string("/cut-announcing/") + length,
                     [head, length](const RecordedRequest &, ScriptedConnection &c) {
                         c.send(head + "Content-Length: " + length + "\r\n\r\nab");
                         return false;
                     });
        // Replies that have no body whatever length they announce.
        h.answer("/interim", [](const RecordedRequest &, ScriptedConnection &c) {
            return c.send("HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n" +
                          ScriptedServer::reply(200, "hi", {"X-Final: yes"}));
        });
        h.answer("/no-content", [](const RecordedRequest &, ScriptedConnection &c) {
            return c.send("HTTP/1.1 204 No Content\r\nContent-Length: 1000\r\n\r\n");
        });
        h.answer("/not-modified", [](const RecordedRequest &, ScriptedConnection &c) {
            return c.send("HTTP/1.1 304 Not Modified\r\nContent-Length: 1000\r\n\r\n");
        });
        // A redirect status without a Location is the final reply.
        h.answer("/no-location", [](const RecordedRequest &, ScriptedConnection &c) {
            return c.send(ScriptedServer::reply(302, "nowhere to go"));
        });
        h.answer("/to-ftp", [](const RecordedRequest &, ScriptedConnection &c) {
            return c.send(ScriptedServer::reply(302, "moving on", {"Location: ftp://127.0.0.1/landed"}));
        });
        // A redirect whose body never ends: read as a whole reply is, also for a stream.
        h.answer("/endless-redirect", [](const RecordedRequest &, ScriptedConnection &c) {
            return c.send("HTTP/1.1 302 Found\r\nLocation: /landed\r\nConnection: close\r\n\r\n") &&
                   send_endless(c, QByteArray(65536, 'r'));
        });
        h.answer("/two-lengths", [head](const RecordedRequest &, ScriptedConnection &c) {
            c.send(head + "Content-Length: 2\r\nContent-Length: 1000\r\n\r\nab");
            return false;
        });
        h.answer("/two-lengths-larger-first", [head](const RecordedRequest &, ScriptedConnection &c) {
            c.send(head + "Content-Length: 1000\r\nContent-Length: 2\r\n\r\nab");
            return false;
        });
        // The chunks give the length of a chunked body, whatever a Content-Length beside them says.
        h.answer("/chunked-beyond-range", [head](const RecordedRequest &, ScriptedConnection &c) {
            c.send(head + "Transfer-Encoding: chunked\r\nContent-Length: 18446744073709551616\r\n\r\n"
                          "2\r\nab\r\n0\r\n\r\n");
            return false;
        });
        h.answer("/chunked-beyond-range-lower-case", [](const RecordedRequest &, ScriptedConnection &c) {
            c.send("HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\ncontent-length: 18446744073709551616\r\n\r\n"
                   "2\r\nab\r\n0\r\n\r\n");
            return false;
        });
        h.answer("/cut-chunked", [head](const RecordedRequest &, ScriptedConnection &c) {
            c.send(head + "Transfer-Encoding: chunked\r\n\r\na\r\n0123456789\r\n");
            return false;
        });
        // Replies in codings the client never asks for; "at-limit" inflates to exactly kCodingLimit.
        const QByteArray at_limit = gzip(QByteArray(kCodingLimit, 'z'));
        const QByteArray bomb = gzip_bomb();
        const QList<std::pair<std::string, QByteArray>> coded{
            {"/coded/te-gzip-chunked", "Transfer-Encoding: gzip, chunked\r\n\r\n" + chunked(at_limit)},
            {"/coded/te-gzip-chunked-bomb", "Transfer-Encoding: gzip, chunked\r\n\r\n" + chunked(bomb)},
            {"/coded/te-gzip-alone", "Transfer-Encoding: gzip\r\nConnection: close\r\n\r\n" + at_limit},
            {"/coded/te-capitals", "transfer-encoding: GZIP, Chunked\r\n\r\n" + chunked(at_limit)},
            {"/coded/te-two-headers",
             "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked(at_limit)},
            {"/coded/ce-gzip", "Content-Encoding: gzip\r\nContent-Length: " + QByteArray::number(at_limit.size()) +
                                   "\r\n\r\n" + at_limit},
            {"/coded/ce-gzip-bomb",
             "Content-Encoding: gzip\r\nContent-Length: " + QByteArray::number(bomb.size()) + "\r\n\r\n" + bomb},
            {"/coded/ce-capitals-chunked",
             "Content-Encoding: GZip\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked(at_limit)},
            {"/coded/ce-deflate", "Content-Encoding: deflate\r\nContent-Length: 4\r\n\r\nabcd"},
            {"/coded/ce-br", "Content-Encoding: br\r\nContent-Length: 4\r\n\r\nabcd"},
            {"/coded/ce-identity", "Content-Encoding: identity\r\nContent-Length: 4\r\n\r\nabcd"},
            {"/coded/ce-identity-capitals", "Content-Encoding: IDENTITY\r\nContent-Length: 4\r\n\r\nabcd"},
            {"/coded/chunked-capitals", "Transfer-Encoding: Chunked\r\n\r\n" + chunked("abcd")},
            {"/coded/ce-40", "Content-Encoding: " + QByteArray(40, 'x') + "\r\nContent-Length: 4\r\n\r\nabcd"},
            {"/coded/ce-41", "Content-Encoding: " + QByteArray(41, 'x') + "\r\nContent-Length: 4\r\n\r\nabcd"},
            {"/coded/chunked-at-limit", "Transfer-Encoding: chunked\r\n\r\n" + chunked(QByteArray(kCodingLimit, 'c'))},
            {"/coded/chunked-past-limit",
             "Transfer-Encoding: chunked\r\n\r\n" + chunked(QByteArray(kCodingLimit + 1, 'c'))},
        };
        for (const auto &[path, rest] : coded)
            h.answer(path, [head, rest = rest](const RecordedRequest &, ScriptedConnection &c) {
                c.send(head + rest);
                return false;
            });
        h.answer("/coded/redirect-ce-gzip", [](const RecordedRequest &, ScriptedConnection &c) {
            return c.send(
                ScriptedServer::reply(302, gzip("moving on"), {"Location: /landed", "Content-Encoding: gzip"}));
        });
        h.answer("/coded/redirect-te-gzip", [](const RecordedRequest &, ScriptedConnection &c) {
            return c.send("HTTP/1.1 302 Found\r\nLocation: /landed\r\nTransfer-Encoding: gzip, chunked\r\n\r\n" +
                          chunked(gzip("moving on")));
        });
        h.answer("/missing", [](const RecordedRequest &, ScriptedConnection &c) {
            return c.send(ScriptedServer::reply(404, "nope"));
        });
        h.answer("/missing-cut", [](const RecordedRequest &, ScriptedConnection &c) {
            c.send("HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 1000\r\n\r\nnope");
            return false;
        });
        h.answer("/empty",
                 [](const RecordedRequest &, ScriptedConnection &c) { return c.send(ScriptedServer::reply(200, "")); });
        h.answer("/cookie", [](const RecordedRequest &, ScriptedConnection &c) {
            return c.send(ScriptedServer::reply(200, "cookie set", {"Set-Cookie: session=abc; Path=/"}));
        });
        const QByteArray plain_landing = plain_->url(QStringLiteral("/landed")).toUtf8();
        for (int code : {301, 302, 303, 307, 308}) {
            h.answer("/moved/" + std::to_string(code), [code](const RecordedRequest &, ScriptedConnection &c) {
                return c.send(ScriptedServer::reply(code, "moving on", {"Location: /landed"}));
            });
            const auto to_plain = [code, plain_landing](const RecordedRequest &, ScriptedConnection &c) {
                return c.send(ScriptedServer::reply(code, "moving on", {"Location: " + plain_landing}));
            };
            h.answer("/to-plain/" + std::to_string(code), to_plain);
        }
        plain_->answer("/to-plain", [plain_landing](const RecordedRequest &, ScriptedConnection &c) {
            return c.send(ScriptedServer::reply(302, "moving on", {"Location: " + plain_landing}));
        });
        for (int i = 0; i <= 11; ++i)
            h.answer("/hops/" + std::to_string(i), [i](const RecordedRequest &, ScriptedConnection &c) {
                if (i == 0)
                    return c.send(ScriptedServer::reply(200, "landed"));
                const QByteArray next = "Location: /hops/" + QByteArray::number(i - 1);
                return c.send(ScriptedServer::reply(302, "moving on", {next}));
            });
    }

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
        s.post("/form",
               [](const httplib::Request &req, httplib::Response &res) { res.set_content(req.body, "text/plain"); });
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
        // "/bytes/N": a body of N bytes.
        s.get(R"(/bytes/(\d+))", [](const httplib::Request &req, httplib::Response &res) {
            res.set_content(std::string(std::stoul(req.matches[1].str()), 'b'), "application/octet-stream");
        });
        s.get("/trickle", [this](const httplib::Request &, httplib::Response &res) { trickle(res, true); });
        s.get("/stall", [this](const httplib::Request &, httplib::Response &res) { trickle(res, false); });
        set_up_hostile_servers();
        point_settings_at({});
    }

    void cleanup() { release_.store(false); }
    void cleanupTestCase()
    {
        release_.store(true);
        server_.reset();
        hostile_.reset();
        plain_.reset();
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
        HttpSession s(trusted_ca());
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
        HttpSession s(trusted_ca());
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
        HttpSession s(trusted_ca());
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
        HttpSession first(trusted_ca(), HttpLimits{}, HttpCookies::Kept);
        HttpSession second(trusted_ca(), HttpLimits{}, HttpCookies::Kept);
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
        HttpSession s(trusted_ca());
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
            QCOMPARE(r.error, QString("the transfer was stopped"));
            QVERIFY(received.size() < kBigSize);
            if (stop_at == 0)
                QVERIFY(received.isEmpty());
        }
    }

    void hostile_servers_end_in_a_failure_or_a_sound_reply_data()
    {
        QTest::addColumn<QString>("call");  // GET, POST (a form of 7 bytes; "POST lower", "POST upper":
                                            // its header names so spelt), STREAM, or SONG: a stream
                                            // that allows an http:// link
        QTest::addColumn<QString>("url");   // a path on the HTTPS server, or "plain:" and a path
        QTest::addColumn<bool>("keep_cookies");
        QTest::addColumn<QString>("then");  // a path for a second GET, or empty
        QTest::addColumn<bool>("ok");
        QTest::addColumn<long>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");      // the reason given, or how it starts
        QTest::addColumn<QString>("landed");     // what reached "/landed" on either server
        QTest::addColumn<bool>("short_limits");  // a deadline of 2 s and a low-speed span of 1 s

        const QString no_landing;
        QTest::newRow("endless body") << "GET" << "/endless" << false << "" << false << 200L << QByteArray()
                                      << "the reply is larger than 16 MiB" << no_landing << false;
        QTest::newRow("endless body to a POST") << "POST" << "/endless" << false << "" << false << 200L << QByteArray()
                                                << "the reply is larger than 16 MiB" << no_landing << false;
        QTest::newRow("gzip-chunked bomb")
            << "GET" << "/bomb" << false << "" << false << 200L << QByteArray()
            << "the reply uses the transfer coding gzip, which was not asked for" << no_landing << false;
        // curl has a limit of its own here, well below ours.
        QTest::newRow("endless header block") << "GET" << "/endless-headers" << false << "" << false << 0L
                                              << QByteArray() << "Too large response headers" << no_landing << false;
        QTest::newRow("endless streamed body") << "STREAM" << "/endless" << false << "" << false << 200L << QByteArray()
                                               << "the reply is larger than 1 MiB" << no_landing << false;
        QTest::newRow("2 bytes a second") << "GET" << "/drip" << false << "" << false << 200L << QByteArray()
                                          << "no complete reply within 2 s" << no_landing << true;
        QTest::newRow("2 bytes a second, streamed")
            << "STREAM" << "/drip" << false << "" << false << 200L << QByteArray() << "slower than 1 KiB/s for 1 s"
            << no_landing << true;
        QTest::newRow("cut inside the headers") << "GET" << "/cut-head" << false << "" << false << 0L << QByteArray()
                                                << "the reply was cut off" << no_landing << false;
        QTest::newRow("cut body") << "GET" << "/cut-body" << false << "" << false << 200L << QByteArray()
                                  << "the reply was cut off" << no_landing << false;
        QTest::newRow("cut streamed body") << "STREAM" << "/cut-body" << false << "" << false << 200L << QByteArray()
                                           << "the reply was cut off" << no_landing << false;
        for (const char *call : {"GET", "STREAM"})
            QTest::newRow(qPrintable(QStringLiteral("%1 of a body short of 2^64 announced").arg(call)))
                << call << "/cut-beyond-range" << false << "" << false << 200L << QByteArray()
                << "the reply was cut off" << no_landing << false;
        QTest::newRow("body short of 2^63 - 1 announced")
            << "GET" << "/cut-announcing/9223372036854775807" << false << "" << false << 200L << QByteArray()
            << "the reply was cut off" << no_landing << false;
        for (const char *call : {"GET", "STREAM"})
            QTest::newRow(qPrintable(QStringLiteral("%1 of a body short of 2^63 announced").arg(call)))
                << call << "/cut-announcing/9223372036854775808" << false << "" << false << 200L << QByteArray()
                << "the reply was cut off" << no_landing << false;
        QTest::newRow("body short of 10^30 announced")
            << "GET" << "/cut-announcing/1000000000000000000000000000000" << false << "" << false << 200L
            << QByteArray() << "the reply was cut off" << no_landing << false;
        QTest::newRow("204 announcing a length has no body")
            << "GET" << "/no-content" << false << "" << true << 204L << QByteArray() << "" << no_landing << false;
        QTest::newRow("304 announcing a length has no body")
            << "GET" << "/not-modified" << false << "" << true << 304L << QByteArray() << "" << no_landing << false;
        QTest::newRow("302 without a Location is the final reply")
            << "GET" << "/no-location" << false << "" << true << 302L << QByteArray("nowhere to go") << "" << no_landing
            << false;
        QTest::newRow("redirect to ftp") << "GET" << "/to-ftp" << false << "" << false << 302L << QByteArray()
                                         << "a redirect to ftp:// was refused" << no_landing << false;
        QTest::newRow("endless redirect body to a stream")
            << "STREAM" << "/endless-redirect" << false << "" << false << 302L << QByteArray()
            << "the reply is larger than 16 MiB" << no_landing << false;
        QTest::newRow("body short of the larger of two lengths")
            << "GET" << "/two-lengths" << false << "" << false << 200L << QByteArray() << "the reply was cut off"
            << no_landing << false;
        QTest::newRow("body short of the larger of two lengths, the larger first")
            << "GET" << "/two-lengths-larger-first" << false << "" << false << 200L << QByteArray()
            << "the reply was cut off" << no_landing << false;
        QTest::newRow("chunked body beside a length beyond range")
            << "GET" << "/chunked-beyond-range" << false << "" << true << 200L << QByteArray("ab") << "" << no_landing
            << false;
        QTest::newRow("chunked body beside a length beyond range, in lower case")
            << "GET" << "/chunked-beyond-range-lower-case" << false << "" << true << 200L << QByteArray("ab") << ""
            << no_landing << false;
        QTest::newRow("cut before the chunked end") << "GET" << "/cut-chunked" << false << "" << false << 200L
                                                    << QByteArray() << "the reply was cut off" << no_landing << false;
        QTest::newRow("empty body is a reply")
            << "GET" << "/empty" << false << "" << true << 200L << QByteArray() << "" << no_landing << false;
        QTest::newRow("redirect to http") << "GET" << "/to-plain/302" << false << "" << false << 302L << QByteArray()
                                          << "a redirect to http:// was refused" << no_landing << false;
        QTest::newRow("POST redirected to http by 307")
            << "POST" << "/to-plain/307" << false << "" << false << 307L << QByteArray()
            << "a redirect to http:// was refused" << no_landing << false;
        QTest::newRow("a song link on http may stay on http")
            << "SONG" << "plain:/to-plain" << false << "" << true << 200L << QByteArray() << ""
            << "GET  length:- type:- cookie:-" << false;
        QTest::newRow("a song link on https is not redirected to http")
            << "SONG" << "/to-plain/302" << false << "" << false << 302L << QByteArray()
            << "a redirect to http:// was refused" << no_landing << false;
        for (const char *call : {"GET", "POST", "STREAM"})
            QTest::newRow(qPrintable(QStringLiteral("%1 of an http address is refused").arg(call)))
                << call << "plain:/landed" << false << "" << false << 0L << QByteArray()
                << "a plain http:// address was refused" << no_landing << false;
        QTest::newRow("10 redirects") << "GET" << "/hops/10" << false << "" << true << 200L << QByteArray("landed")
                                      << "" << no_landing << false;
        QTest::newRow("11 redirects") << "GET" << "/hops/11" << false << "" << false << 302L << QByteArray()
                                      << "more than 10 redirects" << no_landing << false;
        const QString as_get = "GET  length:- type:- cookie:-";
        const QString as_post = "POST input=1 length:7 type:application/x-www-form-urlencoded; charset=UTF-8 cookie:-";
        for (const char *code : {"301", "302", "303"})
            QTest::newRow(qPrintable(QStringLiteral("POST redirected by %1 goes on as a bare GET").arg(code)))
                << "POST" << QStringLiteral("/moved/%1").arg(code) << false << "" << true << 200L
                << QByteArray("landed") << "" << as_get << false;
        for (const char *code : {"307", "308"})
            QTest::newRow(qPrintable(QStringLiteral("POST redirected by %1 is repeated").arg(code)))
                << "POST" << QStringLiteral("/moved/%1").arg(code) << false << "" << true << 200L
                << QByteArray("landed") << "" << as_post << false;
        const QString as_post_lower =
            "POST input=1 length:7 type:application/x-www-form-urlencoded; charset=UTF-8 cookie:-";
        QTest::newRow("POST with header names in lower case redirected by 302 goes on as a bare GET")
            << "POST lower" << "/moved/302" << false << "" << true << 200L << QByteArray("landed") << "" << as_get
            << false;
        QTest::newRow("POST with header names in capitals redirected by 303 goes on as a bare GET")
            << "POST upper" << "/moved/303" << false << "" << true << 200L << QByteArray("landed") << "" << as_get
            << false;
        QTest::newRow("POST with header names in lower case redirected by 307 is repeated")
            << "POST lower" << "/moved/307" << false << "" << true << 200L << QByteArray("landed") << ""
            << as_post_lower << false;
        QTest::newRow("cookie not sent back") << "GET" << "/cookie" << false << "/landed" << true << 200L
                                              << QByteArray("cookie set") << "" << as_get << false;
        QTest::newRow("cookie sent back by a session that keeps them")
            << "GET" << "/cookie" << true << "/landed" << true << 200L << QByteArray("cookie set") << ""
            << "GET  length:- type:- cookie:session=abc" << false;
    }
    void hostile_servers_end_in_a_failure_or_a_sound_reply()
    {
        QFETCH(QString, call);
        QFETCH(QString, url);
        QFETCH(bool, keep_cookies);
        QFETCH(QString, then);
        QFETCH(bool, ok);
        QFETCH(long, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        QFETCH(QString, landed);
        QFETCH(bool, short_limits);

        hostile_->clear_requests();
        plain_->clear_requests();
        HttpLimits limits;
        if (short_limits) {
            limits.deadline_seconds = 2;
            limits.low_speed_seconds = 1;
        }
        limits.max_stream_bytes = 1024 * 1024;
        HttpSession s(trusted_ca(), limits, keep_cookies ? HttpCookies::Kept : HttpCookies::Ignored);
        const QString address = url.startsWith(QLatin1String("plain:")) ? plain_->url(url.mid(6)) : hostile_->url(url);

        HttpResponse r;
        qint64 streamed = 0;
        if (call == QLatin1String("GET")) {
            r = s.get(address);
        } else if (call.startsWith(QLatin1String("POST"))) {
            HttpHeaders headers{{"Content-Type", "application/x-www-form-urlencoded; charset=UTF-8"},
                                {"Content-Length", "7"}};
            for (auto &h : headers)
                h.first = call == QLatin1String("POST lower")   ? h.first.toLower()
                          : call == QLatin1String("POST upper") ? h.first.toUpper()
                                                                : h.first;
            r = s.post(address, "input=1", headers);
        } else {
            HttpStream stream;
            stream.on_data = [&](const char *, size_t size) {
                streamed += qint64(size);
                return true;
            };
            r = s.get_stream(address, {}, stream,
                             call == QLatin1String("SONG") ? HttpPlain::Allowed : HttpPlain::Refused);
        }
        QVERIFY2(error.isEmpty() ? r.error.isEmpty() : r.error.startsWith(error), qPrintable(r.error));
        QCOMPARE(r.ok, ok);
        QVERIFY(!r.aborted);
        QCOMPARE(r.status, status);
        QCOMPARE(r.body, body);
        QVERIFY(streamed <= 1024 * 1024);
        if (!then.isEmpty()) {
            const HttpResponse second = s.get(hostile_->url(then));
            QVERIFY2(second.ok, qPrintable(second.error));
        }
        QCOMPARE(landing(hostile_->requests() + plain_->requests()), landed);

        // The process lives on and so does the session.
        const HttpResponse after = s.get(hostile_->url(QStringLiteral("/hello")));
        QVERIFY2(after.ok, qPrintable(after.error));
        QCOMPARE(after.body, QByteArray("hi"));
    }

    // The headers are the final reply's alone, not those of an interim reply before it.
    void interim_reply_headers_are_not_the_replys()
    {
        HttpSession s(trusted_ca());
        const HttpResponse r = s.get(hostile_->url(QStringLiteral("/interim")));
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.status, 200L);
        QCOMPARE(r.body, QByteArray("hi"));
        QCOMPARE(r.header("Link"), QByteArray());
        QCOMPARE(r.header("X-Final"), QByteArray("yes"));

        QList<long> started;
        HttpStream stream;
        stream.on_start = [&started](long status, const HttpHeaders &) {
            started << status;
            return true;
        };
        const HttpResponse streamed = s.get_stream(hostile_->url(QStringLiteral("/interim")), {}, stream);
        QVERIFY2(streamed.ok, qPrintable(streamed.error));
        QCOMPARE(started, QList<long>{200});
    }

    void outcome_as_a_status_data()
    {
        QTest::addColumn<QString>("call");  // GET, STREAM (on_start stops at any status but 200) or
                                            // HEAD (a stream that always stops at its start)
        QTest::addColumn<QString>("url");   // a path on the HTTPS server, or "plain:" and a path
        QTest::addColumn<bool>("any_status");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("reason");

        const int done = int(FailureKind::None);
        const int status = int(FailureKind::Status);
        const int transport = int(FailureKind::Transport);
        QTest::newRow("whole reply of 200") << "GET" << "/hello" << false << done << "";
        QTest::newRow("whole reply of 404") << "GET" << "/missing" << false << status << "answered 404";
        QTest::newRow("404 cut off is not received whole")
            << "GET" << "/missing-cut" << false << transport << "unreachable: the reply was cut off";
        QTest::newRow("whole reply of 204") << "GET" << "/no-content" << false << status << "answered 204";
        QTest::newRow("whole reply of 302 that leads nowhere")
            << "GET" << "/no-location" << false << status << "answered 302";
        QTest::newRow("any status will do") << "GET" << "/missing" << true << done << "";
        QTest::newRow("whole reply of 200 cut off")
            << "GET" << "/cut-body" << false << transport << "unreachable: the reply was cut off";
        QTest::newRow("stream of 200") << "STREAM" << "/hello" << false << done << "";
        QTest::newRow("stream stopped at 404") << "STREAM" << "/missing-cut" << false << status << "answered 404";
        QTest::newRow("stream of 200 cut off")
            << "STREAM" << "/cut-body" << false << transport << "unreachable: the reply was cut off";
        QTest::newRow("stream redirected too often names no redirect's status")
            << "STREAM" << "/hops/11" << false << transport << "unreachable: more than 10 redirects";
        QTest::newRow("stopped at the start of 200 on purpose") << "HEAD" << "/hello" << false << done << "";
        QTest::newRow("stopped at the start of 404") << "HEAD" << "/missing" << false << status << "answered 404";
        QTest::newRow("no final reply to stop at")
            << "HEAD" << "/hops/11" << false << transport << "unreachable: more than 10 redirects";
        QTest::newRow("refused before any request")
            << "HEAD" << "plain:/landed" << false << transport << "unreachable: a plain http:// address was refused";
    }
    void outcome_as_a_status()
    {
        QFETCH(QString, call);
        QFETCH(QString, url);
        QFETCH(bool, any_status);
        QFETCH(int, kind);
        QFETCH(QString, reason);
        HttpSession s(trusted_ca());
        const QString address = url.startsWith(QLatin1String("plain:")) ? plain_->url(url.mid(6)) : hostile_->url(url);
        HttpStream stream;
        stream.on_start = [&](long status, const HttpHeaders &) {
            return call == QLatin1String("STREAM") && status == 200;
        };
        const HttpResponse r = call == QLatin1String("GET") ? s.get(address) : s.get_stream(address, {}, stream);
        const HttpFailureTexts texts{QStringLiteral("unreachable: "),
                                     any_status ? QString() : QStringLiteral("answered "), QStringLiteral("headline")};
        const HttpWanted wanted = call == QLatin1String("GET")      ? HttpWanted::WholeReply
                                  : call == QLatin1String("STREAM") ? HttpWanted::StreamedReply
                                                                    : HttpWanted::FinalStatus;
        const Status outcome = http_status(r, texts, wanted);
        QCOMPARE(int(outcome.kind), kind);
        QCOMPARE(bool(outcome), kind == int(FailureKind::None));
        QCOMPARE(outcome.error, reason);
        QCOMPARE(outcome.headline, reason.isEmpty() ? QString() : QStringLiteral("headline"));
    }

    // The client never asks for a coding, so a reply in one is refused before any of it is
    // decoded or handed on; a decoder would have read the "exactly the limit" ones whole.
    void unasked_codings_are_refused_undecoded_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<long>("status");
        QTest::addColumn<int>("size");  // of the body, whole or streamed
        QTest::addColumn<QString>("error");

        const QString gzip_transfer = "the reply uses the transfer coding gzip, which was not asked for";
        const QString gzip_content = "the reply uses the content coding gzip, which was not asked for";
        QTest::newRow("gzip transfer coding inflating to exactly the limit")
            << "/coded/te-gzip-chunked" << false << 200L << 0 << gzip_transfer;
        QTest::newRow("gzip transfer coding inflating to 32 MiB")
            << "/coded/te-gzip-chunked-bomb" << false << 200L << 0 << gzip_transfer;
        QTest::newRow("gzip transfer coding without chunked")
            << "/coded/te-gzip-alone" << false << 200L << 0 << gzip_transfer;
        QTest::newRow("transfer coding in capitals")
            << "/coded/te-capitals" << false << 200L << 0
            << "the reply uses the transfer coding GZIP, which was not asked for";
        QTest::newRow("transfer coding over two headers")
            << "/coded/te-two-headers" << false << 200L << 0 << gzip_transfer;
        QTest::newRow("gzip content coding inflating to exactly the limit")
            << "/coded/ce-gzip" << false << 200L << 0 << gzip_content;
        QTest::newRow("gzip content coding inflating to 32 MiB")
            << "/coded/ce-gzip-bomb" << false << 200L << 0 << gzip_content;
        QTest::newRow("content coding in capitals, chunked")
            << "/coded/ce-capitals-chunked" << false << 200L << 0
            << "the reply uses the content coding GZip, which was not asked for";
        QTest::newRow("deflate content coding") << "/coded/ce-deflate" << false << 200L << 0
                                                << "the reply uses the content coding deflate, which was not asked for";
        QTest::newRow("br content coding")
            << "/coded/ce-br" << false << 200L << 0 << "the reply uses the content coding br, which was not asked for";
        QTest::newRow("identity content coding is read") << "/coded/ce-identity" << true << 200L << 4 << "";
        QTest::newRow("identity content coding in capitals is read")
            << "/coded/ce-identity-capitals" << true << 200L << 4 << "";
        QTest::newRow("chunked in capitals is read") << "/coded/chunked-capitals" << true << 200L << 4 << "";
        QTest::newRow("a coding of 40 characters is named whole")
            << "/coded/ce-40" << false << 200L << 0
            << "the reply uses the content coding " + QString(40, 'x') + ", which was not asked for";
        QTest::newRow("a coding of 41 characters is cut")
            << "/coded/ce-41" << false << 200L << 0
            << "the reply uses the content coding " + QString(40, 'x') + "…, which was not asked for";
        QTest::newRow("chunked body of exactly the limit is read")
            << "/coded/chunked-at-limit" << true << 200L << kCodingLimit << "";
        QTest::newRow("chunked body one byte past the limit")
            << "/coded/chunked-past-limit" << false << 200L << -1 << "the reply is larger than 1 MiB";
        QTest::newRow("a redirect's content coding is not read")
            << "/coded/redirect-ce-gzip" << true << 200L << 6 << "";
        QTest::newRow("a redirect in a gzip transfer coding")
            << "/coded/redirect-te-gzip" << false << 302L << 0 << gzip_transfer;
    }
    void unasked_codings_are_refused_undecoded()
    {
        QFETCH(QString, path);
        QFETCH(bool, ok);
        QFETCH(long, status);
        QFETCH(int, size);
        QFETCH(QString, error);
        HttpLimits limits;
        limits.max_body_bytes = kCodingLimit;
        limits.max_stream_bytes = kCodingLimit;
        HttpSession s(trusted_ca(), limits);
        for (const bool streamed : {false, true}) {
            hostile_->clear_requests();
            bool started = false;
            qint64 handed_on = 0;
            HttpStream stream;
            stream.on_start = [&](long, const HttpHeaders &) { return started = true; };
            stream.on_data = [&](const char *, size_t n) {
                handed_on += qint64(n);
                return true;
            };
            const HttpResponse r =
                streamed ? s.get_stream(hostile_->url(path), {}, stream) : s.get(hostile_->url(path));
            const char *call = streamed ? "streamed" : "whole";
            QVERIFY2(r.ok == ok, call);
            QVERIFY2(r.status == status, call);
            QVERIFY2(r.error == error, qPrintable(QStringLiteral("%1: %2").arg(call, r.error)));
            const qint64 received = streamed ? handed_on : r.body.size();
            if (size >= 0)
                QVERIFY2(received == size, qPrintable(QStringLiteral("%1: %2 bytes").arg(call).arg(received)));
            else
                QVERIFY2(received <= kCodingLimit, call);
            if (streamed)
                QVERIFY2(started == (ok || size < 0), call);
            const RecordedRequest sent = hostile_->requests().value(0);
            QVERIFY(!sent.has_header("Accept-Encoding"));
            QVERIFY(!sent.has_header("TE"));
        }
    }

    void charsets_of_the_fixed_list_are_known_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");

        const QByteArray ni_hao_gb = QByteArray::fromHex("c4e3bac3");
        const QString ni_hao = QStringLiteral("你好");
        QTest::newRow("UTF-8") << QByteArray("UTF-8") << QByteArray("\xe4\xbd\xa0\xe5\xa5\xbd") << ni_hao;
        QTest::newRow("utf-8") << QByteArray("utf-8") << QByteArray("\xe4\xbd\xa0\xe5\xa5\xbd") << ni_hao;
        QTest::newRow("utf8") << QByteArray("utf8") << QByteArray("\xe4\xbd\xa0\xe5\xa5\xbd") << ni_hao;
        QTest::newRow("GBK") << QByteArray("GBK") << ni_hao_gb << ni_hao;
        QTest::newRow("gbk") << QByteArray("gbk") << ni_hao_gb << ni_hao;
        QTest::newRow("cp936") << QByteArray("cp936") << ni_hao_gb << ni_hao;
        QTest::newRow("GB2312") << QByteArray("GB2312") << ni_hao_gb << ni_hao;
        QTest::newRow("gb2312") << QByteArray("gb2312") << ni_hao_gb << ni_hao;
        QTest::newRow("gb18030 four-byte form")
            << QByteArray("gb18030") << QByteArray::fromHex("81308130") << QString(QChar(0x80));
        QTest::newRow("GB18030") << QByteArray("GB18030") << ni_hao_gb << ni_hao;
        QTest::newRow("Big5") << QByteArray("Big5") << QByteArray::fromHex("a741a66e") << ni_hao;
        QTest::newRow("BIG5") << QByteArray("BIG5") << QByteArray::fromHex("a741a66e") << ni_hao;
        QTest::newRow("big5") << QByteArray("big5") << QByteArray::fromHex("a741a66e") << ni_hao;
        QTest::newRow("ISO-8859-1") << QByteArray("ISO-8859-1") << QByteArray("\xe9\xa4") << QStringLiteral("é¤");
        QTest::newRow("iso-8859-1") << QByteArray("iso-8859-1") << QByteArray("\xe9\xa4") << QStringLiteral("é¤");
        QTest::newRow("latin1") << QByteArray("latin1") << QByteArray("\xe9\xa4") << QStringLiteral("é¤");
        QTest::newRow("ISO_8859-15") << QByteArray("ISO_8859-15") << QByteArray("\xe9\xa4") << QStringLiteral("é€");
        QTest::newRow("iso-8859-7") << QByteArray("iso-8859-7") << QByteArray("\xe1") << QStringLiteral("α");
        QTest::newRow("ISO-8859-5") << QByteArray("ISO-8859-5") << QByteArray("\xb0") << QStringLiteral("А");
        QTest::newRow("windows-1252") << QByteArray("windows-1252") << QByteArray("\x80\xe9") << QStringLiteral("€é");
        QTest::newRow("WINDOWS-1252") << QByteArray("WINDOWS-1252") << QByteArray("\x80\xe9") << QStringLiteral("€é");
        QTest::newRow("cp1252") << QByteArray("cp1252") << QByteArray("\x80\xe9") << QStringLiteral("€é");
        QTest::newRow("windows-1251") << QByteArray("windows-1251") << QByteArray("\xc0") << QStringLiteral("А");
        QTest::newRow("Windows-1250") << QByteArray("Windows-1250") << QByteArray("\x8a") << QStringLiteral("Š");
        QTest::newRow("windows-1258") << QByteArray("windows-1258") << QByteArray("\x80") << QStringLiteral("€");
    }
    void charsets_of_the_fixed_list_are_known()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QTextCodec *codec = codec_for_charset(name);
        QVERIFY(codec);
        QCOMPARE(codec->toUnicode(bytes), text);
        QCOMPARE(codec_for_charset(name), codec);
    }

    // Each ISO-8859 part, its "latinN" name and each Windows page with its "cpN" and "x-cpN"
    // names lead to that codec and no other.
    void each_spelling_names_its_own_codec_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("codec");
        for (int part : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14, 15, 16}) {
            const QByteArray iso = "ISO-8859-" + QByteArray::number(part);
            QTest::newRow(iso.constData()) << iso << iso;
        }
        const QList<QPair<int, int>> latin{{1, 1},  {2, 2},  {3, 3},  {4, 4},  {5, 9},
                                           {6, 10}, {7, 13}, {8, 14}, {9, 15}, {10, 16}};
        for (const auto &[n, part] : latin) {
            const QByteArray name = "latin" + QByteArray::number(n);
            QTest::newRow(name.constData()) << name << "ISO-8859-" + QByteArray::number(part);
        }
        for (int page = 1250; page <= 1258; ++page) {
            const QByteArray windows = "windows-" + QByteArray::number(page);
            for (const QByteArray &name : {windows, "cp" + QByteArray::number(page), "x-cp" + QByteArray::number(page)})
                QTest::newRow(name.constData()) << name << windows;
        }
        QTest::newRow("US-ASCII") << QByteArray("US-ASCII") << QByteArray("US-ASCII");
        QTest::newRow("ascii") << QByteArray("ascii") << QByteArray("US-ASCII");
        QTest::newRow("csASCII") << QByteArray("csASCII") << QByteArray("US-ASCII");
        QTest::newRow("us-ascii in lower case") << QByteArray("us-ascii") << QByteArray("US-ASCII");
        QTest::newRow("MS936") << QByteArray("MS936") << QByteArray("GBK");
        QTest::newRow("windows-936") << QByteArray("windows-936") << QByteArray("GBK");
        QTest::newRow("EUC-CN") << QByteArray("EUC-CN") << QByteArray("GBK");
        QTest::newRow("csGB2312") << QByteArray("csGB2312") << QByteArray("GBK");
        QTest::newRow("csBig5") << QByteArray("csBig5") << QByteArray("Big5");
        QTest::newRow("UTF-8 with a capital Z after it is no name") << QByteArray("UTF-8Z") << QByteArray();
        QTest::newRow("utf-8 with a z after it is no name") << QByteArray("utf-8z") << QByteArray();
        QTest::newRow("latin0 is no name") << QByteArray("latin0") << QByteArray();
        QTest::newRow("latin11 is no name") << QByteArray("latin11") << QByteArray();
        QTest::newRow("windows-1249 is no name") << QByteArray("windows-1249") << QByteArray();
        QTest::newRow("ISO-8859-0 is no name") << QByteArray("ISO-8859-0") << QByteArray();
        QTest::newRow("ISO-8859-17 is no name") << QByteArray("ISO-8859-17") << QByteArray();
    }
    void each_spelling_names_its_own_codec()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, codec);
        QTextCodec *found = codec_for_charset(name);
        QCOMPARE(found ? found->name() : QByteArray(), codec);
    }

    // Qt knows these and would make a codec for each spelling; no name off the list reaches it.
    void charsets_off_the_list_are_unknown_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("TSCII") << QByteArray("TSCII");
        QTest::newRow("ISCII-dev") << QByteArray("ISCII-dev");
        QTest::newRow("Iscii-Bng") << QByteArray("Iscii-Bng");
        QTest::newRow("KOI8-R") << QByteArray("KOI8-R");
        QTest::newRow("Shift_JIS") << QByteArray("Shift_JIS");
        QTest::newRow("UTF-16") << QByteArray("UTF-16");
        QTest::newRow("ISO-8859-12, never published") << QByteArray("ISO-8859-12");
        QTest::newRow("windows-1259") << QByteArray("windows-1259");
        QTest::newRow("made up") << QByteArray("x-no-such-charset");
        QTest::newRow("empty") << QByteArray();
    }
    void charsets_off_the_list_are_unknown()
    {
        QFETCH(QByteArray, name);
        QVERIFY(!codec_for_charset(name));
        QVERIFY(!codec_for_charset(name.toLower()));
        QVERIFY(!codec_for_charset(name.toUpper()));
    }

    void many_spellings_of_unknown_charsets_stay_unknown()
    {
        const auto flip = [](char c) {
            if (c >= 'a' && c <= 'z')
                return char(c - 'a' + 'A');
            if (c >= 'A' && c <= 'Z')
                return char(c - 'A' + 'a');
            return c;
        };
        int known = 0;
        for (const char *base : {"TSCII", "ISCII-dev", "Iscii-Tml", "KOI8-U", "IBM866", "EUC-JP"})
            for (int variant = 0; variant < 1000; ++variant) {
                // Qt ignores case and separators, so each of these is a spelling of one of its names.
                QByteArray name = base;
                for (int i = 0; i < name.size(); ++i)
                    if ((variant >> (i % 10)) & 1)
                        name[i] = flip(name[i]);
                name += QByteArray(variant % 7, '-');
                if (codec_for_charset(name))
                    ++known;
            }
        QCOMPARE(known, 0);
    }

    void certificate_of_an_untrusted_ca_is_refused()
    {
        TestCa stranger;
        TestHttpsServer rogue(stranger);
        rogue.get("/hello",
                  [](const httplib::Request &, httplib::Response &res) { res.set_content("hi", "text/plain"); });
        HttpSession s(trusted_ca());
        const HttpResponse r = s.get(rogue.url(QStringLiteral("/hello")));
        QVERIFY(!r.ok);
        QVERIFY(!r.aborted);
        QCOMPARE(r.status, 0L);
        QVERIFY(r.body.isEmpty());
        QVERIFY2(r.error.contains("unable to get local issuer certificate"), qPrintable(r.error));
        QVERIFY(rogue.requests().isEmpty());
    }

    // A certificate of a trusted CA is taken only for the host it names.
    void certificate_for_another_host_is_refused_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("ok");
        QTest::newRow("the host it names") << "localhost" << true;
        QTest::newRow("an address it does not name") << "127.0.0.1" << false;
    }
    void certificate_for_another_host_is_refused()
    {
        QFETCH(QString, host);
        QFETCH(bool, ok);
        TestHttpsServer named(TestCa::trusted(), TestCa::Validity::Current, "DNS:localhost");
        named.get("/hello",
                  [](const httplib::Request &, httplib::Response &res) { res.set_content("hi", "text/plain"); });
        HttpSession s(trusted_ca());
        const HttpResponse r = s.get(QStringLiteral("https://%1:%2/hello").arg(host).arg(named.port()));
        QVERIFY2(r.ok == ok, qPrintable(r.error));
        QCOMPARE(r.body, ok ? QByteArray("hi") : QByteArray());
        if (!ok) {
            QVERIFY2(r.error.contains("subject name"), qPrintable(r.error));
            QVERIFY(named.requests().isEmpty());
        }
    }

    // The trust store is the one the session was made with, not the setting of the moment.
    void session_trusts_the_bundle_it_was_made_with()
    {
        TestCa stranger;
        TestHttpsServer rogue(stranger);
        rogue.get("/hello",
                  [](const httplib::Request &, httplib::Response &res) { res.set_content("hi", "text/plain"); });
        QCOMPARE(settings().ca_bundle, trusted_ca());
        HttpSession s(stranger.pem_path());
        const HttpResponse own = s.get(rogue.url(QStringLiteral("/hello")));
        QVERIFY2(own.ok, qPrintable(own.error));
        QCOMPARE(own.body, QByteArray("hi"));
        server_->clear_requests();
        const HttpResponse by_setting = s.get(server_->url(QStringLiteral("/hello")));
        QVERIFY(!by_setting.ok);
        QVERIFY2(by_setting.error.contains("unable to get local issuer certificate"), qPrintable(by_setting.error));
        QVERIFY(server_->requests().isEmpty());
    }

    // curl trusts a CA folder of its own beside any bundle unless told otherwise. The child runs
    // in a mount namespace in which the system's CA folder holds one CA of this run.
    void bundle_replaces_the_system_ca_folder_data()
    {
        QTest::addColumn<bool>("bundle");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("a configured bundle leaves the system's CA folder out")
            << true << "failed: SSL certificate problem: unable to get local issuer certificate";
        QTest::newRow("without a bundle the system's CA folder is trusted") << false << "answered hi";
    }
    void bundle_replaces_the_system_ca_folder()
    {
        QFETCH(bool, bundle);
        QFETCH(QString, outcome);
        const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
        if (unshare.isEmpty() || QProcess::execute(unshare, {"-rm", "true"}) != 0)
            QSKIP("no mount namespace can be made here, so the system's CA folder cannot be replaced");
        TestCa in_folder;
        TestCa unrelated;
        TestHttpsServer site(in_folder);
        site.get("/hello",
                 [](const httplib::Request &, httplib::Response &res) { res.set_content("hi", "text/plain"); });
        QTemporaryDir certs;
        QVERIFY(in_folder.write_pem(certs.filePath(in_folder.hashed_file_name())));
        // curl's own bundle file lives in the same folder; it holds another CA.
        QVERIFY(unrelated.write_pem(certs.filePath("ca-certificates.crt")));
        QTemporaryDir work;
        const ChildResult r =
            run_child(unshare,
                      {"-rm", "sh", "-c", "mount --bind \"$0\" /etc/ssl/certs && exec \"$1\"", certs.path(),
                       QCoreApplication::applicationFilePath()},
                      {QString::fromLatin1(kChildUrl) + "=" + site.url("/hello"),
                       QStringLiteral("TONQUILL_CA_BUNDLE=") + (bundle ? TestCa::trusted().pem_path() : QString())},
                      work.path(), 30000);
        QVERIFY2(r.finished && r.exit_code == 0, r.err.constData());
        QCOMPARE(QString::fromUtf8(r.out).trimmed(), outcome);
        QCOMPARE(site.requests().size(), bundle ? 0 : 1);
    }

    void transport_failure_is_a_value_with_a_reason()
    {
        QString host;
        int port = 0;
        {
            TestHttpsServer gone;
            host = gone.host();
            port = gone.port();
        }
        HttpSession s(trusted_ca());
        const HttpResponse r = s.get(QStringLiteral("https://") + host + QStringLiteral("/"));
        QVERIFY(!r.ok);
        QVERIFY(!r.aborted);
        QCOMPARE(r.status, 0L);
        QVERIFY2(r.error.startsWith(QStringLiteral("Failed to connect to 127.0.0.1 port %1").arg(port)),
                 qPrintable(r.error));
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
        // A connect limit above the deadline: with both at 1 s a busy machine let either end the call.
        HttpSession s(trusted_ca(), HttpLimits{5, 1});
        QElapsedTimer clock;
        clock.start();
        const HttpResponse r = handshake ? s.get(server_->url(QStringLiteral("/stall")))
                                         : s.get(QStringLiteral("https://") + silent.host() + QStringLiteral("/"));
        QVERIFY(!r.ok);
        QVERIFY(!r.aborted);
        QCOMPARE(r.error, QString("no complete reply within 1 s"));
        QVERIFY2(clock.elapsed() < 15000, "the limit did not end the call");
    }

    void default_limits_are_the_programs()
    {
        const HttpLimits limits;
        QCOMPARE(limits.connect_seconds, 15);
        QCOMPARE(limits.deadline_seconds, 30);
        QCOMPARE(limits.low_speed_bytes_per_second, 1024);
        QCOMPARE(limits.low_speed_seconds, 30);
        QCOMPARE(limits.max_body_bytes, Q_INT64_C(16777216));
        QCOMPARE(limits.max_stream_bytes, Q_INT64_C(2147483648));
        QCOMPARE(limits.data_gap_seconds, 0);
    }

    // A reason names a limit in the largest unit that holds it whole.
    void reasons_name_the_limit_in_its_unit_data()
    {
        QTest::addColumn<int>("bytes_per_second");
        QTest::addColumn<QString>("error");
        QTest::newRow("1000 bytes") << 1000 << "slower than 1000 bytes/s for 1 s";
        QTest::newRow("1 KiB") << 1024 << "slower than 1 KiB/s for 1 s";
        QTest::newRow("3 MiB") << 3 * 1024 * 1024 << "slower than 3 MiB/s for 1 s";
        QTest::newRow("1 GiB") << 1024 * 1024 * 1024 << "slower than 1 GiB/s for 1 s";
        QTest::newRow("1 GiB and a byte") << 1024 * 1024 * 1024 + 1 << "slower than 1073741825 bytes/s for 1 s";
    }
    void reasons_name_the_limit_in_its_unit()
    {
        QFETCH(int, bytes_per_second);
        QFETCH(QString, error);
        HttpLimits limits;
        limits.low_speed_bytes_per_second = bytes_per_second;
        limits.low_speed_seconds = 1;
        HttpSession s(trusted_ca(), limits);
        const HttpResponse r = s.get_stream(hostile_->url(QStringLiteral("/drip")), {}, HttpStream{});
        QVERIFY(!r.ok);
        QCOMPARE(r.error, error);
    }

    // The data gap is the longest wait for a byte, not a time for the whole reply.
    void data_gap_data()
    {
        QTest::addColumn<int>("pause_ms");  // between the pieces of the body
        QTest::addColumn<bool>("ok");
        QTest::newRow("pieces 1.5 s apart, past the gap in all, are read") << 1500 << true;
        QTest::newRow("a pause of 10 s against a gap of 3 s fails") << 10000 << false;
    }
    void data_gap()
    {
        QFETCH(int, pause_ms);
        QFETCH(bool, ok);
        const std::string path = "/gap" + std::to_string(pause_ms);
        hostile_->answer(path, [pause_ms](const RecordedRequest &, ScriptedConnection &c) {
            if (!c.send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n"))
                return false;
            for (int i = 0; i < 4; ++i)
                if (!c.send("x") || (i < 3 && !c.pause(pause_ms)))
                    return false;
            return false;
        });
        HttpLimits limits;
        limits.data_gap_seconds = 3;
        HttpSession s(settings().ca_bundle, limits);
        const HttpResponse r = s.get(hostile_->url(QString::fromStdString(path)));
        QCOMPARE(r.ok, ok);
        if (ok)
            QCOMPARE(r.body, QByteArray("xxxx"));
        else
            QCOMPARE(r.error, QStringLiteral("no data for 3 s"));
    }

    void slow_but_live_stream_is_not_cut_off()
    {
        // A byte every 100 ms stays above 5 bytes/s over every second for as long as it runs.
        HttpLimits limits;
        limits.low_speed_bytes_per_second = 5;
        limits.low_speed_seconds = 1;
        HttpSession s(trusted_ca(), limits);
        std::thread releaser([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            release_.store(true);
        });
        QByteArray received;
        HttpStream stream;
        stream.on_data = [&](const char *data, size_t size) {
            received.append(data, int(size));
            return true;
        };
        const HttpResponse r = s.get_stream(server_->url(QStringLiteral("/trickle")), {}, stream);
        releaser.join();
        QVERIFY2(r.ok, qPrintable(r.error));
        QVERIFY(received.size() >= 15);
    }

    void abort_stops_a_running_transfer_and_later_ones()
    {
        HttpSession s(trusted_ca());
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
        QCOMPARE(r.error, QString("the transfer was stopped"));
        QVERIFY2(clock.elapsed() < 15000, "abort was not prompt");
        const HttpResponse later = s.get(server_->url(QStringLiteral("/hello")));
        QVERIFY(!later.ok);
        QVERIFY(later.aborted);
        QCOMPARE(later.error, QString("the transfer was cancelled"));
    }

    // The hook keeps a caller's loop going while the peer sends nothing, and stops the call
    // long before any limit would.
    void progress_hook_runs_while_a_peer_is_silent_data()
    {
        QTest::addColumn<bool>("handshake");  // false: the peer never answers the TLS handshake
        QTest::newRow("no handshake") << false;
        QTest::newRow("no body byte after the headers") << true;
    }
    void progress_hook_runs_while_a_peer_is_silent()
    {
        QFETCH(bool, handshake);
        SilentServer silent;
        HttpSession s(trusted_ca(), HttpLimits{60, 60});
        int calls = 0;
        QElapsedTimer clock;
        s.set_progress_hook([&] {
            ++calls;
            return clock.elapsed() < 2500;
        });
        clock.start();
        const HttpResponse r = handshake ? s.get(server_->url(QStringLiteral("/stall")))
                                         : s.get(QStringLiteral("https://") + silent.host() + QStringLiteral("/"));
        QVERIFY(!r.ok);
        QVERIFY(r.aborted);
        QCOMPARE(r.error, QString("the transfer was stopped"));
        QVERIFY2(calls >= 2, qPrintable(QString::number(calls)));
        QVERIFY2(clock.elapsed() < 30000, "the hook did not end the call");
        // Without the hook the session works as before.
        s.set_progress_hook({});
        QVERIFY(s.get(server_->url(QStringLiteral("/hello"))).ok);
    }

    // An aborted session reaches out to nobody again: no request over a connection that is
    // still open, no new connection elsewhere.
    void aborted_session_sends_no_further_request()
    {
        HttpSession s(trusted_ca());
        QVERIFY(s.get(server_->url(QStringLiteral("/hello"))).ok);
        server_->clear_requests();
        s.abort();
        SilentServer elsewhere;
        const HttpResponse same = s.get(server_->url(QStringLiteral("/hello")));
        const HttpResponse other = s.get(QStringLiteral("https://") + elsewhere.host() + QStringLiteral("/"));
        QTest::qWait(200);
        QCOMPARE(server_->requests().size(), 0);
        QCOMPARE(elsewhere.connections(), 0);
        for (const HttpResponse &r : {same, other}) {
            QVERIFY(!r.ok);
            QVERIFY(r.aborted);
            QCOMPARE(r.status, 0L);
            QCOMPARE(r.error, QString("the transfer was cancelled"));
        }
    }

    // A reply read whole may hold 16 MiB; a streamed one as many bytes as its limit says.
    // Sessions handed back keep their connections for the next caller, up to 9 of them.
    void pool_keeps_up_to_9_sessions_data()
    {
        QTest::addColumn<int>("sessions");     // taken at once, each making one call, in each of two rounds
        QTest::addColumn<int>("connections");  // opened in both rounds
        QTest::newRow("9 handed back are all kept") << 9 << 9;
        QTest::newRow("of 10 handed back, 9 are kept") << 10 << 11;
    }
    void pool_keeps_up_to_9_sessions()
    {
        QFETCH(int, sessions);
        QFETCH(int, connections);
        hostile_->clear_requests();
        HttpPool pool(trusted_ca());
        for (int round = 0; round < 2; ++round) {
            std::vector<std::unique_ptr<HttpSession>> taken;
            for (int i = 0; i < sessions; ++i) {
                taken.push_back(pool.take());
                const HttpResponse r = taken.back()->get(hostile_->url(QStringLiteral("/hello")));
                QVERIFY2(r.ok, qPrintable(r.error));
            }
            for (auto &session : taken)
                pool.give_back(std::move(session), false);
        }
        const QList<RecordedRequest> requests = hostile_->requests();
        QCOMPARE(requests.size(), 2 * sessions);
        QSet<int> ports;
        for (const RecordedRequest &r : requests)
            ports.insert(r.remote_port);
        QCOMPARE(ports.size(), connections);
    }

    void reply_limits_at_the_limit_and_one_past_data()
    {
        QTest::addColumn<bool>("streamed");
        QTest::addColumn<int>("stream_limit");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("error");  // empty: taken
        const int mib = 1024 * 1024;
        QTest::newRow("16 MiB read whole") << false << mib << 16 * mib << "";
        QTest::newRow("16 MiB and a byte read whole")
            << false << mib << 16 * mib + 1 << "the reply is larger than 16 MiB";
        QTest::newRow("1 MiB streamed under a limit of 1 MiB") << true << mib << mib << "";
        QTest::newRow("1 MiB and a byte streamed under a limit of 1 MiB")
            << true << mib << mib + 1 << "the reply is larger than 1 MiB";
        QTest::newRow("1000 bytes streamed under a limit of 1000 bytes") << true << 1000 << 1000 << "";
        QTest::newRow("1001 bytes streamed under a limit of 1000 bytes")
            << true << 1000 << 1001 << "the reply is larger than 1000 bytes";
        QTest::newRow("3 KiB and a byte streamed under a limit of 3 KiB")
            << true << 3 * 1024 << 3 * 1024 + 1 << "the reply is larger than 3 KiB";
    }
    void reply_limits_at_the_limit_and_one_past()
    {
        QFETCH(bool, streamed);
        QFETCH(int, stream_limit);
        QFETCH(int, size);
        QFETCH(QString, error);
        HttpLimits limits;
        limits.max_stream_bytes = stream_limit;
        HttpSession s(settings().ca_bundle, limits);
        const QString url = server_->url(QStringLiteral("/bytes/%1").arg(size));
        qint64 received = 0;
        HttpResponse r;
        if (streamed) {
            HttpStream stream;
            stream.on_data = [&received](const char *, size_t n) {
                received += qint64(n);
                return true;
            };
            r = s.get_stream(url, {}, stream);
        } else {
            r = s.get(url);
            received = r.body.size();
        }
        if (error.isEmpty()) {
            QVERIFY2(r.ok, qPrintable(r.error));
            QCOMPARE(received, qint64(size));
        } else {
            QVERIFY(!r.ok);
            QCOMPARE(r.error, error);
        }
    }

    // A plain address is refused in every spelling of its scheme, before anything is sent.
    void plain_address_is_refused_in_any_case_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::newRow("http") << "http";
        QTest::newRow("HTTP") << "HTTP";
        QTest::newRow("Http") << "Http";
    }
    void plain_address_is_refused_in_any_case()
    {
        QFETCH(QString, scheme);
        HttpSession s(settings().ca_bundle);
        const int before = server_->requests().size();
        const HttpResponse r = s.get(scheme + "://" + server_->host() + "/hello");
        QVERIFY(!r.ok);
        QCOMPARE(r.error, QString("a plain http:// address was refused"));
        QCOMPARE(server_->requests().size(), before);
    }

    // Header names and the charset parameter are read without regard to case; the last header
    // of a name counts.
    void declared_charset_is_read_in_any_case_data()
    {
        QTest::addColumn<HttpHeaders>("headers");
        QTest::addColumn<QByteArray>("charset");
        QTest::newRow("lower case") << HttpHeaders{{"content-type", "text/html; charset=gbk"}} << QByteArray("gbk");
        QTest::newRow("as usually written")
            << HttpHeaders{{"Content-Type", "text/html; charset=UTF-8"}} << QByteArray("UTF-8");
        QTest::newRow("upper case") << HttpHeaders{{"CONTENT-TYPE", "TEXT/HTML; CHARSET=GBK"}} << QByteArray("GBK");
        QTest::newRow("mixed case parameter")
            << HttpHeaders{{"Content-type", "text/html;Charset=Big5"}} << QByteArray("Big5");
        QTest::newRow("spaces around the equals sign make no parameter")
            << HttpHeaders{{"Content-Type", "text/html;  charset = \"utf-8\" "}} << QByteArray();
        QTest::newRow("quoted") << HttpHeaders{{"Content-Type", "text/html; charset=\"utf-8\""}} << QByteArray("utf-8");
        QTest::newRow("the later header counts")
            << HttpHeaders{{"Content-Type", "text/html; charset=gbk"}, {"content-type", "text/html; charset=utf-8"}}
            << QByteArray("utf-8");
        QTest::newRow("quoted empty") << HttpHeaders{{"Content-Type", "text/html; charset=\"\""}} << QByteArray();
        QTest::newRow("a lone quote is kept")
            << HttpHeaders{{"Content-Type", "text/html; charset=\""}} << QByteArray("\"");
        QTest::newRow("none declared") << HttpHeaders{{"Content-Type", "text/html"}} << QByteArray();
        QTest::newRow("no content type") << HttpHeaders{{"X-Charset", "charset=gbk"}} << QByteArray();
    }
    void declared_charset_is_read_in_any_case()
    {
        QFETCH(HttpHeaders, headers);
        QFETCH(QByteArray, charset);
        HttpResponse r;
        r.headers = headers;
        QCOMPARE(r.charset(), charset);
    }

    // A declared charset is looked up only when it is at most 40 letters, digits and "-_.:".
    // The lookup ignores punctuation, so "UTF-8" padded with dashes still names UTF-8.
    void declared_charset_is_looked_up_only_when_plausible_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("codec");  // empty: unknown
        QTest::newRow("utf-8") << QByteArray("utf-8") << QByteArray("UTF-8");
        QTest::newRow("GBK in upper case") << QByteArray("GBK") << QByteArray("GBK");
        QTest::newRow("gbk in lower case") << QByteArray("gbk") << QByteArray("GBK");
        QTest::newRow("40 characters") << QByteArray("UTF-8") + QByteArray(35, '-') << QByteArray("UTF-8");
        QTest::newRow("41 characters") << QByteArray("UTF-8") + QByteArray(36, '-') << QByteArray();
        QTest::newRow("an underscore, a dot and a colon") << QByteArray("u_t.f:8") << QByteArray("UTF-8");
        QTest::newRow("a space inside") << QByteArray("utf 8") << QByteArray();
        QTest::newRow("a slash inside") << QByteArray("utf/8") << QByteArray();
        QTest::newRow("a backslash inside") << QByteArray("utf\\8") << QByteArray();
        QTest::newRow("a non-ASCII byte") << QByteArray("utf\xC3\xA9"
                                                        "8")
                                          << QByteArray();
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("a name no codec has") << QByteArray("no-such-charset") << QByteArray();
    }
    void declared_charset_is_looked_up_only_when_plausible()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, codec);
        QTextCodec *found = codec_for_charset(name);
        QCOMPARE(found ? found->name() : QByteArray(), codec);
    }
};

int main(int argc, char **argv)
{
    return run_tests_or_child<tst_http>(argc, argv, kChildUrl, child_get);
}
#include "tst_http.moc"
