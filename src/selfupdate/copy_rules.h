#pragma once

#include "platform/archive.h"
#include "platform/result.h"

#include <QString>
#include <QStringView>
#include <QVector>

// What the copy of update.bat (xcopy of the temp folder over the program folder, run by cmd)
// carries whole on Windows and under Wine. A package or a folder outside these rules is
// refused before the script is written, while the old program still stands.

// The longest path xcopy copies a file from (MAX_PATH less its closing NUL), and a folder
// (12 fewer: the room Windows keeps for an 8.3 name when it creates a folder).
constexpr int kLongestCopiedFile = 259;
constexpr int kLongestCopiedFolder = 247;

// Whether one part of a path names a Windows device in every folder: CON, PRN, AUX, NUL,
// CONIN$, CONOUT$, COM0 to COM9 and LPT0 to LPT9 (also with a superscript 1, 2 or 3), in any
// case, with or without an extension, with trailing spaces or dots.
bool is_windows_device_name(QStringView part);

// Fails, naming the folder and the rule, when the program folder, as the command interpreter
// reads it (such as "C:\Users\me\Tonquill"), can not stand in update.bat: a character that
// does not print, or that cmd or the hand-over reads as something else, a part that is a
// device name or ends in a dot or a space, or a length that leaves its temp folder longer
// than kLongestCopiedFolder.
Status check_script_folder(const QString &folder);

// Fails, naming the member and the rule, when a member of the package would break or subvert
// the copy into `folder` (as the interpreter reads it): a colon (an NTFS stream) or another
// character Windows refuses in a name, a part that is a device name or ends in a dot or a
// space, "update.bat" at the top, two members that name one file when case and trailing dots
// and spaces are ignored, or a path in the temp folder longer than xcopy copies.
Status check_package_members(const QVector<ZipMember> &members, const QString &folder);
