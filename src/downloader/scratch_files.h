#pragma once

#include <QString>

// Scratch files that a song's audio passes through beside the songs (for tagging). Each
// carries the id of the process that made it, so that one left by a process that ended
// without removing it (killed, a power cut) can be told from one still in use.

// The QTemporaryFile template of a scratch file in `folder`.
QString scratch_file_template(const QString &folder);

// Removes the scratch files in `folder` that no running process owns: those named by
// scratch_file_template of a process that has ended, and those of the earlier name without a
// process id that were last written more than a day ago. Touches no other file. A batch calls
// it before its first song.
void remove_stale_scratch_files(const QString &folder);
