#pragma once

#include "platform/result.h"

#include <QString>
#include <QStringList>

// The Windows command interpreter that runs the installer script: cmd on Windows, Wine's cmd
// on other systems.

// Fails with a readable reason when no such interpreter is available.
Status find_command_interpreter();

// An absolute native path in the form the interpreter reads it.
QString path_for_command_interpreter(const QString &native_path);

// Hands one command (its words, such as "start" and "update.bat") to the interpreter, run in
// `working_dir`, and returns without waiting for it.
Status start_with_command_interpreter(const QStringList &command, const QString &working_dir);
