#include "downloader/MusicDownloader.h"

#include "downloader/console_batch.h"
#include "platform/log.h"
#include "platform/settings.h"

#include <QMutexLocker>

namespace {

const QString kGone = QStringLiteral("the song is no longer in the song list");

}  // namespace

// The trust store is the one set when the object is made, as for every session of the tool.
MusicDownLoad::MusicDownLoad(HttpLimits limits) : pool_(std::make_shared<HttpPool>(settings().ca_bundle, limits)) {}

MusicDownLoad::MusicDownLoad(std::shared_ptr<HttpPool> pool) : pool_(std::move(pool)) {}

MusicDownLoad::~MusicDownLoad() = default;

void MusicDownLoad::SetDownLoadPath(const QString &path)
{
    QMutexLocker lock(&texts_mutex_);
    Download_path = path;
}

QString MusicDownLoad::download_path() const
{
    QMutexLocker lock(&texts_mutex_);
    return Download_path;
}

void MusicDownLoad::SetMusicUrl(const QString &_filter, const QString &_platform, const QString &music_id)
{
    QString url;
    if (_filter == QLatin1String("url")) {
        const Settings &s = settings();
        if (_platform == QLatin1String("netease"))
            url = QStringLiteral("https://") + s.netease_host + QStringLiteral("/song?id=") + music_id;
        else if (_platform == QLatin1String("kugou"))
            url = QStringLiteral("http://") + s.kugou_host + QStringLiteral("/song/#hash=") + music_id;
        else if (_platform == QLatin1String("migu"))
            url = QStringLiteral("https://") + s.migu_host + QStringLiteral("/v3/music/song/") + music_id;
        else if (_platform == QLatin1String("_"))
            url = music_id;
        else
            return;
    } else if (_filter == QLatin1String("name") || _filter == QLatin1String("id")) {
        url = music_id;
    } else {
        return;
    }
    QMutexLocker lock(&texts_mutex_);
    music_url = url;
}

QPair<int, QString> MusicDownLoad::RequestMusicParse(const QString &_filter, const QString &_type)
{
    QString input;
    {
        QMutexLocker lock(&texts_mutex_);
        input = music_url;
    }
    store_.clear();
    ParseOutcome outcome = parse_client_.fetch(HERE, input, _filter, _type);
    store_.replace(std::move(outcome.songs));
    return outcome.answer();
}

std::optional<int> MusicDownLoad::DownLoadMusic(int index)
{
    return DownLoadMusic(index, nullptr);
}

void MusicDownLoad::DownLoadLrc(int index)
{
    DownLoadLrc(index, nullptr);
}

std::optional<int> MusicDownLoad::DownLoadMusic(int index, QString *reason)
{
    QString unused;
    QString &why = reason ? *reason : unused;
    const std::optional<Song> song = store_.at(index);
    if (!song) {
        why = kGone;
        return -1;
    }
    return audio_saver_.save(download_path(), index, *song, TagSongs(), why);
}

bool MusicDownLoad::DownLoadLrc(int index, QString *reason)
{
    QString unused;
    QString &why = reason ? *reason : unused;
    const std::optional<Song> song = store_.at(index);
    if (!song) {
        why = kGone;
        return false;
    }
    return lyrics_writer_.write(download_path(), index, *song, why);
}

QPair<int, int> MusicDownLoad::DownLoad(int fails, int successes, const QStringList &ids, const QString &_filter,
                                        const QString &_type, const QString &_platform)
{
    return ConsoleBatch(*this).run(fails, successes, ids, _filter, _type, _platform);
}
