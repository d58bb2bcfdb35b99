#pragma once

#include <QByteArray>
#include <QtGlobal>

// Whether a native event of the window system asks to close the top-level window whose native
// id is `window`: WM_DELETE_WINDOW from the X11 window manager, WM_CLOSE on Windows. Qt drops
// such a request while a modal box blocks the window; whoever must not lose it looks for it
// in a native event filter.
bool is_close_request(const QByteArray &event_type, void *message, quintptr window);
