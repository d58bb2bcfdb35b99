#include "platform/codepage.h"
#include "platform/command_interpreter.h"
#include "selfupdate/update_script.h"

#include <QTextCodec>
#include <QtTest>

namespace {

CodePageEncoder in_codec(const char *name)
{
    QTextCodec *codec = QTextCodec::codecForName(name);
    return [codec](const QString &text) { return to_code_page(codec, text); };
}

const QByteArray kUtf8Echo1 =
    "echo \xe6\xad\xa3\xe5\x9c\xa8\xe6\x9b\xb4\xe6\x96\xb0\xe8\x87\xb3\xe6\x9c\x80\xe6\x96\xb0"
    "\xe7\x89\x88\xe6\x9c\xac...";
const QByteArray kUtf8Echo2 =
    "echo \xe6\x9b\xb4\xe6\x96\xb0\xe5\xae\x8c\xe6\x88\x90\xef\xbc\x8c\xe6\xad\xa3\xe5\x9c\xa8"
    "\xe5\x90\xaf\xe5\x8a\xa8...";

}  // namespace

class tst_update_script : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(QTextCodec::codecForName("GBK") && QTextCodec::codecForName("Windows-1252")); }

    void script_bytes_data()
    {
        QTest::addColumn<QString>("working_dir");
        QTest::addColumn<QByteArray>("codec");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("plain path") << "C:\\Tonquill" << QByteArray("UTF-8")
                                    << kUtf8Echo1 +
                                           "\r\n"
                                           "timeout /t 10 /nobreak\r\n"
                                           "del main.exe\r\n"
                                           "xcopy \"C:\\Tonquill\\temp\" \"C:\\Tonquill\" /e/y\r\n" +
                                           kUtf8Echo2 +
                                           "\r\n"
                                           "timeout /t 3 /nobreak\r\n"
                                           "start \"\" \"C:\\Tonquill\\main.exe\"\r\n"
                                           "exit";
        QTest::newRow("spaces and percent signs are quoted, percent doubled")
            << "D:\\My Apps\\100% sure" << QByteArray("UTF-8")
            << kUtf8Echo1 +
                   "\r\n"
                   "timeout /t 10 /nobreak\r\n"
                   "del main.exe\r\n"
                   "xcopy \"D:\\My Apps\\100%% sure\\temp\" \"D:\\My Apps\\100%% sure\" /e/y\r\n" +
                   kUtf8Echo2 +
                   "\r\n"
                   "timeout /t 3 /nobreak\r\n"
                   "start \"\" \"D:\\My Apps\\100%% sure\\main.exe\"\r\n"
                   "exit";
        QTest::newRow("drive root: the closing quote is not escaped") << "C:\\" << QByteArray("UTF-8")
                                                                      << kUtf8Echo1 +
                                                                             "\r\n"
                                                                             "timeout /t 10 /nobreak\r\n"
                                                                             "del main.exe\r\n"
                                                                             "xcopy \"C:\\temp\" \"C:\\.\" /e/y\r\n" +
                                                                             kUtf8Echo2 +
                                                                             "\r\n"
                                                                             "timeout /t 3 /nobreak\r\n"
                                                                             "start \"\" \"C:\\main.exe\"\r\n"
                                                                             "exit";
        QTest::newRow("GBK code page")
            << "C:\\\xe7\x94\xa8\xe6\x88\xb7" << QByteArray("GBK")
            << QByteArray("echo \xd5\xfd\xd4\xda\xb8\xfc\xd0\xc2\xd6\xc1\xd7\xee\xd0\xc2\xb0\xe6\xb1\xbe...\r\n"
                          "timeout /t 10 /nobreak\r\n"
                          "del main.exe\r\n"
                          "xcopy \"C:\\\xd3\xc3\xbb\xa7\\temp\" \"C:\\\xd3\xc3\xbb\xa7\" /e/y\r\n"
                          "echo \xb8\xfc\xd0\xc2\xcd\xea\xb3\xc9\xa3\xac\xd5\xfd\xd4\xda\xc6\xf4\xb6\xaf...\r\n"
                          "timeout /t 3 /nobreak\r\n"
                          "start \"\" \"C:\\\xd3\xc3\xbb\xa7\\main.exe\"\r\n"
                          "exit");
        QTest::newRow("Windows-1252: echo texts it cannot hold become question marks")
            << "C:\\M\xc3\xbcller" << QByteArray("Windows-1252")
            << QByteArray("echo ?????????...\r\n"
                          "timeout /t 10 /nobreak\r\n"
                          "del main.exe\r\n"
                          "xcopy \"C:\\M\xfcller\\temp\" \"C:\\M\xfcller\" /e/y\r\n"
                          "echo ?????????...\r\n"
                          "timeout /t 3 /nobreak\r\n"
                          "start \"\" \"C:\\M\xfcller\\main.exe\"\r\n"
                          "exit");
    }
    void script_bytes()
    {
        QFETCH(QString, working_dir);
        QFETCH(QByteArray, codec);
        QFETCH(QByteArray, expected);
        const Result<QByteArray> script = installer_script(working_dir, in_codec(codec.constData()));
        QVERIFY2(script, qPrintable(script.error));
        QCOMPARE(*script, expected);
        QVERIFY(!script->endsWith("\r\n"));
        QCOMPARE(script->count("\r\n"), 7);
    }

    void path_the_code_page_cannot_hold_is_refused_data()
    {
        QTest::addColumn<QString>("working_dir");
        QTest::addColumn<QByteArray>("codec");
        QTest::newRow("Chinese folder in Windows-1252")
            << QString::fromUtf8("C:\\用户\\Tonquill") << QByteArray("Windows-1252");
        QTest::newRow("emoji folder in GBK") << QString::fromUtf8("C:\\Music 🎵") << QByteArray("GBK");
        QTest::newRow("Greek folder in Windows-1252") << QString::fromUtf8("C:\\Μουσική") << QByteArray("Windows-1252");
    }
    void path_the_code_page_cannot_hold_is_refused()
    {
        QFETCH(QString, working_dir);
        QFETCH(QByteArray, codec);
        const Result<QByteArray> script = installer_script(working_dir, in_codec(codec.constData()));
        QVERIFY(!script);
        QCOMPARE(script.kind, FailureKind::Local);
        QCOMPARE(script.error,
                 "the path \"" + working_dir + "\" can not be written in the code page the command interpreter reads");
    }

    // A working directory whose name closes the quotes or the line would run its own commands.
    void script_injection_through_the_path_is_refused_data()
    {
        QTest::addColumn<QString>("working_dir");
        QTest::newRow("double quote") << "Z:\\home\\me\\a\" & calc & \"b";
        QTest::newRow("line feed") << "Z:\\home\\me\\a\ncalc";
        QTest::newRow("carriage return") << "Z:\\home\\me\\a\rcalc";
    }
    void script_injection_through_the_path_is_refused()
    {
        QFETCH(QString, working_dir);
        const Result<QByteArray> script = installer_script(working_dir, in_codec("UTF-8"));
        QVERIFY2(!script, script ? script->constData() : "");
        QVERIFY2(script.error.contains("double quote or a control character"), qPrintable(script.error));
    }

    void code_page_text_data()
    {
        QTest::addColumn<QByteArray>("codec");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("exact");
        QTest::newRow("Latin letters in Windows-1252")
            << QByteArray("Windows-1252") << QString::fromUtf8("Müller") << QByteArray("M\xfcller") << true;
        QTest::newRow("Chinese in Windows-1252")
            << QByteArray("Windows-1252") << QString::fromUtf8("a中b") << QByteArray("a?b") << false;
        QTest::newRow("a question mark itself stays exact")
            << QByteArray("Windows-1252") << QString("a?b") << QByteArray("a?b") << true;
        QTest::newRow("Chinese in GBK") << QByteArray("GBK") << QString::fromUtf8("用户")
                                        << QByteArray("\xd3\xc3\xbb\xa7") << true;
        QTest::newRow("emoji in GBK is one question mark")
            << QByteArray("GBK") << QString::fromUtf8("x🎵") << QByteArray("x?") << false;
    }
    void code_page_text()
    {
        QFETCH(QByteArray, codec);
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, exact);
        const CodePageText t = to_code_page(QTextCodec::codecForName(codec.constData()), text);
        QCOMPARE(t.bytes, bytes);
        QCOMPARE(t.exact, exact);
    }

    // The pages cmd reads batch files in: OEM 437 and 850 on Western systems, 936 on Chinese ones.
    void windows_code_page_by_number_data()
    {
        QTest::addColumn<uint>("number");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("exact");
        QTest::newRow("437 holds café") << 437u << QString::fromUtf8("café") << QByteArray("caf\x82") << true;
        QTest::newRow("850 holds José") << 850u << QString::fromUtf8("José") << QByteArray("Jos\x82") << true;
        QTest::newRow("437 lacks Chinese") << 437u << QString::fromUtf8("a音b") << QByteArray("a?b") << false;
        QTest::newRow("936 holds Chinese")
            << 936u << QString::fromUtf8("用户") << QByteArray("\xd3\xc3\xbb\xa7") << true;
        QTest::newRow("1252 is not 437") << 1252u << QString::fromUtf8("café") << QByteArray("caf\xe9") << true;
        // Where 437 and 850 differ: 850 gave up ¢ at 0x9B for ø.
        QTest::newRow("850 holds ø at 0x9B") << 850u << QString::fromUtf8("Bjørn") << QByteArray("Bj\x9brn") << true;
        QTest::newRow("437 lacks ø") << 437u << QString::fromUtf8("Bjørn") << QByteArray("Bj?rn") << false;
        QTest::newRow("437 holds ¢ at 0x9B") << 437u << QString::fromUtf8("5¢") << QByteArray("5\x9b") << true;
        QTest::newRow("850 holds ¢ at 0xBD") << 850u << QString::fromUtf8("5¢") << QByteArray("5\xbd") << true;
        QTest::newRow("65001 holds Chinese as UTF-8")
            << 65001u << QString::fromUtf8("用户") << QByteArray("\xe7\x94\xa8\xe6\x88\xb7") << true;
        QTest::newRow("936 lacks an emoji") << 936u << QString::fromUtf8("a😀") << QByteArray("a?") << false;
    }
    void windows_code_page_by_number()
    {
        QFETCH(uint, number);
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, exact);
        const std::optional<CodePageEncoder> encode = windows_code_page(number);
        QVERIFY(encode);
        const CodePageText t = (*encode)(text);
        QCOMPARE(t.bytes, bytes);
        QCOMPARE(t.exact, exact);
    }
    // Any other page is refused: a table that differs from the reader's names another folder.
    void unknown_code_page_number_has_no_encoder_data()
    {
        QTest::addColumn<uint>("number");
        QTest::newRow("0, what chcp prints under Wine") << 0u;
        QTest::newRow("852, Central European OEM") << 852u;
        QTest::newRow("866, Cyrillic OEM") << 866u;
        QTest::newRow("932, Japanese") << 932u;
        QTest::newRow("1251, Cyrillic ANSI") << 1251u;
        QTest::newRow("1253, Greek ANSI") << 1253u;
        QTest::newRow("65000, UTF-7") << 65000u;
        QTest::newRow("12345") << 12345u;
    }
    void unknown_code_page_number_has_no_encoder()
    {
        QFETCH(uint, number);
        QVERIFY(!windows_code_page(number));
    }

    // Wine reads a backslash in a Unix name as a folder separator: the script would name another
    // folder, where a decoy main.exe could wait.
    void working_directory_with_a_backslash_is_refused_data()
    {
        QTest::addColumn<QString>("dir");
        QTest::addColumn<bool>("usable");
        QTest::newRow("plain") << "/home/me/Tonquill app 100%" << true;
        QTest::newRow("backslash in a folder name") << "/home/me/a\\b" << false;
        QTest::newRow("backslash at the end") << "/home/me/app\\" << false;
    }
    void working_directory_with_a_backslash_is_refused()
    {
        QFETCH(QString, dir);
        QFETCH(bool, usable);
        const Status r = check_working_directory(dir);
        QCOMPARE(bool(r), usable);
        if (!usable)
            QVERIFY2(r.error.contains("\"" + dir + "\"") && r.error.contains("backslash"), qPrintable(r.error));
    }

    void wine_path_form_data()
    {
        QTest::addColumn<QString>("native");
        QTest::addColumn<QString>("expected");
        QTest::newRow("home folder") << "/home/me/Music" << "Z:\\home\\me\\Music";
        QTest::newRow("root") << "/" << "Z:\\";
        QTest::newRow("spaces and percent kept") << "/srv/my app/100%" << "Z:\\srv\\my app\\100%";
    }
    void wine_path_form()
    {
        QFETCH(QString, native);
        QFETCH(QString, expected);
        QCOMPARE(path_for_command_interpreter(native), expected);
    }

    void wine_root_folder_script_keeps_its_closing_quote()
    {
        const Result<QByteArray> script = installer_script(path_for_command_interpreter("/"), in_codec("UTF-8"));
        QVERIFY(script);
        QVERIFY2(script->contains("xcopy \"Z:\\temp\" \"Z:\\.\" /e/y\r\n"), script->constData());
        QVERIFY2(script->contains("start \"\" \"Z:\\main.exe\"\r\n"), script->constData());
    }
};

QTEST_GUILESS_MAIN(tst_update_script)
#include "tst_update_script.moc"
