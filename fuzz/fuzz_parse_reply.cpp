// The parse service's reply: first line the Content-Type value, the rest the body.
#include "fuzz_support.h"

#include "downloader/MusicDownloader.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_quiet_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static MusicDownLoad music;
    const QList<QByteArray> parts = fuzz_parts(fuzz_input(data, size), 2);
    // RequestMusicParse empties the song list before the reply arrives.
    music.replace_songs({});
    HttpResponse reply;
    reply.ok = true;
    reply.status = 200;
    reply.headers = {{"Content-Type", parts.at(0)}};
    reply.body = parts.at(1);
    const QPair<int, QString> answer = music.ReadParseReply(reply);

    QMutexLocker lock(&music.songs_mutex);
    for (const QString &t : music.music_title + music.music_author)
        FUZZ_CHECK(!t.contains(QLatin1Char('"')));
    // Each list gains its entry in turn, so a failure leaves them at most one entry apart.
    FUZZ_CHECK(music.music_author.size() == music.music_title.size());
    FUZZ_CHECK(music.music_lrc.size() <= music.music_title.size());
    FUZZ_CHECK(music.music_download_url.size() <= music.music_lrc.size());
    FUZZ_CHECK(music.music_pic_url.size() <= music.music_download_url.size());
    FUZZ_CHECK(music.music_title.size() - music.music_pic_url.size() <= 1);
    if (answer.first == 1) {
        FUZZ_CHECK(answer.second.isEmpty());
        FUZZ_CHECK(music.music_pic_url.size() == music.music_title.size());
    } else {
        FUZZ_CHECK(answer.first == 0);
    }
    return 0;
}
