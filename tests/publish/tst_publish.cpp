#include "support/capture.h"
#include "support/canned_site.h"
#include "support/files.h"
#include "support/https_server.h"
#include "support/test_ca.h"

#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <string>

namespace {

const char kId[] = "zyxwvutsrqponmlk";
const char kSecret[] = "Q9w8E7r6T5y4U3i2O1p0AaSsDdFfGgHh";

const char kListPath[] = "/api/admin/user/product/list";
const char kSetPath[] = "/api/remote_config/set";

const std::string kTwoProducts =
    "{\"code\":1,\"msg\":\"ok\",\"data\":[{\"productId\":\"p1\",\"secret\":\"s1\",\"productName\":\"other\"},"
    "{\"productId\":\"p2\",\"secret\":\"s2\",\"productName\":\"tonquill\"}]}";
const std::string kOneProduct = "{\"code\":1,\"msg\":\"ok\",\"data\":[{\"productId\":\"p1\",\"secret\":\"s1\"}]}";
const std::string kSetDone = "{\"code\":1,\"msg\":\"配置设置成功\",\"data\":null}";

// "LEVEL: message" of every log line the child wrote; a line of another form stays whole,
// so that a comparison shows it.
QStringList log_lines(const QByteArray &err)
{
    static const QRegularExpression prefix(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,\\d{3}  [A-Za-z_.]+\\[line:\\d+\\]  "));
    QStringList out;
    for (const QString &line : QString::fromUtf8(err).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QString l = line;
        out << l.remove(prefix);
    }
    return out;
}

}  // namespace

class tst_publish : public QObject {
    Q_OBJECT

    TestHttpsServer service;
    CannedSite canned{service, "application/json"};

    void answer(const std::string &path, Canned reply) { canned.answer(path, std::move(reply)); }

    ChildResult publish(const QStringList &args, const QStringList &env = {})
    {
        return run_child(built_program(QStringLiteral("tonquill-publish")), args,
                         QStringList{QStringLiteral("TONQUILL_APP_ID=") + kId,
                                     QStringLiteral("TONQUILL_APP_SECRET=") + kSecret} +
                             env,
                         QDir::currentPath());
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(built_program(QStringLiteral("tonquill-publish"))).isExecutable(),
                 "tonquill-publish is not built");
        point_settings_at({{"TONQUILL_CONFIG_API_HOST", &service}});

        QFile notes(QStringLiteral("notes.txt"));
        QVERIFY(notes.open(QIODevice::WriteOnly | QIODevice::Truncate));
        notes.write("新版本\n修复 >>> ???");
        notes.close();
        QFile bom(QStringLiteral("bom.txt"));
        QVERIFY(bom.open(QIODevice::WriteOnly | QIODevice::Truncate));
        bom.write("\xEF\xBB\xBF新版本\n修复 >>> ???");
        bom.close();
        QFile bad(QStringLiteral("latin1.txt"));
        QVERIFY(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
        bad.write("caf\xe9");
    }

    void init()
    {
        service.clear_requests();
        answer(kListPath, {200, kTwoProducts, {}, {}});
        answer(kSetPath, {200, kSetDone, {}, {}});
    }

    void publishes_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("env");
        QTest::addColumn<int>("list_status");
        QTest::addColumn<QByteArray>("list_body");
        QTest::addColumn<QByteArray>("set_body");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QByteArray>("config");  // sent as `config`; empty: no set request

        const QByteArray two = QByteArray::fromStdString(kTwoProducts);
        const QByteArray done = QByteArray::fromStdString(kSetDone);
        const QString listed = QStringLiteral("INFO: Product list get success!");
        const QString set = QStringLiteral("INFO: Product's configuration set success!");
        const QString failed = QStringLiteral("ERROR: The release record was not published: ");
        const QString env_only = QStringLiteral("INFO: The settings come from the environment only.");
        const QString on_purpose = QStringLiteral(
            "WARNING: The release is published unsigned on purpose: every client refuses to install it.");
        const QByteArray module_config(
            "eyJ2ZXJzaW9uIjogIjEuMC4xLjEiLCAiZG93bmxvYWRwYXRoIjogIiIsICJpbmZvcm1hdGlvbiI6ICIifQ==");

        QTest::newRow("no arguments: the module record to the second product")
            << QStringList() << QStringList() << 200 << two << done << 0 << QStringList{env_only, listed, set}
            << module_config;
        QTest::newRow("an unsigned release of the maintainer's own, on purpose")
            << QStringList{"--version",    "1.0.2.0",   "--link",    "https://www.lanzoui.com/iAbC123",
                           "--notes-file", "notes.txt", "--unsigned"}
            << QStringList() << 200 << two << done << 0 << QStringList{env_only, on_purpose, listed, set}
            << QByteArray(
                   "eyJ2ZXJzaW9uIjogIjEuMC4yLjAiLCAiZG93bmxvYWRwYXRoIjogImh0dHBzOi8vd3d3LmxhbnpvdWkuY29tL2lBYkMxMjMi"
                   "LCAiaW5mb3JtYXRpb24iOiAiXHU2NWIwXHU3MjQ4XHU2NzJjXG5cdTRmZWVcdTU5MGQgPj4+ID8/PyJ9");
        // The byte order mark goes; the notes after it are published whole.
        QTest::newRow("notes file that starts with a byte order mark")
            << QStringList{"--version",    "1.0.2.0", "--link",    "https://www.lanzoui.com/iAbC123",
                           "--notes-file", "bom.txt", "--unsigned"}
            << QStringList() << 200 << two << done << 0 << QStringList{env_only, on_purpose, listed, set}
            << QByteArray(
                   "eyJ2ZXJzaW9uIjogIjEuMC4yLjAiLCAiZG93bmxvYWRwYXRoIjogImh0dHBzOi8vd3d3LmxhbnpvdWkuY29tL2lBYkMxMjMi"
                   "LCAiaW5mb3JtYXRpb24iOiAiXHU2NWIwXHU3MjQ4XHU2NzJjXG5cdTRmZWVcdTU5MGQgPj4+ID8/PyJ9");
        QTest::newRow("a version of 64 characters, the longest, is published")
            << QStringList{"--version", QString(64, '1'), "--unsigned"} << QStringList() << 200 << two << done << 0
            << QStringList{env_only, on_purpose, listed, set}
            << QByteArray(
                   "eyJ2ZXJzaW9uIjogIjExMTExMTExMTExMTExMTExMTExMTExMTExMTExMTExMTExMTExMTExMTExMTExMTExMTExMTExMTExMT"
                   "ExMTEiLCAiZG93bmxvYWRwYXRoIjogIiIsICJpbmZvcm1hdGlvbiI6ICIifQ==");
        // A version read from a file ends in a line feed; the text around it is no part of it.
        QTest::newRow("a version with line ends and spaces around is published without them")
            << QStringList{"--version", "\n 1.0.2.0 \n", "--unsigned"} << QStringList() << 200 << two << done << 0
            << QStringList{env_only, on_purpose, listed, set}
            << QByteArray("eyJ2ZXJzaW9uIjogIjEuMC4yLjAiLCAiZG93bmxvYWRwYXRoIjogIiIsICJpbmZvcm1hdGlvbiI6ICIifQ==");
        QTest::newRow("set answered without the success msg is a failed publication")
            << QStringList() << QStringList() << 200 << two << QByteArray("{\"code\":1,\"msg\":\"配置设置失败\"}") << 1
            << QStringList{env_only, listed, "WARNING: Product's configuration set failed!",
                           failed + "the configuration service did not confirm the new configuration"}
            << module_config;
        QTest::newRow("no credentials: no request")
            << QStringList() << QStringList{"TONQUILL_APP_ID=", "TONQUILL_APP_SECRET="} << 200 << two << done << 1
            << QStringList{env_only, failed + "no credentials for the configuration service (set TONQUILL_APP_ID and "
                                              "TONQUILL_APP_SECRET)"}
            << QByteArray();
        QTest::newRow("one product only")
            << QStringList() << QStringList() << 200 << QByteArray::fromStdString(kOneProduct) << done << 1
            << QStringList{env_only, listed, failed + "the product list holds fewer than two products"} << QByteArray();
        QTest::newRow("list refused") << QStringList() << QStringList() << 200
                                      << QByteArray("{\"code\":0,\"msg\":\"bad\",\"data\":null}") << done << 1
                                      << QStringList{env_only, "WARNING: Product list get failed!",
                                                     failed + "the configuration service refused the request"}
                                      << QByteArray();
        QTest::newRow("list status 404") << QStringList() << QStringList() << 404 << QByteArray() << done << 1
                                         << QStringList{env_only,
                                                        "ERROR: Please check the net, can not connect the api!",
                                                        "ERROR: the configuration service answered with status 404",
                                                        failed + "the configuration service answered with status 404"}
                                         << QByteArray();
        QTest::newRow("release options without a version")
            << QStringList{"--link", "https://www.lanzoui.com/iAbC123"} << QStringList() << 200 << two << done << 1
            << QStringList{failed + "a release needs its version (--version)"} << QByteArray();
        QTest::newRow("notes file that is not UTF-8")
            << QStringList{"--version", "2", "--notes-file", "latin1.txt", "--unsigned"} << QStringList() << 200 << two
            << done << 1 << QStringList{env_only, on_purpose, failed + "the notes file latin1.txt is not UTF-8 text"}
            << QByteArray();
        QTest::newRow("unknown option") << QStringList{"--no-such-option"} << QStringList() << 200 << two << done << 1
                                        << QStringList{failed + "Unknown option 'no-such-option'."} << QByteArray();
        QTest::newRow("stray argument") << QStringList{"1.0.2.0"} << QStringList() << 200 << two << done << 1
                                        << QStringList{failed + "unexpected argument: 1.0.2.0"} << QByteArray();
    }

    void publishes()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, env);
        QFETCH(int, list_status);
        QFETCH(QByteArray, list_body);
        QFETCH(QByteArray, set_body);
        QFETCH(int, exit_code);
        QFETCH(QStringList, lines);
        QFETCH(QByteArray, config);
        answer(kListPath, {list_status, list_body.toStdString(), {}, {}});
        answer(kSetPath, {200, set_body.toStdString(), {}, {}});

        const ChildResult r = publish(args, env);
        QVERIFY(r.finished);
        QVERIFY(!r.crashed);
        QCOMPARE(r.exit_code, exit_code);
        QCOMPARE(log_lines(r.err), lines);
        QVERIFY(!r.err.contains(kId) && !r.err.contains(kSecret));
        QVERIFY(!r.out.contains(kId) && !r.out.contains(kSecret));

        QList<RecordedRequest> sets;
        for (const RecordedRequest &q : service.requests())
            if (q.path == kSetPath)
                sets << q;
        if (config.isEmpty()) {
            QVERIFY(sets.isEmpty());
            return;
        }
        QCOMPARE(sets.size(), 1);
        QCOMPARE(sets[0].method, QByteArray("POST"));
        QCOMPARE(sets[0].target, QByteArray("/api/remote_config/set?user_id=zyxwvutsrqponmlk&secret=s2&product_id=p2"
                                            "&config=") +
                                     config + "&app_id=zyxwvutsrqponmlk&app_secret=Q9w8E7r6T5y4U3i2O1p0AaSsDdFfGgHh");
        QCOMPARE(service.requests().first().path, QByteArray(kListPath));
    }

    // A release every client refuses at OK must not go out by a forgotten option.
    void unsigned_release_is_refused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("reason");
        const QString no_signature = QStringLiteral("a release needs its signature (--archive and --secret-key); "
                                                    "--unsigned publishes it without one on purpose");
        QTest::newRow("version only") << QStringList{"--version", "1.0.2.0"} << no_signature;
        QTest::newRow("version, link and notes")
            << QStringList{"--version",    "1.0.2.0",  "--link", "https://www.lanzoui.com/iAbC123",
                           "--notes-file", "notes.txt"}
            << no_signature;
        QTest::newRow("unsigned without a version")
            << QStringList{"--unsigned"} << QStringLiteral("--unsigned goes with --version and without --archive");
        QTest::newRow("unsigned with an archive")
            << QStringList{"--version", "1.0.2.0", "--archive", "notes.txt", "--secret-key", "notes.txt", "--unsigned"}
            << QStringLiteral("--unsigned goes with --version and without --archive");
    }
    void unsigned_release_is_refused()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, reason);
        const ChildResult r = publish(args);
        QVERIFY(r.finished);
        QCOMPARE(r.exit_code, 1);
        QCOMPARE(log_lines(r.err), QStringList{"ERROR: The release record was not published: " + reason});
        QVERIFY(service.requests().isEmpty());
    }

    // The signed form is "version, line feed, package": a version text must read one way only.
    void version_with_a_control_character_is_refused_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("reason");
        QTest::newRow("line feed") << "1.0.2.0\n1" << "the version text holds the control character U+000A";
        QTest::newRow("delete") << "1.0.2.0\x7f" << "the version text holds the control character U+007F";
        QTest::newRow("65 characters") << QString(65, '1') << "the version text is longer than 64 characters";
    }
    void version_with_a_control_character_is_refused()
    {
        QFETCH(QString, version);
        QFETCH(QString, reason);
        const ChildResult r = publish({"--version", version, "--unsigned"});
        QCOMPARE(r.exit_code, 1);
        QCOMPARE(log_lines(r.err), QStringList{"ERROR: The release record was not published: " + reason});
        QVERIFY(service.requests().isEmpty());
    }

    // Every client refuses such a record at OK; the publisher refuses it before it signs or sends.
    void record_every_client_refuses_is_not_published_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("reason");
        const QString not_https = QStringLiteral("the share link is not an https:// address");
        QTest::newRow("http:// link") << QStringList{"--version", "1.0.2.0", "--link", "http://www.lanzoui.com/iAbC123",
                                                     "--unsigned"}
                                      << "a plain http:// address was refused";
        QTest::newRow("HTTP:// link in capitals")
            << QStringList{"--version", "1.0.2.0", "--link", "HTTP://www.lanzoui.com/iAbC123", "--unsigned"}
            << "a plain http:// address was refused";
        QTest::newRow("ftp:// link") << QStringList{"--version", "1.0.2.0", "--link", "ftp://www.lanzoui.com/iAbC123",
                                                    "--unsigned"}
                                     << not_https;
        QTest::newRow("link without a scheme")
            << QStringList{"--version", "1.0.2.0", "--link", "www.lanzoui.com/iAbC123", "--unsigned"} << not_https;
        QTest::newRow("https:// without a host")
            << QStringList{"--version", "1.0.2.0", "--link", "https:///iAbC123", "--unsigned"} << not_https;
        QTest::newRow("http:// link of a signed release, before the passphrase")
            << QStringList{"--version", "1.0.2.0",   "--link",       "http://www.lanzoui.com/iAbC123",
                           "--archive", "notes.txt", "--secret-key", "notes.txt"}
            << "a plain http:// address was refused";
        QTest::newRow("version with a slash") << QStringList{"--version", "1.0/2", "--unsigned"}
                                              << "the version text \"1.0/2\" can not name the package file";
        QTest::newRow("version with a colon") << QStringList{"--version", "1:0", "--unsigned"}
                                              << "the version text \"1:0\" can not name the package file";
    }
    void record_every_client_refuses_is_not_published()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, reason);
        answer(kListPath, {200, kTwoProducts, {}, {}});
        answer(kSetPath, {200, kSetDone, {}, {}});
        const ChildResult r = publish(args);
        QVERIFY(r.finished);
        QCOMPARE(r.exit_code, 1);
        QCOMPARE(log_lines(r.err), QStringList{"ERROR: The release record was not published: " + reason});
        QVERIFY(service.requests().isEmpty());
    }

    // A tonquill.ini in the current folder naming another host must not receive the credentials.
    void publisher_ignores_tonquill_ini_in_its_folder()
    {
        TestHttpsServer decoy;
        QTemporaryDir dir;
        QVERIFY(write_file(dir.filePath("tonquill.ini"),
                           "TONQUILL_CONFIG_API_HOST=" + decoy.host().toUtf8() +
                               "\nTONQUILL_CA_BUNDLE=" + TestCa::trusted().pem_path().toUtf8() + "\n"));
        const ChildResult r =
            run_child(built_program(QStringLiteral("tonquill-publish")), {},
                      {QStringLiteral("TONQUILL_APP_ID=") + kId, QStringLiteral("TONQUILL_APP_SECRET=") + kSecret,
                       QStringLiteral("TONQUILL_CONFIG_API_HOST="), QStringLiteral("TONQUILL_CA_BUNDLE=")},
                      dir.path());
        QVERIFY(r.finished);
        QCOMPARE(r.exit_code, 1);
        QCOMPARE(log_lines(r.err).first(), QString("INFO: The settings come from the environment only."));
        QVERIFY(decoy.requests().isEmpty());
        QVERIFY(service.requests().isEmpty());
    }

    void publisher_reads_the_settings_file_it_is_given()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("maintainer settings.ini");
        QVERIFY(write_file(file, "TONQUILL_CONFIG_API_HOST=" + service.host().toUtf8() +
                                     "\nTONQUILL_CA_BUNDLE=" + TestCa::trusted().pem_path().toUtf8() +
                                     "\nTONQUILL_APP_ID=" + kId + "\nTONQUILL_APP_SECRET=" + kSecret + "\n"));
        const ChildResult r =
            run_child(built_program(QStringLiteral("tonquill-publish")), {"--settings", file},
                      {QStringLiteral("TONQUILL_APP_ID="), QStringLiteral("TONQUILL_APP_SECRET="),
                       QStringLiteral("TONQUILL_CONFIG_API_HOST="), QStringLiteral("TONQUILL_CA_BUNDLE=")},
                      QDir::currentPath());
        QVERIFY(r.finished);
        QCOMPARE(r.exit_code, 0);
        QCOMPARE(log_lines(r.err),
                 (QStringList{"INFO: The settings come from " + file + ", under the environment.",
                              "INFO: Product list get success!", "INFO: Product's configuration set success!"}));
        QCOMPARE(service.requests().size(), 2);
    }

    void missing_settings_file_is_an_error()
    {
        const ChildResult r = publish({"--settings", "no-such-settings.ini"});
        QCOMPARE(r.exit_code, 1);
        QCOMPARE(log_lines(r.err), QStringList{"ERROR: The release record was not published: the settings file "
                                               "no-such-settings.ini can not be read"});
        QVERIFY(service.requests().isEmpty());
    }

    void help_names_the_options()
    {
        const ChildResult r = publish({QStringLiteral("--help")});
        QCOMPARE(r.exit_code, 0);
        for (const char *option :
             {"--version <V>", "--link <URL>", "--notes-file <FILE>", "--unsigned", "--settings <FILE>", "--help"})
            QVERIFY2(r.out.contains(option), r.out.constData());
        QVERIFY(service.requests().isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_publish)
#include "tst_publish.moc"
