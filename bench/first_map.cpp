// first-map [--any] PROGRAM [ARGS...]: starts PROGRAM on the X display of $DISPLAY and prints
// the seconds from the start until its first window is mapped, then ends it. Without --any only
// a window the user works in counts (no pop-up, tooltip or other override-redirect window, and
// no splash screen); with it, the first pixel of any kind.
#include <xcb/xcb.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

pid_t child = 0;

xcb_atom_t atom(xcb_connection_t *x, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return a;
}

// Whether the window says it is a splash screen (_NET_WM_WINDOW_TYPE), which Qt sets before
// the window is mapped.
bool is_splash(xcb_connection_t *x, xcb_window_t window, xcb_atom_t type, xcb_atom_t splash)
{
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(x, xcb_get_property(x, 0, window, type, XCB_ATOM_ATOM, 0, 32), nullptr);
    bool found = false;
    if (reply && reply->format == 32) {
        const auto *types = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
        const int n = xcb_get_property_value_length(reply) / 4;
        for (int i = 0; i < n; ++i)
            found = found || types[i] == splash;
    }
    free(reply);
    return found;
}

void give_up(int)
{
    if (child > 0)
        kill(child, SIGKILL);
    _exit(3);
}

}  // namespace

int main(int argc, char *argv[])
{
    const bool any = argc > 1 && std::strcmp(argv[1], "--any") == 0;
    if (any) {
        --argc;
        ++argv;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: first-map [--any] PROGRAM [ARGS...]\n");
        return 2;
    }
    xcb_connection_t *x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x)) {
        std::fprintf(stderr, "first-map: no X display\n");
        return 2;
    }
    const xcb_atom_t window_type = atom(x, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t splash_type = atom(x, "_NET_WM_WINDOW_TYPE_SPLASH");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, root, XCB_CW_EVENT_MASK, &mask);
    // A round trip: the server has taken the mask before the program starts.
    free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));

    std::signal(SIGALRM, give_up);
    alarm(30);
    const double start = now();
    child = fork();
    if (child == 0) {
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    double mapped = -1;
    while (xcb_generic_event_t *event = xcb_wait_for_event(x)) {
        bool map = false;
        if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
            const auto *notify = reinterpret_cast<xcb_map_notify_event_t *>(event);
            map = any || (!notify->override_redirect && !is_splash(x, notify->window, window_type, splash_type));
        }
        free(event);
        if (map) {
            mapped = now();
            break;
        }
    }
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    xcb_disconnect(x);
    if (mapped < 0) {
        std::fprintf(stderr, "first-map: the X connection ended before a window was mapped\n");
        return 1;
    }
    std::printf("%.6f\n", mapped - start);
    return 0;
}
