// What update.bat's copy can carry: the members of a package and the program folder, each rule
// at its edge. The folders are written as cmd reads them.
#include "selfupdate/copy_rules.h"

#include <QtTest>

Q_DECLARE_METATYPE(QVector<ZipMember>)

namespace {

ZipMember file(const QString &path)
{
    return {path, path, false};
}

ZipMember folder(const QString &path)
{
    return {path + "/", path, true};
}

// A folder of `length` characters as cmd reads it, under C:\.
QString folder_of_length(int length)
{
    return "C:\\" + QString(length - 3, 'a');
}

}  // namespace

class tst_copy_rules : public QObject {
    Q_OBJECT
private slots:
    void device_names_data()
    {
        QTest::addColumn<QString>("part");
        QTest::addColumn<bool>("device");
        for (const char *name :
             {"CON", "PRN", "AUX", "NUL", "COM1", "COM9", "LPT1", "LPT9", "COM0", "CONIN$", "CONOUT$"})
            QTest::newRow(qPrintable(QString("%1 is a device").arg(name))) << QString(name) << true;
        QTest::newRow("lower case con is a device") << "con" << true;
        QTest::newRow("mixed case cOm3 is a device") << "cOm3" << true;
        QTest::newRow("aux with an extension is a device") << "aux.txt" << true;
        QTest::newRow("nul with two extensions is a device") << "nul.tar.gz" << true;
        QTest::newRow("CON with a trailing dot is a device") << "CON." << true;
        QTest::newRow("CON with a trailing space is a device") << "CON " << true;
        QTest::newRow("AUX with spaces before the extension is a device") << "AUX  .lrc" << true;
        QTest::newRow("COM with a superscript one is a device") << QString::fromUtf8("COM¹") << true;
        QTest::newRow("LPT with a superscript two is a device") << QString::fromUtf8("lpt²") << true;
        QTest::newRow("LPT with a superscript three and an extension is a device")
            << QString::fromUtf8("LPT³.dll") << true;
        QTest::newRow("a dotless i reads as I: conın$ is a device") << QString::fromUtf8("conın$") << true;
        QTest::newRow("COM10 is no device") << "COM10" << false;
        QTest::newRow("CONSOLE is no device") << "CONSOLE" << false;
        QTest::newRow("a name ending in con is no device") << "falcon.exe" << false;
        QTest::newRow("LPT with a superscript four is no device") << QString::fromUtf8("LPT⁴") << false;
        QTest::newRow("COM with a full-width one is no device") << QString::fromUtf8("COM１") << false;
        QTest::newRow("main.exe is no device") << "main.exe" << false;
    }
    void device_names()
    {
        QFETCH(QString, part);
        QFETCH(bool, device);
        QCOMPARE(is_windows_device_name(part), device);
    }

    void package_members_data()
    {
        QTest::addColumn<QVector<ZipMember>>("members");
        QTest::addColumn<QString>("reason");
        const QString refused_device = "the member \"%1\" holds \"%2\", a Windows device name";
        QTest::newRow("a release of files and folders passes")
            << QVector<ZipMember>{file("main.exe"), folder("plugins"), file("plugins/a.dll"), file("Plugins/b.dll")}
            << "";
        for (const QString &name :
             QStringList{"CON", "aux.txt", "COM1", "nul.", "Lpt9 .log", QString::fromUtf8("COM¹")})
            QTest::newRow(qPrintable("member " + name + " at the top"))
                << QVector<ZipMember>{file("main.exe"), file(name)} << refused_device.arg(name, name);
        QTest::newRow("device name as a folder of a member")
            << QVector<ZipMember>{file("main.exe"), file("lib/prn/x.dll")}
            << refused_device.arg("lib/prn/x.dll", "prn");
        QTest::newRow("device name as a folder member")
            << QVector<ZipMember>{file("main.exe"), folder("con")} << refused_device.arg("con/", "con");
        QTest::newRow("case twins main.exe and MAIN.EXE")
            << QVector<ZipMember>{file("main.exe"), file("MAIN.EXE")}
            << "the members \"main.exe\" and \"MAIN.EXE\" name the same file on Windows";
        QTest::newRow("case twins in a folder")
            << QVector<ZipMember>{file("main.exe"), file("lib/Qt.dll"), file("LIB/qt.DLL")}
            << "the members \"lib/Qt.dll\" and \"LIB/qt.DLL\" name the same file on Windows";
        QTest::newRow("case twins beyond ASCII")
            << QVector<ZipMember>{file("main.exe"), file(QString::fromUtf8("ÉTÉ.txt")),
                                  file(QString::fromUtf8("été.txt"))}
            << QString::fromUtf8("the members \"ÉTÉ.txt\" and \"été.txt\" name the same file on Windows");
        QTest::newRow("trailing-dot twin main.exe.")
            << QVector<ZipMember>{file("main.exe"), file("main.exe.")}
            << "the members \"main.exe\" and \"main.exe.\" name the same file on Windows";
        QTest::newRow("trailing-space twin main.exe and a space")
            << QVector<ZipMember>{file("main.exe"), file("main.exe ")}
            << "the members \"main.exe\" and \"main.exe \" name the same file on Windows";
        QTest::newRow("trailing dots and case together")
            << QVector<ZipMember>{file("main.exe"), file("Main.Exe..")}
            << "the members \"main.exe\" and \"Main.Exe..\" name the same file on Windows";
        QTest::newRow("the same name twice")
            << QVector<ZipMember>{file("main.exe"), file("main.exe")}
            << "the members \"main.exe\" and \"main.exe\" name the same file on Windows";
        QTest::newRow("a file and a folder of one name")
            << QVector<ZipMember>{file("main.exe"), file("data"), file("DATA/x.txt")}
            << "the members \"data\" and \"DATA/x.txt\" name the same file on Windows";
        QTest::newRow("a trailing dot alone")
            << QVector<ZipMember>{file("main.exe"), file("readme.")}
            << "the member \"readme.\" holds \"readme.\", which ends in a dot or a space that Windows drops";
        QTest::newRow("a trailing space in a folder")
            << QVector<ZipMember>{file("main.exe"), file("lib /x.dll")}
            << "the member \"lib /x.dll\" holds \"lib \", which ends in a dot or a space that Windows drops";
        QTest::newRow("update.bat at the top") << QVector<ZipMember>{file("main.exe"), file("update.bat")}
                                               << "the member \"update.bat\" would replace update.bat while it runs";
        QTest::newRow("UPDATE.BAT at the top") << QVector<ZipMember>{file("main.exe"), file("UPDATE.BAT")}
                                               << "the member \"UPDATE.BAT\" would replace update.bat while it runs";
        QTest::newRow("update.bat as a folder at the top")
            << QVector<ZipMember>{file("main.exe"), file("Update.Bat/x.txt")}
            << "the member \"Update.Bat/x.txt\" would replace update.bat while it runs";
        QTest::newRow("update.bat in a folder passes")
            << QVector<ZipMember>{file("main.exe"), file("tools/update.bat")} << "";
        QTest::newRow("a colon naming an NTFS stream")
            << QVector<ZipMember>{file("main.exe"), file("ok.txt::$DATA")}
            << "the member \"ok.txt::$DATA\" holds a colon, which names an NTFS data stream on Windows";
        QTest::newRow("a colon inside a folder part")
            << QVector<ZipMember>{file("main.exe"), file("a:b/x.txt")}
            << "the member \"a:b/x.txt\" holds a colon, which names an NTFS data stream on Windows";
        // The unpacking drops a leading drive from the path, but the name still names one.
        QTest::newRow("a drive in the stored name")
            << QVector<ZipMember>{file("main.exe"), ZipMember{"C:x.txt", "x.txt", false}}
            << "the member \"C:x.txt\" holds a colon, which names an NTFS data stream on Windows";
        QTest::newRow("a question mark")
            << QVector<ZipMember>{file("main.exe"), file("why?.txt")}
            << "the member \"why?.txt\" holds \"?\", which Windows does not allow in a file name";
        for (const char *c : {"<", ">", "\"", "|", "?", "*"})
            QTest::newRow(qPrintable(QString("a member holding %1").arg(c)))
                << QVector<ZipMember>{file("main.exe"), file(QString("lib/a%1b.dll").arg(c))}
                << QString("the member \"lib/a%1b.dll\" holds \"%1\", which Windows does not allow in a file name")
                       .arg(c);
        QTest::newRow("the last control character U+001F")
            << QVector<ZipMember>{file("main.exe"), file(QString("a") + QChar(0x1F) + "b")}
            << QString("the member \"a") + QChar(0x1F) +
                   "b\" holds U+001F, which Windows does not allow in a file name";
        QTest::newRow("a space, U+0020, is allowed") << QVector<ZipMember>{file("main.exe"), file("a b.txt")} << "";
        QTest::newRow("a control character") << QVector<ZipMember>{file("main.exe"), file("a\x01"
                                                                                          "b")}
                                             << "the member \"a\x01"
                                                "b\" holds U+0001, which Windows does not allow in a file name";
    }
    void package_members()
    {
        QFETCH(QVector<ZipMember>, members);
        QFETCH(QString, reason);
        const Status checked = check_package_members(members, "C:\\Tonquill");
        QCOMPARE(checked.error, reason);
        QCOMPARE(bool(checked), reason.isEmpty());
        if (!checked)
            QCOMPARE(checked.kind, FailureKind::Refused);
    }

    // xcopy copies a file from a path of at most 259 characters and a folder from one of at
    // most 247; the path counted is the one in the temp folder, five longer than its place.
    void member_path_lengths_data()
    {
        QTest::addColumn<int>("folder_length");
        QTest::addColumn<QVector<ZipMember>>("members");
        QTest::addColumn<QString>("reason");
        // "\temp\main.exe" adds 14.
        QTest::newRow("main.exe at 259 characters passes") << 245 << QVector<ZipMember>{file("main.exe")} << "";
        QTest::newRow("main.exe at 260 characters is refused")
            << 246 << QVector<ZipMember>{file("main.exe")}
            << "the member \"main.exe\" would be copied from \"" + folder_of_length(246) +
                   "\\temp\\main.exe\", a path of 260 characters; xcopy copies a file from at most 259";
        // "\temp\" and a folder of 8 adds 14.
        QTest::newRow("a folder at 247 characters passes") << 233 << QVector<ZipMember>{folder("abcdefgh")} << "";
        QTest::newRow("a folder at 248 characters is refused")
            << 234 << QVector<ZipMember>{folder("abcdefgh")}
            << "the member \"abcdefgh/\" would be copied from \"" + folder_of_length(234) +
                   "\\temp\\abcdefgh\", a path of 248 characters; xcopy copies a folder from at most 247";
        QTest::newRow("the folder above a file at 248 characters is refused")
            << 234 << QVector<ZipMember>{file("abcdefgh/x")}
            << "the member \"abcdefgh/x\" would be copied from \"" + folder_of_length(234) +
                   "\\temp\\abcdefgh\", a path of 248 characters; xcopy copies a folder from at most 247";
        QTest::newRow("a deep file at 259 characters passes")
            << 20 << QVector<ZipMember>{file("a/" + QString(231, 'b'))} << "";
        QTest::newRow("a deep file at 260 characters is refused")
            << 20 << QVector<ZipMember>{file("a/" + QString(232, 'b'))}
            << "the member \"a/" + QString(232, 'b') + "\" would be copied from \"" + folder_of_length(20) +
                   "\\temp\\a\\" + QString(232, 'b') +
                   "\", a path of 260 characters; xcopy copies a file from at most 259";
        QTest::newRow("characters beyond ASCII count one each")
            << 245 << QVector<ZipMember>{file(QString::fromUtf8("音乐音乐.exe"))} << "";
    }
    void member_path_lengths()
    {
        QFETCH(int, folder_length);
        QFETCH(QVector<ZipMember>, members);
        QFETCH(QString, reason);
        const QString dir = folder_of_length(folder_length);
        QCOMPARE(dir.size(), folder_length);
        const Status checked = check_package_members(members, dir);
        QCOMPARE(checked.error, reason);
        QCOMPARE(bool(checked), reason.isEmpty());
    }

    void program_folders_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("reason");
        const QString quote = "the path \"%1\" holds a double quote or a control character, which update.bat can not "
                              "keep inside quotes";
        const QString control = "the path \"%1\" holds the control character %2, which update.bat can not carry";
        const QString cmd_char = "the path \"%1\" holds \"%2\", which cmd can not use in a folder name";
        const QString device = "the path \"%1\" holds the folder \"%2\", a Windows device name";
        const QString trailing = "the path \"%1\" holds the folder \"%2\", which ends in a dot or a space that Windows "
                                 "drops";
        QTest::newRow("plain") << "C:\\Users\\me\\Tonquill" << "";
        QTest::newRow("drive root") << "C:\\" << "";
        QTest::newRow("spaces and a lone percent sign") << "D:\\My Apps\\100% sure" << "";
        QTest::newRow("two percent signs with no name between are carried") << "D:\\Apps\\100%%" << "";
        QTest::newRow("a percent sign at each end of the path is a name between them")
            << "D:\\%Apps\\x%"
            << "the path \"D:\\%Apps\\x%\" holds \"%Apps\\x%\", which can be read as an environment variable";
        for (const char *c : {"^", "&", "(", ")", ";", ",", "=", "'", "`", "~", "[", "]", "{", "}", "$", "#", "@", "+"})
            QTest::newRow(qPrintable(QString("%1 is carried").arg(c))) << QString("Z:\\home\\a%1b").arg(c) << "";
        QTest::newRow("micro sign is carried") << QString::fromUtf8("Z:\\home\\aµb") << "";
        QTest::newRow("Greek mu is carried (the code page decides)") << QString::fromUtf8("Z:\\home\\aμb") << "";
        for (const char *c : {"<", ">", "|", "*", "?"})
            QTest::newRow(qPrintable(QString("%1 is refused").arg(c)))
                << QString("Z:\\home\\a%1b").arg(c) << cmd_char.arg(QString("Z:\\home\\a%1b").arg(c), c);
        QTest::newRow("exclamation mark is refused")
            << "Z:\\home\\wow!"
            << "the path \"Z:\\home\\wow!\" holds \"!\", which cmd reads as a variable when delayed expansion is on";
        QTest::newRow("an environment variable between percent signs is refused")
            << "Z:\\home\\a%OS%b"
            << "the path \"Z:\\home\\a%OS%b\" holds \"%OS%\", which can be read as an environment variable";
        QTest::newRow("double quote") << "Z:\\home\\a\"b" << quote.arg("Z:\\home\\a\"b");
        QTest::newRow("line feed") << "Z:\\home\\a\nb" << quote.arg("Z:\\home\\a\nb");
        QTest::newRow("delete") << "Z:\\home\\a\x7f"
                                   "b"
                                << control.arg("Z:\\home\\a\x7f"
                                               "b",
                                               "U+007F");
        QTest::newRow("next line U+0085") << QString::fromUtf8("Z:\\home\\a\u0085b")
                                          << control.arg(QString::fromUtf8("Z:\\home\\a\u0085b"), "U+0085");
        QTest::newRow("line separator U+2028") << QString::fromUtf8("Z:\\home\\a\u2028b")
                                               << control.arg(QString::fromUtf8("Z:\\home\\a\u2028b"), "U+2028");
        QTest::newRow("right-to-left override U+202E")
            << QString::fromUtf8("Z:\\home\\a\u202Eb")
            << control.arg(QString::fromUtf8("Z:\\home\\a\u202Eb"), "U+202E");
        for (const char *name : {"CON", "aux.txt", "COM1", "nul", "lpt3.log"})
            QTest::newRow(qPrintable(QString("folder named %1").arg(name)))
                << QString("Z:\\home\\%1").arg(name) << device.arg(QString("Z:\\home\\%1").arg(name), name);
        QTest::newRow("device name above the folder")
            << "Z:\\home\\con\\Tonquill" << device.arg("Z:\\home\\con\\Tonquill", "con");
        QTest::newRow("trailing dot") << "Z:\\home\\app." << trailing.arg("Z:\\home\\app.", "app.");
        QTest::newRow("trailing space above the folder") << "Z:\\home \\app" << trailing.arg("Z:\\home \\app", "home ");
        QTest::newRow("242 characters, its temp folder at 247") << folder_of_length(242) << "";
        QTest::newRow("243 characters, its temp folder at 248")
            << folder_of_length(243)
            << "the path is 243 characters long; update.bat copies from its temp folder, whose path may have at most "
               "247";
    }
    void program_folders()
    {
        QFETCH(QString, folder);
        QFETCH(QString, reason);
        const Status checked = check_script_folder(folder);
        QCOMPARE(checked.error, reason);
        QCOMPARE(bool(checked), reason.isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_copy_rules)
#include "tst_copy_rules.moc"
