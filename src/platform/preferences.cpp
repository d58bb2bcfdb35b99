#include "platform/preferences.h"

#include "platform/settings.h"

#include <QSettings>

#include <memory>

namespace {

const char kKey[] = "tag_songs";

// The store of this tool's user, whatever names the running application object carries.
std::unique_ptr<QSettings> store()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Tonquill"),
                                       QStringLiteral("Tonquill"));
}

}  // namespace

TagSongsChoice tag_songs_choice()
{
    const QString &setting = settings().tag_songs;
    if (!setting.isEmpty())
        return TagSongsChoice{setting == QLatin1String("1"), true};
    return TagSongsChoice{store()->value(QLatin1String(kKey), false).toBool(), false};
}

bool remember_tag_songs(bool on)
{
    const std::unique_ptr<QSettings> s = store();
    s->setValue(QLatin1String(kKey), on);
    s->sync();
    return s->status() == QSettings::NoError;
}
