// The parse service's reply: first line the Content-Type value, the rest the body.
#include "fuzz_support.h"

#include "downloader/parse_reply_reader.h"
#include "platform/log.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_quiet_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> parts = fuzz_parts(fuzz_input(data, size), 2);
    HttpResponse reply;
    reply.ok = true;
    reply.status = 200;
    reply.headers = {{"Content-Type", parts.at(0)}};
    reply.body = parts.at(1);
    const ParseOutcome outcome = ParseReplyReader().read(HERE, reply);

    const SongList &songs = outcome.songs;
    for (const QString &t : songs.music_title + songs.music_author)
        FUZZ_CHECK(!t.contains(QLatin1Char('"')));
    // Each list gains its entry in turn, so a failure leaves them at most one entry apart.
    FUZZ_CHECK(songs.music_author.size() == songs.music_title.size());
    FUZZ_CHECK(songs.music_lrc.size() <= songs.music_title.size());
    FUZZ_CHECK(songs.music_download_url.size() <= songs.music_lrc.size());
    FUZZ_CHECK(songs.music_pic_url.size() <= songs.music_download_url.size());
    FUZZ_CHECK(songs.music_title.size() - songs.music_pic_url.size() <= 1);
    if (outcome.status == 1) {
        FUZZ_CHECK(outcome.reason.isEmpty());
        FUZZ_CHECK(songs.music_pic_url.size() == songs.music_title.size());
    } else {
        FUZZ_CHECK(outcome.status == 0);
    }
    return 0;
}
