#include "downloader/song_files.h"

#include "platform/file_name_rule.h"
#include "platform/filenames.h"

#include <QDebug>

QString song_label(const Song &song)
{
    return song.title + QStringLiteral(" - ") + song.author;
}

QString song_file_base(const Song &song)
{
    return QString::fromStdU16String(song_file_name_base(song.title.toStdU16String(), song.author.toStdU16String()));
}

std::optional<QString> song_file_path(const QString &prefix, const QString &base, const QString &extension)
{
    if (base.isEmpty())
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
