#pragma once

#include "capture.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// A child process whose controlling terminal is a pseudo-terminal, typed at like a user.
struct TerminalResult : ChildResult {
    QByteArray screen;  // what the child wrote to its terminal
    int answered = 0;   // how many of the answers were typed
};

// One prompt to wait for on the terminal, and the line typed (with its Enter) once the prompt
// has appeared and the terminal no longer echoes.
struct TerminalAnswer {
    QByteArray prompt;
    QByteArray line;
};

// Runs a program with the test's environment plus `env` (KEY=VALUE entries) in `workdir`,
// standard input and /dev/tty on the pseudo-terminal, standard output and error on pipes of
// their own.
TerminalResult run_in_terminal(const QString &program, const QStringList &args, const QStringList &env,
                               const QString &workdir, const QList<TerminalAnswer> &answers, int deadline_ms = 60000);
