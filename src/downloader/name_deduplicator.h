#pragma once

#include "downloader/song_list.h"

#include <QHash>
#include <QString>
#include <QStringList>

// Same-name numbering within one batch: a song whose file name (its file base, characters
// replaced) was already saved gets " (2)", " (3)", ... before its extensions. Names are compared as Windows compares
// them, without regard to case. A position keeps the name its audio was saved under, so its lyrics get the same one.
// One thread at a time.
class NameDeduplicator {
public:
    // The name, without folder and extension, that the song at `index` is saved under; empty
    // when the song leaves no file name.
    QString base_name(int index, const Song &song) const;
    // The audio of the song at `index` was saved under `base`.
    void saved(int index, const QString &base);

private:
    QStringList saved_names_;         // case-folded
    QHash<int, QString> base_names_;  // position: the name its audio was saved under
};
