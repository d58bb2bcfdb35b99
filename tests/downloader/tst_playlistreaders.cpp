#include "downloader/KuGou_DownLoader.h"
#include "downloader/MiGu_DownLoader.h"
#include "platform/http.h"
#include "platform/settings.h"
#include "support/capture.h"
#include "support/https_server.h"
#include "support/scripted_server.h"
#include "downloader/Playlist_Pages.h"

#include <QElapsedTimer>
#include <QMap>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

const QByteArray kUserAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/91.0.4472.114 "
    "Safari/537.36";

QString kugou_entry(const QString &id, const QString &title = QStringLiteral("Song"),
                    const QString &before_class = QStringLiteral("  "))
{
    return QStringLiteral("<li><a title=\"%1\" hidefocus=\"true\" href=\"https://www.kugou.com/song/#hash=%2\" "
                          "data=\"%2|0\"><input type=\"checkbox\"%3class=\"cb checkItem\" checked=\"true\" "
                          "id=\"chk_%2\"></a></li>")
        .arg(title, id, before_class);
}

QString migu_entry(const QString &id, const QString &title = QStringLiteral("Song"))
{
    return QStringLiteral("<a class=\"song-name-txt\" href=\"/v3/music/song/%1\" title=\"%2\" "
                          "target=\"_blank\">%2</a>")
        .arg(id, title);
}

QString migu_link(const QString &text, int page = 1)
{
    return QStringLiteral("<a href=\"/v3/music/playlist/77?page=%1\">%2</a>").arg(page).arg(text);
}

// A pager as the site shows it: numbered links on one line, then a "next" link.
QString migu_pager(const QStringList &texts)
{
    QString line = QStringLiteral("<div class=\"page\">");
    for (int i = 0; i < texts.size(); ++i)
        line += migu_link(texts[i], i + 1);
    return line + migu_link(QStringLiteral("下一页"), 2) + QStringLiteral("</div>");
}

QString migu_page(const QStringList &ids, const QString &pager = QString())
{
    QString html = QStringLiteral("<html>\r\n<body>\r\n<div class=\"songlist\">\r\n");
    for (const QString &id : ids)
        html += QStringLiteral("<div class=\"row\">") + migu_entry(id) + QStringLiteral("</div>\r\n");
    html += QStringLiteral("</div>\r\n") + pager + QStringLiteral("\r\n</body>\r\n</html>\r\n");
    return html;
}

struct Page {
    int status = 200;
    QString body;
};
using Pages = QMap<int, Page>;

// Serves the MiGu playlist 77 from a table of pages; a page not in the table answers 404.
void serve_migu(TestHttpsServer &server, const Pages &pages)
{
    server.get("/v3/music/playlist/77", [pages](const httplib::Request &req, httplib::Response &res) {
        const int page = QString::fromStdString(req.get_param_value("page")).toInt();
        const Page p = pages.value(page, Page{404, QStringLiteral("not found")});
        res.status = p.status;
        res.set_content(p.body.toStdString(), "text/html; charset=utf-8");
    });
}

QStringList requested_targets(const TestHttpsServer &server)
{
    QStringList out;
    for (const RecordedRequest &r : server.requests())
        out << QString::fromUtf8(r.target);
    return out;
}

// The console lines written while `run` runs. The capture ends before the caller compares, so
// a failure report of QtTest is not swallowed, and QtTest's echo of log messages (it shares
// standard output) is left out.
template <typename F>
QStringList console_of(F run)
{
    QStringList lines;
    {
        StdoutCapture out;
        run();
        lines = out.lines();
    }
    QStringList console;
    for (const QString &l : lines)
        if (!l.startsWith(QLatin1String("QWARN  : ")) && !l.startsWith(QLatin1String("QDEBUG : ")) &&
            !l.startsWith(QLatin1String("QINFO  : ")))
            console << l;
    return console;
}

void point_readers_at(const QString &host)
{
    qputenv("TONQUILL_KUGOU_HOST", host.toUtf8());
    qputenv("TONQUILL_MIGU_HOST", host.toUtf8());
    reload_settings();
}

// A page sent as `pieces` pieces of `size` bytes, `gap_ms` apart, the song entry in the last.
class DripServer {
public:
    DripServer(int pieces, int gap_ms, int size) : pieces_(pieces), gap_ms_(gap_ms), size_(size) {}
    void serve(const std::string &path, const QByteArray &entry)
    {
        const int pieces = pieces_, gap = gap_ms_, size = size_;
        server_.answer(path, [=](const RecordedRequest &, ScriptedConnection &c) {
            const qint64 length = qint64(pieces) * size + entry.size();
            if (!c.send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + QByteArray::number(length) +
                        "\r\n\r\n"))
                return false;
            for (int i = 0; i < pieces; ++i)
                if (!c.send(QByteArray(size, ' ')) || !c.pause(gap))
                    return false;
            c.send(entry);
            return false;
        });
    }
    QString host() const { return server_.host(); }

private:
    ScriptedServer server_;
    int pieces_, gap_ms_, size_;
};

}  // namespace

Q_DECLARE_METATYPE(Pages)

class tst_playlistreaders : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHttpsServer> server;
    std::atomic<bool> release_{false};  // lets held replies end

private slots:
    void init()
    {
        release_.store(false);
        server = std::make_unique<TestHttpsServer>();
        point_settings_at({{"TONQUILL_KUGOU_HOST", server.get()}, {"TONQUILL_MIGU_HOST", server.get()}});
    }
    void cleanup()
    {
        release_.store(true);
        server.reset();
    }

    void kugou_page_matching_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QStringList>("ids");

        const QString crlf = QStringLiteral("\r\n");
        QTest::newRow("three entries answer their IDs in page order")
            << (QStringLiteral("<ul>") + crlf + kugou_entry("C3") + crlf + kugou_entry("A1") + crlf +
                kugou_entry("B2") + crlf + QStringLiteral("</ul>"))
            << QStringList{"C3", "A1", "B2"};
        QTest::newRow("one space before class does not match")
            << (kugou_entry("ONE", "Song", " ") + crlf + kugou_entry("TWO")) << QStringList{"TWO"};
        QTest::newRow("lazy groups keep two entries on one line apart")
            << (kugou_entry("X1") + kugou_entry("X2")) << QStringList{"X1", "X2"};
        QTest::newRow("a CR inside an entry is crossed")
            << kugou_entry("CR1", QStringLiteral("line\rbreak")) << QStringList{"CR1"};
        QTest::newRow("an LF inside an entry breaks it")
            << (kugou_entry("LF1", QStringLiteral("line\nbreak")) + crlf + kugou_entry("LF2")) << QStringList{"LF2"};
        QTest::newRow("upper-case markup does not match")
            << (kugou_entry("UP").replace("<li>", "<LI>") + crlf + kugou_entry("LOW")) << QStringList{"LOW"};
    }
    void kugou_page_matching()
    {
        QFETCH(QString, html);
        QFETCH(QStringList, ids);
        server->get("/yy/special/single/9001.html", [html](const httplib::Request &, httplib::Response &res) {
            res.set_content(html.toStdString(), "text/html; charset=utf-8");
        });

        LogCapture log;
        QStringList got;
        const QStringList console = console_of([&] { got = KuGou_DownLoader().GetSpecial_SongsList("9001"); });

        QCOMPARE(got, ids);
        QCOMPARE(console, QStringList{"数据状态正常!"});
        QCOMPARE(log.messages(QtWarningMsg), QStringList());
    }

    void kugou_request_is_exact()
    {
        server->get("/yy/special/single/12345.html", [](const httplib::Request &, httplib::Response &res) {
            res.set_content(kugou_entry("A1").toStdString(), "text/html");
        });

        KuGou_DownLoader().GetSpecial_SongsList("12345");

        const QList<RecordedRequest> reqs = server->requests();
        QCOMPARE(reqs.size(), 1);
        const RecordedRequest &r = reqs.first();
        QCOMPARE(r.method, QByteArray("GET"));
        QCOMPARE(r.target, QByteArray("/yy/special/single/12345.html"));
        int user_agents = 0;
        for (const auto &h : r.headers) {
            // The test server adds the peer's address and port as headers of its own.
            if (h.first.startsWith("REMOTE_") || h.first.startsWith("LOCAL_"))
                continue;
            if (h.first.toLower() == "user-agent") {
                ++user_agents;
                QCOMPARE(h.first, QByteArray("user-agent"));
                QCOMPARE(h.second, kUserAgent);
                continue;
            }
            QVERIFY2(h.first.toLower() == "host" || h.first.toLower() == "accept", "unexpected header " + h.first);
        }
        QCOMPARE(user_agents, 1);
    }

    void migu_request_is_exact()
    {
        serve_migu(*server, {{1, {200, migu_page({"M1"})}}});

        MiGu_DownLoader().GetSpecial_SongsList("77");

        const QList<RecordedRequest> reqs = server->requests();
        QCOMPARE(reqs.size(), 1);
        QCOMPARE(reqs.first().target, QByteArray("/v3/music/playlist/77?page=1"));
        QCOMPARE(reqs.first().header("user-agent"), kUserAgent);
    }

    void kugou_redirect_is_followed()
    {
        server->get("/yy/special/single/55.html",
                    [](const httplib::Request &, httplib::Response &res) { res.set_redirect("/moved/55.html"); });
        server->get("/moved/55.html", [](const httplib::Request &, httplib::Response &res) {
            res.set_content(kugou_entry("R1").toStdString(), "text/html");
        });

        QStringList got;
        const QStringList console = console_of([&] { got = KuGou_DownLoader().GetSpecial_SongsList("55"); });
        QCOMPARE(got, QStringList{"R1"});
        QCOMPARE(console, QStringList{"数据状态正常!"});
    }

    void migu_redirect_is_followed()
    {
        server->get("/v3/music/playlist/78", [](const httplib::Request &, httplib::Response &res) {
            res.set_redirect("/v3/music/playlist/77?page=1");
        });
        serve_migu(*server, {{1, {200, migu_page({"R1"})}}});

        QCOMPARE(MiGu_DownLoader().GetSpecial_SongsList("78"), QStringList{"R1"});
    }

    void migu_pages_data()
    {
        QTest::addColumn<Pages>("pages");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QStringList>("console");
        QTest::addColumn<QList<int>>("requested");

        const QString ok = QStringLiteral("数据状态正常!");
        QTest::newRow("pager 1 2 3 reads three pages in order")
            << Pages{{1, {200, migu_page({"a1", "a2"}, migu_pager({"1", "2", "3"}))}},
                     {2, {200, migu_page({"b1"})}},
                     {3, {200, migu_page({"c1", "c2"})}}}
            << QStringList{"a1", "a2", "b1", "c1", "c2"} << QStringList{ok, "3", ok, ok} << QList<int>{1, 2, 3};
        QTest::newRow("no pager reads page 1 only")
            << Pages{{1, {200, migu_page({"a1"})}}, {2, {200, migu_page({"b1"})}}} << QStringList{"a1"}
            << QStringList{ok, "1"} << QList<int>{1};
        QTest::newRow("page 2 answering 500 leaves pages 1 and 3")
            << Pages{{1, {200, migu_page({"a1"}, migu_pager({"1", "2", "3"}))}},
                     {2, {500, migu_page({"b1"})}},
                     {3, {200, migu_page({"c1"})}}}
            << QStringList{"a1", "c1"} << QStringList{ok, "3", ok} << QList<int>{1, 2, 3};
        QTest::newRow("page 1 answering 404 still reads page 2 and stops")
            << Pages{{1, {404, migu_page({"a1"}, migu_pager({"1", "2", "3"}))}},
                     {2, {200, migu_page({"b1", "b2"}, migu_pager({"1", "2", "3", "4", "5"}))}},
                     {3, {200, migu_page({"c1"})}}}
            << QStringList{"b1", "b2"} << QStringList{ok} << QList<int>{1, 2};
        Pages twelve{
            {1, {200, migu_page({"p1"}, migu_pager({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}))}}};
        QStringList twelve_ids{"p1"};
        QStringList twelve_console{ok, "12"};
        QList<int> twelve_requested{1};
        for (int i = 2; i <= 13; ++i) {
            twelve.insert(i, {200, migu_page({QStringLiteral("p%1").arg(i)})});
            if (i <= 12) {
                twelve_ids << QStringLiteral("p%1").arg(i);
                twelve_console << ok;
                twelve_requested << i;
            }
        }
        QTest::newRow("a playlist of more than nine pages is not cut at nine")
            << twelve << twelve_ids << twelve_console << twelve_requested;
        QTest::newRow("a two-digit link alone gives its whole number")
            << Pages{{1, {200, migu_page({"a1"}, migu_link("10"))}}, {2, {200, migu_page({"b1"})}}}
            << QStringList{"a1", "b1"} << QStringList{ok, "10", ok} << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        QTest::newRow("the last pager line counts")
            << Pages{{1, {200, migu_page({"a1"}, migu_pager({"1", "2", "4"}) + "\n" + migu_link("2"))}},
                     {2, {200, migu_page({"b1"})}}}
            << QStringList{"a1", "b1"} << QStringList{ok, "2", ok} << QList<int>{1, 2};
        QTest::newRow("a pager showing 0 reads page 1 only")
            << Pages{{1, {200, migu_page({"a1"}, migu_link("0"))}}, {2, {200, migu_page({"b1"})}}} << QStringList{"a1"}
            << QStringList{ok, "0"} << QList<int>{1};
        QTest::newRow("a CR inside a song entry is crossed")
            << Pages{{1, {200, migu_page({}) + migu_entry("cr1", QStringLiteral("two\rparts"))}}} << QStringList{"cr1"}
            << QStringList{ok, "1"} << QList<int>{1};
    }
    void migu_pages()
    {
        QFETCH(Pages, pages);
        QFETCH(QStringList, ids);
        QFETCH(QStringList, console);
        QFETCH(QList<int>, requested);
        serve_migu(*server, pages);

        QStringList got;
        const QStringList printed = console_of([&] { got = MiGu_DownLoader().GetSpecial_SongsList("77"); });

        QCOMPARE(got, ids);
        QCOMPARE(printed, console);
        QStringList targets;
        for (int i : requested)
            targets << QStringLiteral("/v3/music/playlist/77?page=%1").arg(i);
        QCOMPARE(requested_targets(*server), targets);
    }

    void kugou_failure_is_a_warning_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("html");
        QTest::addColumn<QStringList>("console");
        QTest::addColumn<QString>("warning");

        QTest::newRow("page answering 404")
            << 404 << kugou_entry("A1") << QStringList()
            << "KuGou playlist page https://%1/yy/special/single/31.html answered with status 404";
        QTest::newRow("page without song entry")
            << 200 << QStringLiteral("<html><body>empty</body></html>") << QStringList{"数据状态正常!"}
            << "KuGou playlist page https://%1/yy/special/single/31.html holds no song entry";
    }
    void kugou_failure_is_a_warning()
    {
        QFETCH(int, status);
        QFETCH(QString, html);
        QFETCH(QStringList, console);
        QFETCH(QString, warning);
        server->get("/yy/special/single/31.html", [=](const httplib::Request &, httplib::Response &res) {
            res.status = status;
            res.set_content(html.toStdString(), "text/html");
        });

        LogCapture log;
        QStringList got;
        HttpSession session(TestCa::trusted().pem_path());
        int failed = -1;
        const QStringList printed =
            console_of([&] { got = KuGou_DownLoader().GetSpecial_SongsList("31", session, &failed); });
        QCOMPARE(got, QStringList());
        QCOMPARE(printed, console);
        QCOMPARE(failed, status == 200 ? 0 : 1);
        QCOMPARE(log.messages(QtWarningMsg), QStringList{warning.arg(server->host())});
    }

    void migu_failure_is_a_warning_data()
    {
        QTest::addColumn<Pages>("pages");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QStringList>("warnings");
        QTest::addColumn<int>("pages_failed");

        const QString page = QStringLiteral("MiGu playlist page https://%1/v3/music/playlist/77?page=");
        QTest::newRow("page answering 500")
            << Pages{{1, {200, migu_page({"a1"}, migu_pager({"1", "2"}))}}, {2, {500, migu_page({"b1"})}}}
            << QStringList{"a1"} << QStringList{page + "2 answered with status 500"} << 1;
        QTest::newRow("page without song entry")
            << Pages{{1, {200, migu_page({}, migu_pager({"1", "2"}))}}, {2, {200, migu_page({"b1"})}}}
            << QStringList{"b1"} << QStringList{page + "1 holds no song entry"} << 0;
        QTest::newRow("no readable page")
            << Pages{{1, {404, migu_page({"a1"})}}, {2, {503, migu_page({"b1"})}}} << QStringList()
            << QStringList{page + "1 answered with status 404", page + "2 answered with status 503",
                           "MiGu playlist 77: no page could be read"}
            << 2;
    }
    void migu_failure_is_a_warning()
    {
        QFETCH(Pages, pages);
        QFETCH(QStringList, ids);
        QFETCH(QStringList, warnings);
        QFETCH(int, pages_failed);
        serve_migu(*server, pages);

        LogCapture log;
        HttpSession session(TestCa::trusted().pem_path());
        int failed = -1;
        QCOMPARE(MiGu_DownLoader().GetSpecial_SongsList("77", session, &failed), ids);
        QCOMPARE(failed, pages_failed);
        QStringList expected;
        for (const QString &w : warnings)
            expected << QString(w).replace("%1", server->host());
        QCOMPARE(log.messages(QtWarningMsg), expected);
    }

    void failed_connection_is_a_warning()
    {
        QString host;
        {
            SilentServer closed;
            host = closed.host();
        }
        point_readers_at(host);

        LogCapture log;
        QStringList kugou, migu;
        const QStringList console = console_of([&] {
            kugou = KuGou_DownLoader().GetSpecial_SongsList("31");
            migu = MiGu_DownLoader().GetSpecial_SongsList("77");
        });
        QCOMPARE(kugou, QStringList());
        QCOMPARE(migu, QStringList());
        QCOMPARE(console, QStringList());

        const QStringList w = log.messages(QtWarningMsg);
        QCOMPARE(w.size(), 4);
        QVERIFY2(w[0].startsWith("KuGou playlist page https://" + host +
                                 "/yy/special/single/31.html could not be read: "),
                 qPrintable(w[0]));
        QVERIFY2(w[1].startsWith("MiGu playlist page https://" + host +
                                 "/v3/music/playlist/77?page=1 could not be read: "),
                 qPrintable(w[1]));
        QVERIFY2(w[2].startsWith("MiGu playlist page https://" + host +
                                 "/v3/music/playlist/77?page=2 could not be read: "),
                 qPrintable(w[2]));
        QCOMPARE(w[3], QStringLiteral("MiGu playlist 77: no page could be read"));
    }

    // A pager may name any number; the page limit (200) holds in each spelling of a large one.
    void migu_pages_stop_at_the_limit_data()
    {
        QTest::addColumn<QString>("named");
        QTest::addColumn<int>("pages");
        QTest::addColumn<bool>("cut");
        QTest::newRow("200 pages, at the limit") << "200" << 200 << false;
        QTest::newRow("201 pages, one past") << "201" << 200 << true;
        QTest::newRow("2147483647 pages") << "2147483647" << 200 << true;
        QTest::newRow("a number past the int range") << "99999999999999999999" << 200 << true;
        QTest::newRow("leading zeros") << "0000201" << 200 << true;
    }
    void migu_pages_stop_at_the_limit()
    {
        QFETCH(QString, named);
        QFETCH(int, pages);
        QFETCH(bool, cut);
        Pages all;
        all.insert(1, {200, migu_page({"p1"}, migu_link(named))});
        for (int i = 2; i <= 202; ++i)
            all.insert(i, {200, migu_page({QStringLiteral("p%1").arg(i)})});
        serve_migu(*server, all);

        LogCapture log;
        HttpSession session(settings().ca_bundle, kPlaylistPageLimits);
        int failed = -1;
        bool was_cut = !cut;
        QStringList got;
        const QStringList printed =
            console_of([&] { got = MiGu_DownLoader().GetSpecial_SongsList("77", session, &failed, &was_cut); });
        QCOMPARE(got.size(), pages);
        QCOMPARE(got.last(), QStringLiteral("p%1").arg(pages));
        QCOMPARE(failed, 0);
        QCOMPARE(was_cut, cut);
        QCOMPARE(server->requests().size(), pages);
        QCOMPARE(printed.value(1), named.toInt() > 0 ? QString::number(named.toInt()) : QStringLiteral("2147483647"));
        const QStringList warnings = log.messages(QtWarningMsg);
        if (cut)
            QCOMPARE(warnings,
                     QStringList{QStringLiteral("MiGu playlist 77 names %1 pages; only the first 200 are read")
                                     .arg(printed.value(1))});
        else
            QCOMPARE(warnings, QStringList());
    }

    void playlist_page_limits()
    {
        QCOMPARE(kPlaylistPageLimits.connect_seconds, 5);
        QCOMPARE(kPlaylistPageLimits.data_gap_seconds, 5);
        QCOMPARE(kPlaylistPageLimits.deadline_seconds, 60);
        QCOMPARE(kMaxPlaylistPages, 200);
    }

    // 5 s is the wait for each piece, not for the whole page.
    void a_page_dripping_16_kib_a_second_for_8_s_is_read()
    {
        DripServer drip(8, 1000, 16 * 1024);
        const QString entry = kugou_entry("D1");
        drip.serve("/yy/special/single/31.html", entry.toUtf8());
        point_readers_at(drip.host());
        LogCapture log;
        QElapsedTimer clock;
        clock.start();
        const QStringList got = KuGou_DownLoader().GetSpecial_SongsList("31");
        QVERIFY2(clock.elapsed() >= 6000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(got, QStringList{"D1"});
        QCOMPARE(log.messages(QtWarningMsg), QStringList());
    }

    void a_page_silent_for_more_than_5_s_is_given_up()
    {
        DripServer drip(2, 8000, 1024);
        drip.serve("/yy/special/single/31.html", kugou_entry("D1").toUtf8());
        point_readers_at(drip.host());
        LogCapture log;
        const QStringList got = KuGou_DownLoader().GetSpecial_SongsList("31");
        QCOMPARE(got, QStringList());
        QCOMPARE(log.messages(QtWarningMsg),
                 QStringList{QStringLiteral("KuGou playlist page https://%1/yy/special/single/31.html could not be "
                                            "read: no data for 5 s")
                                 .arg(drip.host())});
    }

    // The whole-page deadline ends a drip that never pauses 5 s; shortened here from 60 s.
    void a_drip_ends_at_the_page_deadline()
    {
        DripServer drip(30, 500, 16);
        drip.serve("/yy/special/single/31.html", kugou_entry("D1").toUtf8());
        point_readers_at(drip.host());
        HttpLimits limits = kPlaylistPageLimits;
        limits.deadline_seconds = 3;
        HttpSession session(settings().ca_bundle, limits);
        LogCapture log;
        int failed = 0;
        const QStringList got = KuGou_DownLoader().GetSpecial_SongsList("31", session, &failed);
        QCOMPARE(got, QStringList());
        QCOMPARE(failed, 1);
        QCOMPARE(log.messages(QtWarningMsg),
                 QStringList{QStringLiteral("KuGou playlist page https://%1/yy/special/single/31.html could not be "
                                            "read: no complete reply within 3 s")
                                 .arg(drip.host())});
    }

    void silent_server_is_given_up_data()
    {
        QTest::addColumn<bool>("kugou");
        QTest::addColumn<bool>("handshake");  // false: the peer never answers the TLS handshake
        QTest::addColumn<int>("pages");       // the requests the reader makes
        QTest::newRow("KuGou, no handshake") << true << false << 1;
        QTest::newRow("KuGou, no reply to the request") << true << true << 1;
        QTest::newRow("MiGu, no handshake") << false << false << 2;
        QTest::newRow("MiGu, no reply to the request") << false << true << 2;
    }
    void silent_server_is_given_up()
    {
        QFETCH(bool, kugou);
        QFETCH(bool, handshake);
        QFETCH(int, pages);
        SilentServer silent;
        if (handshake) {
            const auto hold = [this](const httplib::Request &, httplib::Response &res) {
                for (int i = 0; i < 4000 && !release_.load(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                res.set_content("late", "text/html");
            };
            server->get("/yy/special/single/31.html", hold);
            server->get("/v3/music/playlist/77", hold);
        } else {
            point_readers_at(silent.host());
        }

        LogCapture log;
        QElapsedTimer clock;
        clock.start();
        const QStringList got =
            kugou ? KuGou_DownLoader().GetSpecial_SongsList("31") : MiGu_DownLoader().GetSpecial_SongsList("77");
        const qint64 elapsed = clock.elapsed();
        // 5 s a page; the general limits (15 s to connect, 60 s without data) would take longer.
        QVERIFY2(elapsed < pages * 12000, qPrintable(QString::number(elapsed)));
        QCOMPARE(got, QStringList());
        QVERIFY(!log.messages(QtWarningMsg).isEmpty());
        QVERIFY(log.messages(QtWarningMsg).first().contains(" could not be read: "));
    }
};

QTEST_GUILESS_MAIN(tst_playlistreaders)
#include "tst_playlistreaders.moc"
