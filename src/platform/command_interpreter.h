#pragma once

#include "platform/codepage.h"
#include "platform/result.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// The Windows command interpreter that runs the installer script: cmd on Windows, Wine's cmd
// on other systems.

// Fails with a readable reason when no such interpreter is available.
Status find_command_interpreter();

// The code page the interpreter reads a batch file in. cmd reads it in the console's code page,
// which a new console takes from the OEM code page (850 on Western, 936 on Chinese Windows);
// Wine's cmd reads it in the OEM code page Wine derives from the locale (437 under C and
// C.UTF-8), which Wine's registry tells.
Result<CodePageEncoder> script_code_page();

// Fails, naming the path, when the interpreter can not work in it as its current directory or
// would read it as another folder.
Status check_working_directory(const QString &native_path);

// An absolute native path in the form the interpreter reads it.
QString path_for_command_interpreter(const QString &native_path);

// This process's environment without the credentials and the signing passphrase: what the
// interpreter and every program it starts are given.
QProcessEnvironment handover_environment();

// Hands one command (its words, such as "start" and "update.bat") to the interpreter, run in
// `working_dir` with handover_environment(), and returns without waiting for it.
Status start_with_command_interpreter(const QStringList &command, const QString &working_dir);
