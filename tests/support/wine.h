#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// A program run to its end: ok when it exited by itself with status 0 within the time given.
struct ProgramRun {
    bool ok = false;
    QByteArray output;  // standard output and error, merged
};

ProgramRun run_program(const QString &program, const QStringList &args, const QString &dir, int ms,
                       const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());

// `env` with a Wine prefix of its own in `dir` and no debug output, Mono or Gecko installer.
QProcessEnvironment wine_environment(const QString &dir,
                                     QProcessEnvironment env = QProcessEnvironment::systemEnvironment());

// Makes the Wine prefix of `env` in its empty folder and waits until Wine has finished making it,
// so that the test's first program meets a whole prefix. Empty when done, else what Wine printed.
QString make_wine_prefix(const QString &wine, const QProcessEnvironment &env);

// Ends the Wine server of `env`'s prefix and every program it runs.
void stop_wine(const QProcessEnvironment &env);
