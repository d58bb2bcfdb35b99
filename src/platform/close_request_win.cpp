#include "platform/close_request.h"

#include <windows.h>

bool is_close_request(const QByteArray &event_type, void *message, quintptr window)
{
    if (event_type != "windows_generic_MSG" || !message)
        return false;
    const auto *msg = static_cast<const MSG *>(message);
    return msg->hwnd == reinterpret_cast<HWND>(window) &&
           (msg->message == WM_CLOSE || (msg->message == WM_SYSCOMMAND && (msg->wParam & 0xFFF0) == SC_CLOSE));
}
