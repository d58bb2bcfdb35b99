// MiGu's page loop against a test server whose playlist it chooses: the input's first byte is
// the page count the first page's pager names (0: no pager), the second says which pages answer
// with status 500 (bit i for page i + 1), and each further line holds one page's song IDs,
// separated by spaces. The loop must ask for exactly the pages the first page names (two when
// the first one fails), each once and in order, and gather the IDs of every page it read.
#include "fuzz_support.h"

#include "downloader/MiGu_DownLoader.h"
#include "downloader/Playlist_Pages.h"
#include "platform/http.h"
#include "platform/settings.h"
#include "support/https_server.h"

#include <QList>
#include <QMutex>
#include <QStringList>

namespace {

struct Playlist {
    QMutex mutex;
    int pager = 0;
    unsigned failing = 0;
    QList<QStringList> ids;  // per page, from page 1
};

Playlist &playlist()
{
    static Playlist p;
    return p;
}

TestHttpsServer *&server()
{
    static TestHttpsServer *s = nullptr;
    return s;
}

QString page_text(int page, const Playlist &p)
{
    QString text = QStringLiteral("<html>\n");
    if (page == 1)
        for (int k = 1; k <= p.pager; ++k)
            text += QStringLiteral("<a href=\"/v3/music/playlist/42?page=%1\">%1</a>\n").arg(k);
    for (const QString &id : p.ids.value(page - 1))
        text += QStringLiteral("<a class=\"song-name-txt\" href=\"/v3/music/song/%1\" title=\"t\" "
                               "target=\"_blank\">t</a>\n")
                    .arg(id);
    return text + QStringLiteral("</html>\n");
}

// IDs of letters and digits only, so that each stands for itself in the page.
QStringList ids_of(const QByteArray &line)
{
    QStringList ids;
    for (const QByteArray &word : line.split(' ')) {
        QString id;
        for (const char c : word)
            if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))
                id += QLatin1Char(c);
        if (!id.isEmpty())
            ids << id;
    }
    return ids;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_quiet_log();
    server() = new TestHttpsServer;
    server()->get(R"(/v3/music/playlist/42)", [](const httplib::Request &req, httplib::Response &res) {
        const int page = std::atoi(req.get_param_value("page").c_str());
        Playlist &p = playlist();
        QMutexLocker lock(&p.mutex);
        if (page >= 1 && page <= 32 && (p.failing >> (page - 1)) & 1u) {
            res.status = 500;
            return;
        }
        res.set_content(page_text(page, p).toStdString(), "text/html; charset=utf-8");
    });
    point_settings_at({{"TONQUILL_MIGU_HOST", server()}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    Playlist &p = playlist();
    {
        QMutexLocker lock(&p.mutex);
        p.pager = data[0] % 13;
        p.failing = data[1];
        p.ids.clear();
        const QByteArray rest = fuzz_input(data + 2, size - 2);
        for (const QByteArray &line : rest.split('\n'))
            p.ids << ids_of(line);
    }
    server()->clear_requests();

    HttpSession session(settings().ca_bundle, kPlaylistPageLimits);
    int pages_failed = 0;
    const QStringList got = MiGu_DownLoader().GetSpecial_SongsList(QStringLiteral("42"), session, &pages_failed);

    const bool first_read = !(p.failing & 1u);
    const int pages = first_read ? (p.pager == 0 ? 1 : p.pager) : 2;
    QStringList asked;
    for (const RecordedRequest &r : server()->requests())
        asked << QString::fromLatin1(r.target);
    QStringList expected_asked;
    QStringList expected_ids;
    int expected_failed = 0;
    for (int page = 1; page <= pages; ++page) {
        expected_asked << QStringLiteral("/v3/music/playlist/42?page=%1").arg(page);
        if ((p.failing >> (page - 1)) & 1u)
            ++expected_failed;
        else
            expected_ids += p.ids.value(page - 1);
    }
    FUZZ_CHECK(asked == expected_asked);
    FUZZ_CHECK(got == expected_ids);
    FUZZ_CHECK(pages_failed == expected_failed);
    return 0;
}
