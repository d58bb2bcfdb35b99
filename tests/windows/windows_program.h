#pragma once

#include "support/x_display.h"

#include <QByteArray>
#include <QDateTime>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

// What the tests of the Windows release share: the release ZIPs that scripts/windows wrote, a
// Wine prefix and a Chinese locale made once per test run, an X server (Xvfb), and real input
// events by xdotool.

// The ZIP of the running release and the one of the newer release the update test offers.
QString release_zip();
QString update_zip();

// Waits until `done` answers true, running the event loop meanwhile; false after `ms`.
bool wait_for(const std::function<bool()> &done, int ms);

// The path as Wine's Windows programs see it: drive Z: is the root of the file system.
QString windows_path(const QString &unix_path);

class WineDesk {
public:
    WineDesk();
    ~WineDesk();
    WineDesk(const WineDesk &) = delete;
    WineDesk &operator=(const WineDesk &) = delete;

    // Xvfb, the locale zh_CN.UTF-8 in a folder of its own, and the Wine prefix. Empty when
    // done, else what went wrong.
    QString start();

    // A new program folder named with Chinese, an accent and spaces, holding the unpacked `zip`.
    // Empty on failure, with the cause in `error`.
    QString unpack(const QString &zip, QString *error);

    // The environment main.exe runs in: the prefix, the display and the locale, with every
    // setting of the tool taken away, then `settings` ("KEY=value") added.
    QProcessEnvironment environment(const QStringList &settings) const;

    // xdotool on this display; its output, or false with what it said logged.
    bool xdotool(const QStringList &args, QByteArray *out = nullptr, bool warn = true) const;
    // The first visible window whose title matches `pattern`, or empty.
    QByteArray find_window(const QString &pattern) const;
    // A click at a point of the window's client area, as the pointer would make it.
    bool click(const QByteArray &window, int x, int y) const;
    // Sends WM_DELETE_WINDOW, as a window manager does when the user closes the window.
    bool close_window(const QByteArray &window) const;
    // A PNG of the window.
    bool screenshot(const QByteArray &window, const QString &file) const;

    // Ends every Windows program of the prefix.
    void stop_programs() const;

    QString prefix() const { return prefix_.path(); }
    QByteArray display() const { return display_; }

private:
    QTemporaryDir prefix_;
    QTemporaryDir locale_;
    QTemporaryDir folders_;
    XvfbServer xvfb_;
    QByteArray display_;
    int folder_count_ = 0;
};

// main.exe started by `wine` in its folder, its output kept.
class WindowsProgram {
public:
    WindowsProgram(const WineDesk &desk, const QString &folder, const QProcessEnvironment &env);
    ~WindowsProgram();
    bool start();
    bool running() const { return process_.state() != QProcess::NotRunning; }
    // Waits for the end; false if it is still running after `ms`.
    bool wait_for_exit(int ms);
    int exit_code() const { return process_.exitCode(); }
    bool crashed() const { return process_.exitStatus() == QProcess::CrashExit; }
    // When the process was seen ended, within a few milliseconds (a thread of its own watches
    // it, whatever the test's event loop is doing); invalid while it runs.
    QDateTime seen_ended() const;
    // What the program and Wine wrote to standard error, and the program's log file.
    QByteArray output();
    QByteArray log() const;
    // Ends it and every program of the prefix when it would not end by itself.
    void kill();

private:
    const WineDesk &desk_;
    QString folder_;
    QProcess process_;
    QByteArray output_;
    std::atomic<qint64> ended_ms_{0};
    std::atomic<bool> stop_watching_{false};
    std::thread watcher_;
};
