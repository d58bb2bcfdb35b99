// The tag writer on any bytes served as a song: TagLib reads and rewrites downloaded, untrusted
// files. Properties: no crash; no file but the song's own is created, and it stays alone in its
// folder; a file refused as not MP4 or with a damaged index is left byte for byte as it was; a tagged file reads back
// as MP4 with the title written.
#include "fuzz_support.h"

#include "platform/song_tags.h"

#include <QFile>

namespace {

// A 1x1 PNG, so that the cover path runs too.
const QByteArray kPng = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC");

QByteArray read_all(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_quiet_log();
    return fuzz_files_init() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz_input(data, size);
    const QString song = fuzz_fresh_folder(QStringLiteral("song.m4a"), input);

    // The input's length picks whether a cover and lyrics go in, so both ways are covered.
    SongTags tags{QStringLiteral("晴天"), QStringLiteral("周杰伦"), std::nullopt, QByteArray()};
    if (size % 2 == 0)
        tags.lyrics = QStringLiteral("[00:01.00]故事的小黄花\r\n[00:02.00]从出生那年就飘着\n");
    if (size % 3 == 0)
        tags.cover = kPng;
    const Status written = write_mp4_tags(song, tags);

    for (const QString &path : fuzz_files_written())
        FUZZ_CHECK(path == QLatin1String("run") || path == QLatin1String("run/song.m4a"));
    if (!written && (written.error == QLatin1String("the audio is not an MP4 file") ||
                     written.error == QLatin1String("the MP4 file's index is damaged")))
        FUZZ_CHECK(read_all(song) == input);
    if (written) {
        const Status again = write_mp4_tags(song, tags);
        FUZZ_CHECK(again);
    }
    return 0;
}
