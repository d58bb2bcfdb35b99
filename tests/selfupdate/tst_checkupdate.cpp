#include "selfupdate/checkupdate.h"
#include "support/capture.h"
#include "platform/settings.h"
#include "support/canned_site.h"
#include "support/https_server.h"

#include <QtTest>

#include <map>
#include <string>

using Json = nlohmann::ordered_json;

namespace {

const QString kAppId = QStringLiteral("zyxwvutsrqponmlk");
const QString kAppSecret = QStringLiteral("Q9w8E7r6T5y4U3i2O1p0AaSsDdFfGgHh");
const QString kProductSecret = QStringLiteral("pSecret77");
const QString kProductId = QStringLiteral("prod-0042");

}  // namespace

class tst_checkupdate : public QObject {
    Q_OBJECT

    TestHttpsServer server;
    CannedSite site{server, "application/json"};

    void answer(const std::string &path, int status, const std::string &body)
    {
        site.answer(path, Canned{status, body, {}, {}});
    }

    // Runs one operation by name with the test's credentials; answers (ok, kind, error).
    struct Outcome {
        bool ok;
        FailureKind kind;
        QString error;
    };
    Outcome run(const QString &op)
    {
        if (op == QLatin1String("create")) {
            const auto r = create_new_product(QStringLiteral("tonquill"), QStringLiteral("player"), kAppId, kAppSecret);
            return {bool(r), r.kind, r.error};
        }
        if (op == QLatin1String("list")) {
            const auto r = get_product_list(kAppId, kAppSecret);
            return {bool(r), r.kind, r.error};
        }
        if (op == QLatin1String("set")) {
            const auto r = set_remote_config(kAppId, kAppSecret, kProductSecret, kProductId, config);
            return {bool(r), r.kind, r.error};
        }
        const auto r = get_remote_config(kAppId, kAppSecret, kProductSecret, kProductId);
        return {bool(r), r.kind, r.error};
    }

    static std::string path_of(const QString &op)
    {
        if (op == QLatin1String("create"))
            return "/api/admin/user/product/add";
        if (op == QLatin1String("list"))
            return "/api/admin/user/product/list";
        if (op == QLatin1String("set"))
            return "/api/remote_config/set";
        return "/api/remote_config/get";
    }

private slots:
    void initTestCase() { point_settings_at({{"TONQUILL_CONFIG_API_HOST", &server}}); }

    void init()
    {
        server.clear_requests();
        site.clear();
    }

    void request_urls_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");

        QTest::newRow("create_new_product") << "create" << QByteArray("GET")
                                            << QByteArray("/api/admin/user/product/add?name=tonquill&desc=player"
                                                          "&user_id=zyxwvutsrqponmlk&app_id=zyxwvutsrqponmlk"
                                                          "&app_secret=Q9w8E7r6T5y4U3i2O1p0AaSsDdFfGgHh");
        QTest::newRow("get_product_list") << "list" << QByteArray("GET")
                                          << QByteArray("/api/admin/user/product/list?user_id=zyxwvutsrqponmlk"
                                                        "&app_id=zyxwvutsrqponmlk"
                                                        "&app_secret=Q9w8E7r6T5y4U3i2O1p0AaSsDdFfGgHh");
        // The record's Base64 holds "+", "/" and "=", which stand unescaped.
        QTest::newRow("set_remote_config")
            << "set" << QByteArray("POST")
            << QByteArray("/api/remote_config/set?user_id=zyxwvutsrqponmlk&secret=pSecret77&product_id=prod-0042"
                          "&config=eyJ2ZXJzaW9uIjogIjEuMC4yLjAiLCAiZG93bmxvYWRwYXRoIjogImh0dHBzOi8vd3d3LmxhbnpvdWkuY2"
                          "9tL2lBYkMxMjMiLCAiaW5mb3JtYXRpb24iOiAiRml4IH5+fiA+Pj4gPz8/In0="
                          "&app_id=zyxwvutsrqponmlk&app_secret=Q9w8E7r6T5y4U3i2O1p0AaSsDdFfGgHh");
        QTest::newRow("get_remote_config") << "get" << QByteArray("GET")
                                           << QByteArray("/api/remote_config/get?user_id=zyxwvutsrqponmlk"
                                                         "&secret=pSecret77&product_id=prod-0042"
                                                         "&app_id=zyxwvutsrqponmlk"
                                                         "&app_secret=Q9w8E7r6T5y4U3i2O1p0AaSsDdFfGgHh");
    }

    void request_urls()
    {
        QFETCH(QString, op);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        LogCapture log;
        if (op == QLatin1String("set")) {
            const ReleaseRecord record{QStringLiteral("1.0.2.0"), QStringLiteral("https://www.lanzoui.com/iAbC123"),
                                       QStringLiteral("Fix ~~~ >>> ???"), QString()};
            // Only the request is looked at here; no reply is set up for it.
            (void)set_remote_config(kAppId, kAppSecret, kProductSecret, kProductId, record);
        } else {
            run(op);
        }
        const QList<RecordedRequest> got = server.requests();
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0].method, method);
        QCOMPARE(got[0].target, target);
        QCOMPARE(got[0].body, QByteArray());
        // Only what the HTTP client sends on every request; nothing of the tool's own.
        QList<QPair<QByteArray, QByteArray>> expected{{"Accept", "*/*"}};
        if (method == "POST")
            expected << qMakePair(QByteArray("Content-Length"), QByteArray("0"));
        expected << qMakePair(QByteArray("Host"), server.host().toUtf8());
        QCOMPARE(sent_headers(got[0]), expected);
    }

    void product_name_with_characters_a_url_cannot_carry()
    {
        // Only the request is looked at here; no reply is set up for it.
        (void)create_new_product(QStringLiteral("my 音乐&co"), QStringLiteral("a#b"), kAppId, kAppSecret);
        const QList<RecordedRequest> got = server.requests();
        QCOMPARE(got.size(), 1);
        QVERIFY2(got[0].target.startsWith("/api/admin/user/product/add?name=my%20%E9%9F%B3%E4%B9%90%26co&desc=a%23b"
                                          "&user_id="),
                 got[0].target.constData());
    }

    void encoded_record_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("downloadpath");
        QTest::addColumn<QString>("information");
        QTest::addColumn<QString>("signature");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QByteArray>("base64");

        QTest::newRow("ascii")
            << "1.0.1.2"
            << "https://www.lanzoui.com/iAbC123"
            << "Fixes and speed." << QString()
            << QByteArray("{\"version\": \"1.0.1.2\", \"downloadpath\": \"https://www.lanzoui.com/iAbC123\", "
                          "\"information\": \"Fixes and speed.\"}")
            << QByteArray("eyJ2ZXJzaW9uIjogIjEuMC4xLjIiLCAiZG93bmxvYWRwYXRoIjogImh0dHBzOi8vd3d3Lmxhbn"
                          "pvdWkuY29tL2lBYkMxMjMiLCAiaW5mb3JtYXRpb24iOiAiRml4ZXMgYW5kIHNwZWVkLiJ9");
        QTest::newRow("chinese") << "1.0.2.0" << QString() << QString::fromUtf8("修复了下载问题") << QString()
                                 << QByteArray("{\"version\": \"1.0.2.0\", \"downloadpath\": \"\", \"information\": "
                                               "\"\\u4fee\\u590d\\u4e86\\u4e0b\\u8f7d\\u95ee\\u9898\"}")
                                 << QByteArray(
                                        "eyJ2ZXJzaW9uIjogIjEuMC4yLjAiLCAiZG93bmxvYWRwYXRoIjogIiIsICJpbmZvcm1hdGlv"
                                        "biI6ICJcdTRmZWVcdTU5MGRcdTRlODZcdTRlMGJcdThmN2RcdTk1ZWVcdTk4OTgifQ==");
        QTest::newRow("emoji as surrogate pair")
            << "2" << QString() << QString::fromUtf8("ok 😀!") << QString()
            << QByteArray("{\"version\": \"2\", \"downloadpath\": \"\", \"information\": \"ok \\ud83d\\ude00!\"}")
            << QByteArray(
                   "eyJ2ZXJzaW9uIjogIjIiLCAiZG93bmxvYWRwYXRoIjogIiIsICJpbmZvcm1hdGlvbiI6ICJvayBcdWQ4M2RcdWRlMDAhIn0=");
        QTest::newRow("quotes and backslashes")
            << "1" << QStringLiteral("C:\\dir\\\"x\"") << QStringLiteral("say \"hi\" \\ bye") << QString()
            << QByteArray("{\"version\": \"1\", \"downloadpath\": \"C:\\\\dir\\\\\\\"x\\\"\", \"information\": \"say "
                          "\\\"hi\\\" \\\\ bye\"}")
            << QByteArray(
                   "eyJ2ZXJzaW9uIjogIjEiLCAiZG93bmxvYWRwYXRoIjogIkM6XFxkaXJcXFwieFwiIiwgImluZm9ybWF0aW9uIjogInNheSBc"
                   "ImhpXCIgXFwgYnllIn0=");
        QTest::newRow("control characters, DEL and Latin-1")
            << "1" << QString() << QString::fromUtf8("a\b\f\n\r\t\x01\x1f\x7f\xc3\xa9z") << QString()
            << QByteArray("{\"version\": \"1\", \"downloadpath\": \"\", \"information\": "
                          "\"a\\b\\f\\n\\r\\t\\u0001\\u001f\\u007f\\u00e9z\"}")
            << QByteArray(
                   "eyJ2ZXJzaW9uIjogIjEiLCAiZG93bmxvYWRwYXRoIjogIiIsICJpbmZvcm1hdGlvbiI6ICJhXGJcZlxuXHJcdFx1MDAwMVx1"
                   "MDAxZlx1MDA3Zlx1MDBlOXoifQ==");
        QTest::newRow("signature as fourth member")
            << "1.0.2.0"
            << "https://s/x" << QString() << "c2lnbmF0dXJl+/=="
            << QByteArray("{\"version\": \"1.0.2.0\", \"downloadpath\": \"https://s/x\", \"information\": \"\", "
                          "\"signature\": \"c2lnbmF0dXJl+/==\"}")
            << QByteArray(
                   "eyJ2ZXJzaW9uIjogIjEuMC4yLjAiLCAiZG93bmxvYWRwYXRoIjogImh0dHBzOi8vcy94IiwgImluZm9ybWF0aW9uIjogIiIs"
                   "ICJzaWduYXR1cmUiOiAiYzJsbmJtRjBkWEpsKy89PSJ9");
    }

    void encoded_record()
    {
        QFETCH(QString, version);
        QFETCH(QString, downloadpath);
        QFETCH(QString, information);
        QFETCH(QString, signature);
        QFETCH(QByteArray, json);
        QFETCH(QByteArray, base64);
        const ReleaseRecord record{version, downloadpath, information, signature};
        QCOMPARE(record_json(record), json);
        QCOMPARE(::encoded_record(record), base64);
    }

    void module_constant_config()
    {
        QCOMPARE(::encoded_record(config),
                 QByteArray("eyJ2ZXJzaW9uIjogIjEuMC4xLjEiLCAiZG93bmxvYWRwYXRoIjogIiIsICJpbmZvcm1hdGlvbiI6ICIifQ=="));
    }

    void replies_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("kind");  // FailureKind; None for success
        QTest::addColumn<QStringList>("lines");

        const int ok = int(FailureKind::None);
        const int refused = int(FailureKind::Refused);
        const int unreadable = int(FailureKind::Unreadable);
        const int status = int(FailureKind::Status);
        const QString net = QStringLiteral("ERROR: Please check the net, can not connect the api!");
        // The reason stands beside the line.
        const auto net_status = [net](int code) {
            return QStringList{net,
                               QStringLiteral("ERROR: the configuration service answered with status %1").arg(code)};
        };

        QTest::newRow("create: code 1") << "create" << 200
                                        << QByteArray("{\"code\":1,\"msg\":\"ok\",\"data\":{\"productId\":\"n\"}}")
                                        << ok << QStringList{"INFO: Product create success!"};
        QTest::newRow("create: code 2") << "create" << 200 << QByteArray("{\"code\":2,\"msg\":\"no\",\"data\":null}")
                                        << refused << QStringList{"WARNING: Product create failed!"};
        QTest::newRow("create: status 404") << "create" << 404 << QByteArray("{}") << status << net_status(404);

        QTest::newRow("list: code 1") << "list" << 200 << QByteArray("{\"code\":1,\"msg\":\"\",\"data\":[]}") << ok
                                      << QStringList{"INFO: Product list get success!"};
        QTest::newRow("list: code 0") << "list" << 200
                                      << QByteArray("{\"code\":0,\"msg\":\"\",\"data\":[{\"productId\":\"a\"}]}")
                                      << refused << QStringList{"WARNING: Product list get failed!"};
        QTest::newRow("list: code as text is a refusal")
            << "list" << 200 << QByteArray("{\"code\":\"1\",\"msg\":\"\",\"data\":[]}") << refused
            << QStringList{"WARNING: Product list get failed!"};
        QTest::newRow("list: not JSON") << "list" << 200 << QByteArray("<html>busy</html>") << unreadable
                                        << QStringList{"WARNING: Product list get failed! The reply is not JSON."};
        QTest::newRow("list: no code") << "list" << 200 << QByteArray("{\"msg\":\"\",\"data\":[]}") << unreadable
                                       << QStringList{
                                              "WARNING: Product list get failed! The reply has no member \"code\"."};
        QTest::newRow("list: no data") << "list" << 200 << QByteArray("{\"code\":1,\"msg\":\"\"}") << unreadable
                                       << QStringList{
                                              "WARNING: Product list get failed! The reply has no member \"data\"."};
        QTest::newRow("list: status 404")
            << "list" << 404 << QByteArray("{\"code\":1,\"data\":[]}") << status << net_status(404);
        QTest::newRow("list: status 500") << "list" << 500 << QByteArray() << status << net_status(500);

        QTest::newRow("set: success by msg alone, code 0")
            << "set" << 200 << QByteArray("{\"code\":0,\"msg\":\"配置设置成功\",\"data\":null}") << ok
            << QStringList{"INFO: Product's configuration set success!"};
        QTest::newRow("set: code 1 with another msg")
            << "set" << 200 << QByteArray("{\"code\":1,\"msg\":\"配置设置失败\",\"data\":null}") << refused
            << QStringList{"WARNING: Product's configuration set failed!"};
        QTest::newRow("set: no msg")
            << "set" << 200 << QByteArray("{\"code\":1}") << unreadable
            << QStringList{"WARNING: Product's configuration set failed! The reply has no member \"msg\"."};
        QTest::newRow("set: status 404") << "set" << 404 << QByteArray() << status << net_status(404);

        QTest::newRow("get: code 0") << "get" << 200 << QByteArray("{\"code\":0,\"msg\":\"no\",\"data\":{}}") << refused
                                     << QStringList{"WARNING: Product's configuration get failed!"};
        QTest::newRow("get: no productConfig")
            << "get" << 200 << QByteArray("{\"code\":1,\"msg\":\"\",\"data\":{}}") << unreadable
            << QStringList{
                   "WARNING: Product's configuration get failed! The reply's data has no member \"productConfig\"."};
        QTest::newRow("get: productConfig not JSON")
            << "get" << 200 << QByteArray("{\"code\":1,\"msg\":\"\",\"data\":{\"productConfig\":\"version=1\"}}")
            << unreadable
            << QStringList{"WARNING: Product's configuration get failed! The productConfig is not a JSON object."};
        QTest::newRow("get: productConfig a number, not a text")
            << "get" << 200 << QByteArray("{\"code\":1,\"msg\":\"\",\"data\":{\"productConfig\":5}}") << unreadable
            << QStringList{"WARNING: Product's configuration get failed! The productConfig is not a text."};
        QTest::newRow("get: productConfig JSON but an array")
            << "get" << 200 << QByteArray("{\"code\":1,\"msg\":\"\",\"data\":{\"productConfig\":\"[1]\"}}")
            << unreadable
            << QStringList{"WARNING: Product's configuration get failed! The productConfig is not a JSON object."};
        QTest::newRow("get: record without information")
            << "get" << 200
            << QByteArray("{\"code\":1,\"msg\":\"\",\"data\":{\"productConfig\":\"{\\\"version\\\": \\\"1\\\", "
                          "\\\"downloadpath\\\": \\\"\\\"}\"}}")
            << unreadable
            << QStringList{"WARNING: Product's configuration get failed! The record has no member \"information\"."};
        // Deep nesting that parsing would copy level by level, down to a stack overflow.
        const QByteArray deep = QByteArray(200000, '[') + QByteArray(200000, ']');
        QTest::newRow("list: reply nested too deeply")
            << "list" << 200 << "{\"data\": " + deep + ", \"code\": 1, \"msg\": \"\"}" << unreadable
            << QStringList{"WARNING: Product list get failed! The reply nests too deeply."};
        QTest::newRow("get: productConfig nested too deeply")
            << "get" << 200
            << "{\"code\":1,\"msg\":\"\",\"data\":{\"productConfig\":\"{\\\"deep\\\": " + deep +
                   ", \\\"version\\\": \\\"1\\\"}\"}}"
            << unreadable
            << QStringList{"WARNING: Product's configuration get failed! The productConfig nests too deeply."};
        // The limit is 64 levels, the outer object counted.
        const auto nested_record = [](int arrays) {
            return "{\"code\":1,\"msg\":\"\",\"data\":{\"productConfig\":\"{\\\"deep\\\": " + QByteArray(arrays, '[') +
                   QByteArray(arrays, ']') + ", \\\"version\\\": \\\"1\\\"}\"}}";
        };
        QTest::newRow("get: productConfig nested 64 levels is read")
            << "get" << 200 << nested_record(63) << unreadable
            << QStringList{"WARNING: Product's configuration get failed! The record has no member \"downloadpath\"."};
        QTest::newRow("get: productConfig nested 65 levels")
            << "get" << 200 << nested_record(64) << unreadable
            << QStringList{"WARNING: Product's configuration get failed! The productConfig nests too deeply."};
        QTest::newRow("list: reply nested 64 levels is read")
            << "list" << 200
            << "{\"data\": " + QByteArray(63, '[') + QByteArray(63, ']') + ", \"code\": 1, \"msg\": \"\"}" << ok
            << QStringList{"INFO: Product list get success!"};
        QTest::newRow("list: reply nested 65 levels")
            << "list" << 200
            << "{\"data\": " + QByteArray(64, '[') + QByteArray(64, ']') + ", \"code\": 1, \"msg\": \"\"}" << unreadable
            << QStringList{"WARNING: Product list get failed! The reply nests too deeply."};
        QTest::newRow("get: brackets inside texts are no nesting")
            << "get" << 200
            << "{\"code\":1,\"msg\":\"\",\"data\":{\"productConfig\":\"{\\\"version\\\": \\\"1\\\", "
               "\\\"downloadpath\\\": \\\"\\\", \\\"information\\\": \\\"" +
                   QByteArray(100, '[') + " \\\\\\\" " + QByteArray(100, '{') + "\\\"}\"}}"
            << ok
            << QStringList{"INFO: Product's configuration get success!",
                           "INFO: productConfig:{'version': '1', 'downloadpath': '', 'information': '" +
                               QString(100, '[') + " \" " + QString(100, '{') + "'}"};
        QTest::newRow("get: status 404") << "get" << 404 << QByteArray() << status << net_status(404);
    }

    void replies()
    {
        QFETCH(QString, op);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, kind);
        QFETCH(QStringList, lines);
        answer(path_of(op), status, body.toStdString());
        LogCapture log;
        const Outcome out = run(op);
        QCOMPARE(log.lines(), lines);
        QCOMPARE(out.ok, kind == int(FailureKind::None));
        QCOMPARE(int(out.kind), kind);
        QCOMPARE(out.error.isEmpty(), out.ok);
    }

    void results_data_of_the_reply()
    {
        answer(path_of("list"), 200,
               "{\"code\":1,\"msg\":\"\",\"data\":[{\"productId\":\"p1\",\"secret\":\"s1\"},{\"productId\":\"p2\","
               "\"secret\":\"s2\"}]}");
        const auto list = get_product_list(kAppId, kAppSecret);
        QVERIFY(list);
        QCOMPARE(QString::fromStdString(list->dump()),
                 QStringLiteral("[{\"productId\":\"p1\",\"secret\":\"s1\"},{\"productId\":\"p2\",\"secret\":\"s2\"}]"));
        const auto own = own_product(*list);
        QVERIFY(own);
        QCOMPARE(own->product_id, QStringLiteral("p2"));
        QCOMPARE(own->secret, QStringLiteral("s2"));

        answer(path_of("create"), 200, "{\"code\":1,\"msg\":\"\",\"data\":{\"productId\":\"new\",\"secret\":\"x\"}}");
        const auto created = create_new_product(QStringLiteral("n"), QStringLiteral("d"), kAppId, kAppSecret);
        QVERIFY(created);
        QCOMPARE(QString::fromStdString(created->dump()), QStringLiteral("{\"productId\":\"new\",\"secret\":\"x\"}"));
    }

    void own_product_needs_two_products_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QString>("reason");
        QTest::newRow("one product") << QByteArray("[{\"productId\":\"p1\",\"secret\":\"s1\"}]")
                                     << "the product list holds fewer than two products";
        QTest::newRow("not a list") << QByteArray("{\"productId\":\"p1\",\"secret\":\"s1\"}")
                                    << "the product list is not a list";
        QTest::newRow("second without secret")
            << QByteArray("[{\"productId\":\"p1\",\"secret\":\"s1\"},{\"productId\":\"p2\"}]")
            << "the second product has no text member \"secret\"";
        QTest::newRow("id as number") << QByteArray("[{},{\"productId\":2,\"secret\":\"s\"}]")
                                      << "the second product has no text member \"productId\"";
    }

    void own_product_needs_two_products()
    {
        QFETCH(QByteArray, list);
        QFETCH(QString, reason);
        const auto r = own_product(Json::parse(list.toStdString()));
        QVERIFY(!r);
        QCOMPARE(r.kind, FailureKind::Unreadable);
        QCOMPARE(r.error, reason);
    }

    void product_config_line_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("values");  // version, downloadpath, information, signature

        QTest::newRow("three members, line break in the notes")
            << QByteArray("{\"version\": \"1.0.2.0\", \"downloadpath\": \"https://www.lanzoui.com/iAbC\", "
                          "\"information\": \"one\\ntwo\"}")
            << QStringLiteral("productConfig:{'version': '1.0.2.0', 'downloadpath': 'https://www.lanzoui.com/iAbC', "
                              "'information': 'one\\ntwo'}")
            << QStringList{"1.0.2.0", "https://www.lanzoui.com/iAbC", "one\ntwo", ""};
        QTest::newRow("extra members in stored order")
            << QByteArray("{\"information\": \"新\", \"extra\": \"x\", \"version\": \"2\", \"build\": 7, "
                          "\"downloadpath\": \"\"}")
            << QString::fromUtf8("productConfig:{'information': '新', 'extra': 'x', 'version': '2', 'build': 7, "
                                 "'downloadpath': ''}")
            << QStringList{"2", "", QString::fromUtf8("新"), ""};
        QTest::newRow("a repeated member keeps its last value and its first place")
            << QByteArray("{\"version\": \"1\", \"downloadpath\": \"l\", \"version\": \"2\", \"information\": \"\"}")
            << QStringLiteral("productConfig:{'version': '2', 'downloadpath': 'l', 'information': ''}")
            << QStringList{"2", "l", "", ""};
        QTest::newRow("signature read beside the three")
            << QByteArray(
                   "{\"version\": \"3\", \"downloadpath\": \"l\", \"information\": \"\", \"signature\": \"c2ln\"}")
            << QStringLiteral(
                   "productConfig:{'version': '3', 'downloadpath': 'l', 'information': '', 'signature': 'c2ln'}")
            << QStringList{"3", "l", "", "c2ln"};
    }

    void product_config_line()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, line);
        QFETCH(QStringList, values);
        Json reply{{"code", 1}, {"msg", "ok"}, {"data", {{"productConfig", stored.toStdString()}, {"productId", "p"}}}};
        answer(path_of("get"), 200, reply.dump());
        LogCapture log;
        const auto r = get_remote_config(kAppId, kAppSecret, kProductSecret, kProductId);
        QVERIFY2(r, qPrintable(r.error));
        QCOMPARE(log.lines(), (QStringList{"INFO: Product's configuration get success!", "INFO: " + line}));
        QCOMPARE((QStringList{r->version, r->downloadpath, r->information, r->signature}), values);
    }

    // Replies at the size limit (16 MiB) in the shapes that once cost a tree node per name,
    // element or bracket, or copies of a long text: each ends as its content says.
    void large_replies_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("lines");

        const int million = 1000000;
        const QByteArray own = "{\"productId\":\"p2\",\"secret\":\"s2\"}";
        QByteArray names = "{\"code\":1,\"msg\":\"\",\"data\":[{\"productId\":\"p1\",\"secret\":\"s1\"";
        for (int i = 0; i < million; ++i)
            names += ",\"m" + QByteArray::number(i).rightJustified(7, '0') + "\":0";
        names += "}," + own + "]}";
        QTest::newRow("a product of a million names")
            << "list" << names << true << QStringList{"INFO: Product list get success!"};

        QByteArray repeats = "{\"code\":1,\"msg\":\"\",\"data\":[{\"productId\":\"p1\"";
        for (int i = 0; i < million; ++i)
            repeats += ",\"secret\":\"s1\"";
        repeats += "}," + own + "]}";
        QTest::newRow("a product of a million repeats of one name")
            << "list" << repeats << true << QStringList{"INFO: Product list get success!"};

        QByteArray products = "{\"code\":1,\"msg\":\"\",\"data\":[{}," + own;
        for (int i = 0; i < million; ++i)
            products += ",{\"productId\":\"p\",\"secret\":\"s\"}";
        products.truncate(16 * 1024 * 1024 - 2);
        products.truncate(products.lastIndexOf(','));
        products += "]}";
        QTest::newRow("a list of half a million products to the limit")
            << "list" << products << true << QStringList{"INFO: Product list get success!"};

        QTest::newRow("16 MiB of brackets")
            << "list" << QByteArray(16 * 1024 * 1024, '[') << false
            << QStringList{"WARNING: Product list get failed! The reply nests too deeply."};
        QByteArray deep_record = "{\"code\":1,\"msg\":\"\",\"data\":{\"productConfig\":\"";
        deep_record += QByteArray(16 * 1024 * 1024 - deep_record.size() - 3, '[') + "\"}}";
        QTest::newRow("a record of 16 MiB of brackets")
            << "get" << deep_record << false
            << QStringList{"WARNING: Product's configuration get failed! The productConfig nests too deeply."};

        QByteArray long_notes = "{\"code\":1,\"msg\":\"\",\"data\":{\"productConfig\":\"{\\\"version\\\": \\\"2\\\", "
                                "\\\"downloadpath\\\": \\\"https://s/i\\\", \\\"information\\\": \\\"";
        long_notes += QByteArray(16 * 1024 * 1024 - long_notes.size() - 7, 'n') + "\\\"}\"}}";
        const QString notes_line = QStringLiteral("INFO: productConfig:{'version': '2', 'downloadpath': 'https://s/i', "
                                                  "'information': '") +
                                   QString(500 - 78 - 1, QLatin1Char('n')) + QStringLiteral("…");
        QTest::newRow("15 MiB of release notes")
            << "get" << long_notes << true << QStringList{"INFO: Product's configuration get success!", notes_line};

        QByteArray many_members = "{\"code\":1,\"msg\":\"\",\"data\":{\"productConfig\":\"{";
        for (int i = 0; i < million; ++i)
            many_members += "\\\"m" + QByteArray::number(i).rightJustified(7, '0') + "\\\":0,";
        many_members +=
            "\\\"version\\\": \\\"2\\\", \\\"downloadpath\\\": \\\"\\\", \\\"information\\\": \\\"\\\"}\"}}";
        QString members_line = QStringLiteral("INFO: productConfig:{");
        for (int i = 0; members_line.size() < 600; ++i)
            members_line += QStringLiteral("'m%1': 0, ").arg(i, 7, 10, QLatin1Char('0'));
        members_line = members_line.left(6 + 499) + QStringLiteral("…");
        QTest::newRow("a record of a million members")
            << "get" << many_members << true << QStringList{"INFO: Product's configuration get success!", members_line};
    }
    void large_replies()
    {
        QFETCH(QString, op);
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(QStringList, lines);
        QVERIFY(body.size() <= 16 * 1024 * 1024);
        answer(path_of(op), 200, body.toStdString());
        body.clear();
        LogCapture log;
        if (op == QLatin1String("list")) {
            const auto list = get_product_list(kAppId, kAppSecret);
            QCOMPARE(bool(list), ok);
            if (ok) {
                const auto product = own_product(*list);
                QVERIFY2(product, qPrintable(product.error));
                QCOMPARE(product->product_id, QStringLiteral("p2"));
                QCOMPARE(product->secret, QStringLiteral("s2"));
            }
        } else {
            const auto record = get_remote_config(kAppId, kAppSecret, kProductSecret, kProductId);
            QCOMPARE(bool(record), ok);
            if (ok) {
                QCOMPARE(record->version, QStringLiteral("2"));
                QVERIFY(record->information.isEmpty() || record->information.size() > 15 * 1024 * 1024);
            }
        }
        QCOMPARE(log.lines(), lines);
    }

    void transport_failure_data()
    {
        QTest::addColumn<QString>("op");
        for (const char *op : {"create", "list", "set", "get"})
            QTest::newRow(op) << QString::fromLatin1(op);
    }

    void transport_failure()
    {
        QFETCH(QString, op);
        // A server whose certificate nobody trusts: the handshake fails.
        TestCa stranger;
        TestHttpsServer untrusted(stranger);
        point_settings_at({{"TONQUILL_CONFIG_API_HOST", &untrusted}});
        LogCapture log;
        const Outcome out = run(op);
        point_settings_at({{"TONQUILL_CONFIG_API_HOST", &server}});
        QVERIFY(!out.ok);
        QCOMPARE(out.kind, FailureKind::Transport);
        QVERIFY2(out.error.contains("unable to get local issuer certificate"), qPrintable(out.error));
        QCOMPARE(log.lines().size(), 2);
        QCOMPARE(log.lines().at(0), QStringLiteral("ERROR: Please check the net, can not connect the api!"));
        // The TLS library's reason, beside the line.
        QCOMPARE(log.lines().at(1), "ERROR: " + out.error);
        QVERIFY(untrusted.requests().isEmpty());
    }

    void credentials_never_in_log_or_error_texts()
    {
        const QStringList secrets{kAppId, kAppSecret, kProductSecret};
        QStringList texts;
        LogCapture log;
        const QList<QPair<int, std::string>> kinds{
            {200, "{\"code\":1,\"msg\":\"配置设置成功\",\"data\":{\"productConfig\":\"{\\\"version\\\": \\\"1\\\", "
                  "\\\"downloadpath\\\": \\\"\\\", \\\"information\\\": \\\"\\\"}\"}}"},
            {200, "{\"code\":0,\"msg\":\"no\",\"data\":null}"},
            {200, "not json"},
            {200, "{\"x\":1}"},
            {404, ""}};
        for (const QString op : {"create", "list", "set", "get"}) {
            for (const auto &k : kinds) {
                answer(path_of(op), k.first, k.second);
                texts << run(op).error;
            }
        }
        // Transport failures: a refused connection and a failed handshake.
        {
            TestCa stranger;
            TestHttpsServer untrusted(stranger);
            point_settings_at({{"TONQUILL_CONFIG_API_HOST", &untrusted}});
            for (const QString op : {"create", "list", "set", "get"})
                texts << run(op).error;
        }
        // Nothing listens on port 1.
        qputenv("TONQUILL_CONFIG_API_HOST", "127.0.0.1:1");
        reload_settings();
        for (const QString op : {"create", "list", "set", "get"})
            texts << run(op).error;
        point_settings_at({{"TONQUILL_CONFIG_API_HOST", &server}});

        texts << log.messages();
        QVERIFY(log.messages().size() >= 20);
        for (const QString &text : texts)
            for (const QString &secret : secrets)
                QVERIFY2(!text.contains(secret), qPrintable(text));
    }
};

QTEST_GUILESS_MAIN(tst_checkupdate)
#include "tst_checkupdate.moc"
