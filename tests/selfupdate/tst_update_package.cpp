// The streamed package download on its own, against the fake package server: pieces of 1024
// bytes whatever chunks the server sends, the announced size held to, and every failure with
// its kind and reason, leaving no package behind.
#include "platform/signing.h"
#include "selfupdate/temp_folder.h"
#include "selfupdate/update_package.h"
#include "support/capture.h"
#include "support/files.h"
#include "support/update_fakes.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <cstdio>

Q_DECLARE_METATYPE(FailureKind)
Q_DECLARE_METATYPE(UpdateFakes::Package)

namespace {

// The progress lines of a complete download of `size` bytes.
QStringList progress_lines(int size)
{
    QStringList lines;
    for (int count = 1024; count < size; count += 1024)
        lines << QStringLiteral("INFO: Download the package size: %1 / %2").arg(count).arg(size);
    lines << QStringLiteral("INFO: Download the package size: %1 / %1").arg(size);
    return lines;
}

}  // namespace

class tst_update_package : public QObject {
    Q_OBJECT

    UpdateFakes *fakes_ = nullptr;
    SigningKeyPair keys_;
    std::unique_ptr<QTemporaryDir> dir_;

    // A download into the test's folder, its signature made over `signed_part`.
    PackageDownload download_of(const QByteArray &signed_part) const
    {
        PackageDownload d;
        d.url = fakes_->package.url(QStringLiteral("/file/release.zip"));
        d.temp_folder = dir_->filePath(QStringLiteral("temp"));
        d.archive_path = d.temp_folder + QStringLiteral("/1.0.2.0.zip");
        d.version = QStringLiteral("1.0.2.0");
        d.public_key = keys_.public_key;
        d.signature = QByteArray::fromBase64(sign_package(keys_.secret_key, signed_part, d.version).toLatin1());
        return d;
    }

private slots:
    void initTestCase()
    {
        fakes_ = new UpdateFakes;
        keys_ = generate_signing_key_pair();
        fakes_->point_settings(QString::fromLatin1(keys_.public_key.toBase64()));
    }
    void cleanupTestCase() { delete fakes_; }
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
    }

    // Real servers send chunks of any size; the pieces stay 1024 bytes, only the last shorter.
    void pieces_of_1024_whatever_the_chunks_data()
    {
        QTest::addColumn<QList<int>>("chunks");
        QTest::addColumn<int>("size");
        QTest::newRow("one byte at a time") << QList<int>{1} << 5000;
        QTest::newRow("1023-byte chunks") << QList<int>{1023} << 5000;
        QTest::newRow("1025-byte chunks") << QList<int>{1025} << 5000;
        QTest::newRow("4097-byte chunks") << QList<int>{4097} << 9000;
        QTest::newRow("1023-byte chunks, the size a multiple of 1024") << QList<int>{1023} << 4096;
        QTest::newRow("4097-byte chunks, the size a multiple of 1024") << QList<int>{4097} << 8192;
        // Fixed seed: the same mix on every run.
        QRandomGenerator random(16);
        QList<int> mix;
        for (int i = 0; i < 40; ++i)
            mix << random.bounded(1, 5000);
        QTest::newRow("a random mix") << mix << 60000;
        QTest::newRow("the server's own writes, the size a multiple of 1024") << QList<int>{} << 3072;
    }
    void pieces_of_1024_whatever_the_chunks()
    {
        QFETCH(QList<int>, chunks);
        QFETCH(int, size);
        const QByteArray body = patterned_bytes(size);
        fakes_->set_package(body);
        fakes_->set_chunks(chunks);
        PackageDownload d = download_of(body);
        QList<qint64> counts;
        d.on_piece = [&counts, size](qint64 count, qint64 announced) {
            counts << count;
            return announced == size;
        };
        LogCapture log;
        const Status r = d.run();
        QVERIFY2(r, qPrintable(r.error));
        QCOMPARE(read_file(d.archive_path), body);
        QStringList lines = log.lines().filter(QStringLiteral("Download the package size: "));
        QCOMPARE(lines, progress_lines(size));
        QCOMPARE(counts.size(), lines.size());
        QCOMPARE(counts.last(), qint64(size));
    }

    // The signature covers the announced bytes, so a body that goes on past them must be
    // refused by its size: the extra bytes would otherwise be cut off unnoticed.
    void body_that_breaks_its_announced_size_is_refused_data()
    {
        QTest::addColumn<int>("sent");
        QTest::addColumn<int>("announced");
        QTest::addColumn<UpdateFakes::Package>("mode");
        QTest::addColumn<QString>("reason");
        using P = UpdateFakes::Package;
        QTest::newRow("one byte more than an announced 2048")
            << 2049 << 2048 << P::Long << "The package download ended with 2049 of 2048 bytes, the package is removed!";
        QTest::newRow("one piece more than an announced 2048")
            << 3072 << 2048 << P::Long << "The package download ended with 3072 of 2048 bytes, the package is removed!";
        // Stopped at the first piece past the size, not later: the disk is not filled.
        QTest::newRow("64 pieces more than an announced 2048")
            << 67584 << 2048 << P::Long
            << "The package download ended with 3072 of 2048 bytes, the package is removed!";
        QTest::newRow("more than an announced 2000")
            << 2500 << 2000 << P::Long << "The package download ended with 2048 of 2000 bytes, the package is removed!";
        QTest::newRow("500 bytes short of an announced 3072")
            << 2572 << 3072 << P::Short
            << "The package download ended with 2572 of 3072 bytes, the package is removed! (the reply was cut off)";
    }
    void body_that_breaks_its_announced_size_is_refused()
    {
        QFETCH(int, sent);
        QFETCH(int, announced);
        QFETCH(UpdateFakes::Package, mode);
        QFETCH(QString, reason);
        const QByteArray body = patterned_bytes(sent);
        fakes_->set_package(body, mode);
        fakes_->set_announced(QByteArray::number(announced));
        LogCapture log;
        const Status r = download_of(body.left(announced)).run();
        QVERIFY(!r);
        QCOMPARE(r.kind, FailureKind::Transport);
        QCOMPARE(r.error, reason);
        QCOMPARE(log.lines().last(), "ERROR: " + reason);
        QCOMPARE(entries_below(dir_->path()), QStringList{"temp"});
    }

    // Of repeated content-length headers the last counts: a first, smaller one does not cut the
    // package short.
    void the_last_of_repeated_content_lengths_counts()
    {
        const QByteArray body = patterned_bytes(2500);
        fakes_->set_package(body, UpdateFakes::Package::Long);
        fakes_->set_announced(QList<QByteArray>{"2048", "2500"});
        PackageDownload d = download_of(body);
        LogCapture log;
        const Status r = d.run();
        QVERIFY2(r, qPrintable(r.error));
        QCOMPARE(read_file(d.archive_path), body);
        QCOMPARE(log.lines().filter(QStringLiteral("Download the package size: ")), progress_lines(2500));
    }

    // A download stopped by the dialog counts as cancelled, asks no further piece and leaves
    // no package.
    void a_stop_from_the_piece_handler_cancels_at_once()
    {
        const QByteArray body = patterned_bytes(60000);
        fakes_->set_package(body);
        PackageDownload d = download_of(body);
        int calls = 0;
        d.on_piece = [&calls](qint64, qint64) { return ++calls < 3; };
        const Status r = d.run();
        QVERIFY(!r);
        QCOMPARE(r.kind, FailureKind::Cancelled);
        QCOMPARE(calls, 3);
        QCOMPARE(entries_below(dir_->path()), QStringList{"temp"});
    }

    // The first write the disk refuses ends the download: one ERROR, no piece after it.
    void a_refused_write_ends_the_download_at_once()
    {
        const QByteArray body = patterned_bytes(200000);
        fakes_->set_package(body);
        PackageDownload d = download_of(body);
        d.archive_path = dir_->filePath(QStringLiteral("full/1.0.2.0.zip"));
        QVERIFY(QDir().mkpath(dir_->filePath(QStringLiteral("full"))));
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), d.archive_path));
        int pieces = 0;
        d.on_piece = [&pieces](qint64, qint64) {
            ++pieces;
            return true;
        };
        LogCapture log;
        const Status r = d.run();
        QVERIFY(!r);
        QCOMPARE(r.kind, FailureKind::Local);
        const QStringList errors = log.lines().filter(QRegularExpression("^ERROR: "));
        QCOMPARE(errors,
                 QStringList{"ERROR: Can not write the package " + d.archive_path + ": No space left on device"});
        QCOMPARE(log.lines().filter(QStringLiteral("Download the package size: ")).size(), pieces);
        QVERIFY2(pieces < 195, qPrintable(QString::number(pieces)));
    }

    // A package of 0 bytes is announced and streamed like any other and checked by its signature.
    void an_announced_size_of_0_is_a_size()
    {
        fakes_->set_package(QByteArray());
        PackageDownload d = download_of(QByteArray());
        const Status r = d.run();
        QVERIFY2(r, qPrintable(r.error));
        QVERIFY(QFileInfo::exists(d.archive_path));
        QCOMPARE(read_file(d.archive_path), QByteArray());
    }

    // The unpacking reads the handle the download wrote and checked, never the file by name:
    // a file put in its place is never read, and bytes written into it by name are refused.
    void package_changed_on_disk_after_its_last_piece_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("reason");
        QTest::newRow("another file renamed over it: the handle still reads the signed bytes") << "swap" << "";
        QTest::newRow("bytes written into it by name: refused")
            << "overwrite"
            << "The package changed on disk after its download, the package is refused and removed!";
    }
    void package_changed_on_disk_after_its_last_piece()
    {
        QFETCH(QString, change);
        QFETCH(QString, reason);
        const QByteArray body = patterned_bytes(100 * 1024);
        const QByteArray foreign = QByteArray(body.size(), 'f');
        fakes_->set_package(body);
        PackageDownload d = download_of(body);
        d.on_piece = [&](qint64 count, qint64 size) {
            if (count != size)
                return true;
            if (change == "swap") {
                const QString other = dir_->filePath(QStringLiteral("foreign.zip"));
                return write_file(other, foreign) && ::rename(QFile::encodeName(other).constData(),
                                                              QFile::encodeName(d.archive_path).constData()) == 0;
            }
            QFile by_name(d.archive_path);
            return by_name.open(QIODevice::ReadWrite) && by_name.write(foreign.left(1024)) == 1024;
        };
        LogCapture log;
        const Status r = d.run();
        QCOMPARE(r.error, reason);
        QCOMPARE(bool(r), reason.isEmpty());
        if (r) {
            QVERIFY(d.archive && d.archive->isOpen());
            QVERIFY(d.archive->seek(0));
            QCOMPARE(d.archive->readAll(), body);
            QCOMPARE(read_file(d.archive_path), foreign);
        } else {
            QCOMPARE(r.kind, FailureKind::Refused);
            QCOMPARE(log.lines().last(), "ERROR: " + reason);
            QVERIFY(!d.archive);
            QCOMPARE(entries_below(dir_->path()), QStringList{"temp"});
        }
    }

    // Each failure is logged, answered with its kind and reason, and leaves no package; the
    // temp folder is made only once a reply with a size has come.
    void failures_leave_no_package_data()
    {
        QTest::addColumn<QString>("prepare");
        QTest::addColumn<UpdateFakes::Package>("mode");
        QTest::addColumn<FailureKind>("kind");
        // The failure's own line, when it has one, above the reason; %1 stands for the test's
        // folder, %2 for a closed port.
        QTest::addColumn<QString>("lines");
        QTest::addColumn<QStringList>("left");
        using P = UpdateFakes::Package;
        QTest::newRow("package answered 404")
            << "" << P::NotFound << FailureKind::Status
            << "Please check the net, can not download the package!\nthe package server answered with status 404"
            << QStringList{};
        QTest::newRow("content-length that is not a number")
            << "announce 2500 bytes" << P::Long << FailureKind::Unreadable
            << "The package reply has no numeric content-length, can not download the package!" << QStringList{};
        QTest::newRow("no content-length")
            << "" << P::NoLength << FailureKind::Unreadable
            << "The package reply has no numeric content-length, can not download the package!" << QStringList{};
        QTest::newRow("refused connection")
            << "closed port" << P::Whole << FailureKind::Transport
            << "Please check the net, can not download the package!\nFailed to connect to 127.0.0.1 port %2"
            << QStringList{};
        QTest::newRow("temp folder that cannot be made")
            << "temp under a missing folder" << P::Whole << FailureKind::Local
            << "Can not create the folder %1/missing/temp!" << QStringList{};
        QTest::newRow("a file stands at the temp folder")
            << "file at temp" << P::Whole << FailureKind::Local
            << "Something that is not a folder stands at %1/temp, can not download the package!" << QStringList{"temp"};
        QTest::newRow("package file that cannot be made")
            << "package in a missing folder" << P::Whole << FailureKind::Local
            << "Can not write the package %1/temp/missing/1.0.2.0.zip: No such file or directory"
            << QStringList{"temp"};
        QTest::newRow("a full disk") << "full disk" << P::Whole << FailureKind::Local
                                     << "Can not write the package %1/full/1.0.2.0.zip: No space left on device"
                                     << QStringList{"full", "temp"};
        QTest::newRow("connection cut after the last byte")
            << "" << P::CutAtEnd << FailureKind::Transport
            << "Please check the net, can not download the package!\nthe reply was cut off" << QStringList{"temp"};
        QTest::newRow("tampered package")
            << "tampered" << P::Whole << FailureKind::Refused
            << "The package's signature does not match, the package is refused and removed!" << QStringList{"temp"};
    }
    void failures_leave_no_package()
    {
        QFETCH(QString, prepare);
        QFETCH(UpdateFakes::Package, mode);
        QFETCH(FailureKind, kind);
        QFETCH(QString, lines);
        QFETCH(QStringList, left);
        const QByteArray body = patterned_bytes(2500);
        fakes_->set_package(body, mode);
        PackageDownload d = download_of(prepare == "tampered" ? body + "x" : body);
        int closed_port = 0;
        if (prepare == "announce 2500 bytes")
            fakes_->set_announced("2500 bytes");
        if (prepare == "closed port") {
            {
                TestHttpsServer gone;
                closed_port = gone.port();
            }
            d.url = QStringLiteral("https://127.0.0.1:%1/file/release.zip").arg(closed_port);
        }
        if (prepare == "temp under a missing folder")
            d.temp_folder = dir_->filePath(QStringLiteral("missing/temp"));
        if (prepare == "file at temp")
            QVERIFY(write_file(d.temp_folder, "a file, not a folder"));
        if (prepare == "package in a missing folder")
            d.archive_path = d.temp_folder + QStringLiteral("/missing/1.0.2.0.zip");
        if (prepare == "full disk") {
            // Outside the temp folder, which is emptied before the package is opened. The link
            // is what a failed download removes, never the device.
            d.archive_path = dir_->filePath(QStringLiteral("full/1.0.2.0.zip"));
            QVERIFY(QDir().mkpath(dir_->filePath(QStringLiteral("full"))));
            QVERIFY(QFile::link(QStringLiteral("/dev/full"), d.archive_path));
        }
        LogCapture log;
        const Status r = d.run();
        QVERIFY(!r);
        QCOMPARE(r.kind, kind);
        const QString got = r.headline.isEmpty() ? r.error : r.headline + "\n" + r.error;
        const QString expected = QString(lines).replace("%1", dir_->path()).replace("%2", QString::number(closed_port));
        // curl adds the time it tried to the refused connection's reason.
        QVERIFY2(got == expected || (closed_port && got.startsWith(expected + " after ")), qPrintable(got));
        QStringList logged;
        for (const QString &line : got.split('\n'))
            logged << "ERROR: " + line;
        QCOMPARE(log.lines().mid(log.lines().size() - logged.size()), logged);
        QCOMPARE(entries_below(dir_->path()), left);
    }
    // What an earlier update leaves counts as the tool's own only in its own form.
    void temp_folder_entries_data()
    {
        QTest::addColumn<QString>("entry");  // a file, or a folder when it ends in "/"
        QTest::addColumn<bool>("own");
        QTest::newRow("a package archive") << "1.0.2.0.zip" << true;
        QTest::newRow("a staging folder") << ".unpack-Ab12Cd/" << true;
        QTest::newRow("a file named like a staging folder") << ".unpack-Ab12Cd" << false;
        QTest::newRow("a folder named like a package archive") << "1.0.2.0.zip/" << false;
        QTest::newRow("a package archive in capitals, as Windows may show it") << "1.0.2.0.ZIP" << true;
        QTest::newRow("a package archive of one component") << "7.zip" << true;
        QTest::newRow("an archive not named by a version") << "1.0.2-beta.zip" << false;
        QTest::newRow("an archive with an empty component") << "1..2.zip" << false;
        QTest::newRow("an archive named by nothing") << ".zip" << false;
        QTest::newRow("a staging folder of lower-case letters and digits") << ".unpack-a1b2c3/" << true;
        QTest::newRow("a staging folder of five characters") << ".unpack-Ab12C/" << false;
        QTest::newRow("a staging folder of seven characters") << ".unpack-Ab12Cd7/" << false;
        QTest::newRow("a staging folder holding an underscore") << ".unpack-Ab_2Cd/" << false;
        QTest::newRow("a staging folder in capitals") << ".UNPACK-Ab12Cd/" << false;
        QTest::newRow("someone else's file") << "notes.txt" << false;
    }
    void temp_folder_entries()
    {
        QFETCH(QString, entry);
        QFETCH(bool, own);
        QTemporaryDir dir;
        const QString temp = dir.filePath("temp");
        QVERIFY(QDir().mkpath(temp));
        if (entry.endsWith('/'))
            QVERIFY(QDir().mkpath(temp + "/" + entry));
        else
            QVERIFY(write_file(temp + "/" + entry, "x"));
        const Status checked = check_temp_folder(temp);
        QCOMPARE(bool(checked), own);
        // Checked again before it is emptied: someone else's folder keeps what it holds.
        const Status prepared = prepare_temp_folder(temp);
        QCOMPARE(bool(prepared), own);
        if (own)
            QCOMPARE(entries(temp), QStringList{"tonquill-update-temp.txt"});
        else
            QCOMPARE(entries(temp), QStringList{QString(entry).remove('/')});
    }

    // Through a link the marker of the folder it names stays.
    void temp_marker_is_not_removed_through_a_link()
    {
        QTemporaryDir dir;
        QTemporaryDir elsewhere;
        QVERIFY(write_file(elsewhere.filePath("tonquill-update-temp.txt"), "marker"));
        QVERIFY(QFile::link(elsewhere.path(), dir.filePath("temp")));
        remove_temp_marker(dir.filePath("temp"));
        QCOMPARE(entries(elsewhere.path()), QStringList{"tonquill-update-temp.txt"});
        QVERIFY(QDir().mkpath(dir.filePath("own")));
        QVERIFY(write_file(dir.filePath("own/tonquill-update-temp.txt"), "marker"));
        remove_temp_marker(dir.filePath("own"));
        QCOMPARE(entries(dir.filePath("own")), QStringList());
    }
};

QTEST_GUILESS_MAIN(tst_update_package)
#include "tst_update_package.moc"
