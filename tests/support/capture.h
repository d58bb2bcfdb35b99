#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

// Records every message sent to Qt's log while it lives, then hands them on to the handler
// that was installed before.
class LogCapture {
public:
    struct Entry {
        QtMsgType type;
        QString file;  // base name of the logging source file
        int line;
        QString message;
    };

    LogCapture();
    ~LogCapture();

    QList<Entry> entries() const;
    QStringList messages() const;                // every message, in order
    QStringList messages(QtMsgType type) const;  // the messages of one level
    // "INFO: text", "WARNING: text", "ERROR: text" per line, in order; the form the log shows.
    QStringList lines() const;
    void clear();
};

// Sends this process's standard output to a file while it lives; text() reads what was
// written since.
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    QByteArray bytes();
    QStringList lines();  // UTF-8 lines without their line ends

private:
    int saved_fd_ = -1;
    QString path_;
};

// A child process of the test: its exit code and both output streams.
struct ChildResult {
    int exit_code = -1;
    bool finished = false;  // false: it had to be killed at the deadline
    bool crashed = false;
    QByteArray out;
    QByteArray err;

    // It exited by itself with status 0 before the deadline.
    bool ok() const { return finished && !crashed && exit_code == 0; }
    // How it ended, then both streams (their end when long): for a failure message.
    QByteArray output() const;
};

// Runs a program with the test's environment plus `env` (KEY=VALUE entries) in `workdir`.
ChildResult run_child(const QString &program, const QStringList &args, const QStringList &env, const QString &workdir,
                      int deadline_ms = 60000);
// The same with the whole environment given. Standard input is empty, so no child waits on it.
ChildResult run_process(const QString &program, const QStringList &args, const QProcessEnvironment &env,
                        const QString &workdir, int deadline_ms);

// Absolute path of a program built by this project, such as "tonquill".
QString built_program(const QString &name);
