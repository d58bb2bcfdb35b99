// Saved songs carrying their title, singer, lyrics and cover, against a local HTTPS server.
#include "downloader/MusicDownloader.h"
#include "support/canned_site.h"
#include "support/capture.h"
#include "support/files.h"
#include "support/https_server.h"
#include "support/media_fixture.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(std::optional<int>)

namespace {

const QString kLyrics = QStringLiteral("[00:01.00]晴天\n[00:02.00]故事的小黄花\n");

}  // namespace

class tst_audio_tagger : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHttpsServer> server_;
    std::unique_ptr<CannedSite> site_;
    std::unique_ptr<QTemporaryDir> dir_;
    QMap<QString, QByteArray> served_;  // the server's replies by path

    QString prefix() const { return dir_->path() + QLatin1Char('/'); }
    QString saved() const { return dir_->filePath(QStringLiteral("Rain - Blue.m4a")); }

    // Saves the song "Rain" by "Blue" with tagging as asked; answers DownLoadMusic's answer.
    std::optional<int> save(bool tagging, const QString &audio_path, const QVariant &pic, const QVariant &lrc,
                            QStringList *console = nullptr, QStringList *warnings = nullptr)
    {
        MusicDownLoad md;
        md.SetTagSongs(tagging);
        md.SetDownLoadPath(prefix());
        md.replace_songs({Song{QStringLiteral("Rain"), QStringLiteral("Blue"), lrc, server_->url(audio_path), pic}});
        LogCapture log;
        StdoutCapture out;
        const std::optional<int> answer = md.DownLoadMusic(0);
        // QtTest shows each warning on standard output too.
        if (console)
            *console = out.lines().filter(QRegularExpression(QStringLiteral("^(?!QWARN)")));
        if (warnings)
            *warnings = log.messages(QtWarningMsg);
        return answer;
    }

    QStringList requested_paths() const
    {
        QStringList paths;
        for (const RecordedRequest &r : server_->requests())
            paths << QString::fromUtf8(r.path);
        return paths;
    }

private slots:
    void initTestCase()
    {
        const QByteArray mp4 = make_mp4_audio(Mp4Layout::IndexAfterAudio);
        served_["/audio.m4a"] = mp4;
        served_["/index-first.m4a"] = make_mp4_audio(Mp4Layout::IndexBeforeAudio);
        served_["/audio.mp3"] = make_mp3_audio();
        for (const QByteArray &audio : qAsConst(served_))
            QVERIFY2(!audio.isEmpty(), "ffmpeg made no audio");
        served_["/cut.m4a"] = mp4.left(mp4.size() - 40);
        QByteArray scrambled = mp4;
        const int moov = scrambled.indexOf("moov");
        QVERIFY(moov > 0);
        for (int i = moov + 4; i < moov + 20; ++i)
            scrambled[i] = '\xff';
        served_["/scrambled.m4a"] = scrambled;

        served_["/cover.png"] = make_cover("PNG");
        served_["/cover.jpg"] = make_cover("JPG");
        served_["/page.html"] = "<html><body>no cover here</body></html>";
        // Image readers stop at a JPEG's end mark, so the padding behind it is harmless.
        QByteArray largest = served_["/cover.jpg"];
        largest.append(QByteArray(16 * 1024 * 1024 - largest.size(), '\0'));
        served_["/largest.jpg"] = largest;
        served_["/too-large.jpg"] = largest + "x";

        server_ = std::make_unique<TestHttpsServer>();
        // Every reply claims the same type: the format has to come from the bytes.
        site_ = std::make_unique<CannedSite>(*server_, "application/octet-stream");
        for (auto it = served_.cbegin(); it != served_.cend(); ++it) {
            Canned reply;
            reply.body = it.value().toStdString();
            site_->answer(it.key().toStdString(), reply);
        }
        point_settings_at({});
    }

    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        server_->clear_requests();
    }

    void tagging_on_writes_four_tags_data()
    {
        QTest::addColumn<QString>("audio");
        QTest::addColumn<QString>("cover");
        QTest::addColumn<QString>("format");

        QTest::newRow("PNG cover") << "/audio.m4a" << "/cover.png" << "PNG";
        QTest::newRow("JPEG cover") << "/audio.m4a" << "/cover.jpg" << "JPEG";
        QTest::newRow("index before the audio") << "/index-first.m4a" << "/cover.jpg" << "JPEG";
        QTest::newRow("cover of exactly 16 MiB") << "/audio.m4a" << "/largest.jpg" << "JPEG";
    }
    void tagging_on_writes_four_tags()
    {
        QFETCH(QString, audio);
        QFETCH(QString, cover);
        QFETCH(QString, format);

        QStringList console, warnings;
        QCOMPARE(save(true, audio, server_->url(cover), kLyrics, &console, &warnings), std::optional<int>(0));
        QCOMPARE(console, (QStringList{"Start download Rain - Blue", "End download Rain - Blue"}));
        QCOMPARE(warnings, QStringList{});
        QCOMPARE(requested_paths(), (QStringList{audio, cover}));
        QCOMPARE(entries(dir_->path()), QStringList{"Rain - Blue.m4a"});

        const Mp4TagsRead read = read_mp4_tags(saved());
        QVERIFY(read.valid);
        QCOMPARE(read.title, QStringLiteral("Rain"));
        QCOMPARE(read.artist, QStringLiteral("Blue"));
        QCOMPARE(read.lyrics, kLyrics);
        QCOMPARE(read.cover_count, 1);
        QCOMPARE(read.cover_format, format);
        QCOMPARE(read.cover.size(), served_.value(cover).size());
        QVERIFY(read.cover == served_.value(cover));
        QVERIFY(audio_decodes(saved()));
    }

    void lyrics_with_cr_lf_are_tagged_with_lf()
    {
        QCOMPARE(save(true, "/audio.m4a", server_->url("/cover.png"), QStringLiteral("a\r\nb\r\n")),
                 std::optional<int>(0));
        QCOMPARE(read_mp4_tags(saved()).lyrics, QStringLiteral("a\nb\n"));
    }

    void song_without_cover_or_lyrics_gets_the_rest()
    {
        QStringList warnings;
        QCOMPARE(save(true, "/audio.m4a", QVariant(), false, nullptr, &warnings), std::optional<int>(0));
        QCOMPARE(warnings, QStringList{});
        QCOMPARE(requested_paths(), QStringList{"/audio.m4a"});
        const Mp4TagsRead read = read_mp4_tags(saved());
        QCOMPARE(read.title, QStringLiteral("Rain"));
        QCOMPARE(read.artist, QStringLiteral("Blue"));
        QVERIFY(!read.keys.contains(QStringLiteral("covr")));
        QVERIFY(!read.keys.contains(QStringLiteral("\u00a9lyr")));
    }

    void failed_tagging_saves_the_song_untagged_data()
    {
        QTest::addColumn<QString>("audio");
        QTest::addColumn<QString>("cover");
        QTest::addColumn<QString>("warning");

        QTest::newRow("missing cover")
            << "/audio.m4a" << "/no-cover.jpg"
            << "Song saved without tags: Rain - Blue (the cover could not be fetched: status 404)";
        QTest::newRow("cover larger than 16 MiB")
            << "/audio.m4a" << "/too-large.jpg"
            << "Song saved without tags: Rain - Blue (the cover is larger than 16 MiB)";
        QTest::newRow("cover that is a web page")
            << "/audio.m4a" << "/page.html"
            << "Song saved without tags: Rain - Blue (the cover is neither JPEG nor PNG)";
        QTest::newRow("MP3 bytes") << "/audio.mp3" << "/cover.png"
                                   << "Song saved without tags: Rain - Blue (the audio is not an MP4 file)";
        QTest::newRow("MP4 cut inside its index")
            << "/cut.m4a" << "/cover.png" << "Song saved without tags: Rain - Blue (the audio is not an MP4 file)";
        QTest::newRow("MP4 with a scrambled index")
            << "/scrambled.m4a" << "/cover.png"
            << "Song saved without tags: Rain - Blue (the audio is not an MP4 file)";
    }
    void failed_tagging_saves_the_song_untagged()
    {
        QFETCH(QString, audio);
        QFETCH(QString, cover);
        QFETCH(QString, warning);

        QStringList console, warnings;
        QCOMPARE(save(true, audio, server_->url(cover), kLyrics, &console, &warnings), std::optional<int>(0));
        QCOMPARE(console, (QStringList{"Start download Rain - Blue", "End download Rain - Blue"}));
        QCOMPARE(warnings, QStringList{warning});
        QCOMPARE(entries(dir_->path()), QStringList{"Rain - Blue.m4a"});
        QVERIFY(read_file(saved()) == served_.value(audio));
    }

    void taglib_failing_part_way_saves_the_song_untagged()
    {
        // A file-size limit between the audio's size and the tagged size makes TagLib's writes
        // fail after it has begun moving the audio, as a full disk would.
        const QByteArray audio = served_.value("/index-first.m4a");
        QStringList console, warnings;
        std::optional<int> answer;
        {
            FileSizeLimit limit(audio.size() + 4096);
            QVERIFY(limit.set());
            answer = save(true, "/index-first.m4a", server_->url("/largest.jpg"), kLyrics, &console, &warnings);
        }
        QCOMPARE(answer, std::optional<int>(0));
        QCOMPARE(console, (QStringList{"Start download Rain - Blue", "End download Rain - Blue"}));
        QCOMPARE(warnings, QStringList{"Song saved without tags: Rain - Blue (TagLib could not write the tags)"});
        QCOMPARE(entries(dir_->path()), QStringList{"Rain - Blue.m4a"});
        QVERIFY(read_file(saved()) == audio);
    }

    void tagging_off_saves_the_bytes_as_served_data()
    {
        QTest::addColumn<QString>("audio");
        QTest::newRow("MP4") << "/audio.m4a";
        QTest::newRow("MP3 bytes") << "/audio.mp3";
    }
    void tagging_off_saves_the_bytes_as_served()
    {
        QFETCH(QString, audio);
        QStringList warnings;
        QCOMPARE(save(false, audio, server_->url("/cover.png"), kLyrics, nullptr, &warnings), std::optional<int>(0));
        QCOMPARE(warnings, QStringList{});
        QCOMPARE(requested_paths(), QStringList{audio});
        QVERIFY(read_file(saved()) == served_.value(audio));
    }

    void lyrics_file_is_the_same_with_tags_on()
    {
        MusicDownLoad md;
        md.SetTagSongs(true);
        md.SetDownLoadPath(prefix());
        md.replace_songs({Song{QStringLiteral("Rain"), QStringLiteral("Blue"), QStringLiteral("a\nb\n"),
                               server_->url("/audio.m4a"), server_->url("/cover.png")}});
        QCOMPARE(md.DownLoadMusic(0), std::optional<int>(0));
        md.DownLoadLrc(0);
        QCOMPARE(read_file(dir_->filePath(QStringLiteral("Rain - Blue.lrc"))), QByteArray("a\r\nb\r\n"));
    }
};

QTEST_GUILESS_MAIN(tst_audio_tagger)
#include "tst_audio_tagger.moc"
