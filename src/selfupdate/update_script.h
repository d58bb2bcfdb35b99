#pragma once

#include "platform/codepage.h"
#include "platform/result.h"

#include <QByteArray>
#include <QString>

// The installer script "update.bat": eight lines joined by CR LF, nothing after the last.
// `working_dir` is the working directory as the command interpreter reads it. Fails when the
// folder breaks a rule of check_script_folder or a path would not survive the code page; a
// character the echo texts cannot keep becomes "?".
Result<QByteArray> installer_script(const QString &working_dir, const CodePageEncoder &encode);

// A path inside double quotes for cmd: "%" doubled so it stays literal in a batch file, and a
// trailing backslash followed by "." so that it cannot escape the closing quote.
QString quoted_script_path(const QString &path);

// A native path joined with one more name by the native separator (roots keep theirs).
QString join_native(const QString &folder, const QString &name);
