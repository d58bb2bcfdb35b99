#include "downloader/song_files.h"

#include "platform/filenames.h"

#include <QDebug>

namespace {

// Refused on every system, so that no title or singer can lead outside the download folder.
bool name_part_allowed(const QString &part)
{
    return !part.contains(QLatin1Char('/')) && !part.contains(QLatin1Char('\\')) && !part.contains(QChar(0));
}

}  // namespace

QString song_label(const Song &song)
{
    return song.title + QStringLiteral(" - ") + song.author;
}

std::optional<QString> song_file_path(const QString &prefix, const Song &song, const QString &base,
                                      const QString &extension)
{
    if (!name_part_allowed(song.title) || !name_part_allowed(song.author))
        return std::nullopt;
    const QString name = base + extension;
    if (!file_name_accepted(name))
        return std::nullopt;
    return prefix + name;
}

void log_not_saved(const QMessageLogger &at, const QString &what, const QString &label, const QString &reason)
{
    at.warning().noquote() << QStringLiteral("%1 not saved: %2 (%3)").arg(what, label, reason);
}

bool is_text(const QVariant &value)
{
    return value.userType() == QMetaType::QString;
}

bool is_false(const QVariant &value)
{
    return value.userType() == QMetaType::Bool && !value.toBool();
}

void log_not_saved(SongOutput &out, const LogPlace &at, const QString &what, const QString &label,
                   const QString &reason)
{
    out.warning(at, QStringLiteral("%1 not saved: %2 (%3)").arg(what, label, reason));
}
