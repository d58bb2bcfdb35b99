#include "downloader/name_deduplicator.h"

#include "downloader/song_files.h"

QString NameDeduplicator::base_name(int index, const Song &song) const
{
    if (base_names_.contains(index))
        return base_names_.value(index);
    const QString label = song_file_base(song);
    if (label.isEmpty())
        return label;
    QString name = label;
    for (int n = 2; saved_names_.contains(name.toCaseFolded()); ++n)
        name = label + QStringLiteral(" (%1)").arg(n);
    return name;
}

void NameDeduplicator::saved(int index, const QString &base)
{
    saved_names_ << base.toCaseFolded();
    base_names_.insert(index, base);
}
