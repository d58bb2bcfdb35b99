#include "downloader/console_batch.h"

#include "downloader/MusicDownloader.h"
#include "platform/log.h"
#include "platform/working_directory.h"

#include <QTextStream>

#include <chrono>
#include <optional>
#include <thread>

namespace {

const QString kNamePrompt = QStringLiteral("请输入需要下载的歌曲名:");

}  // namespace

bool ConsoleBatch::fetch_first(const QString &filter, const QString &type)
{
    const QPair<int, QString> answer = music_.RequestMusicParse(filter, type);
    if (answer.first == 0 || music_.song_count() == 0)
        return false;
    if (music_.DownLoadMusic(0) != std::optional<int>(0))
        return false;
    music_.DownLoadLrc(0);
    return true;
}

QPair<int, int> ConsoleBatch::run(int fails, int successes, const QStringList &ids, const QString &_filter,
                                  const QString &_type, const QString &_platform)
{
    if (music_.download_path().isEmpty())
        music_.SetDownLoadPath(working_directory(FolderEnd::Separator));

    if (_filter == QLatin1String("url")) {
        console_line(_type);
        console_line(QStringLiteral("========== %1 songs to download ==========").arg(ids.size()));
        for (int i = 0; i < ids.size(); ++i) {
            console_line(QStringLiteral("---------- song %1 ----------").arg(i + 1));
            music_.SetMusicUrl(_filter, _platform, ids.at(i));
            if (fetch_first(_filter, _type))
                ++successes;
            else
                ++fails;
            console_line(
                QStringLiteral("---------- song %1 done, %2 left ----------").arg(i + 1).arg(ids.size() - i - 1));
            // One request a second, so that the parse service is not flooded.
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    } else if (_filter == QLatin1String("name")) {
        console_line(kNamePrompt);
        QTextStream in(stdin);
        const QString name = in.readLine();
        music_.SetMusicUrl(_filter, _platform, name);
        if (fetch_first(_filter, _type))
            ++successes;
        else
            ++fails;
    } else {
        return {fails, successes};
    }
    console_line(QStringLiteral("========== saved: %1 ==========").arg(successes));
    console_line(QStringLiteral("========== failed: %1 ==========").arg(fails));
    return {fails, successes};
}
