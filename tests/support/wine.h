#pragma once

#include <QProcessEnvironment>
#include <QString>

// `env` with a Wine prefix of its own in `dir` and no debug output, Mono or Gecko installer.
QProcessEnvironment wine_environment(const QString &dir,
                                     QProcessEnvironment env = QProcessEnvironment::systemEnvironment());

// Makes the Wine prefix of `env` in its empty folder and waits until Wine has finished making it,
// so that the test's first program meets a whole prefix. Empty when done, else what Wine printed.
QString make_wine_prefix(const QString &wine, const QProcessEnvironment &env);

// Ends the Wine server of `env`'s prefix and every program it runs.
void stop_wine(const QProcessEnvironment &env);

// Waits until every program of `env`'s prefix has ended and its Wine server with them; true
// when it has within `deadline_ms`.
bool wait_for_wine(const QProcessEnvironment &env, int deadline_ms);
