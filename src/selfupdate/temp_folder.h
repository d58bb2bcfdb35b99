#pragma once

#include "platform/result.h"

#include <QString>

// The temp folder of the update, beside the program: the script copies all of it over the
// program, so it is emptied before each download, but only when it is the tool's own. It is
// when the tool made it (the marker file inside says so), or when it holds only what an
// earlier update leaves there: an unpacked release with "main.exe" at its top, package
// archives named by a version ("1.0.2.0.zip"), and the unpacking's staging folders
// (".unpack-" and six letters or digits). Anything else there is someone else's.

// The marker file the tool writes into a temp folder it has made or emptied.
extern const char kTempMarker[];

// Whether the update may use the folder `temp` (a native path): nothing stands there, or the
// tool's own folder. Fails with kind Refused and a text for the user, naming the folder and
// saying what to do, when it is a link or a junction, not a folder, or holds anything else.
Status check_temp_folder(const QString &temp);

// Makes `temp` ready for a download: creates it when nothing stands there (logging WARNING
// "Don't have path:" and INFO "Mkdir the folder success!"), else checks it again and empties it,
// never through a link; then writes the marker. Fails on a file standing at `temp`.
Status prepare_temp_folder(const QString &temp);

// Removes the marker: after a failed download, and once the release is unpacked, so that the
// script does not copy it over the program (the unpacked release marks the folder as the tool's
// from then on).
void remove_temp_marker(const QString &temp);
