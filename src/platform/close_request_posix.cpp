#include "platform/close_request.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

struct CloseAtoms {
    xcb_atom_t protocols = XCB_ATOM_NONE;
    xcb_atom_t delete_window = XCB_ATOM_NONE;
};

// Atoms are the X server's, so a connection of our own finds the values Qt's connection uses.
CloseAtoms intern_close_atoms()
{
    CloseAtoms atoms;
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return atoms;
    }
    auto atom = [c](const char *name) {
        xcb_intern_atom_reply_t *r =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    };
    atoms.protocols = atom("WM_PROTOCOLS");
    atoms.delete_window = atom("WM_DELETE_WINDOW");
    xcb_disconnect(c);
    return atoms;
}

}  // namespace

bool is_close_request(const QByteArray &event_type, void *message, quintptr window)
{
    if (event_type != "xcb_generic_event_t" || !message)
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    const auto *client = static_cast<const xcb_client_message_event_t *>(message);
    if (client->window != window || client->format != 32)
        return false;
    static const CloseAtoms atoms = intern_close_atoms();
    return atoms.protocols != XCB_ATOM_NONE && client->type == atoms.protocols &&
           client->data.data32[0] == atoms.delete_window;
}
