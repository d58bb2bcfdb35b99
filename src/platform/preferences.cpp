#include "platform/preferences.h"

#include "platform/settings.h"
#include "platform/working_directory.h"

#include <QDir>
#include <QSettings>

#include <memory>

namespace {

const char kTagSongsKey[] = "tag_songs";
const char kSaveFolderKey[] = "save_folder";
const char kSkipDownloadedKey[] = "skip_downloaded";

// The store of this tool's user, whatever names the running application object carries.
std::unique_ptr<QSettings> store()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Tonquill"),
                                       QStringLiteral("Tonquill"));
}

bool remember(const char *key, const QVariant &value)
{
    const std::unique_ptr<QSettings> s = store();
    if (value.isNull())
        s->remove(QLatin1String(key));
    else
        s->setValue(QLatin1String(key), value);
    s->sync();
    return s->status() == QSettings::NoError;
}

QString native_folder(const QString &folder)
{
    return QDir::toNativeSeparators(QDir::cleanPath(QDir::current().absoluteFilePath(folder)));
}

}  // namespace

TagSongsChoice tag_songs_choice()
{
    const QString &setting = settings().tag_songs;
    if (!setting.isEmpty())
        return TagSongsChoice{setting == QLatin1String("1"), true};
    return TagSongsChoice{store()->value(QLatin1String(kTagSongsKey), false).toBool(), false};
}

bool remember_tag_songs(bool on)
{
    return remember(kTagSongsKey, on);
}

SaveFolderChoice save_folder_choice()
{
    const QString &setting = settings().save_folder;
    if (!setting.isEmpty())
        return SaveFolderChoice{native_folder(setting), true};
    const QString stored = store()->value(QLatin1String(kSaveFolderKey)).toString();
    if (!stored.isEmpty())
        return SaveFolderChoice{native_folder(stored), false};
    return SaveFolderChoice{working_directory(), false};
}

bool remember_save_folder(const QString &folder)
{
    return remember(kSaveFolderKey, folder.isEmpty() ? QVariant() : QVariant(QDir::fromNativeSeparators(folder)));
}

bool skip_downloaded_choice()
{
    return store()->value(QLatin1String(kSkipDownloadedKey), false).toBool();
}

bool remember_skip_downloaded(bool on)
{
    return remember(kSkipDownloadedKey, on);
}
