#include "platform/archive.h"
#include "support/files.h"
#include "support/zip_fixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

using Files = QMap<QString, QByteArray>;
Q_DECLARE_METATYPE(Files)
Q_DECLARE_METATYPE(QList<ZipFixtureMember>)
Q_DECLARE_METATYPE(FailureKind)

namespace {

// Every file below `root` with its content, by relative path.
Files files_below(const QString &root)
{
    Files out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        out.insert(QDir(root).relativeFilePath(path), f.readAll());
    }
    return out;
}

ZipFixtureMember with_attributes(ZipFixtureMember m, quint8 system, quint32 attributes)
{
    m.made_by_system = system;
    m.external_attributes = attributes;
    return m;
}

}  // namespace

class tst_archive : public QObject {
    Q_OBJECT
private slots:
    void member_path_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "a/b.txt" << "a/b.txt";
        QTest::newRow("parent part dropped") << "../x.txt" << "x.txt";
        QTest::newRow("parts inside dropped") << "a/../../b/./c.txt" << "a/b/c.txt";
        QTest::newRow("leading separators dropped") << "///etc/x" << "etc/x";
        QTest::newRow("backslash separates") << "a\\..\\b.txt" << "a/b.txt";
        QTest::newRow("drive dropped") << "C:\\evil\\x.txt" << "evil/x.txt";
        QTest::newRow("drive without separator dropped") << "C:x.txt" << "x.txt";
        QTest::newRow("a doubled slash inside is one") << "a//b.txt" << "a/b.txt";
        QTest::newRow("a doubled backslash inside is one") << "a\\\\b.txt" << "a/b.txt";
        QTest::newRow("lower-case drive with a slash dropped") << "c:/evil/x.txt" << "evil/x.txt";
        QTest::newRow("drive Z with a backslash dropped") << "z:\\x.txt" << "x.txt";
        QTest::newRow("a digit and a colon are no drive") << "1:x.txt" << "1:x.txt";
        QTest::newRow("a non-ASCII letter and a colon are no drive")
            << QString::fromUtf8("é:x.txt") << QString::fromUtf8("é:x.txt");
        QTest::newRow("share with forward slashes dropped") << "//server/share/y.txt" << "y.txt";
        QTest::newRow("parent part with a backslash dropped") << "..\\x.txt" << "x.txt";
        QTest::newRow("share dropped") << "\\\\server\\share\\y.txt" << "y.txt";
        QTest::newRow("a share alone is empty") << "//server/share" << "";
        QTest::newRow("a server alone is empty") << "\\\\server" << "";
        QTest::newRow("only dots is empty") << "../.." << "";
        QTest::newRow("only a drive is empty") << "D:" << "";
        QTest::newRow("drive of a later part dropped") << "a/C:b" << "a/b";
        QTest::newRow("drive part later dropped") << "a/C:/x.dll" << "a/x.dll";
        QTest::newRow("leading colon of a later part dropped") << "a/:x.dll" << "a/x.dll";
        QTest::newRow("drive after a parent part inside dropped") << "a/../C:/x" << "a/x";
        QTest::newRow("drives and colons of a later part dropped") << "a\\::D:C:x.dll" << "a/x.dll";
        QTest::newRow("a later part that is a drive and dots dropped") << "a/C:../b" << "a/b";
        QTest::newRow("a colon inside a part stays") << "a/bc:d" << "a/bc:d";
        QTest::newRow("a hidden name of two characters stays") << ".a/.b" << ".a/.b";
        QTest::newRow("three dots are a name") << "a/.../b" << "a/.../b";
        QTest::newRow("a name ending in two dots stays") << "x../a.." << "x../a..";
        QTest::newRow("drive after a share prefix dropped") << "//srv/shr/C:/x.dll" << "x.dll";
        QTest::newRow("drive after a backslash share prefix dropped") << "\\\\srv\\shr\\C:\\x.dll" << "x.dll";
        QTest::newRow("drive after a drive dropped") << "C:D:x.dll" << "x.dll";
        QTest::newRow("drive after separators dropped") << "/C:/x.dll" << "x.dll";
        QTest::newRow("drive after a parent part dropped") << "../C:/x.dll" << "x.dll";
        QTest::newRow("share after a drive dropped") << "C://srv/shr/x.dll" << "x.dll";
        QTest::newRow("leading colon, a Qt resource path, dropped") << ":x.dll" << "x.dll";
        QTest::newRow("leading colons and separators dropped") << "/::/:x.dll" << "x.dll";
        QTest::newRow("colon after a share prefix dropped") << "//srv/shr/:/x.dll" << "x.dll";
    }
    void member_path()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(zip_member_path(name), expected);
    }

    void member_name_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<bool>("utf8_flag");
        QTest::addColumn<QString>("expected");  // null: refused
        QTest::newRow("UTF-8 with the flag") << QByteArray("\xE4\xB8\xAD.txt") << true << QString::fromUtf8("中.txt");
        QTest::newRow("code page 437 without the flag")
            << QByteArray("\x84.txt") << false << QString::fromUtf8("ä.txt");
        QTest::newRow("invalid UTF-8 with the flag is refused") << QByteArray("a\xFF"
                                                                              "b")
                                                                << true << QString();
        // The decoder holds a cut character back for more input instead of counting it.
        QTest::newRow("UTF-8 cut inside its last character is refused")
            << QByteArray("abc\xE4\xB8") << true << QString();
    }
    void member_name()
    {
        QFETCH(QByteArray, raw);
        QFETCH(bool, utf8_flag);
        QFETCH(QString, expected);
        const Result<QString> name = decode_member_name(raw, utf8_flag);
        if (expected.isNull()) {
            QVERIFY(!name);
            QVERIFY2(name.error.contains("is not valid UTF-8"), qPrintable(name.error));
        } else {
            QVERIFY2(name, qPrintable(name.error));
            QCOMPARE(*name, expected);
        }
    }

    void extracts_data()
    {
        QTest::addColumn<QList<ZipFixtureMember>>("members");
        QTest::addColumn<Files>("expected");
        using M = ZipFixtureMember;
        QTest::newRow("files and folders")
            << QList<M>{M::folder("sub/"), M::file("a.txt", "A"), M::file("sub/b.txt", "B")}
            << Files{{"a.txt", "A"}, {"sub/b.txt", "B"}};
        QTest::newRow("zip-slip lands inside the folder")
            << QList<M>{M::file("../x.txt", "X"), M::file("a/../../../y.txt", "Y")}
            << Files{{"x.txt", "X"}, {"a/y.txt", "Y"}};
        QTest::newRow("absolute member lands inside the folder")
            << QList<M>{M::file("/etc/tonquill-test", "E")} << Files{{"etc/tonquill-test", "E"}};
        QTest::newRow("drive behind a share prefix lands inside the folder")
            << QList<M>{M::file("//srv/shr/C:/x.dll", "D"), M::file(":res.dll", "R")}
            << Files{{"x.dll", "D"}, {"res.dll", "R"}};
        QTest::newRow("drive and share members land inside the folder")
            << QList<M>{M::file("C:\\win\\x.txt", "C"), M::file("\\\\host\\share\\s.txt", "S")}
            << Files{{"win/x.txt", "C"}, {"s.txt", "S"}};
        QTest::newRow("a name left empty is skipped")
            << QList<M>{M::folder("../"), M::file("./", ""), M::file("k.txt", "K")} << Files{{"k.txt", "K"}};
        QTest::newRow("code page 437 name without the UTF-8 flag")
            << QList<M>{M::file("caf\x82\x20\x9c.txt", "P")} << Files{{QString::fromUtf8("café £.txt"), "P"}};
        ZipFixtureMember utf8 = M::file("中文.txt", "U");
        utf8.utf8_flag = true;
        QTest::newRow("UTF-8 name with the flag") << QList<M>{utf8} << Files{{QString::fromUtf8("中文.txt"), "U"}};
        QTest::newRow("UTF-8 bytes without the flag are code page 437")
            << QList<M>{M::file("中.txt", "G")} << Files{{QString::fromUtf8("Σ╕¡.txt"), "G"}};
        QTest::newRow("a later member of the same name replaces the earlier")
            << QList<M>{M::file("d.txt", "first"), M::file("d.txt", "second")} << Files{{"d.txt", "second"}};
        QTest::newRow("MS-DOS folder attribute")
            << QList<M>{with_attributes(M::file("dosdir", ""), 0, 0x10), M::file("dosdir/f", "F")}
            << Files{{"dosdir/f", "F"}};
        QTest::newRow("NTFS folder attribute")
            << QList<M>{with_attributes(M::file("ntdir", ""), 10, 0x10), M::file("ntdir/f", "F")}
            << Files{{"ntdir/f", "F"}};
        QTest::newRow("Unix folder mode")
            << QList<M>{with_attributes(M::file("udir", ""), 3, 040755u << 16), M::file("udir/f", "F")}
            << Files{{"udir/f", "F"}};
        QTest::newRow("a Unix member without a file type is a file")
            << QList<M>{with_attributes(M::file("plain", "P"), 3, 0644u << 16)} << Files{{"plain", "P"}};
    }
    void extracts()
    {
        QFETCH(QList<ZipFixtureMember>, members);
        QFETCH(Files, expected);
        QTemporaryDir dir;
        const QString zip = dir.filePath("p.zip");
        QVERIFY(write_file(zip, make_zip(members)));
        const QString out = dir.filePath("temp");
        const Result<int> r = extract_zip(zip, out);
        QVERIFY2(r, qPrintable(r.error));
        QCOMPARE(files_below(out), expected);
        QCOMPARE(*r, expected.size());
        // Nothing outside the target folder.
        QCOMPARE(entries_below(dir.path()).filter(QRegularExpression("^[^/]+$")), (QStringList{"p.zip", "temp"}));
    }

    // A folder member is made even when no file lands in it.
    void empty_folder_members_are_made()
    {
        using M = ZipFixtureMember;
        QTemporaryDir dir;
        const QString zip = dir.filePath("p.zip");
        QVERIFY(write_file(zip, make_zip({M::folder("empty/"), M::folder("a/deeper/"), M::file("a/f.txt", "F")})));
        const QString out = dir.filePath("temp");
        const Result<int> r = extract_zip(zip, out);
        QVERIFY2(r, qPrintable(r.error));
        QVERIFY(QFileInfo(out + "/empty").isDir());
        QVERIFY(QFileInfo(out + "/a/deeper").isDir());
        QCOMPARE(files_below(out), (Files{{"a/f.txt", "F"}}));
    }

    void replaces_existing_files()
    {
        QTemporaryDir dir;
        const QString out = dir.filePath("temp");
        QDir().mkpath(out + "/keep");
        QVERIFY(write_file(out + "/main.exe", "old program, longer than the new one"));
        QVERIFY(write_file(out + "/keep/other.txt", "stays"));
        const QString zip = dir.filePath("p.zip");
        QVERIFY(write_file(zip, make_zip({ZipFixtureMember::file("main.exe", "new")})));
        QVERIFY(extract_zip(zip, out));
        QCOMPARE(files_below(out), (Files{{"main.exe", "new"}, {"keep/other.txt", "stays"}}));
    }

    void a_full_disk_names_its_cause()
    {
        QTemporaryDir dir;
        const QString out = dir.filePath("temp");
        const QString zip = dir.filePath("p.zip");
        QVERIFY(write_file(zip, make_zip({ZipFixtureMember::file("main.exe", QByteArray(300 * 1024, 'm'))})));
        Result<int> r;
        {
            FileSizeLimit limit(100 * 1024);
            QVERIFY(limit.set());
            r = extract_zip(zip, out);
        }
        QVERIFY(!r);
        QCOMPARE(r.kind, FailureKind::Local);
        QVERIFY2(r.error.endsWith(QLatin1String(": File too large")), qPrintable(r.error));
    }

    // A small signed package may unpack to any size: the bytes written in all are counted
    // against the limit, and a refusal leaves the folder as it was.
    void unpacking_beyond_the_limit_is_refused_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("refused");
        QTest::newRow("one byte under the total") << qint64(300000 - 1) << true;
        QTest::newRow("exactly the total") << qint64(300000) << false;
    }
    void unpacking_beyond_the_limit_is_refused()
    {
        QFETCH(qint64, limit);
        QFETCH(bool, refused);
        QTemporaryDir dir;
        const QString zip = dir.filePath("p.zip");
        const QByteArray archive = make_zip({ZipFixtureMember::file("a.bin", QByteArray(200000, '\0')),
                                             ZipFixtureMember::file("b.bin", QByteArray(100000, '\0'))});
        QVERIFY(write_file(zip, archive));
        const QString out = dir.filePath("temp");
        QDir().mkpath(out);
        QVERIFY(write_file(out + "/earlier.txt", "earlier"));
        const Result<int> r = extract_zip(zip, out, limit);
        if (!refused) {
            QVERIFY2(r, qPrintable(r.error));
            QCOMPARE(*r, 2);
            return;
        }
        QVERIFY(!r);
        QCOMPARE(r.kind, FailureKind::Refused);
        QVERIFY2(r.error.contains(QString("the archive unpacks to more than %1 bytes").arg(limit)),
                 qPrintable(r.error));
        QCOMPARE(entries_below(out), QStringList{"earlier.txt"});
    }

    // The update unpacks with this limit; its size is only reached by gigabytes written.
    void the_unpacking_limit_is_4_gib() { QCOMPARE(kUnpackLimit, Q_INT64_C(4294967296)); }

    void refuses_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<FailureKind>("kind");
        using M = ZipFixtureMember;
        const M ok = M::file("first.txt", "written first if nothing were checked");
        QTest::newRow("symbolic link member") << make_zip({ok, M::symlink("link", "/etc/passwd")})
                                              << "the member \"link\" is a symbolic link" << FailureKind::Refused;
        QTest::newRow("fifo member") << make_zip({ok, with_attributes(M::file("pipe", ""), 3, 010644u << 16)})
                                     << "the member \"pipe\" is neither a file nor a folder" << FailureKind::Refused;
        QTest::newRow("device member") << make_zip({ok, with_attributes(M::file("dev", ""), 3, 020644u << 16)})
                                       << "the member \"dev\" is neither a file nor a folder" << FailureKind::Refused;
        QTest::newRow("Windows reparse point")
            << make_zip({ok, with_attributes(M::file("junction", ""), 10, 0x400 | 0x10)})
            << "the member \"junction\" is a symbolic link" << FailureKind::Refused;
        // The same kinds from each system that records them: macOS as Unix, MS-DOS and VFAT as
        // Windows.
        QTest::newRow("symbolic link member made on macOS")
            << make_zip({ok, with_attributes(M::file("link", "/etc/passwd"), 19, 0120777u << 16)})
            << "the member \"link\" is a symbolic link" << FailureKind::Refused;
        QTest::newRow("fifo member made on macOS")
            << make_zip({ok, with_attributes(M::file("pipe", ""), 19, 010644u << 16)})
            << "the member \"pipe\" is neither a file nor a folder" << FailureKind::Refused;
        QTest::newRow("reparse point made on MS-DOS")
            << make_zip({ok, with_attributes(M::file("junction", ""), 0, 0x400)})
            << "the member \"junction\" is a symbolic link" << FailureKind::Refused;
        QTest::newRow("reparse point made on VFAT")
            << make_zip({ok, with_attributes(M::file("junction", ""), 14, 0x400 | 0x20)})
            << "the member \"junction\" is a symbolic link" << FailureKind::Refused;
        QTest::newRow("not a ZIP archive")
            << QByteArray("this is no archive at all") << "is not a valid ZIP archive" << FailureKind::Unreadable;
        QByteArray cut = make_zip({ok});
        cut.chop(10);
        QTest::newRow("cut archive") << cut << "is not a valid ZIP archive" << FailureKind::Unreadable;
        // A damaged second member is found only while unpacking; the first must not stay.
        QByteArray damaged = make_zip({ok, M::file("second.txt", "0123456789")});
        damaged.replace("0123456789", "0123456780");
        QTest::newRow("damaged member") << damaged << "can not read the member \"second.txt\""
                                        << FailureKind::Unreadable;
        M sealed = M::file("secret.txt", QByteArray(12, '\x5a') + "ciphertext");
        sealed.encrypted = true;
        QTest::newRow("encrypted member")
            << make_zip({ok, sealed}) << "the member \"secret.txt\" is encrypted" << FailureKind::Refused;
        M imploded = M::file("old.txt", "imploded bytes");
        imploded.method = 6;
        QTest::newRow("member packed with an unsupported method")
            << make_zip({ok, imploded}) << "the member \"old.txt\" uses an unsupported compression method"
            << FailureKind::Refused;
        M not_utf8 = M::file("bad\xff\xfe.txt", "N");
        not_utf8.utf8_flag = true;
        // libzip itself refuses such an archive when it opens it, before any name is read.
        QTest::newRow("name flagged UTF-8 that is not")
            << make_zip({ok, not_utf8}) << "is not a valid ZIP archive: Zip archive inconsistent"
            << FailureKind::Unreadable;
    }
    void refuses()
    {
        QFETCH(QByteArray, archive);
        QFETCH(QString, reason);
        QFETCH(FailureKind, kind);
        QTemporaryDir dir;
        const QString zip = dir.filePath("p.zip");
        QVERIFY(write_file(zip, archive));
        const QString out = dir.filePath("temp");
        QDir().mkpath(out);
        QVERIFY(write_file(out + "/earlier.txt", "earlier"));
        const Result<int> r = extract_zip(zip, out);
        QVERIFY(!r);
        QVERIFY2(r.error.contains(reason), qPrintable(r.error));
        QCOMPARE(r.kind, kind);
        QCOMPARE(entries_below(out), QStringList{"earlier.txt"});
    }

    // Members are moved in only once every one has its place, so a clash found late must not
    // leave main.exe, which comes first, already replaced.
    void place_taken_leaves_the_folder_as_it_was_data()
    {
        QTest::addColumn<QString>("taken");  // "file:NAME" or "folder:NAME" already in the folder
        QTest::addColumn<QList<ZipFixtureMember>>("members");
        QTest::addColumn<QString>("reason");
        using M = ZipFixtureMember;
        const M program = M::file("main.exe", "new program");
        QTest::newRow("a file stands where a member's folder belongs")
            << "file:sub" << QList<M>{program, M::file("sub/readme.txt", "R")}
            << "a file stands where the folder \"%1/sub\" belongs";
        QTest::newRow("a file stands where a folder member belongs")
            << "file:empty" << QList<M>{program, M::folder("empty/")}
            << "a file stands where the folder \"%1/empty\" belongs";
        QTest::newRow("a folder stands where a file member belongs")
            << "folder:readme.txt" << QList<M>{program, M::file("readme.txt", "R")}
            << "a folder stands where the file \"%1/readme.txt\" belongs";
    }
    void place_taken_leaves_the_folder_as_it_was()
    {
        QFETCH(QString, taken);
        QFETCH(QList<ZipFixtureMember>, members);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString out = dir.filePath("temp");
        QVERIFY(QDir().mkpath(out));
        QVERIFY(write_file(out + "/main.exe", "old program"));
        const QString name = taken.section(':', 1);
        if (taken.startsWith("file:"))
            QVERIFY(write_file(out + "/" + name, "a file"));
        else
            QVERIFY(QDir().mkpath(out + "/" + name) && write_file(out + "/" + name + "/inside.txt", "inside"));
        const QStringList before = entries_below(out);
        const Files contents = files_below(out);
        const QString zip = dir.filePath("p.zip");
        QVERIFY(write_file(zip, make_zip(members)));
        const Result<int> r = extract_zip(zip, out);
        QVERIFY(!r);
        QCOMPARE(r.kind, FailureKind::Local);
        QCOMPARE(r.error, reason.arg(out));
        QCOMPARE(entries_below(out), before);
        QCOMPARE(files_below(out), contents);
    }

    // Once open, the archive is read from its handle alone: a file renamed over its name is
    // never read.
    void reads_the_open_handle_not_the_name()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("package.zip");
        QVERIFY(write_file(path, make_zip({ZipFixtureMember::file("main.exe", "signed")})));
        QFile archive(path);
        QVERIFY(archive.open(QIODevice::ReadOnly));
        const QString other = dir.filePath("other.zip");
        QVERIFY(write_file(other, make_zip({ZipFixtureMember::file("main.exe", "foreign")})));
        QVERIFY(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()) == 0);
        const Result<int> r = extract_zip(archive, dir.filePath("out"));
        QVERIFY2(r, qPrintable(r.error));
        QCOMPARE(files_below(dir.filePath("out")), (Files{{"main.exe", "signed"}}));
    }

    // The check sees every member as it would land, and its refusal leaves the folder as it was.
    void a_refused_member_list_writes_nothing()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("package.zip");
        QVERIFY(write_file(path, make_zip({ZipFixtureMember::file("main.exe", "new"), ZipFixtureMember::folder("lib/"),
                                           ZipFixtureMember::file("../lib/CON", "device")})));
        const QString out = dir.filePath("out");
        QVERIFY(QDir().mkpath(out));
        QVERIFY(write_file(out + "/main.exe", "old"));
        QFile archive(path);
        QVERIFY(archive.open(QIODevice::ReadOnly));
        QVector<ZipMember> seen;
        const Result<int> r = extract_zip(archive, out, kUnpackLimit, [&seen](const QVector<ZipMember> &members) {
            seen = members;
            return Status::fail(FailureKind::Refused, "no");
        });
        QVERIFY(!r);
        QCOMPARE(r.kind, FailureKind::Refused);
        QCOMPARE(r.error, QString("no"));
        QCOMPARE(seen.size(), 3);
        QCOMPARE(seen.at(0).path, QString("main.exe"));
        QVERIFY(seen.at(1).folder);
        QCOMPARE(seen.at(1).path, QString("lib"));
        QCOMPARE(seen.at(2).name, QString("../lib/CON"));
        QCOMPARE(seen.at(2).path, QString("lib/CON"));
        QCOMPARE(files_below(out), (Files{{"main.exe", "old"}}));
        QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"main.exe"});
    }
};

QTEST_GUILESS_MAIN(tst_archive)
#include "tst_archive.moc"
