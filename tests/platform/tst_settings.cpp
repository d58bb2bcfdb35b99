// tonquill.ini read as written, and the order environment, file, built-in value.
#include "platform/settings.h"
#include "support/capture.h"
#include "support/files.h"

#include <QtTest>

using Values = QList<QPair<QString, QString>>;
Q_DECLARE_METATYPE(Values)

class tst_settings : public QObject {
    Q_OBJECT

    // Names each test sets in the environment, removed again afterwards.
    QList<QByteArray> env_set_;

    void set_env(const QByteArray &name, const QByteArray &value)
    {
        qputenv(name.constData(), value);
        env_set_ << name;
    }

private slots:
    void cleanup()
    {
        for (const QByteArray &name : qAsConst(env_set_))
            qunsetenv(name.constData());
        env_set_.clear();
        reload_settings();
    }

    void values_are_taken_literally_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<Values>("values");
        QTest::newRow("a Windows path keeps its backslashes") << QByteArray("TONQUILL_CA_BUNDLE=C:\\certs\\ca.pem\n")
                                                              << Values{{"TONQUILL_CA_BUNDLE", "C:\\certs\\ca.pem"}};
        QTest::newRow("a comma does not make a list")
            << QByteArray("TONQUILL_APP_ID=abc,def\n") << Values{{"TONQUILL_APP_ID", "abc,def"}};
        QTest::newRow("a semicolon does not end the value")
            << QByteArray("TONQUILL_APP_SECRET=x;y\n") << Values{{"TONQUILL_APP_SECRET", "x;y"}};
        QTest::newRow("quotes are kept") << QByteArray("TONQUILL_CA_BUNDLE=\"C:\\Program Files\\ca.pem\"\n")
                                         << Values{{"TONQUILL_CA_BUNDLE", "\"C:\\Program Files\\ca.pem\""}};
        QTest::newRow("only the first equals sign splits")
            << QByteArray("TONQUILL_UPDATE_PUBLIC_KEY=q83vEjRWeJCrze8SNFZ4kKvN7xI0VniQq83vEjRWeJA=\n")
            << Values{{"TONQUILL_UPDATE_PUBLIC_KEY", "q83vEjRWeJCrze8SNFZ4kKvN7xI0VniQq83vEjRWeJA="}};
        QTest::newRow("spaces around key and value are trimmed, inner ones kept")
            << QByteArray("  TONQUILL_CA_BUNDLE \t=  D:\\my certs\\ca.pem  \n")
            << Values{{"TONQUILL_CA_BUNDLE", "D:\\my certs\\ca.pem"}};
        QTest::newRow("UTF-8 text with a mark and CR LF line ends")
            << QByteArray("\xEF\xBB\xBFTONQUILL_LOG_FILE=C:\\日志\\tonquill.log\r\nTONQUILL_APP_ID=abc\r\n")
            << Values{{"TONQUILL_LOG_FILE", "C:\\日志\\tonquill.log"}, {"TONQUILL_APP_ID", "abc"}};
        QTest::newRow("comments and empty lines are skipped")
            << QByteArray(
                   "# hosts\n; TONQUILL_APP_ID=commented\n\n   \n  # indented comment\nTONQUILL_KUGOU_HOST=k.example\n")
            << Values{{"TONQUILL_KUGOU_HOST", "k.example"}};
        QTest::newRow("a hash inside a value is no comment")
            << QByteArray("TONQUILL_APP_SECRET=ab#cd\n") << Values{{"TONQUILL_APP_SECRET", "ab#cd"}};
        QTest::newRow("only spaces and tabs are trimmed, not other white space")
            << QByteArray("TONQUILL_APP_ID=\xE3\x80\x80"
                          "abc\xC2\xA0\n")
            << Values{{"TONQUILL_APP_ID", QString::fromUtf8("\xE3\x80\x80"
                                                            "abc\xC2\xA0")}};
        QTest::newRow("no line end after the last line")
            << QByteArray("TONQUILL_MIGU_HOST=m.example") << Values{{"TONQUILL_MIGU_HOST", "m.example"}};
    }
    void values_are_taken_literally()
    {
        QFETCH(QByteArray, content);
        QFETCH(Values, values);
        const SettingsFile file = parse_settings_file(content, "tonquill.ini");
        QCOMPARE(file.values, values);
        QCOMPARE(file.warnings, QStringList());
    }

    void unusable_lines_are_warned_about_by_name_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("warnings");
        QTest::newRow("a misspelt key") << QByteArray("TONQUILL_APP_ID=abc\nTONQUILL_PARSE_HOST=p.example\n")
                                        << QStringList{
                                               "tonquill.ini line 2: unknown setting \"TONQUILL_PARSE_HOST\", ignored"};
        QTest::newRow("a key in lower case")
            << QByteArray("tonquill_app_id=abc\n")
            << QStringList{"tonquill.ini line 1: unknown setting \"tonquill_app_id\", ignored"};
        QTest::newRow("a line without equals sign names its key")
            << QByteArray("\nTONQUILL_CA_BUNDLE C:\\ca.pem\n")
            << QStringList{"tonquill.ini line 2 has no \"=\", ignored: TONQUILL_CA_BUNDLE"};
        QTest::newRow("a line without equals sign that is no key repeats nothing of it")
            << QByteArray("0123456789abcdefABCDEF0123456789\n")
            << QStringList{"tonquill.ini line 1 has no \"=\", ignored"};
        QTest::newRow("a line starting with an equals sign has an empty key")
            << QByteArray("=TONQUILL_APP_ID\n") << QStringList{"tonquill.ini line 1: unknown setting \"\", ignored"};
        QTest::newRow("a section header") << QByteArray("[General]\nTONQUILL_APP_ID=abc\n")
                                          << QStringList{"tonquill.ini line 1 has no \"=\", ignored"};
        QTest::newRow("a key given twice")
            << QByteArray("TONQUILL_APP_ID=first\nTONQUILL_APP_ID=second\n")
            << QStringList{"tonquill.ini line 2 sets TONQUILL_APP_ID again, the later line wins"};
        QTest::newRow("a key given three times")
            << QByteArray("TONQUILL_APP_ID=first\nTONQUILL_APP_ID=second\nTONQUILL_APP_ID=third\n")
            << QStringList{"tonquill.ini line 2 sets TONQUILL_APP_ID again, the later line wins",
                           "tonquill.ini line 3 sets TONQUILL_APP_ID again, the later line wins"};
        QTest::newRow("a credential typed onto its key without equals sign is not repeated")
            << QByteArray("TONQUILL_APP_SECRETQ9w8E7r6T5y4U3i2\n")
            << QStringList{"tonquill.ini line 1 has no \"=\", ignored: TONQUILL_APP_SECRET"};
        QTest::newRow("a key typed with a word after it is named alone")
            << QByteArray("TONQUILL_APP_ID_abc\n")
            << QStringList{"tonquill.ini line 1 has no \"=\", ignored: TONQUILL_APP_ID"};
        QTest::newRow("a word that begins as no key does is not repeated")
            << QByteArray("TONQUILL_Q9w8E7r6T5y4U3i2\n") << QStringList{"tonquill.ini line 1 has no \"=\", ignored"};
        QTest::newRow("bytes that are not UTF-8") << QByteArray("TONQUILL_CA_BUNDLE=C:\\\xD6\xA4\xCA\xE9\\ca.pem\n")
                                                  << QStringList{"tonquill.ini line 1 is not UTF-8 text, ignored"};
        QTest::newRow("a character cut off at the line end is not UTF-8")
            << QByteArray("TONQUILL_LOG_FILE=D:\\\xE6\x97\xA5\xE5\xBF\x97\\tonquill.log\xD7\r\n")
            << QStringList{"tonquill.ini line 1 is not UTF-8 text, ignored"};
    }
    void unusable_lines_are_warned_about_by_name()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, warnings);
        QCOMPARE(parse_settings_file(content, "tonquill.ini").warnings, warnings);
    }

    void every_setting_is_known()
    {
        QCOMPARE(setting_names(),
                 (QStringList{"TONQUILL_PARSE_SERVICE_HOST", "TONQUILL_CONFIG_API_HOST", "TONQUILL_SHARE_SITE_HOST",
                              "TONQUILL_KUGOU_HOST", "TONQUILL_MIGU_HOST", "TONQUILL_NETEASE_HOST",
                              "TONQUILL_CA_BUNDLE", "TONQUILL_APP_ID", "TONQUILL_APP_SECRET",
                              "TONQUILL_UPDATE_PUBLIC_KEY", "TONQUILL_LOG_FILE", "TONQUILL_TAG_SONGS",
                              "TONQUILL_SAVE_FOLDER", "TONQUILL_PARALLEL_DOWNLOADS"}));
    }

    // The file in the working directory, as the tool reads it at start.
    void the_file_in_the_working_directory_is_read()
    {
        TemporaryWorkingDirectory dir;
        QVERIFY(dir.isValid());
        QVERIFY(write_file(dir.filePath("tonquill.ini"), "TONQUILL_CA_BUNDLE=C:\\certs\\ca.pem\n"
                                                         "TONQUILL_APP_ID=abc,def\n"
                                                         "TONQUILL_APP_SECRET=x;y\n"
                                                         "TONQUILL_KUGOU_HOST=\n"
                                                         "TONQUILL_MIGU_HOST=m.example\n"
                                                         "TONQUILL_NETEASE_HOST=from.file\n"
                                                         "TONQUIL_CONFIG_API_HOST=typo.example\n"
                                                         "TONQUILL_SHARE_SITE_HOST=first.example\n"
                                                         "TONQUILL_SHARE_SITE_HOST=second.example\n"
                                                         "TONQUILL_PARSE_SERVICE_HOST=p.example\n"
                                                         "TONQUILL_PARSE_SERVICE_HOST=\n"));
        set_env("TONQUILL_NETEASE_HOST", "from.environment");
        set_env("TONQUILL_MIGU_HOST", "");
        LogCapture log;
        reload_settings();
        const Settings &s = settings();
        QCOMPARE(s.ca_bundle, QString("C:\\certs\\ca.pem"));
        QCOMPARE(s.app_id, QString("abc,def"));
        QCOMPARE(s.app_secret, QString("x;y"));
        QCOMPARE(s.kugou_host, QString("www.kugou.com"));       // an empty value leaves the built-in one
        QCOMPARE(s.migu_host, QString("m.example"));            // so does an empty variable
        QCOMPARE(s.netease_host, QString("from.environment"));  // the environment wins
        QCOMPARE(s.config_api_host, QString("config.tonquill.invalid"));
        QCOMPARE(s.share_site_host, QString("second.example"));             // the later line wins
        QCOMPARE(s.parse_service_host, QString("parse.tonquill.invalid"));  // also when it is empty
        QCOMPARE(log.lines(),
                 (QStringList{"WARNING: tonquill.ini line 7: unknown setting \"TONQUIL_CONFIG_API_HOST\", ignored",
                              "WARNING: tonquill.ini line 9 sets TONQUILL_SHARE_SITE_HOST again, the later line wins",
                              "WARNING: tonquill.ini line 11 sets TONQUILL_PARSE_SERVICE_HOST again, the later line "
                              "wins"}));
    }

    void song_tags_switch_data()
    {
        QTest::addColumn<QByteArray>("env");
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("log");

        QTest::newRow("1 in the environment") << QByteArray("1") << QByteArray() << "1" << QStringList{};
        QTest::newRow("0 in the file") << QByteArray() << QByteArray("0") << "0" << QStringList{};
        QTest::newRow("the environment over the file") << QByteArray("0") << QByteArray("1") << "0" << QStringList{};
        QTest::newRow("spaces around it") << QByteArray(" 1 ") << QByteArray() << "1" << QStringList{};
        QTest::newRow("not set") << QByteArray() << QByteArray() << "" << QStringList{};
        QTest::newRow("yes is neither 1 nor 0")
            << QByteArray("yes") << QByteArray() << ""
            << QStringList{"WARNING: TONQUILL_TAG_SONGS is neither \"1\" nor \"0\" and is ignored"};
        QTest::newRow("10 in the file is neither")
            << QByteArray() << QByteArray("10") << ""
            << QStringList{"WARNING: TONQUILL_TAG_SONGS is neither \"1\" nor \"0\" and is ignored"};
    }
    void song_tags_switch()
    {
        QFETCH(QByteArray, env);
        QFETCH(QByteArray, ini);
        QFETCH(QString, value);
        QFETCH(QStringList, log);
        TemporaryWorkingDirectory dir;
        QVERIFY(dir.isValid());
        if (!ini.isNull())
            QVERIFY(write_file(dir.filePath("tonquill.ini"), "TONQUILL_TAG_SONGS=" + ini + "\n"));
        if (!env.isNull())
            set_env("TONQUILL_TAG_SONGS", env);
        LogCapture captured;
        reload_settings();
        QCOMPARE(settings().tag_songs, value);
        QCOMPARE(captured.lines(), log);
    }

    void parallel_downloads_data()
    {
        QTest::addColumn<QByteArray>("env");
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("log");

        const QStringList none;
        const QString below = "WARNING: TONQUILL_PARALLEL_DOWNLOADS is outside 1 to 8, 1 is used";
        const QString above = "WARNING: TONQUILL_PARALLEL_DOWNLOADS is outside 1 to 8, 8 is used";
        const QString word = "WARNING: TONQUILL_PARALLEL_DOWNLOADS is not a whole number, 4 is used";
        QTest::newRow("not set is 4") << QByteArray() << QByteArray() << 4 << none;
        QTest::newRow("1 in the environment, one after another") << QByteArray("1") << QByteArray() << 1 << none;
        QTest::newRow("8 in the environment") << QByteArray("8") << QByteArray() << 8 << none;
        QTest::newRow("0 in the environment is brought to 1")
            << QByteArray("0") << QByteArray() << 1 << QStringList{below};
        QTest::newRow("9 in the environment is brought to 8")
            << QByteArray("9") << QByteArray() << 8 << QStringList{above};
        QTest::newRow("1 in the file") << QByteArray() << QByteArray("1") << 1 << none;
        QTest::newRow("8 in the file") << QByteArray() << QByteArray("8") << 8 << none;
        QTest::newRow("0 in the file is brought to 1") << QByteArray() << QByteArray("0") << 1 << QStringList{below};
        QTest::newRow("9 in the file is brought to 8") << QByteArray() << QByteArray("9") << 8 << QStringList{above};
        QTest::newRow("the environment over the file") << QByteArray("2") << QByteArray("7") << 2 << none;
        QTest::newRow("spaces around it") << QByteArray(" 8 ") << QByteArray() << 8 << none;
        QTest::newRow("a leading zero") << QByteArray("08") << QByteArray() << 8 << none;
        QTest::newRow("a plus sign") << QByteArray("+1") << QByteArray() << 1 << none;
        QTest::newRow("minus one is brought to 1") << QByteArray("-1") << QByteArray() << 1 << QStringList{below};
        QTest::newRow("more digits than a number holds is brought to 8")
            << QByteArray("99999999999999999999999") << QByteArray() << 8 << QStringList{above};
        QTest::newRow("more digits than a number holds below zero is brought to 1")
            << QByteArray("-99999999999999999999999") << QByteArray() << 1 << QStringList{below};
        QTest::newRow("10 in the file is brought to 8") << QByteArray() << QByteArray("10") << 8 << QStringList{above};
        QTest::newRow("a hexadecimal number leaves 4") << QByteArray("0x4") << QByteArray() << 4 << QStringList{word};
        QTest::newRow("a word leaves 4") << QByteArray("four") << QByteArray() << 4 << QStringList{word};
        QTest::newRow("a fraction in the file leaves 4") << QByteArray() << QByteArray("2.5") << 4 << QStringList{word};
        QTest::newRow("an empty line in the file leaves 4") << QByteArray() << QByteArray("") << 4 << none;
    }
    void parallel_downloads()
    {
        QFETCH(QByteArray, env);
        QFETCH(QByteArray, ini);
        QFETCH(int, count);
        QFETCH(QStringList, log);
        TemporaryWorkingDirectory dir;
        QVERIFY(dir.isValid());
        if (!ini.isNull())
            QVERIFY(write_file(dir.filePath("tonquill.ini"), "TONQUILL_PARALLEL_DOWNLOADS=" + ini + "\n"));
        if (!env.isNull())
            set_env("TONQUILL_PARALLEL_DOWNLOADS", env);
        LogCapture captured;
        reload_settings();
        QCOMPARE(settings().parallel_downloads, count);
        QCOMPARE(captured.lines(), log);
    }

    // A file beside the program must not choose the key that decides what gets installed.
    void update_key_comes_from_the_environment_only_data()
    {
        QTest::addColumn<QByteArray>("env");  // null: not set
        QTest::addColumn<QByteArray>("ini");  // null: no line for the key
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("from_environment");
        QTest::addColumn<QStringList>("log");

        const QByteArray a = "q83vEjRWeJCrze8SNFZ4kKvN7xI0VniQq83vEjRWeJA=";
        const QByteArray b = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
        const QString ignored =
            "WARNING: The update key in tonquill.ini is ignored: it comes only from the build or the environment.";
        QTest::newRow("neither") << QByteArray() << QByteArray() << "" << false << QStringList{};
        QTest::newRow("the environment") << a << QByteArray() << QString(a) << true << QStringList{};
        QTest::newRow("the file alone is ignored") << QByteArray() << b << "" << false << QStringList{ignored};
        QTest::newRow("the environment beside the file") << a << b << QString(a) << true << QStringList{ignored};
        QTest::newRow("an empty line in the file is ignored too")
            << QByteArray() << QByteArray("") << "" << false << QStringList{ignored};
        QTest::newRow("an empty variable is none") << QByteArray("") << b << "" << false << QStringList{ignored};
        QTest::newRow("spaces around the variable")
            << " " + a + " " << QByteArray() << QString(a) << true << QStringList{};
    }
    void update_key_comes_from_the_environment_only()
    {
        QFETCH(QByteArray, env);
        QFETCH(QByteArray, ini);
        QFETCH(QString, key);
        QFETCH(bool, from_environment);
        QFETCH(QStringList, log);
        TemporaryWorkingDirectory dir;
        QVERIFY(dir.isValid());
        QVERIFY(write_file(dir.filePath("tonquill.ini"),
                           "TONQUILL_APP_ID=abc\n" +
                               (ini.isNull() ? QByteArray() : "TONQUILL_UPDATE_PUBLIC_KEY=" + ini + "\n")));
        if (!env.isNull())
            set_env("TONQUILL_UPDATE_PUBLIC_KEY", env);
        LogCapture captured;
        reload_settings();
        QCOMPARE(settings().update_public_key, key);
        QCOMPARE(settings().update_key_from_environment, from_environment);
        QCOMPARE(settings().app_id, QString("abc"));
        QCOMPARE(captured.lines(), log);
    }

    void no_file_gives_the_built_in_values()
    {
        TemporaryWorkingDirectory dir;
        QVERIFY(dir.isValid());
        LogCapture log;
        reload_settings();
        QCOMPARE(settings().share_site_host, QString("www.lanzoui.com"));
        QCOMPARE(settings().ca_bundle, QString());
        QCOMPARE(settings().log_file, QString());  // no log file on this system unless asked for
        QCOMPARE(log.lines(), QStringList());
    }
};

QTEST_GUILESS_MAIN(tst_settings)
#include "tst_settings.moc"
