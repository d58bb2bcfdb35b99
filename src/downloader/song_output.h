#pragma once

#include <QList>
#include <QString>

// The place in the source that a log line names, as HERE gives it to a QMessageLogger.
struct LogPlace {
    const char *file;
    int line;
    const char *function;
};
#define SONG_HERE                                                                                                      \
    LogPlace                                                                                                           \
    {                                                                                                                  \
        QT_MESSAGELOG_FILE, QT_MESSAGELOG_LINE, QT_MESSAGELOG_FUNC                                                     \
    }

// Where the console and log lines of saving one song go: out at once, or held and written by
// replay(), so that a batch fetching songs side by side still shows each song's lines in the
// batch's order, when its turn comes. One thread at a time.
class SongOutput {
public:
    enum Mode { Direct, Held };
    explicit SongOutput(Mode mode = Direct) : mode_(mode) {}

    void console(const QString &text);
    void info(const LogPlace &at, const QString &text);
    void warning(const LogPlace &at, const QString &text);

    // Writes the held lines in the order they came, and from now on every line at once.
    void replay();
    // Forgets the held lines.
    void drop() { held_.clear(); }

private:
    enum Kind { Console, Info, Warning };
    struct Line {
        Kind kind;
        LogPlace at;
        QString text;
    };
    void add(Kind kind, const LogPlace &at, const QString &text);
    static void write(const Line &line);

    Mode mode_;
    QList<Line> held_;
};
