#pragma once

#include <QString>

enum class FolderState {
    Writable,
    Missing,      // nothing there, or something that is not a folder
    NotWritable,  // a folder in which no file can be made
};

// Whether files can be made in `folder` now. It tries to make one, rather than read the
// permissions, which say little on Windows (ACLs, read-only media, redirected folders).
FolderState folder_state(const QString &folder);
