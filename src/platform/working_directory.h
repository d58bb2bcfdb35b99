#pragma once

#include <QString>

// Whether a folder path ends in the native separator.
enum class FolderEnd {
    AsGiven,    // as the system names it: only a root ("C:\", "/") ends in a separator
    Separator,  // always, once, so that a file name can simply follow it
};

// The process's working directory as a native absolute path.
QString working_directory(FolderEnd end = FolderEnd::AsGiven);

// The folder of the running program as a native absolute path: the application's own, unless
// set_program_folder() named another (tests that run the update from a folder of their own).
QString program_folder();
void set_program_folder(const QString &path);

// Whether two folder paths name the same folder (links resolved; without regard to case on
// Windows). False when either does not exist.
bool same_folder(const QString &a, const QString &b);
