#pragma once

#include <QString>

// Whether a folder path ends in the native separator.
enum class FolderEnd {
    AsGiven,    // as the system names it: only a root ("C:\", "/") ends in a separator
    Separator,  // always, once, so that a file name can simply follow it
};

// The process's working directory as a native absolute path.
QString working_directory(FolderEnd end = FolderEnd::AsGiven);
