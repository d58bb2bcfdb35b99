// Saving a song's lyrics file.
#include "downloader/MusicDownloader.h"
#include "support/capture.h"
#include "support/file_name_cases.h"
#include "support/files.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The console lines, a NUL inside one kept, without QtTest's echo of log messages (it shares
// standard output).
QStringList console_lines(StdoutCapture &out)
{
    const QByteArray bytes = out.bytes();
    QStringList lines = QString::fromUtf8(bytes.constData(), bytes.size()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QStringList console;
    for (const QString &line : lines)
        if (!line.startsWith(QLatin1String("QWARN  : ")) && !line.startsWith(QLatin1String("QINFO  : ")))
            console << line;
    return console;
}

Song song(const QString &title, const QString &author, const QVariant &lrc, const QVariant &url)
{
    return Song{title, author, lrc, url, QVariant(QStringLiteral("https://pic.invalid/cover.jpg"))};
}

}  // namespace

class tst_lyrics_writer : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;

    QString prefix() const { return dir_->path() + QLatin1Char('/'); }

private slots:
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
    }

    void lyrics_cut_by_a_full_disk_leave_the_earlier_file_intact()
    {
        QVERIFY(write_file(dir_->filePath("Rain - Blue.lrc"), "the earlier lyrics"));
        MusicDownLoad md;
        md.SetDownLoadPath(prefix());
        md.replace_songs({song("Rain", "Blue", QString(5000, QLatin1Char('a')), QVariant())});
        QString reason;
        bool saved = true;
        {
            // Smaller than the lyrics, which fit one write buffer.
            FileSizeLimit limit(1000);
            QVERIFY(limit.set());
            saved = md.DownLoadLrc(0, &reason);
        }
        QVERIFY(!saved);
        QCOMPARE(reason, QStringLiteral("the lyrics could not be written: File too large"));
        QCOMPARE(entries(dir_->path()), QStringList{"Rain - Blue.lrc"});
        QCOMPARE(read_file(dir_->filePath("Rain - Blue.lrc")), QByteArray("the earlier lyrics"));
    }

    void lyrics_files_data()
    {
        QTest::addColumn<QVariant>("lrc");
        QTest::addColumn<QStringList>("console");
        QTest::addColumn<QByteArray>("bytes");  // "<no file>" when none may exist

        const QStringList both = {"Start download lrc~~~", "End download lrc~~~"};
        QTest::newRow("LF becomes CR LF")
            << QVariant("[00:01]one\n[00:02]two\n") << both << QByteArray("[00:01]one\r\n[00:02]two\r\n");
        QTest::newRow("CR LF becomes CR CR LF") << QVariant("a\r\nb") << both << QByteArray("a\r\r\nb");
        QTest::newRow("lone CR stays") << QVariant("a\rb\r") << both << QByteArray("a\rb\r");
        QTest::newRow("Chinese as UTF-8 without byte-order mark")
            << QVariant("[00:01]晴天\n") << both << QByteArray("[00:01]\xe6\x99\xb4\xe5\xa4\xa9\r\n");
        QTest::newRow("empty text gives an empty file") << QVariant("") << both << QByteArray("");
        QTest::newRow("false gives nothing") << QVariant(false) << QStringList{} << QByteArray("<no file>");
        QTest::newRow("null lyrics leave no file")
            << QVariant() << QStringList{"Lyrics not saved, they are not text: Rain - Blue"} << QByteArray("<no file>");
        QTest::newRow("number as lyrics leaves no file")
            << QVariant(12.0) << QStringList{"Lyrics not saved, they are not text: Rain - Blue"}
            << QByteArray("<no file>");
    }

    void lyrics_files()
    {
        QFETCH(QVariant, lrc);
        QFETCH(QStringList, console);
        QFETCH(QByteArray, bytes);

        MusicDownLoad md;
        md.SetDownLoadPath(prefix());
        md.replace_songs({song("Rain", "Blue", lrc, QVariant())});
        QStringList lines;
        {
            StdoutCapture out;
            md.DownLoadLrc(0);
            lines = console_lines(out);
        }
        QCOMPARE(lines, console);
        QCOMPARE(read_file(dir_->filePath("Rain - Blue.lrc")), bytes);
        QCOMPARE(entries(dir_->path()), bytes == "<no file>" ? QStringList{} : QStringList{"Rain - Blue.lrc"});
    }

    void lyrics_replace_existing_file()
    {
        QVERIFY(write_file(dir_->filePath("Rain - Blue.lrc"), "old lyrics that are longer than the new ones"));
        MusicDownLoad md;
        md.SetDownLoadPath(prefix());
        md.replace_songs({song("Rain", "Blue", "new", QVariant())});
        md.DownLoadLrc(0);
        QCOMPARE(read_file(dir_->filePath("Rain - Blue.lrc")), QByteArray("new"));
    }

    void unwritable_lyrics_file_is_reported()
    {
        MusicDownLoad md;
        md.SetDownLoadPath(prefix() + QStringLiteral("absent/"));
        md.replace_songs({song("Rain", "Blue", "la\n", QVariant())});
        QStringList lines;
        QString reason;
        bool saved = true;
        {
            StdoutCapture out;
            saved = md.DownLoadLrc(0, &reason);
            lines = console_lines(out);
        }
        QVERIFY(!saved);
        QCOMPARE(reason, QStringLiteral("the lyrics could not be written: No such file or directory"));
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0), QStringLiteral("Start download lrc~~~"));
        QVERIFY2(lines.at(1).startsWith(QStringLiteral("Lyrics not saved: Rain - Blue (")), qPrintable(lines.at(1)));
        QCOMPARE(entries(dir_->path()), QStringList{});
    }

    void refused_lyrics_name_leaves_no_file()
    {
        MusicDownLoad md;
        md.SetDownLoadPath(prefix());
        md.replace_songs({song(QStringLiteral("\u202e"), "", "la\n", QVariant())});
        QString reason;
        {
            StdoutCapture out;
            QVERIFY(!md.DownLoadLrc(0, &reason));
        }
        QCOMPARE(reason, QStringLiteral("the lyrics could not be written: the file name is refused"));
        QCOMPARE(entries(dir_->path()), QStringList{});
    }

    void lyrics_are_saved_under_their_file_names_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("singer");
        QTest::addColumn<QString>("file");  // empty: the song is refused
        // The song list drops double quotes before any name is made (see tst_song_store).
        for (const SongNameCase &c : song_name_cases())
            QTest::newRow(c.row) << QString::fromStdU16String(c.title) << QString::fromStdU16String(c.singer)
                                 << (c.base.empty() ? QString()
                                                    : QString::fromStdU16String(c.base).remove(QChar(0xFF02)) + ".lrc");
    }
    void lyrics_are_saved_under_their_file_names()
    {
        QFETCH(QString, title);
        QFETCH(QString, singer);
        QFETCH(QString, file);
        MusicDownLoad md;
        md.SetDownLoadPath(prefix());
        md.replace_songs({song(title, singer, "[00:01]la\n", QVariant())});
        bool written = false;
        {
            StdoutCapture out;
            written = md.DownLoadLrc(0, nullptr);
        }
        QCOMPARE(written, !file.isEmpty());
        QCOMPARE(entries(dir_->path()), file.isEmpty() ? QStringList{} : QStringList{file});
        if (!file.isEmpty())
            QCOMPARE(read_file(dir_->filePath(file)), QByteArray("[00:01]la\r\n"));
    }
};

QTEST_GUILESS_MAIN(tst_lyrics_writer)
#include "tst_lyrics_writer.moc"
