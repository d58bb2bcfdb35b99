#pragma once

#include <QByteArray>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <xcb/xcb.h>

// An X server of the test's own (Xvfb) and what the tests do on one: real input events and
// window searches by xdotool, screenshots by ImageMagick's import, close requests by xcb.

// Xvfb on a free display, ended with the object.
class XvfbServer {
public:
    XvfbServer() = default;
    ~XvfbServer();
    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;

    // Starts Xvfb with one screen of `geometry` ("1280x1024x24") and waits up to `ms` until it
    // is ready; fails at once when Xvfb, xdotool or import is not installed. Empty when ready,
    // else what went wrong.
    QString start(const QString &geometry, int ms);
    void stop();

    // ":N", once started.
    QByteArray display() const { return display_; }

private:
    QProcess process_;
    QByteArray display_;
};

// A round trip: true once every request sent before it has been handled by the server.
bool x_sync(xcb_connection_t *c);

// Sends WM_DELETE_WINDOW as a window manager does when the user closes the window; true when
// the server has passed it on.
bool send_close(const QByteArray &display, xcb_window_t window);

// xdotool on `display`, waited for up to `ms`; its output, or false with what it said logged
// when `warn`.
bool run_xdotool(const QByteArray &display, const QStringList &args, int ms, QByteArray *out = nullptr,
                 bool warn = true);

// The first visible window whose title matches `pattern`, or empty.
QByteArray find_window(const QByteArray &display, const QString &pattern, int ms);

// A PNG of the window in `file`, waited for up to `ms`.
bool save_screenshot(const QByteArray &display, const QByteArray &window, const QString &file, int ms);
// The window as an image; null on failure.
QImage screenshot(const QByteArray &display, const QByteArray &window, int ms);
