// Writing title, artist, lyrics and cover into MP4 audio files.
#include "platform/song_tags.h"
#include "support/files.h"
#include "support/media_fixture.h"

#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

Q_DECLARE_METATYPE(Mp4Layout)
Q_DECLARE_METATYPE(CoverFormat)

class tst_song_tags : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;

    QString put(const QByteArray &bytes)
    {
        const QString path = dir_->filePath(QStringLiteral("song.m4a"));
        if (!write_file(path, bytes))
            return QString();
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!make_mp4_audio(Mp4Layout::IndexAfterAudio).isEmpty(), "ffmpeg made no MP4 file");
        QVERIFY2(!make_mp4_audio(Mp4Layout::IndexBeforeAudio).isEmpty(), "ffmpeg made no MP4 file");
        QVERIFY2(!make_mp3_audio().isEmpty(), "ffmpeg made no MP3 file");
    }

    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
    }

    void cover_format_by_bytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<CoverFormat>("format");
        QTest::newRow("PNG written by Qt") << make_cover("PNG") << CoverFormat::Png;
        QTest::newRow("JPEG written by Qt") << make_cover("JPG") << CoverFormat::Jpeg;
        QTest::newRow("GIF") << QByteArray("GIF89a\x01\x00\x01\x00", 10) << CoverFormat::Unknown;
        QTest::newRow("HTML error page") << QByteArray("<html>not found</html>") << CoverFormat::Unknown;
        QTest::newRow("PNG signature cut short") << QByteArray("\x89PNG\r\n", 6) << CoverFormat::Unknown;
        QTest::newRow("empty") << QByteArray() << CoverFormat::Unknown;
    }
    void cover_format_by_bytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(CoverFormat, format);
        QCOMPARE(cover_format(bytes), format);
    }

    void four_tags_read_back_data()
    {
        QTest::addColumn<Mp4Layout>("layout");
        QTest::addColumn<QByteArray>("cover");
        QTest::addColumn<QString>("cover_format");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("lyrics");
        QTest::addColumn<QString>("lyrics_read");

        QTest::newRow("index after the audio, PNG cover")
            << Mp4Layout::IndexAfterAudio << make_cover("PNG") << "PNG" << "Rain" << "Blue"
            << "[00:01.00]one\n[00:02.00]two" << "[00:01.00]one\n[00:02.00]two";
        QTest::newRow("index before the audio, JPEG cover")
            << Mp4Layout::IndexBeforeAudio << make_cover("JPG") << "JPEG" << "Rain" << "Blue"
            << "[00:01.00]one" << "[00:01.00]one";
        QTest::newRow("Chinese texts") << Mp4Layout::IndexAfterAudio << make_cover("PNG") << "PNG" << "晴天" << "周杰伦"
                                       << "[00:01.00]故事的小黄花" << "[00:01.00]故事的小黄花";
        QTest::newRow("CR LF and lone CR lyrics get LF")
            << Mp4Layout::IndexBeforeAudio << make_cover("PNG") << "PNG" << "Rain" << "Blue"
            << "a\r\nb\rc\n"
            << "a\nb\nc\n";
    }
    void four_tags_read_back()
    {
        QFETCH(Mp4Layout, layout);
        QFETCH(QByteArray, cover);
        QFETCH(QString, cover_format);
        QFETCH(QString, title);
        QFETCH(QString, artist);
        QFETCH(QString, lyrics);
        QFETCH(QString, lyrics_read);

        const QString path = put(make_mp4_audio(layout));
        const Status r = write_mp4_tags(path, SongTags{title, artist, lyrics, cover});
        QVERIFY2(r, qPrintable(r.error));

        const Mp4TagsRead read = read_mp4_tags(path);
        QVERIFY(read.valid);
        QCOMPARE(read.title, title);
        QCOMPARE(read.artist, artist);
        QCOMPARE(read.lyrics, lyrics_read);
        QCOMPARE(read.cover_count, 1);
        QCOMPARE(read.cover_format, cover_format);
        QCOMPARE(read.cover, cover);
        QVERIFY(audio_decodes(path));
    }

    void absent_lyrics_and_cover_leave_no_item()
    {
        const QString path = put(make_mp4_audio(Mp4Layout::IndexAfterAudio));
        const Status r = write_mp4_tags(path, SongTags{QStringLiteral("Rain"), QStringLiteral("Blue"), {}, {}});
        QVERIFY2(r, qPrintable(r.error));
        const Mp4TagsRead read = read_mp4_tags(path);
        QVERIFY(read.valid);
        QVERIFY(read.keys.contains(QStringLiteral("\u00a9nam")));
        QVERIFY(read.keys.contains(QStringLiteral("\u00a9ART")));
        QVERIFY2(!read.keys.contains(QStringLiteral("\u00a9lyr")), qPrintable(read.keys.join(' ')));
        QVERIFY2(!read.keys.contains(QStringLiteral("covr")), qPrintable(read.keys.join(' ')));
    }

    void tagging_again_replaces_the_items()
    {
        const QString path = put(make_mp4_audio(Mp4Layout::IndexBeforeAudio));
        const QByteArray big_cover = make_cover("PNG").append(QByteArray(300 * 1024, 'x'));
        QVERIFY(write_mp4_tags(path, SongTags{QStringLiteral("Old"), QStringLiteral("Singer"),
                                              QStringLiteral("old words"), big_cover}));
        const QByteArray small_cover = make_cover("JPG");
        const Status r = write_mp4_tags(path, SongTags{QStringLiteral("New"), QStringLiteral("Voice"),
                                                       QStringLiteral("new words"), small_cover});
        QVERIFY2(r, qPrintable(r.error));
        const Mp4TagsRead read = read_mp4_tags(path);
        QCOMPARE(read.title, QStringLiteral("New"));
        QCOMPARE(read.artist, QStringLiteral("Voice"));
        QCOMPARE(read.lyrics, QStringLiteral("new words"));
        QCOMPARE(read.cover_count, 1);
        QCOMPARE(read.cover, small_cover);
        QVERIFY(audio_decodes(path));
    }

    void refused_files_stay_as_they_were_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("cover");
        QTest::addColumn<QString>("reason");

        const QByteArray mp4 = make_mp4_audio(Mp4Layout::IndexAfterAudio);
        const QByteArray png = make_cover("PNG");
        QTest::newRow("MP3 bytes") << make_mp3_audio() << png << "the audio is not an MP4 file";
        QTest::newRow("MP4 cut inside its index") << mp4.left(mp4.size() - 40) << png << "the audio is not an MP4 file";
        QTest::newRow("an HTML page") << QByteArray("<html><body>gone</body></html>") << png
                                      << "the audio is not an MP4 file";
        QTest::newRow("empty file") << QByteArray() << png << "the audio is not an MP4 file";
        // TagLib would rewrite two billion offsets, 8 GiB, before it noticed.
        QByteArray huge_count = make_mp4_audio(Mp4Layout::IndexBeforeAudio);
        const int stco = huge_count.indexOf("stco");
        QVERIFY(stco > 0);
        huge_count.replace(stco + 8, 4, QByteArray("\x7f\xff\xff\xff", 4));
        QTest::newRow("offset table counting more than it holds")
            << huge_count << png << "the MP4 file's index is damaged";
        // TagLib would grow the size 0 by what it adds and leave a broken file.
        QByteArray moov_to_end = mp4;
        const int moov = moov_to_end.indexOf("moov");
        QVERIFY(moov > 0);
        moov_to_end.replace(moov - 4, 4, QByteArray(4, '\0'));
        QTest::newRow("index whose size runs to the end of the file")
            << moov_to_end << png << "the MP4 file's index is damaged";
        // TagLib would pad the difference: gigabytes.
        QByteArray past_parent = make_mp4_audio(Mp4Layout::IndexBeforeAudio);
        const int udta = past_parent.indexOf("udta");
        QVERIFY(udta > 0 && udta < past_parent.indexOf("mdat"));
        const quint32 grown = qFromBigEndian<quint32>(past_parent.constData() + udta - 4) + 512;
        past_parent.replace(udta - 4, 4, QByteArray(4, '\0'));
        qToBigEndian(grown, past_parent.data() + udta - 4);
        QTest::newRow("atom reaching past its parent") << past_parent << png << "the MP4 file's index is damaged";
        QTest::newRow("cover that is neither JPEG nor PNG")
            << mp4 << QByteArray("GIF89a\x01\x00\x01\x00", 10) << "the cover is neither JPEG nor PNG";
    }
    void refused_files_stay_as_they_were()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, cover);
        QFETCH(QString, reason);

        const QString path = put(bytes);
        const Status r =
            write_mp4_tags(path, SongTags{QStringLiteral("Rain"), QStringLiteral("Blue"), QStringLiteral("la"), cover});
        QVERIFY(!r);
        QCOMPARE(r.error, reason);
        QCOMPARE(read_file(path), bytes);
        QCOMPARE(entries(dir_->path()), QStringList{QStringLiteral("song.m4a")});
    }

    void missing_file_is_a_failure()
    {
        const Status r = write_mp4_tags(dir_->filePath(QStringLiteral("none/song.m4a")),
                                        SongTags{QStringLiteral("Rain"), QStringLiteral("Blue"), {}, {}});
        QVERIFY(!r);
        QVERIFY2(r.error.startsWith(QStringLiteral("the audio file cannot be opened: ")), qPrintable(r.error));
        QCOMPARE(entries(dir_->path()), QStringList{});
    }
};

QTEST_GUILESS_MAIN(tst_song_tags)
#include "tst_song_tags.moc"
