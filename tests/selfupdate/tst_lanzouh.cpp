#include "selfupdate/lanzouh.h"
#include "support/capture.h"
#include "support/canned_site.h"
#include "support/https_server.h"

#include <QtTest>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

const QByteArray kLanguage("zh-CN,zh;q=0.9,en;q=0.8,en-GB;q=0.7,en-US;q=0.6");
const QByteArray kAgent("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                        "Chrome/97.0.4692.99 Safari/537.36 Edg/97.0.1072.69");

std::string frame(const std::string &name, const std::string &src)
{
    return "<iframe class=\"ifr2\" name=\"" + name + "\" src=\"" + src +
           "\" frameborder=\"0\" scrolling=\"no\"></iframe>";
}

const std::string kSharePage = "<html><body>\n<div class=\"d\">" + frame("1", "/fn?first") + "</div>\n<div>" +
                               frame("2", "/fn_real?webpage=Vm9x") + "</div>\n</body></html>\n";
const std::string kFramePage = "<html><form action=\"/search\"></form><script type=\"text/javascript\">\n"
                               "var ajaxdata = '?ctdf';\n"
                               "$.ajax({ type : 'post', url : '/ajaxm.php',\n"
                               "data : { 'action':'downprocess','signs':ajaxdata,'sign':'Ab_c-1.2~x/y+z=','ves':1 },\n"
                               "dataType : 'json'});\n</script></html>\n";

}  // namespace

class tst_lanzouh : public QObject {
    Q_OBJECT

    TestHttpsServer site;  // the share site: share pages, frame pages, link endpoint, files
    CannedSite canned{site, "text/html; charset=utf-8"};

    void answer(const std::string &path, Canned reply) { canned.answer(path, std::move(reply)); }

    QString site_url() const { return QStringLiteral("https://") + site.host(); }
    QString share_link() const { return site_url() + QStringLiteral("/s/iAbC"); }

    // A share site that resolves "/s/iAbC" through two redirects to "/dl/two".
    void good_site()
    {
        answer("/s/iAbC", {200, kSharePage, "", {}});
        answer("/fn_real", {200, kFramePage, "", {}});
        answer("/ajaxm.php",
               {200, "{\"zt\":1,\"dom\":\"" + site_url().toStdString() + "\",\"url\":\"AbC123\",\"inf\":0}", "", {}});
        answer("/file/AbC123", {302, "moved", "/dl/one", {}});
        answer("/dl/one", {302, "moved again", site_url().toStdString() + "/dl/two", {}});
        answer("/dl/two", {200, "PK archive bytes", "", {}});
    }

    QStringList with_site(QStringList lines) const
    {
        for (QString &l : lines)
            l.replace(QLatin1String("{site}"), site_url());
        return lines;
    }

private slots:
    void initTestCase() { point_settings_at({{"TONQUILL_SHARE_SITE_HOST", &site}}); }

    void init()
    {
        site.clear_requests();
        canned.clear();
    }

    void resolves_share_link_byte_for_byte()
    {
        good_site();
        LogCapture log;
        const Result<QString> direct = get_file_download_url(share_link());
        QVERIFY2(direct, qPrintable(direct.error));
        QCOMPARE(*direct, site_url() + QStringLiteral("/dl/two"));
        QCOMPARE(log.lines(), (QStringList{"INFO: The first sign get success!", "INFO: The second sign get success!",
                                           "INFO: The real url request success!"}));

        const QList<RecordedRequest> got = site.requests();
        QCOMPARE(got.size(), 6);
        const QByteArray host = site.host().toUtf8();
        const QByteArray frame_url = site_url().toUtf8() + "/fn_real?webpage=Vm9x";
        const QByteArray body("action=downprocess&sign=Ab_c-1.2%7Ex%2Fy%2Bz%3D");

        QCOMPARE(got[0].method + ' ' + got[0].target, QByteArray("GET /s/iAbC"));
        QCOMPARE(
            sent_headers(got[0]),
            (HeaderList{{"Accept", "*/*"}, {"accept-language", kLanguage}, {"Host", host}, {"user-agent", kAgent}}));

        QCOMPARE(got[1].method + ' ' + got[1].target, QByteArray("GET /fn_real?webpage=Vm9x"));
        QCOMPARE(sent_headers(got[1]), (HeaderList{{"Accept", "*/*"},
                                                   {"accept-language", kLanguage},
                                                   {"Host", host},
                                                   {"referer", share_link().toUtf8()},
                                                   {"user-agent", kAgent}}));

        QCOMPARE(got[2].method + ' ' + got[2].target, QByteArray("POST /ajaxm.php"));
        QCOMPARE(got[2].body, body);
        QCOMPARE(sent_headers(got[2]), (HeaderList{{"Accept", "*/*"},
                                                   {"accept-language", kLanguage},
                                                   {"Content-Length", QByteArray::number(body.size())},
                                                   {"Content-Type", "application/x-www-form-urlencoded"},
                                                   {"Host", host},
                                                   {"referer", frame_url},
                                                   {"user-agent", kAgent}}));

        const QList<QByteArray> file_targets{"/file/AbC123", "/dl/one", "/dl/two"};
        for (int i = 3; i < 6; ++i) {
            QCOMPARE(got[i].method + ' ' + got[i].target, "GET " + file_targets[i - 3]);
            QCOMPARE(sent_headers(got[i]), (HeaderList{{"Accept", "*/*"},
                                                       {"accept-language", kLanguage},
                                                       {"Host", host},
                                                       {"referer", frame_url},
                                                       {"user-agent", kAgent}}));
        }
    }

    void cookies_of_the_share_page_travel_with_the_next_requests()
    {
        good_site();
        answer("/s/iAbC",
               {200, kSharePage, "", {{"Set-Cookie", "codelen=1; Path=/"}, {"Set-Cookie", "pc_ad1=abc; Path=/"}}});
        // The last reply removes them again, so that other tests see a clean session.
        answer("/dl/two",
               {200,
                "PK",
                "",
                {{"Set-Cookie", "codelen=; Max-Age=0; Path=/"}, {"Set-Cookie", "pc_ad1=; Max-Age=0; Path=/"}}});
        const Result<QString> direct = get_file_download_url(share_link());
        QVERIFY2(direct, qPrintable(direct.error));
        const QList<RecordedRequest> got = site.requests();
        QCOMPARE(got.size(), 6);
        QVERIFY(!got[0].has_header("Cookie"));
        for (int i = 1; i < 6; ++i)
            QCOMPARE(got[i].header("Cookie"), QByteArray("codelen=1; pc_ad1=abc"));

        // A share page that set the cookies again would leave them for the later tests.
        answer("/s/iAbC", {200, kSharePage, "", {}});
        site.clear_requests();
        QVERIFY(get_web_data_sign(share_link()));
        QCOMPARE(site.requests().size(), 1);
        QVERIFY(!site.requests()[0].has_header("Cookie"));
    }

    void final_address_after_redirects_data()
    {
        QTest::addColumn<int>("redirects");
        QTest::addColumn<QString>("final_path");
        QTest::newRow("no redirect: the file URL itself") << 0 << "/file/AbC123";
        QTest::newRow("one redirect") << 1 << "/dl/one";
        QTest::newRow("two redirects: the third address") << 2 << "/dl/two";
    }

    void final_address_after_redirects()
    {
        QFETCH(int, redirects);
        QFETCH(QString, final_path);
        good_site();
        if (redirects == 0)
            answer("/file/AbC123", {200, "PK", "", {}});
        if (redirects == 1)
            answer("/dl/one", {200, "PK", "", {}});
        const Result<QString> direct = get_file_download_url(share_link());
        QVERIFY2(direct, qPrintable(direct.error));
        QCOMPARE(*direct, site_url() + final_path);
    }

    void failures_data()
    {
        QTest::addColumn<QString>("path");  // the reply that is replaced
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("requests");

        const int st = int(FailureKind::Status);
        const int un = int(FailureKind::Unreadable);
        const QString first = QStringLiteral("INFO: The first sign get success!");
        const QString second = QStringLiteral("INFO: The second sign get success!");

        QTest::newRow("share page 404") << "/s/iAbC" << 404 << QByteArray() << st
                                        << QStringList{"ERROR: Please check the net, Can not connect to {site}/s/iAbC",
                                                       "ERROR: {site}/s/iAbC answered with status 404"}
                                        << 1;
        QTest::newRow("frame page 404: one INFO line with its reason")
            << "/fn_real" << 404 << QByteArray() << st
            << QStringList{first, "INFO: Please check the net, Can not connect to {site}/fn_real?webpage=Vm9x "
                                  "(answered with status 404)"}
            << 2;
        QTest::newRow("link endpoint 500")
            << "/ajaxm.php" << 500 << QByteArray() << st
            << QStringList{first, second, "ERROR: Please check the net, Can not connect to {site}/ajaxm.php",
                           "ERROR: {site}/ajaxm.php answered with status 500"}
            << 3;
        QTest::newRow("file URL 404")
            << "/file/AbC123" << 404 << QByteArray() << st
            << QStringList{first, second, "ERROR: Please check the net, Can not connect to {site}/file/AbC123",
                           "ERROR: {site}/file/AbC123 answered with status 404"}
            << 4;
        QTest::newRow("redirect ends in 404: the file URL is named")
            << "/dl/two" << 404 << QByteArray() << st
            << QStringList{first, second, "ERROR: Please check the net, Can not connect to {site}/file/AbC123",
                           "ERROR: {site}/file/AbC123 answered with status 404"}
            << 6;
        QTest::newRow("one frame only")
            << "/s/iAbC" << 200 << QByteArray::fromStdString(frame("1", "/fn_real")) << un
            << QStringList{first, "ERROR: The share page {site}/s/iAbC holds no second frame (found 1)!"} << 1;
        QTest::newRow("no sign on the frame page")
            << "/fn_real" << 200 << QByteArray("<html>'signs':x,'sign':'y','ves':1</html>") << un
            << QStringList{first, second, "ERROR: The frame page {site}/fn_real?webpage=Vm9x holds no action and sign!"}
            << 2;
        QTest::newRow("link endpoint answers no JSON")
            << "/ajaxm.php" << 200 << QByteArray("<html>busy</html>") << un
            << QStringList{first, second, "ERROR: The link endpoint {site}/ajaxm.php answered with no JSON!"} << 3;
        QTest::newRow("link endpoint answers without dom")
            << "/ajaxm.php" << 200 << QByteArray("{\"zt\":1,\"url\":\"AbC123\"}") << un
            << QStringList{first, second, "ERROR: The link endpoint {site}/ajaxm.php answered without \"dom\"!"} << 3;
        // The file URL is built from "dom": the session keeps the share site's cookies.
        const QString plain_file = QStringLiteral("http://") + site.host() + QStringLiteral("/file/AbC123");
        QTest::newRow("dom on plain http is refused")
            << "/ajaxm.php" << 200 << "{\"zt\":1,\"dom\":\"http://" + site.host().toUtf8() + "\",\"url\":\"AbC123\"}"
            << int(FailureKind::Transport)
            << QStringList{first, second, "ERROR: Please check the net, Can not connect to " + plain_file,
                           "ERROR: " + plain_file + " could not be reached: a plain http:// address was refused"}
            << 3;
        QTest::newRow("link endpoint answers without url")
            << "/ajaxm.php" << 200 << QByteArray("{\"zt\":1,\"dom\":\"https://x\"}") << un
            << QStringList{first, second, "ERROR: The link endpoint {site}/ajaxm.php answered without \"url\"!"} << 3;
        QTest::newRow("link endpoint answers 16 MiB of brackets")
            << "/ajaxm.php" << 200 << QByteArray(16 * 1024 * 1024, '[') << un
            << QStringList{first, second, "ERROR: The link endpoint {site}/ajaxm.php answered with no JSON!"} << 3;
        // At most 64 levels, the outer object counted: 64 are read (and lack "url"), 65 are not.
        const auto nested = [](int arrays) {
            return "{\"zt\":1,\"n\":" + QByteArray(arrays, '[') + QByteArray(arrays, ']') + ",\"dom\":\"https://x\"}";
        };
        QTest::newRow("link endpoint nested 64 levels is read")
            << "/ajaxm.php" << 200 << nested(63) << un
            << QStringList{first, second, "ERROR: The link endpoint {site}/ajaxm.php answered without \"url\"!"} << 3;
        QTest::newRow("link endpoint nested 65 levels")
            << "/ajaxm.php" << 200 << nested(64) << un
            << QStringList{first, second, "ERROR: The link endpoint {site}/ajaxm.php answered with no JSON!"} << 3;
        QByteArray many = "{\"zt\":1";
        for (int i = 0; many.size() < 16 * 1024 * 1024 - 64; ++i)
            many += ",\"n" + QByteArray::number(i) + "\":[0]";
        many += ",\"dom\":\"https://x\"}";
        QTest::newRow("link endpoint answers a million names without url")
            << "/ajaxm.php" << 200 << many << un
            << QStringList{first, second, "ERROR: The link endpoint {site}/ajaxm.php answered without \"url\"!"} << 3;
    }

    // The file URL is built from the reply; a 15 MiB one fails at once, and every line and
    // text about it is cut to what a box shows.
    void a_15_mib_link_is_cut_in_every_line()
    {
        good_site();
        const std::string url(15 * 1024 * 1024, 'a');
        answer("/ajaxm.php", {200, "{\"dom\":\"" + site_url().toStdString() + "\",\"url\":\"" + url + "\"}", "", {}});
        LogCapture log;
        const Result<QString> direct = get_file_download_url(share_link());
        QVERIFY(!direct);
        const QString file = site_url() + QStringLiteral("/file/aaaa");
        QCOMPARE(log.lines().size(), 4);
        QVERIFY2(log.lines()[2].startsWith("ERROR: Please check the net, Can not connect to " + file),
                 qPrintable(log.lines()[2].left(200)));
        QVERIFY2(log.lines()[3].startsWith("ERROR: " + file), qPrintable(log.lines()[3].left(200)));
        for (const QString &line : log.lines().mid(2)) {
            QCOMPARE(line.size(), 7 + 500);
            QVERIFY(line.endsWith(QStringLiteral("a…")));
        }
        QCOMPARE(direct.headline.size(), 500);
        QCOMPARE(direct.error.size(), 500);
    }

    void failures()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, kind);
        QFETCH(QStringList, lines);
        QFETCH(int, requests);
        good_site();
        answer(path.toStdString(), {status, body.toStdString(), "", {}});
        LogCapture log;
        const Result<QString> direct = get_file_download_url(share_link());
        QVERIFY(!direct);
        QCOMPARE(int(direct.kind), kind);
        QVERIFY(!direct.error.isEmpty());
        QCOMPARE(log.lines(), with_site(lines));
        QCOMPARE(site.requests().size(), requests);
    }

    void share_link_check_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("refusal");  // empty: followed
        const QString not_https = QStringLiteral("the share link is not an https:// address");
        QTest::newRow("https with a host") << "https://www.lanzoui.com/iAbC" << "";
        QTest::newRow("HTTPS in capitals") << "HTTPS://www.lanzoui.com/iAbC" << "";
        QTest::newRow("plain http") << "http://www.lanzoui.com/iAbC" << "a plain http:// address was refused";
        QTest::newRow("another scheme with a host") << "ftp://www.lanzoui.com/iAbC" << not_https;
        QTest::newRow("https without a host") << "https:///iAbC" << not_https;
        QTest::newRow("no scheme") << "www.lanzoui.com/iAbC" << not_https;
        QTest::newRow("a space in the host") << "https://www.lan zoui.com/iAbC" << not_https;
        QTest::newRow("empty") << "" << not_https;
    }
    void share_link_check()
    {
        QFETCH(QString, link);
        QFETCH(QString, refusal);
        const Status s = check_share_link(link);
        QCOMPARE(bool(s), refusal.isEmpty());
        QCOMPARE(s.error, refusal);
        if (!refusal.isEmpty())
            QCOMPARE(s.kind, FailureKind::Refused);
    }

    // A link the check refuses is never asked for.
    void refused_share_link_sends_nothing()
    {
        good_site();
        const QString link = "ftp://" + site.host() + "/s/iAbC";
        LogCapture log;
        const Result<QString> direct = get_file_download_url(link);
        QVERIFY(!direct);
        QCOMPARE(direct.kind, FailureKind::Refused);
        QCOMPARE(log.lines(),
                 (QStringList{"ERROR: Please check the net, Can not connect to " + link,
                              "ERROR: " + link + " could not be reached: the share link is not an https:// address"}));
        QCOMPARE(site.requests().size(), 0);
    }

    void transport_failure_names_the_address()
    {
        // Nothing listens on port 1.
        const QString link = QStringLiteral("https://127.0.0.1:1/s/iAbC");
        LogCapture log;
        const Result<QString> direct = get_file_download_url(link);
        QVERIFY(!direct);
        QCOMPARE(direct.kind, FailureKind::Transport);
        // The step's own line, then the reason beside it.
        QCOMPARE(log.lines().size(), 2);
        QCOMPARE(log.lines()[0], "ERROR: Please check the net, Can not connect to " + link);
        QVERIFY2(log.lines()[1].startsWith("ERROR: " + link + " could not be reached: "), qPrintable(log.lines()[1]));
        QCOMPARE(direct.headline, "Please check the net, Can not connect to " + link);
        QCOMPARE("ERROR: " + direct.error, log.lines()[1]);
    }

    void frame_expression_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QString>("src");  // empty: no second frame

        const std::string one = frame("1", "/fn/one");
        const std::string two = frame("2", "/fn/two");
        QTest::newRow("second of two") << QByteArray::fromStdString(one + "\n" + two) << "/fn/two";
        QTest::newRow("second of three") << QByteArray::fromStdString(one + "\n" + two + "\n" + frame("3", "/fn/3"))
                                         << "/fn/two";
        QTest::newRow("two frames on one line") << QByteArray::fromStdString(one + two) << "/fn/two";
        QTest::newRow("one frame only") << QByteArray::fromStdString("<p>" + one + "</p>") << "";
        QTest::newRow("attributes in another order")
            << QByteArray::fromStdString(one + "\n<iframe class=\"ifr2\" src=\"/fn/two\" name=\"2\" frameborder=\"0\" "
                                               "scrolling=\"no\"></iframe>")
            << "";
        QTest::newRow("other spacing") << QByteArray::fromStdString(
                                              one +
                                              "\n<iframe class=\"ifr2\" name=\"2\"  src=\"/fn/two\" frameborder=\"0\" "
                                              "scrolling=\"no\"></iframe>")
                                       << "";
        QTest::newRow("upper-case tag") << QByteArray::fromStdString(
                                               one +
                                               "\n<IFRAME class=\"ifr2\" name=\"2\" src=\"/fn/two\" frameborder=\"0\" "
                                               "scrolling=\"no\"></IFRAME>")
                                        << "";
        QTest::newRow("across a line break") << QByteArray::fromStdString(one + "\n" + frame("a\nb", "/fn/two")) << "";
        QTest::newRow("carriage return inside")
            << QByteArray::fromStdString(one + "\r\n" + frame("a\rb", "/fn/two")) << "/fn/two";
    }

    void frame_expression()
    {
        QFETCH(QByteArray, page);
        QFETCH(QString, src);
        answer("/s/iAbC", {200, page.toStdString(), "", {}});
        LogCapture log;
        const Result<QString> r = get_web_data_sign(share_link());
        QCOMPARE(log.lines().value(0), QStringLiteral("INFO: The first sign get success!"));
        if (src.isEmpty()) {
            QVERIFY(!r);
            QCOMPARE(r.kind, FailureKind::Unreadable);
            QCOMPARE(r.error, "The share page " + share_link() + " holds no second frame (found 1)!");
            QCOMPARE(log.messages(QtCriticalMsg), QStringList{r.error});
        } else {
            QVERIFY2(r, qPrintable(r.error));
            QCOMPARE(*r, src);
            QCOMPARE(log.lines().size(), 1);
        }
    }

    void sign_expression_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QString>("action");  // empty: no sign
        QTest::addColumn<QString>("sign");

        const QByteArray sign("'action':'downprocess','signs':ajaxdata,'sign':'S1_x','ves':1");
        QTest::newRow("one match") << "<script>" + sign + " };</script>" << "downprocess"
                                   << "S1_x";
        QTest::newRow("first of two matches")
            << "x " + sign + " }\n 'action':'other','signs':b,'sign':'S2','ves':1 }" << "downprocess"
            << "S1_x";
        QTest::newRow("action mentioned before the sign")
            << "<form action=\"/go\"></form>\n" + sign + "}" << "downprocess"
            << "S1_x";
        QTest::newRow("no action in the page") << QByteArray("'signs':ajaxdata,'sign':'S1','ves':1 }") << ""
                                               << "";
        QTest::newRow("match ends at the last character: the cut drops it") << "<script>" + sign << ""
                                                                            << "";
        QTest::newRow("one character after the match") << "<script>" + sign + "}" << "downprocess"
                                                       << "S1_x";
        QTest::newRow("across a line break")
            << QByteArray("'action':'downprocess','signs':\najaxdata,'sign':'S1','ves':1 }") << ""
            << "";
        QTest::newRow("carriage return inside the signs")
            << QByteArray("'action':'downprocess','signs':aj\raxdata,'sign':'S1','ves':1 }") << "downprocess"
            << "S1";
        QTest::newRow("upper-case key") << QByteArray("'Action':'downprocess','signs':a,'sign':'S1','ves':1 }") << ""
                                        << "";
    }

    void sign_expression()
    {
        QFETCH(QByteArray, page);
        QFETCH(QString, action);
        QFETCH(QString, sign);
        answer("/s/iAbC", {200, kSharePage, "", {}});
        answer("/fn_real", {200, page.toStdString(), "", {}});
        LogCapture log;
        const Result<RealSign> r = get_real_sign(share_link());
        QCOMPARE(log.lines().mid(0, 2),
                 (QStringList{"INFO: The first sign get success!", "INFO: The second sign get success!"}));
        if (action.isEmpty()) {
            QVERIFY(!r);
            QCOMPARE(r.kind, FailureKind::Unreadable);
            QCOMPARE(r.error, "The frame page " + site.url("/fn_real?webpage=Vm9x") + " holds no action and sign!");
            QCOMPARE(log.messages(QtCriticalMsg), QStringList{r.error});
        } else {
            QVERIFY2(r, qPrintable(r.error));
            QCOMPARE(r->action, action);
            QCOMPARE(r->sign, sign);
            QCOMPARE(r->frame_url, site_url() + QStringLiteral("/fn_real?webpage=Vm9x"));
        }
    }

    void frame_page_is_on_the_share_site_whatever_the_link_names()
    {
        TestHttpsServer elsewhere;
        elsewhere.get("/s/other", [](const httplib::Request &, httplib::Response &res) {
            res.set_content(kSharePage, "text/html");
        });
        answer("/fn_real", {200, kFramePage, "", {}});
        // The certificate names localhost as well; another host name than the share site's.
        const QString link = QStringLiteral("https://localhost:%1/s/other").arg(elsewhere.port());
        const Result<RealSign> r = get_real_sign(link);
        QVERIFY2(r, qPrintable(r.error));
        QCOMPARE(r->frame_url, site_url() + QStringLiteral("/fn_real?webpage=Vm9x"));
        QCOMPARE(elsewhere.requests().size(), 1);
        QCOMPARE(site.requests().size(), 1);
        QCOMPARE(site.requests()[0].target, QByteArray("/fn_real?webpage=Vm9x"));
        QCOMPARE(site.requests()[0].header("referer"), link.toUtf8());
    }

    void frame_src_that_would_leave_the_share_site_is_refused_data()
    {
        QTest::addColumn<QString>("src");  // "{other}": the host of a second server
        QTest::newRow("user-info trick") << "@{other}/fn_real";
        QTest::newRow("absolute URL") << "https://{other}/fn_real";
        QTest::newRow("host suffix") << ".{other}/fn_real";
        QTest::newRow("port of its own") << ":1/fn_real";
    }

    void frame_src_that_would_leave_the_share_site_is_refused()
    {
        QFETCH(QString, src);
        // The certificate names localhost too, so a frame URL that reached it would succeed.
        TestHttpsServer other;
        CannedSite other_site(other, "text/html");
        other_site.answer("/fn_real", {200, kFramePage, "", {}});
        src.replace(QLatin1String("{other}"), QStringLiteral("localhost:%1").arg(other.port()));
        good_site();
        answer("/s/iAbC", {200, frame("1", "/fn?first") + "\n" + frame("2", src.toStdString()), "", {}});
        LogCapture log;
        const Result<RealSign> r = get_real_sign(share_link());
        QVERIFY(!r);
        QCOMPARE(r.kind, FailureKind::Unreadable);
        QCOMPARE(log.lines(), (QStringList{"INFO: The first sign get success!",
                                           "ERROR: The frame of the share page " + share_link() +
                                               " is no path on the share site: " + src}));
        QCOMPARE(other.requests().size(), 0);
        QCOMPARE(site.requests().size(), 1);
    }

    void one_session_for_the_module_life()
    {
        // Cookies of an earlier resolution stay in the session for the next one.
        answer("/s/iAbC", {200, kSharePage, "", {{"Set-Cookie", "visit=1; Path=/"}}});
        QVERIFY(get_web_data_sign(share_link()));
        answer("/s/iAbC", {200, kSharePage, "", {{"Set-Cookie", "visit=; Max-Age=0; Path=/"}}});
        QVERIFY(get_web_data_sign(share_link()));
        QVERIFY(get_web_data_sign(share_link()));
        const QList<RecordedRequest> got = site.requests();
        QCOMPARE(got.size(), 3);
        QVERIFY(!got[0].has_header("Cookie"));
        QCOMPARE(got[1].header("Cookie"), QByteArray("visit=1"));
        QVERIFY(!got[2].has_header("Cookie"));
    }
};

QTEST_GUILESS_MAIN(tst_lanzouh)
#include "tst_lanzouh.moc"
