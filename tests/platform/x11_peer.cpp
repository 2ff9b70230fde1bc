/*
 * Looks at the test's windows from outside the layer, over an X connection of its own, and runs
 * the outside programs the tests need. Window lookups walk the server's tree with XQueryTree, and
 * the child lists and names that Xlib hands back are released here with XFree. waitViewable and
 * startWindowManager poll through pumpUntil, so messages keep being pumped while the peer waits. A
 * window manager started here has to be ended with stopWindowManager.
 */
#include "x11_peer.h"

#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace x11_test {

namespace {

Window searchNamed(Display* display, Window window, const char* title, int depth) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        bool same = strcmp(name, title) == 0;
        XFree(name);
        if (same)
            return window;
    }
    if (depth == 0)
        return 0;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i)
            found = searchNamed(display, children[i], title, depth - 1);
        if (children)
            XFree(children);
    }
    return found;
}

}  // namespace

Peer::Peer() {
    // Xlib's error handlers are the process's: the layer's own, which only
    // record, serve the peer as well.
    display = XOpenDisplay(nullptr);
}

Peer::~Peer() {
    if (display)
        XCloseDisplay(display);
}

Window findWindowNamed(Display* display, const char* title) {
    Window root = DefaultRootWindow(display);
    Window found = 0;
    Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, root, &rootReturn, &parent, &children, &count)) {
        // Depth 2 lets the search reach a child of the root and two levels below it, enough for a
        // client inside a manager's frame. The root's own name is not compared.
        for (unsigned i = 0; i < count && !found; ++i)
            found = searchNamed(display, children[i], title, 2);
        if (children)
            XFree(children);
    }
    return found;
}

Geometry geometryOf(Display* display, Window window) {
    Geometry geometry;
    Window root = 0, child = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    int x = 0, y = 0;
    if (!XGetGeometry(display, window, &root, &x, &y, &width, &height, &border, &depth))
        return geometry;
    // XGetGeometry gives x and y relative to the parent, which may be a manager's frame, so the
    // window's origin is translated to the root instead.
    XTranslateCoordinates(display, window, root, 0, 0, &geometry.x, &geometry.y, &child);
    geometry.width = int(width);
    geometry.height = int(height);
    return geometry;
}

Window onlyChild(Display* display, Window window) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    Window child = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        if (count == 1)
            child = children[0];
        if (children)
            XFree(children);
    }
    return child;
}

int run(const std::string& command) {
    int status = system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool waitViewable(Display* display, Window window, int ms) {
    return pumpUntil(
        [&] {
            XWindowAttributes attributes;
            return XGetWindowAttributes(display, window, &attributes) &&
                   attributes.map_state == IsViewable;
        },
        ms);
}

std::vector<long> property(Display* display, Window window, const char* name) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> items;
    // Reads at most 64 items. Xlib delivers format 32 as C longs, 8 bytes each on 64-bit Linux,
    // hence the cast to long and not to a 32-bit type.
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 64, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
        data && format == 32) {
        items.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
    }
    if (data)
        XFree(data);
    return items;
}

pid_t startWindowManager(Display* display) {
    pid_t manager = fork();
    if (manager < 0)
        return -1;
    if (manager == 0) {
        int quiet = open("/dev/null", O_RDWR);
        dup2(quiet, 1);
        dup2(quiet, 2);
        execlp("openbox", "openbox", "--sm-disable", (char*)nullptr);
        // Reached when execlp fails. _exit leaves without running the exit handlers or flushing
        // the stdio buffers that fork copied from the parent.
        _exit(127);
    }
    // A running manager owns its check window on the root.
    bool running = pumpUntil(
        [&] {
            return !property(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK")
                        .empty();
        },
        10000);
    if (!running) {
        stopWindowManager(manager);
        return -1;
    }
    return manager;
}

void stopWindowManager(pid_t manager) {
    // kill with 0 or -1 would signal a whole set of processes, so the -1 of a failed start must
    // stop here.
    if (manager <= 0)
        return;
    kill(manager, SIGTERM);
    int status = 0;
    // Reaps the child, which would otherwise stay behind as a zombie.
    waitpid(manager, &status, 0);
}

}  // namespace x11_test
