#include "downloader/KuGou_DownLoader.h"

#include "downloader/Playlist_Pages.h"
#include "platform/http.h"
#include "platform/log.h"
#include "platform/settings.h"

#include <QDebug>
#include <QRegularExpression>

namespace {

// The site's markup has two spaces before "class"; the expression must keep them.
const char kSongEntry[] =
    R"re(<li><a title="(.*?)" hidefocus="true" href="(.*?)" data="(.*?)"><input type="checkbox"  class="cb checkItem" checked="true" id="chk_(.*?)">)re";

const QRegularExpression song_entry = page_expression(kSongEntry);

}  // namespace

QStringList KuGou_DownLoader::ReadSpecialPage(const QString &page)
{
    return captures(song_entry, page, 4);
}

QStringList KuGou_DownLoader::read_pages(const QString &special_id, HttpSession &session, int &pages_failed, bool &)
{
    const QString url = QStringLiteral("https://") + settings().kugou_host + QStringLiteral("/yy/special/single/") +
                        special_id + QStringLiteral(".html");
    const HttpResponse r = session.get(url, {{"user-agent", kPlaylistUserAgent}});

    QStringList ids;
    const Status page = http_status(r, {QStringLiteral("KuGou playlist page %1 could not be read: ").arg(url),
                                        QStringLiteral("KuGou playlist page %1 answered with status ").arg(url)});
    if (!page) {
        qWarning().noquote() << page.error;
        pages_failed = 1;
        return ids;
    }
    console_line(QStringLiteral("数据状态正常!"));

    ids = ReadSpecialPage(QString::fromUtf8(r.body));
    if (ids.isEmpty())
        qWarning().noquote() << QStringLiteral("KuGou playlist page %1 holds no song entry").arg(url);
    return ids;
}
