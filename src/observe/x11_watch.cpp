// --x11: the window of the given title on an X display, polled at the
// user's rate. The pixels are taken from the root window at the window's
// place, so what is on the screen is read: a covering window makes the
// marker unreadable, as it would for someone looking.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "marker_layout/marker_layout.h"
#include "observe/delivery.h"
#include "observe/delivery_log.h"
#include "observe/observe_options.h"
#include "observe/watch.h"
#include "observe/watch_control.h"
#include "text/terminal_text.h"

namespace {

// The part of the window that is read: the marker with room to spare.
constexpr int kBoxWidth = 2 * kMarkerColumns * kMarkerCellPixels;
constexpr int kBoxHeight = 2 * kMarkerRows * kMarkerCellPixels;

struct X11WatchRecord {
    Display* display;
    Window root;
    int screenWidth;
    int screenHeight;
    Window window;
    bool lost;      // the connection broke; no Xlib call after that
    int lastError;  // the last X protocol error's code, 0 when none
    bool useShm;
    XShmSegmentInfo segment;
    XImage* image;
    int boxX, boxY, boxWidth, boxHeight;  // on the root window
    MarkerPicture picture;
    bool placeKnown;
    MarkerPlace place;
};

X11WatchRecord x11;

int recordXError(Display*, XErrorEvent* event) {
    x11.lastError = event->error_code;
    return 0;
}

int noteLostConnection(Display*) {
    x11.lost = true;
    return 0;
}

// Returning from here lets the failed Xlib call come back to us.
void keepRunningAfterLostConnection(Display*, void*) {
    x11.lost = true;
}

bool hasTitle(Window window, const char* title) {
    char* name = nullptr;
    if (!XFetchName(x11.display, window, &name) || !name) {
        return false;
    }
    const bool same = strcmp(name, title) == 0;
    XFree(name);
    return same;
}

Window findTitled(Window parent, const char* title, int depth) {
    Window rootReturn, parentReturn, *children = nullptr;
    unsigned count = 0;
    if (depth > 8 ||
        !XQueryTree(x11.display, parent, &rootReturn, &parentReturn, &children, &count)) {
        return 0;
    }
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(x11.display, children[i], &attributes) &&
            attributes.map_state == IsViewable && hasTitle(children[i], title)) {
            found = children[i];
        }
    }
    for (unsigned i = 0; i < count && !found; ++i) {
        found = findTitled(children[i], title, depth + 1);
    }
    if (children) {
        XFree(children);
    }
    return found;
}

void releaseImage() {
    if (!x11.image) {
        return;
    }
    if (x11.useShm) {
        if (!x11.lost) {
            XShmDetach(x11.display, &x11.segment);
        }
        XDestroyImage(x11.image);
        shmdt(x11.segment.shmaddr);
    } else {
        XDestroyImage(x11.image);
    }
    x11.image = nullptr;
}

// The box of the window to read, clipped to the screen; false when the
// window is gone or wholly off the screen.
bool placeBox() {
    XWindowAttributes attributes;
    int x = 0, y = 0;
    Window child;
    x11.lastError = 0;
    if (!XGetWindowAttributes(x11.display, x11.window, &attributes) ||
        !XTranslateCoordinates(x11.display, x11.window, x11.root, 0, 0, &x, &y, &child) ||
        (XSync(x11.display, False), x11.lastError != 0)) {
        return false;
    }
    int width = attributes.width < kBoxWidth ? attributes.width : kBoxWidth;
    int height = attributes.height < kBoxHeight ? attributes.height : kBoxHeight;
    int left = x < 0 ? 0 : x;
    int top = y < 0 ? 0 : y;
    width = (x + width > x11.screenWidth ? x11.screenWidth : x + width) - left;
    height = (y + height > x11.screenHeight ? x11.screenHeight : y + height) - top;
    if (width <= 0 || height <= 0) {
        return false;
    }
    if (x11.image && left == x11.boxX && top == x11.boxY && width == x11.boxWidth &&
        height == x11.boxHeight) {
        return true;
    }
    releaseImage();
    x11.boxX = left, x11.boxY = top, x11.boxWidth = width, x11.boxHeight = height;
    x11.placeKnown = false;
    return true;
}

// One picture of the box into x11.picture; false when none could be taken.
bool capture() {
    Visual* visual = DefaultVisual(x11.display, DefaultScreen(x11.display));
    const int depth = DefaultDepth(x11.display, DefaultScreen(x11.display));
    x11.lastError = 0;
    if (x11.useShm) {
        if (!x11.image) {
            x11.image =
                XShmCreateImage(x11.display, visual, (unsigned)depth, ZPixmap, nullptr,
                                &x11.segment, (unsigned)x11.boxWidth, (unsigned)x11.boxHeight);
            if (!x11.image) {
                return false;
            }
            x11.segment.shmid =
                shmget(IPC_PRIVATE, (size_t)x11.image->bytes_per_line * x11.image->height,
                       IPC_CREAT | 0600);
            x11.segment.shmaddr =
                x11.segment.shmid < 0 ? (char*)-1 : (char*)shmat(x11.segment.shmid, nullptr, 0);
            if (x11.segment.shmaddr == (char*)-1) {
                if (x11.segment.shmid >= 0) {
                    shmctl(x11.segment.shmid, IPC_RMID, nullptr);
                }
                XDestroyImage(x11.image);
                x11.image = nullptr;
                x11.useShm = false;
                return capture();
            }
            x11.image->data = x11.segment.shmaddr;
            x11.segment.readOnly = False;
            XShmAttach(x11.display, &x11.segment);
            XSync(x11.display, False);
            // Marked for removal now: it goes when both sides have detached.
            shmctl(x11.segment.shmid, IPC_RMID, nullptr);
            if (x11.lastError != 0) {
                // A server that cannot share our memory (another host's): plain XGetImage.
                XDestroyImage(x11.image);
                shmdt(x11.segment.shmaddr);
                x11.image = nullptr;
                x11.useShm = false;
                return capture();
            }
        }
        if (!XShmGetImage(x11.display, x11.root, x11.image, x11.boxX, x11.boxY, AllPlanes) ||
            x11.lost) {
            return false;
        }
    } else {
        releaseImage();
        x11.image = XGetImage(x11.display, x11.root, x11.boxX, x11.boxY, (unsigned)x11.boxWidth,
                              (unsigned)x11.boxHeight, AllPlanes, ZPixmap);
        if (!x11.image) {
            return false;
        }
    }
    XImage* image = x11.image;
    // 24-bit colour in 32-bit pixels, one byte a channel, as true-colour
    // servers give it; the byte of each channel follows from its mask.
    auto byteOf = [&](unsigned long mask) {
        int shift = 0;
        while (shift < 32 && !((mask >> shift) & 1)) {
            ++shift;
        }
        return image->byte_order == LSBFirst ? shift / 8 : 3 - shift / 8;
    };
    x11.picture = MarkerPicture{(const uint8_t*)image->data,
                                image->width,
                                image->height,
                                image->bytes_per_line,
                                4,
                                byteOf(image->red_mask),
                                byteOf(image->green_mask),
                                byteOf(image->blue_mask)};
    return true;
}

bool readPicture(uint32_t* number) {
    if (x11.placeKnown && readFrameMarker(x11.picture, x11.place, number)) {
        return true;
    }
    x11.placeKnown = findFrameMarker(x11.picture, 0, 0, x11.picture.width, x11.picture.height,
                                     &x11.place, number);
    return x11.placeKnown;
}

// Whether an image of the given depth keeps each pixel in 32 bits, as the
// reading in capture() takes it; packed 24-bit pixels would be read past
// the end of each row.
bool pixelsTake32Bits(int depth) {
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(x11.display, &count);
    bool found = false;
    for (int i = 0; i < count; ++i) {
        found = found || (formats[i].depth == depth && formats[i].bits_per_pixel == 32);
    }
    if (formats) {
        XFree(formats);
    }
    return found;
}

const char* captureMethod() {
    return x11.useShm ? "XShmGetImage" : "XGetImage";
}

WatchEnd lostServer(const char* displayName) {
    // A connection the main thread broke at a deadline is not a lost server.
    if (stopWanted()) {
        return WatchEnd{nullptr, 0};
    }
    fprintf(stderr, "orbitarium-observe: the X server of display %s went away\n", displayName);
    return WatchEnd{"server-gone", kObserveFailed};
}

// The end of a run that is stopped: the display's connection closed unless
// it is broken already (Xlib must not be called on it then).
WatchEnd stopped() {
    releaseImage();
    if (!x11.lost) {
        setServerSocket(-1);
        XCloseDisplay(x11.display);
    }
    return WatchEnd{nullptr, 0};
}

}  // namespace

WatchEnd watchX11Window() {
    const char* name = ObserveOptions.x11Display;
    char displayName[512];
    terminalText(name                ? name
                 : getenv("DISPLAY") ? getenv("DISPLAY")
                                     : "",
                 displayName, sizeof displayName);
    noteCapture("", nullptr);
    // A server that accepts the connection and never answers holds this
    // call; the main thread then ends the run without it.
    beginServerWait();
    x11.display = XOpenDisplay(name);
    endServerWait();
    if (!x11.display) {
        if (stopWanted()) {
            return WatchEnd{nullptr, 0};
        }
        fprintf(stderr, "orbitarium-observe: cannot open the X display '%s'\n", displayName);
        return WatchEnd{"failed", kObserveFailed};
    }
    setServerSocket(ConnectionNumber(x11.display));
    XSetErrorHandler(recordXError);
    XSetIOErrorHandler(noteLostConnection);
    XSetIOErrorExitHandler(x11.display, keepRunningAfterLostConnection, nullptr);
    const int screen = DefaultScreen(x11.display);
    x11.root = RootWindow(x11.display, screen);
    x11.screenWidth = DisplayWidth(x11.display, screen);
    x11.screenHeight = DisplayHeight(x11.display, screen);
    if (DefaultDepth(x11.display, screen) < 24 ||
        DefaultVisual(x11.display, screen)->c_class != TrueColor) {
        fprintf(stderr, "orbitarium-observe: display %s is not a 24-bit true-colour display\n",
                displayName);
        return WatchEnd{"failed", kObserveFailed};
    }
    if (!pixelsTake32Bits(DefaultDepth(x11.display, screen))) {
        fprintf(stderr, "orbitarium-observe: display %s does not keep its pixels in 32 bits\n",
                displayName);
        return WatchEnd{"failed", kObserveFailed};
    }
    int major = 0, minor = 0;
    Bool pixmaps = False;
    int opcode = 0, event = 0, error = 0;
    // Asked first: XShmQueryVersion prints a warning where the extension is missing.
    x11.useShm = XQueryExtension(x11.display, "MIT-SHM", &opcode, &event, &error) &&
                 XShmQueryVersion(x11.display, &major, &minor, &pixmaps);

    noteCapture(captureMethod(), nullptr);

    // The program may not have opened its window yet.
    for (;;) {
        beginServerWait();
        x11.window = findTitled(x11.root, ObserveOptions.title, 0);
        endServerWait();
        if (x11.window) {
            break;
        }
        if (x11.lost) {
            return lostServer(displayName);
        }
        if (!pauseUntil(monotonicSeconds() + 0.1)) {
            const char* reason = stopReason();
            if (strcmp(reason, "signal") == 0) {
                stopped();
                return WatchEnd{"signal", kObserveFailed};
            }
            if (strcmp(reason, "server-unresponsive") == 0) {
                return stopped();
            }
            char title[512];
            fprintf(stderr, "orbitarium-observe: no window titled '%s' on display %s\n",
                    terminalText(ObserveOptions.title, title, sizeof title), displayName);
            stopped();
            return WatchEnd{"failed", kObserveFailed};
        }
    }

    const double interval = 1.0 / ObserveOptions.rate;
    double nextPoll = monotonicSeconds();
    double nextPlacement = nextPoll;
    bool placed = false;
    for (;;) {
        const double now = monotonicSeconds();
        if (stopWanted()) {
            return stopped();
        }
        if (now < nextPoll) {
            pauseUntil(nextPoll);
            continue;
        }
        // Missed polls are dropped, not made up in a burst.
        nextPoll += interval;
        if (nextPoll < now) {
            nextPoll = now + interval;
        }
        // Every Xlib call below waits for the server's reply.
        beginServerWait();
        // The window may move, resize or go (and come back, with a new run).
        if (!placed || now >= nextPlacement) {
            placed = placeBox();
            if (!placed) {
                x11.window = findTitled(x11.root, ObserveOptions.title, 0);
                placed = x11.window && placeBox();
            }
            nextPlacement = now + 0.5;
        }
        uint32_t number = 0;
        const bool readable = !x11.lost && placed && capture() && readPicture(&number);
        endServerWait();
        noteCapture(captureMethod(), nullptr);
        if (x11.lost) {
            return lostServer(displayName);
        }
        if (!readable) {
            placed = false;
        }
        const double sampled = monotonicSeconds();
        if (accountSample(sampled, readable, number) == Sample::newFrame) {
            DeliveredFrame frame = {};
            frame.number = number;
            frame.time = sampled;
            logDeliveredFrame(frame);
        }
    }
}
