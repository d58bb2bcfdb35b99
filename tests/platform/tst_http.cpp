#include "platform/http.h"
#include "platform/settings.h"
#include "support/https_server.h"

#include <QtTest>

class tst_http : public QObject {
    Q_OBJECT
private slots:
    void smoke()
    {
        TestHttpsServer server;
        server.get("/hello", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("hi", "text/plain");
        });
        point_settings_at({});
        HttpSession s;
        const HttpResponse r = s.get(server.url(QStringLiteral("/hello")));
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.status, 200L);
        QCOMPARE(r.body, QByteArray("hi"));
    }
};

QTEST_GUILESS_MAIN(tst_http)
#include "tst_http.moc"
