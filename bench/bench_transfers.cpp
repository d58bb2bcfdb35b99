// Throughput and memory of the tool's transfers against a local HTTPS server.
// Build with `cmake --build build --target benchmarks`, run build/bench/bench_transfers.
#include "downloader/MusicDownloader.h"
#include "platform/http.h"
#include "support/https_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <string>

namespace {

long peak_rss_kib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void report(const char *what, qint64 bytes, qint64 ms, long rss_before, long rss_after)
{
    const double mib = double(bytes) / (1024.0 * 1024.0);
    std::fprintf(stderr, "%-34s %8.1f MiB %7lld ms %8.1f MiB/s   peak RSS +%ld KiB\n", what, mib,
                static_cast<long long>(ms), ms > 0 ? mib * 1000.0 / double(ms) : 0.0,
                rss_after - rss_before);
}

std::string song_reply(int n)
{
    std::string data;
    for (int i = 0; i < n; ++i) {
        if (i)
            data += ',';
        data += "{\"title\":\"歌曲" + std::to_string(i) + "\",\"author\":\"歌手\",\"lrc\":\"[00:01]词\\n[00:02]词\","
                "\"url\":\"https://a.example/" + std::to_string(i) + ".m4a\",\"pic\":\"\"}";
    }
    return "{\"code\":200,\"data\":[" + data + "]}";
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 package_size = 256LL * 1024 * 1024;
    const std::string chunk(64 * 1024, 'x');

    TestHttpsServer server;
    server.get("/package", [&](const httplib::Request &, httplib::Response &res) {
        res.set_content_provider(size_t(package_size), "application/zip",
                                 [&](size_t offset, size_t length, httplib::DataSink &sink) {
                                     const size_t n = std::min(length, chunk.size());
                                     (void)offset;
                                     sink.write(chunk.data(), n);
                                     return true;
                                 });
    });
    const qint64 song_size = 64LL * 1024 * 1024;
    // Served in pieces, so that the server's own copy does not count against the client.
    server.get("/song", [&](const httplib::Request &, httplib::Response &res) {
        res.set_content_provider(size_t(song_size), "audio/mp4",
                                 [&](size_t offset, size_t length, httplib::DataSink &sink) {
                                     const size_t n = std::min({length, chunk.size(), size_t(song_size) - offset});
                                     sink.write(chunk.data(), n);
                                     return true;
                                 });
    });
    const std::string reply = song_reply(500);
    server.post("/", [&](const httplib::Request &, httplib::Response &res) {
        res.set_content(reply, "application/json");
    });
    point_settings_at({{"TONQUILL_PARSE_SERVICE_HOST", &server}});

    {
        // The update package is streamed: memory must stay flat whatever its size.
        HttpSession session;
        qint64 received = 0;
        HttpStream stream;
        stream.on_start = [](long, const HttpHeaders &) { return true; };
        stream.on_data = [&](const char *, size_t size) {
            received += qint64(size);
            return true;
        };
        const long before = peak_rss_kib();
        QElapsedTimer t;
        t.start();
        const HttpResponse r = session.get_stream(server.url(QStringLiteral("/package")), {}, stream);
        report("streamed GET (update package)", received, t.elapsed(), before, peak_rss_kib());
        if (!r.ok)
            std::fprintf(stderr, "  failed: %s\n", qPrintable(r.error));
    }
    {
        // A song is streamed to its file: memory must stay flat whatever its size.
        QTemporaryDir dir;
        MusicDownLoad md;
        md.replace_songs({Song{QStringLiteral("t"), QStringLiteral("s"), QStringLiteral("x"),
                               server.url(QStringLiteral("/song")), QVariant()}});
        md.SetDownLoadPath(dir.path() + QDir::separator());
        const long before = peak_rss_kib();
        QElapsedTimer t;
        t.start();
        std::freopen("/dev/null", "w", stdout);  // the console lines are not what is measured
        md.DownLoadMusic(0);
        report("song download and save", song_size, t.elapsed(), before, peak_rss_kib());
    }
    {
        MusicDownLoad md;
        md.SetMusicUrl(QStringLiteral("name"), QStringLiteral("qq"), QStringLiteral("晴天"));
        QElapsedTimer t;
        t.start();
        const auto answer = md.RequestMusicParse(QStringLiteral("name"), QStringLiteral("qq"));
        std::fprintf(stderr, "lookup of 500 songs: %lld ms, answer %d, %d songs\n",
                     static_cast<long long>(t.elapsed()), answer.first, md.song_count());
    }
    return 0;
}
