#include "downloader/Playlist_Import.h"

#include "downloader/KuGou_DownLoader.h"
#include "downloader/MiGu_DownLoader.h"
#include "downloader/Playlist_Pages.h"
#include "platform/settings.h"
#include "platform/text_cut.h"

#include <QDebug>

Playlist_Import_Thread::Playlist_Import_Thread(const QString &platform, const QString &playlist_id)
    : platform_(platform), playlist_id_(playlist_id),
      pages_(std::make_unique<HttpSession>(settings().ca_bundle, kPlaylistPageLimits)),
      lookup_(std::make_unique<MusicDownLoad>())
{
}

Playlist_Import_Thread::~Playlist_Import_Thread()
{
    stop();
    wait();
}

bool Playlist_Import_Thread::supports(const QString &platform)
{
    return platform == QLatin1String("kugou") || platform == QLatin1String("migu");
}

void Playlist_Import_Thread::stop()
{
    stop_.store(true);
    pages_->abort();
    lookup_->abort_transfers();
}

void Playlist_Import_Thread::run()
{
    QStringList ids;
    if (platform_ == QLatin1String("kugou"))
        ids = KuGou_DownLoader().GetSpecial_SongsList(playlist_id_, *pages_, &result_.pages_failed,
                                                      &result_.cut_at_page_limit);
    else if (platform_ == QLatin1String("migu"))
        ids = MiGu_DownLoader().GetSpecial_SongsList(playlist_id_, *pages_, &result_.pages_failed,
                                                     &result_.cut_at_page_limit);
    result_.ids_found = ids.size();
    if (stop_.load()) {
        result_.stopped = true;
        return;
    }

    for (int i = 0; i < ids.size(); ++i) {
        if (stop_.load()) {
            result_.stopped = true;
            return;
        }
        // The song-page address of the ID is what the parse service resolves in link mode.
        lookup_->SetMusicUrl(QStringLiteral("url"), platform_, ids.at(i));
        const QPair<int, QString> answer = lookup_->RequestMusicParse(QStringLiteral("url"), QStringLiteral("_"));
        const std::optional<Song> first = answer.first != 0 ? lookup_->song_at(0) : std::nullopt;
        if (first) {
            result_.songs.append(*first);
        } else {
            ++result_.ids_failed;
            qWarning().noquote() << QStringLiteral("Playlist song %1 could not be resolved: %2")
                                        .arg(ids.at(i), answer.first != 0 ? QStringLiteral("the reply holds no song")
                                                                          : cut_text(answer.second, kLogTextLength));
        }
        emit progress(int(double(i + 1) / double(ids.size()) * 100.0));
    }
    result_.stopped = stop_.load();
}
