#include "downloader/MiGu_DownLoader.h"

#include "downloader/Playlist_Pages.h"
#include "platform/http.h"
#include "platform/log.h"
#include "platform/settings.h"

#include <QDebug>
#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace {

// The greedy ".*" runs to the last numbered link of a line, so a line gives at most one
// match; its number is taken whole, so a playlist of more than nine pages is read to its end.
const char kPagerLink[] = R"re(<a href="/v3/music/playlist/.*">([0-9]+)</a>)re";
const char kSongEntry[] =
    R"re(<a class="song-name-txt" href="/v3/music/song/(.*?)" title="(.*?)" target="_blank">(.*?)</a>)re";

const QRegularExpression pager_link = page_expression(kPagerLink);
const QRegularExpression song_entry = page_expression(kSongEntry);

}  // namespace

int MiGu_DownLoader::ReadPageCount(const QString &page)
{
    int count = 1;
    auto pager = pager_link.globalMatch(page);
    while (pager.hasNext()) {
        // Digits only: a number past the int range is as many pages as can be.
        bool ok = false;
        const int n = pager.next().captured(1).toInt(&ok);
        count = ok ? n : std::numeric_limits<int>::max();
    }
    return count;
}

QStringList MiGu_DownLoader::ReadSongIds(const QString &page)
{
    return captures(song_entry, page, 1);
}

QStringList MiGu_DownLoader::read_pages(const QString &playlist_id, HttpSession &session, int &pages_failed, bool &cut)
{
    const HttpHeaders headers{{"user-agent", kPlaylistUserAgent}};
    QStringList ids;
    // Stays 2 when page 1 fails, so one more page is tried.
    int page_count = 2;
    int pages_read = 0;
    for (int i = 1; i <= page_count; ++i) {
        const QString url = QStringLiteral("https://") + settings().migu_host + QStringLiteral("/v3/music/playlist/") +
                            playlist_id + QStringLiteral("?page=") + QString::number(i);
        const HttpResponse r = session.get(url, headers);
        const Status read = http_status(r, {QStringLiteral("MiGu playlist page %1 could not be read: ").arg(url),
                                            QStringLiteral("MiGu playlist page %1 answered with status ").arg(url)});
        if (!read) {
            qWarning().noquote() << read.error;
            ++pages_failed;
            // A stopped session answers every later page the same way.
            if (r.aborted)
                return ids;
            continue;
        }
        console_line(QStringLiteral("数据状态正常!"));
        ++pages_read;

        const QString page = QString::fromUtf8(r.body);
        if (i == 1) {
            const int named = ReadPageCount(page);
            console_line(QString::number(named));
            page_count = std::min(named, kMaxPlaylistPages);
            if (named > kMaxPlaylistPages) {
                cut = true;
                qWarning().noquote() << QStringLiteral("MiGu playlist %1 names %2 pages; only the first %3 are read")
                                            .arg(playlist_id)
                                            .arg(named)
                                            .arg(kMaxPlaylistPages);
            }
        }

        const QStringList found = ReadSongIds(page);
        ids += found;
        if (found.isEmpty())
            qWarning().noquote() << QStringLiteral("MiGu playlist page %1 holds no song entry").arg(url);
    }
    if (pages_read == 0)
        qWarning().noquote() << QStringLiteral("MiGu playlist %1: no page could be read").arg(playlist_id);
    return ids;
}
