// Small Xlib helper for the end-to-end suite: finds the program's window and
// its place on the screen, and closes it the way a close box does.
//
//   orbitarium_xhelper find TITLE TIMEOUT_MS   prints "ID X Y WIDTH HEIGHT" of the
//                                              first viewable window named TITLE
//   orbitarium_xhelper geometry ID             prints "ID X Y WIDTH HEIGHT MAPSTATE"
//   orbitarium_xhelper close ID                sends WM_DELETE_WINDOW to ID
//
// Coordinates are those of the window's inside relative to the root window.
// Exit status 0 on success, 1 when the window is not found, 2 on bad use.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

int ignoreXError(Display*, XErrorEvent*) {
    return 0;
}

bool hasTitle(Display* display, Window window, const char* title) {
    char* name = nullptr;
    bool match = false;
    if (XFetchName(display, window, &name) && name) {
        match = std::strcmp(name, title) == 0;
        XFree(name);
    }
    return match;
}

bool isViewable(Display* display, Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// Depth-first search below window (window managers reparent clients).
Window findTitled(Display* display, Window window, const char* title) {
    if (hasTitle(display, window, title) && isViewable(display, window))
        return window;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i)
        found = findTitled(display, children[i], title);
    if (children)
        XFree(children);
    return found;
}

bool printGeometry(Display* display, Window window, bool withState) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes))
        return false;
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    std::printf("%lu %d %d %d %d", static_cast<unsigned long>(window), x, y, attributes.width,
                attributes.height);
    if (withState)
        std::printf(" %d", attributes.map_state);
    std::printf("\n");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s find TITLE TIMEOUT_MS | geometry ID | close ID\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "%s: cannot open display\n", argv[0]);
        return 2;
    }
    XSetErrorHandler(ignoreXError);
    int status = 0;
    if (std::strcmp(argv[1], "find") == 0) {
        long timeoutMs = argc > 3 ? std::atol(argv[3]) : 0;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        Window found = 0;
        for (;;) {
            found = findTitled(display, DefaultRootWindow(display), argv[2]);
            if (found || std::chrono::steady_clock::now() >= end)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        status = found && printGeometry(display, found, false) ? 0 : 1;
    } else if (std::strcmp(argv[1], "geometry") == 0) {
        Window window = std::strtoul(argv[2], nullptr, 0);
        status = printGeometry(display, window, true) ? 0 : 1;
    } else if (std::strcmp(argv[1], "close") == 0) {
        Window window = std::strtoul(argv[2], nullptr, 0);
        XEvent event;
        std::memset(&event, 0, sizeof event);
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] =
            static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        status = XSendEvent(display, window, False, NoEventMask, &event) ? 0 : 1;
        XSync(display, False);
    } else {
        std::fprintf(stderr, "%s: unknown command '%s'\n", argv[0], argv[1]);
        status = 2;
    }
    XCloseDisplay(display);
    return status;
}
