#pragma once

#include "platform/result.h"

#include <QString>

// Folder work that never follows a link: what a link names belongs to someone else.

// Whether `path` itself is a symbolic link, or on Windows a junction or another link-like
// reparse point. False when nothing stands there.
bool is_link(const QString &path);

// Removes everything inside `folder`, which stays. A link inside it, to a file or to a folder,
// is removed as a link; what it names is not touched. Fails without removing anything when
// `folder` itself is a link or not a folder; otherwise goes on past an entry it can not remove
// and fails naming the first one.
Status remove_folder_contents(const QString &folder);

// Renames the file `from` to `to` in one step, replacing what stands at `to` when that is a
// file or a link (the link itself, never what it names). Fails when `to` is a folder.
Status replace_by_rename(const QString &from, const QString &to);
