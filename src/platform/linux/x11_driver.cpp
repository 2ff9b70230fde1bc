// The X11 driver: top-level windows through Xlib, OpenGL through GLX
// (glx_context.cpp, which uses this file's connection and error traps).
//
// X visuals are fixed when a window is created, but the Win32 caller picks
// its pixel format after CreateWindowExA. So the top-level window uses the
// screen's default visual, and SetPixelFormat adds a child window of the
// format's visual that covers the client area and follows every resize;
// GLX draws into that child.
//
// Xlib's default handlers print and exit. Here a protocol error is recorded
// and, for the requests that can fail (window and drawable creation, GLX
// contexts, fonts), trapped around the request and turned into a failed
// call. A lost connection sets a flag, is reported once, and the display is
// never touched again.
#include <GL/gl.h>
#include <GL/glx.h>
#include <GL/glxext.h>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "platform/linux/glx_context.h"
#include "platform/linux/keysyms.h"
#include "platform/linux/layer.h"
#include "platform/linux/x11_connection.h"
#include "platform/whole_file.h"

namespace layer {
namespace {

struct NativeWindow : DriverWindow {
    bool inUse;
    HWND hwnd;
    Window window;      // the top-level window
    Window glWindow;    // the child of the pixel format's visual; 0 until setFormat
    Colormap colormap;  // the child's colormap
    int format;         // 1-based, 0 until setFormat
    int width, height;  // last size of the top-level window
    bool dead;          // destroyed from outside: no more requests for it
    bool mapped;        // as X last reported
    bool minimized;     // reported to the layer as minimized
    bool shown;         // showWindow(true) was the last call: an unmap then is not ours
    bool swapControlDone;
};

constexpr int kMaxWindows = 16;

struct ErrorTrap {
    bool active;
    bool caught;
    unsigned char errorCode;
    unsigned char requestCode;
    unsigned char minorCode;
};

struct X11State {
    Display* display;
    int screen;
    Window root;
    int screenWidth, screenHeight;
    int fd;             // the connection's socket; -1 before it is open
    bool lost;          // the connection is gone: never touch display again
    bool lostReported;  // onConnectionLost() has been called
    bool managed;       // a window manager runs (it owns WM_S<screen>)

    Atom wmProtocols, wmDeleteWindow, wmState, netWmName, utf8String, motifWmHints, netWmState,
        netWmStateFullscreen, netWmPid, windowManagerSelection;

    ErrorTrap trap;
    NativeWindow windows[kMaxWindows];
};

X11State x11;

// ---- Errors ----------------------------------------------------------------

// Records protocol errors; never exits. Outside a trap the error belongs to
// a request whose result nobody waits for (a swap to a window destroyed from
// outside, say) and is dropped.
int handleXError(Display* display, XErrorEvent* event) {
    // The handler is the process's: other connections' errors are theirs.
    if (display == x11.display && x11.trap.active && !x11.trap.caught) {
        x11.trap.caught = true;
        x11.trap.errorCode = event->error_code;
        x11.trap.requestCode = event->request_code;
        x11.trap.minorCode = event->minor_code;
    }
    return 0;
}

// While XOpenDisplay runs there is no display to give the exit handler
// below: a connection that breaks inside it is left by this jump, as Xlib
// lets an I/O error handler do, instead of the default exit. Both belong
// to the thread that opens the display (see openDisplayWithin).
thread_local sigjmp_buf openingJump;
thread_local volatile sig_atomic_t opening = 0;

// Called by Xlib when the connection breaks. Returning (together with the
// exit handler below) lets the Xlib call come back instead of exiting.
int handleIOError(Display* display) {
    if (opening) {
        opening = 0;
        siglongjmp(openingJump, 1);
    }
    if (display == x11.display)
        x11.lost = true;
    return 0;
}

void handleIOErrorExit(Display* display, void*) {
    if (display == x11.display)
        x11.lost = true;
}

// Reports a lost connection once; true when it is lost.
bool connectionGone() {
    if (!x11.lost)
        return false;
    if (!x11.lostReported) {
        x11.lostReported = true;
        onConnectionLost();
    }
    return true;
}

// Fails the call for a lost connection.
bool failIfGone(const char* step) {
    if (!connectionGone())
        return false;
    fail(ERROR_LAYER_CONNECTION_LOST, "%s: the connection to the X server was lost.", step);
    return true;
}

// True while the connection holds, after a round trip that finds out if it
// broke. Xlib notices a lost server safely inside XSync; the next Xlib or
// GLX request on a broken display gets no request buffer and crashes, so a
// lost connection must be seen before every further call.
bool alive() {
    if (!x11.lost)
        XSync(x11.display, False);
    return !x11.lost;
}

// The scoped trap: earlier requests are flushed out first so that only the
// trapped ones can be blamed. False, with the call failed for the step, when
// that round trip finds the connection lost: the trapped call is not made.
bool beginTrap(const char* step) {
    if (!alive()) {
        failIfGone(step);
        return false;
    }
    x11.trap.active = true;
    x11.trap.caught = false;
    return true;
}

// Ends the trap; on an error (or a lost connection) fails the call with the
// step's name and the X error text.
bool endTrap(const char* step) {
    if (!x11.lost)
        XSync(x11.display, False);
    x11.trap.active = false;
    if (failIfGone(step))
        return false;
    if (!x11.trap.caught)
        return true;
    char text[256];
    XGetErrorText(x11.display, x11.trap.errorCode, text, sizeof text);
    fail(ERROR_LAYER_WINDOW_SYSTEM, "%s: %s (request %d.%d)", step, text, x11.trap.requestCode,
         x11.trap.minorCode);
    return false;
}

// Ends the trap without failing the call; true when an error was caught.
bool endTrapQuietly() {
    if (!x11.lost)
        XSync(x11.display, False);
    x11.trap.active = false;
    return x11.trap.caught;
}

// ---- Faults inside GLX after a lost connection ------------------------------

// When the server goes during a GLX call, Mesa may read a reply that never
// came (Xlib's I/O error handler returns, as this driver wants, and xcb
// hands back none) and fault, or libX11 may find a reply cut short and
// abort. While a start-up call of the driver runs, a SIGSEGV, SIGBUS or
// SIGABRT on this thread once the connection is known lost (the flag, or
// the socket closed by the server) leaves that call as failed for a lost
// connection, so the program reports its step as for any other loss. Any
// other fault keeps the action it had, and its core.
struct FaultGuard {
    sigjmp_buf jump;
    volatile sig_atomic_t armed;
    pid_t thread;
    struct sigaction previous[3];
    bool faulted;  // a call was left by the guard
};

FaultGuard guard;
constexpr int kGuardedCount = 3;
const int kGuardedSignals[kGuardedCount] = {SIGSEGV, SIGBUS, SIGABRT};

// Whether the server has closed the connection: its socket reads as ended.
// Safe in a signal handler.
bool socketClosed() {
    const int savedErrno = errno;
    struct pollfd socket = {x11.fd, POLLIN | POLLRDHUP, 0};
    bool closed = false;
    if (x11.fd >= 0 && poll(&socket, 1, 0) > 0) {
        if (socket.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) {
            closed = true;
        } else {
            char byte;
            const ssize_t got = recv(x11.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            closed = got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR);
        }
    }
    errno = savedErrno;
    return closed;
}

void handleDriverFault(int number, siginfo_t* info, void*) {
    if (guard.armed && static_cast<pid_t>(syscall(SYS_gettid)) == guard.thread &&
        (x11.lost || socketClosed())) {
        x11.lost = true;
        guard.armed = 0;
        siglongjmp(guard.jump, 1);
    }
    for (int i = 0; i < kGuardedCount; ++i)
        if (kGuardedSignals[i] == number)
            sigaction(number, &guard.previous[i], nullptr);
    // A fault happens again on return, now with its own action; a signal
    // that was sent (abort's among them) is sent again.
    if (info->si_code <= 0)
        raise(number);
}

// Writing to a server that has gone raises SIGPIPE, whose default action
// ends the process without a word. While connected (and where SIGPIPE has
// that default), such a write only fails, and Xlib reports the loss; any
// other SIGPIPE, as from a pipe on standard output whose reader went away,
// gets its default action as before.
struct sigaction pipeBefore;
bool pipeHandled = false;

void handleBrokenPipe(int) {
    // Inside XOpenDisplay only the new connection is written to.
    if (opening || socketClosed())
        return;
    sigaction(SIGPIPE, &pipeBefore, nullptr);
    raise(SIGPIPE);
}

void handleBrokenPipes() {
    struct sigaction current;
    if (sigaction(SIGPIPE, nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
        (current.sa_flags & SA_SIGINFO))
        return;
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = handleBrokenPipe;
    sigemptyset(&action.sa_mask);
    pipeHandled = sigaction(SIGPIPE, &action, &pipeBefore) == 0;
}

void restoreBrokenPipes() {
    if (pipeHandled)
        sigaction(SIGPIPE, &pipeBefore, nullptr);
    pipeHandled = false;
}

void armGuard() {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = handleDriverFault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kGuardedCount; ++i)
        sigaction(kGuardedSignals[i], &action, &guard.previous[i]);
    guard.thread = static_cast<pid_t>(syscall(SYS_gettid));
    guard.armed = 1;
}

void disarmGuard() {
    guard.armed = 0;
    for (int i = 0; i < kGuardedCount; ++i)
        sigaction(kGuardedSignals[i], &guard.previous[i], nullptr);
}

// The process ends without the libraries' exit-time code, which may wait
// for a lock that the call left by the fault still holds.
void endAfterFault(int status, void*) {
    fflush(stdout);
    fflush(stderr);
    removeOutputTemporaries();
    _exit(status);
}

void noteFault(const char* step) {
    disarmGuard();
    if (!guard.faulted) {
        guard.faulted = true;
        on_exit(endAfterFault, nullptr);
    }
    failIfGone(step);
}

// The body of a guarded driver call: call's result, or failed after a
// fault that the guard took.
#define GUARDED_CALL(step, failed, call) \
    if (sigsetjmp(guard.jump, 1) != 0) { \
        noteFault(step);                 \
        return failed;                   \
    }                                    \
    armGuard();                          \
    auto result = call;                  \
    disarmGuard();                       \
    return result

// ---- Helpers ---------------------------------------------------------------

int clampSize(int value) {
    return value < 1 ? 1 : value > kMaxNativeSize ? kMaxNativeSize : value;
}
int clampPosition(int value) {
    return value < -32768 ? -32768 : value > 32767 ? 32767 : value;
}

// The layer hands the driver only windows it made and has not destroyed,
// with a pixel format wherever one is needed; only the X side can have
// gone since.
bool usable(const NativeWindow* native) {
    return !native->dead && !x11.lost;
}

// Fails the call for a window that another client destroyed.
bool failIfDestroyed(const NativeWindow* native, const char* step) {
    if (native->dead) {
        fail(ERROR_INVALID_WINDOW_HANDLE, "%s: the X window was destroyed by another client.",
             step);
        return true;
    }
    return false;
}

NativeWindow* windowOfX(Window window) {
    if (window == 0)
        return nullptr;
    for (NativeWindow& native : x11.windows)
        if (native.inUse && (native.window == window || native.glWindow == window))
            return &native;
    return nullptr;
}

// ---- Pixel formats ---------------------------------------------------------

// ---- Connection ------------------------------------------------------------

// The atoms the driver uses, in one round trip.
void internAtoms() {
    char selection[32];
    snprintf(selection, sizeof selection, "WM_S%d", x11.screen);
    char* names[] = {
        const_cast<char*>("WM_PROTOCOLS"),  const_cast<char*>("WM_DELETE_WINDOW"),
        const_cast<char*>("WM_STATE"),      const_cast<char*>("_NET_WM_NAME"),
        const_cast<char*>("UTF8_STRING"),   const_cast<char*>("_MOTIF_WM_HINTS"),
        const_cast<char*>("_NET_WM_STATE"), const_cast<char*>("_NET_WM_STATE_FULLSCREEN"),
        const_cast<char*>("_NET_WM_PID"),   selection};
    Atom* atoms[] = {
        &x11.wmProtocols, &x11.wmDeleteWindow,        &x11.wmState,    &x11.netWmName,
        &x11.utf8String,  &x11.motifWmHints,          &x11.netWmState, &x11.netWmStateFullscreen,
        &x11.netWmPid,    &x11.windowManagerSelection};
    constexpr int count = int(sizeof names / sizeof names[0]);
    Atom values[count] = {};
    XInternAtoms(x11.display, names, count, False, values);
    for (int i = 0; i < count; ++i) *atoms[i] = values[i];
}

// An X server that accepts the connection and never answers holds
// XOpenDisplay for ever, and no signal breaks it (xcb goes on waiting):
// the display is opened on a thread of its own, waited for this long.
constexpr double kOpenDisplaySeconds = 10.0;

struct DisplayOpening {
    pthread_mutex_t lock;
    pthread_cond_t done;  // on CLOCK_MONOTONIC
    bool finished;
    bool abandoned;  // given up by the caller: the thread cleans up after itself
    bool lost;       // the connection broke inside XOpenDisplay
    Display* display;
};

void* openDisplay(void* data) {
    DisplayOpening* o = static_cast<DisplayOpening*>(data);
    Display* volatile display = nullptr;
    volatile bool lost = false;
    if (sigsetjmp(openingJump, 1) != 0) {
        lost = true;
    } else {
        opening = 1;
        display = XOpenDisplay(nullptr);
        opening = 0;
    }
    pthread_mutex_lock(&o->lock);
    const bool abandoned = o->abandoned;
    o->display = display;
    o->lost = lost;
    o->finished = true;
    pthread_cond_broadcast(&o->done);
    pthread_mutex_unlock(&o->lock);
    if (abandoned) {
        if (display)
            XCloseDisplay(display);
        pthread_cond_destroy(&o->done);
        delete o;
    }
    return nullptr;
}

enum class Opened { display, none, lost, noAnswer };

// XOpenDisplay, given up after `seconds`.
Opened openDisplayWithin(double seconds, Display** display) {
    *display = nullptr;
    DisplayOpening* o = new DisplayOpening{PTHREAD_MUTEX_INITIALIZER, {}, false, false, false,
                                           nullptr};
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&o->done, &attributes);
    pthread_condattr_destroy(&attributes);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, openDisplay, o) != 0) {
        // No thread to spare: opened here, unbounded, as before.
        openDisplay(o);
    } else {
        pthread_detach(thread);
    }
    timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += static_cast<time_t>(seconds);
    pthread_mutex_lock(&o->lock);
    while (!o->finished && pthread_cond_timedwait(&o->done, &o->lock, &until) != ETIMEDOUT) {
    }
    if (!o->finished) {
        o->abandoned = true;
        pthread_mutex_unlock(&o->lock);
        return Opened::noAnswer;
    }
    pthread_mutex_unlock(&o->lock);
    const Opened result = o->display ? Opened::display : o->lost ? Opened::lost : Opened::none;
    *display = o->display;
    pthread_cond_destroy(&o->done);
    delete o;
    return result;
}

bool connectX11() {
    memset(&x11, 0, sizeof x11);
    x11.fd = -1;
    XSetErrorHandler(handleXError);
    XSetIOErrorHandler(handleIOError);
    const char* name = getenv("DISPLAY");
    handleBrokenPipes();
    const Opened opened = openDisplayWithin(kOpenDisplaySeconds, &x11.display);
    if (opened == Opened::lost) {
        restoreBrokenPipes();
        fail(ERROR_LAYER_CONNECTION_LOST,
             "Opening X display \"%s\": the connection to the X server was lost.",
             name ? name : "");
        return false;
    }
    if (opened == Opened::noAnswer) {
        restoreBrokenPipes();
        fail(ERROR_LAYER_DISPLAY_UNAVAILABLE,
             "X display \"%s\" accepted the connection and did not answer within %g s.",
             name ? name : "", kOpenDisplaySeconds);
        return false;
    }
    if (!x11.display) {
        restoreBrokenPipes();
        if (!name || !name[0])
            fail(ERROR_LAYER_DISPLAY_UNAVAILABLE, "Cannot open an X display: DISPLAY is %s.",
                 name ? "empty" : "not set");
        else
            fail(ERROR_LAYER_DISPLAY_UNAVAILABLE, "Cannot open X display \"%s\".", name);
        return false;
    }
    XSetIOErrorExitHandler(x11.display, handleIOErrorExit, nullptr);
    x11.fd = ConnectionNumber(x11.display);

    x11.screen = DefaultScreen(x11.display);
    x11.root = RootWindow(x11.display, x11.screen);
    x11.screenWidth = DisplayWidth(x11.display, x11.screen);
    x11.screenHeight = DisplayHeight(x11.display, x11.screen);
    // Each step below talks to the server; none runs once the connection is lost.
    if (alive())
        internAtoms();
    if (alive()) {
        x11.managed = XGetSelectionOwner(x11.display, x11.windowManagerSelection) != None;
        // Held keys repeat as presses only, as on Windows.
        Bool supported = False;
        XkbSetDetectableAutoRepeat(x11.display, True, &supported);
    }
    loadGlx();
    if (!alive()) {
        failIfGone("Connecting to the X server");
        return false;
    }
    return true;
}

void disconnectX11() {
    unloadGlx();
    if (x11.display && !x11.lost) {
        for (NativeWindow& native : x11.windows) {
            if (!native.inUse)
                continue;
            if (!native.dead)
                XDestroyWindow(x11.display, native.window);
            if (native.colormap)
                XFreeColormap(x11.display, native.colormap);
        }
        XCloseDisplay(x11.display);
    }
    // A lost display is left as it is: Xlib must not be asked to close it.
    x11.display = nullptr;
    restoreBrokenPipes();
    memset(x11.windows, 0, sizeof x11.windows);
}

void screenSizeX11(int* width, int* height) {
    *width = x11.screenWidth;
    *height = x11.screenHeight;
}

// ---- Windows ---------------------------------------------------------------

void setTitle(Window window, const char* title) {
    XStoreName(x11.display, window, title);
    XSetIconName(x11.display, window, title);
    XChangeProperty(x11.display, window, x11.netWmName, x11.utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title), int(strlen(title)));
}

NativeWindow* createWindowX11(HWND hwnd, const char* title, int x, int y, int width, int height,
                              bool popup) {
    if (failIfGone("Creating the X window"))
        return nullptr;
    NativeWindow* native = nullptr;
    for (NativeWindow& slot : x11.windows)
        if (!slot.inUse) {
            native = &slot;
            break;
        }
    if (!native) {
        fail(ERROR_NOT_ENOUGH_QUOTA, nullptr);
        return nullptr;
    }
    x = clampPosition(x);
    y = clampPosition(y);
    width = clampSize(width);
    height = clampSize(height);

    XSetWindowAttributes attributes;
    memset(&attributes, 0, sizeof attributes);
    attributes.background_pixel = BlackPixel(x11.display, x11.screen);
    attributes.border_pixel = 0;
    attributes.event_mask = KeyPressMask | KeyReleaseMask | PointerMotionMask | ButtonPressMask |
                            ButtonReleaseMask | StructureNotifyMask | ExposureMask |
                            PropertyChangeMask;
    if (!beginTrap("Creating the X window"))
        return nullptr;
    Window window = XCreateWindow(x11.display, x11.root, x, y, unsigned(width), unsigned(height), 0,
                                  CopyFromParent, InputOutput, CopyFromParent,
                                  CWBackPixel | CWBorderPixel | CWEventMask, &attributes);
    if (!endTrap("Creating the X window"))
        return nullptr;

    setTitle(window, title ? title : "");
    XSetWMProtocols(x11.display, window, &x11.wmDeleteWindow, 1);
    // WM_CLASS (the app id, whatever the executable is called),
    // WM_CLIENT_MACHINE and _NET_WM_PID: what window managers and tools
    // (xdotool search) match windows by.
    char resourceName[64];
    snprintf(resourceName, sizeof resourceName, "%s", kAppId);
    XClassHint classHint;
    classHint.res_name = resourceName;
    classHint.res_class = resourceName;
    XSetWMProperties(x11.display, window, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                     &classHint);
    long pid = long(getpid());
    XChangeProperty(x11.display, window, x11.netWmPid, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    XSizeHints* hints = XAllocSizeHints();
    if (hints) {
        hints->flags = USPosition | USSize | PPosition | PSize;
        hints->x = x;
        hints->y = y;
        hints->width = width;
        hints->height = height;
        XSetWMNormalHints(x11.display, window, hints);
        XFree(hints);
    }
    XWMHints* wmHints = XAllocWMHints();
    if (wmHints) {
        wmHints->flags = InputHint | StateHint;
        wmHints->input = True;
        wmHints->initial_state = NormalState;
        XSetWMHints(x11.display, window, wmHints);
        XFree(wmHints);
    }
    if (popup) {
        // _MOTIF_WM_HINTS: flags = decorations, decorations = none.
        long motif[5] = {2, 0, 0, 0, 0};
        XChangeProperty(x11.display, window, x11.motifWmHints, x11.motifWmHints, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(motif), 5);
        // Set before mapping, a window manager maps it full-screen; without
        // one, the window already is where it asked to be.
        if (x <= 0 && y <= 0 && x + width >= x11.screenWidth && y + height >= x11.screenHeight)
            XChangeProperty(x11.display, window, x11.netWmState, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&x11.netWmStateFullscreen), 1);
    }
    XFlush(x11.display);
    if (failIfGone("Creating the X window"))
        return nullptr;

    memset(native, 0, sizeof *native);
    native->inUse = true;
    native->hwnd = hwnd;
    native->window = window;
    native->width = width;
    native->height = height;
    return native;
}

void showWindowX11(NativeWindow* native, bool show) {
    if (!usable(native))
        return;
    native->shown = show;
    if (show)
        XMapWindow(x11.display, native->window);
    else
        XWithdrawWindow(x11.display, native->window, x11.screen);
    XFlush(x11.display);
    connectionGone();
}

void resizeWindowX11(NativeWindow* native, int x, int y, int width, int height) {
    if (!usable(native))
        return;
    XMoveResizeWindow(x11.display, native->window, clampPosition(x), clampPosition(y),
                      unsigned(clampSize(width)), unsigned(clampSize(height)));
    XFlush(x11.display);
    connectionGone();
}

void destroyWindowX11(NativeWindow* native) {
    if (!x11.lost) {
        if (native->glWindow && glXGetCurrentDrawable() == native->glWindow)
            glXMakeContextCurrent(x11.display, None, None, nullptr);
        if (!native->dead)
            XDestroyWindow(x11.display, native->window);
        if (native->colormap)
            XFreeColormap(x11.display, native->colormap);
        XFlush(x11.display);
        connectionGone();
    }
    memset(native, 0, sizeof *native);
}

// ---- OpenGL ----------------------------------------------------------------

bool setFormatX11(NativeWindow* native, int format) {
    if (failIfGone("Setting the pixel format"))
        return false;
    if (failIfDestroyed(native, "Setting the pixel format"))
        return false;

    XVisualInfo* visual = glxFormatVisual(format);
    if (!visual)
        return false;
    if (!beginTrap("Creating the OpenGL drawable")) {
        XFree(visual);
        return false;
    }
    Colormap colormap = XCreateColormap(x11.display, x11.root, visual->visual, AllocNone);
    XSetWindowAttributes attributes;
    memset(&attributes, 0, sizeof attributes);
    attributes.colormap = colormap;
    attributes.border_pixel = 0;
    attributes.background_pixmap = None;
    // Input goes on to the top-level window; exposures do not, so the child
    // reports its own.
    attributes.event_mask = ExposureMask;
    Window child =
        XCreateWindow(x11.display, native->window, 0, 0, unsigned(native->width),
                      unsigned(native->height), 0, visual->depth, InputOutput, visual->visual,
                      CWColormap | CWBorderPixel | CWBackPixmap | CWEventMask, &attributes);
    XMapWindow(x11.display, child);
    XFree(visual);
    if (!endTrap("Creating the OpenGL drawable")) {
        if (!x11.lost) {
            if (child)
                XDestroyWindow(x11.display, child);
            XFreeColormap(x11.display, colormap);
        }
        return false;
    }
    XSetWMColormapWindows(x11.display, native->window, &child, 1);
    native->glWindow = child;
    native->colormap = colormap;
    native->format = format;
    return true;
}

bool makeCurrentX11(NativeWindow* native, GlxContext* context) {
    if (failIfGone("Making the OpenGL context current"))
        return false;
    if (!native && !context)
        return makeGlxCurrent(0, nullptr);
    if (failIfDestroyed(native, "Making the OpenGL context current"))
        return false;
    if (!makeGlxCurrent(native->glWindow, context))
        return false;
    if (!native->swapControlDone) {
        native->swapControlDone = true;
        applyGlxSwapInterval(native->glWindow);
    }
    return !failIfGone("Making the OpenGL context current");
}

bool swapBuffersX11(NativeWindow* native) {
    if (failIfGone("Swapping the buffers"))
        return false;
    if (failIfDestroyed(native, "Swapping the buffers"))
        return false;
    swapGlxBuffers(native->glWindow);
    return !failIfGone("Swapping the buffers");
}

// ---- Events ----------------------------------------------------------------

WPARAM keyStateOf(unsigned int state) {
    WPARAM keys = 0;
    if (state & Button1Mask)
        keys |= MK_LBUTTON;
    if (state & Button2Mask)
        keys |= MK_MBUTTON;
    if (state & Button3Mask)
        keys |= MK_RBUTTON;
    if (state & ShiftMask)
        keys |= MK_SHIFT;
    if (state & ControlMask)
        keys |= MK_CONTROL;
    return keys;
}

void handleKey(NativeWindow* native, XKeyEvent* event) {
    bool pressed = event->type == KeyPress;
    char text[8] = {0};
    KeySym symbol = NoSymbol;
    int length = XLookupString(event, text, sizeof text, &symbol, nullptr);
    // The key's own symbol, whatever the modifiers: q and Q are both 'Q'.
    UINT virtualKey = virtualKeyOfKeysym(uint32_t(XLookupKeysym(event, 0)));
    if (virtualKey == 0)
        virtualKey = virtualKeyOfKeysym(uint32_t(symbol));
    char character = pressed && length == 1 ? text[0] : 0;
    onKey(native->hwnd, virtualKey, event->keycode >= 8 ? event->keycode - 8 : 0, pressed,
          character);
}

void handleButton(NativeWindow* native, XButtonEvent* event) {
    static const UINT downMessages[] = {WM_LBUTTONDOWN, WM_MBUTTONDOWN, WM_RBUTTONDOWN};
    static const UINT upMessages[] = {WM_LBUTTONUP, WM_MBUTTONUP, WM_RBUTTONUP};
    static const WPARAM buttonKeys[] = {MK_LBUTTON, MK_MBUTTON, MK_RBUTTON};
    if (event->button < Button1 || event->button > Button3)
        return;  // wheel and extra buttons
    int index = int(event->button - Button1);
    WPARAM keys = keyStateOf(event->state);
    // The state is the one before the event; Windows reports the one after.
    if (event->type == ButtonPress)
        keys |= buttonKeys[index];
    else
        keys &= ~buttonKeys[index];
    onMouseButton(native->hwnd,
                  event->type == ButtonPress ? downMessages[index] : upMessages[index], event->x,
                  event->y, keys);
}

void setMinimized(NativeWindow* native, bool minimized) {
    if (native->minimized == minimized)
        return;
    native->minimized = minimized;
    if (minimized)
        onMinimized(native->hwnd);
    else
        onRestored(native->hwnd);
}

// A window manager that keeps iconified windows mapped still sets WM_STATE.
void handleWmState(NativeWindow* native) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x11.display, native->window, x11.wmState, 0, 2, False, x11.wmState,
                           &type, &format, &count, &after, &data) != Success) {
        return;
    }
    if (data && format == 32 && count >= 1) {
        long state = reinterpret_cast<long*>(data)[0];
        if (state == IconicState)
            setMinimized(native, true);
        else if (state == NormalState && native->mapped)
            setMinimized(native, false);
    }
    if (data)
        XFree(data);
}

void handleEvent(XEvent* event) {
    // The keyboard's layout changed: XLookupString must see the new one.
    if (event->type == MappingNotify) {
        if (event->xmapping.request != MappingPointer)
            XRefreshKeyboardMapping(&event->xmapping);
        return;
    }
    NativeWindow* native = windowOfX(event->xany.window);
    if (!native || native->dead)
        return;
    bool topLevel = event->xany.window == native->window;
    switch (event->type) {
        case ConfigureNotify:
            if (!topLevel)
                break;
            if (event->xconfigure.width != native->width ||
                event->xconfigure.height != native->height) {
                native->width = event->xconfigure.width;
                native->height = event->xconfigure.height;
                if (native->glWindow)
                    XResizeWindow(x11.display, native->glWindow, unsigned(native->width),
                                  unsigned(native->height));
                onResize(native->hwnd, native->width, native->height);
            }
            break;
        case Expose:
            if (event->xexpose.count == 0)
                onExpose(native->hwnd);
            break;
        case ClientMessage:
            if (event->xclient.message_type == x11.wmProtocols && event->xclient.format == 32 &&
                Atom(event->xclient.data.l[0]) == x11.wmDeleteWindow) {
                onCloseRequest(native->hwnd);
            }
            break;
        case KeyPress:
        case KeyRelease:
            handleKey(native, &event->xkey);
            break;
        case MotionNotify:
            onMouseMove(native->hwnd, event->xmotion.x, event->xmotion.y,
                        keyStateOf(event->xmotion.state));
            break;
        case ButtonPress:
        case ButtonRelease:
            handleButton(native, &event->xbutton);
            break;
        case MapNotify:
            if (!topLevel)
                break;
            native->mapped = true;
            // As ShowWindow activates a window on Windows. With a window
            // manager, focus is its business.
            if (!x11.managed)
                XSetInputFocus(x11.display, native->window, RevertToParent, CurrentTime);
            setMinimized(native, false);
            break;
        case UnmapNotify:
            if (!topLevel || event->xunmap.event != native->window)
                break;
            native->mapped = false;
            if (native->shown)
                setMinimized(native, true);
            break;
        case PropertyNotify:
            if (topLevel && event->xproperty.atom == x11.wmState)
                handleWmState(native);
            break;
        case DestroyNotify:
            // Destroyed by another client: the window is gone for good, so
            // the program hears a close request and nothing is sent for it.
            if (event->xdestroywindow.window != native->window)
                break;
            native->dead = true;
            onCloseRequest(native->hwnd);
            break;
        default:
            break;
    }
}

// Queued: only the events already in Xlib's queue (the swap's own reads go
// to XCB's queues, so events mostly wait for the next read).
bool pumpEventsX11(PumpMode pump) {
    if (connectionGone())
        return false;
    const bool wait = pump == PumpMode::wait;
    const int mode = pump == PumpMode::queued ? QueuedAlready : QueuedAfterFlush;
    if (wait && XEventsQueued(x11.display, QueuedAfterFlush) == 0 && !x11.lost) {
        pollfd fds[2];
        fds[0].fd = ConnectionNumber(x11.display);
        fds[0].events = POLLIN;
        fds[0].revents = 0;
        fds[1].fd = wakeFd();
        fds[1].events = POLLIN;
        fds[1].revents = 0;
        // Interrupted by a signal: return, the caller looks at it.
        poll(fds, 2, -1);
    }
    while (!x11.lost && XEventsQueued(x11.display, mode) > 0) {
        XEvent event;
        XNextEvent(x11.display, &event);
        if (x11.lost)
            break;
        handleEvent(&event);
    }
    return !connectionGone();
}

void describeX11(PlatformDescription* description) {
    if (!x11.display || !alive()) {
        snprintf(description->connection, sizeof description->connection,
                 "the connection to the X server was lost");
        return;
    }
    int major = 0, minor = 0;
    const char* glxVendor = nullptr;
    glxServerVersion(&major, &minor, &glxVendor);
    snprintf(description->connection, sizeof description->connection,
             "display %s, %s release %d, GLX %d.%d (%s)", DisplayString(x11.display),
             ServerVendor(x11.display), VendorRelease(x11.display), major, minor,
             glxVendor ? glxVendor : "unknown vendor");
    if (glxSwapControl())
        snprintf(description->swapControl, sizeof description->swapControl, "%s", glxSwapControl());
    description->swapIntervalSet = glxSwapIntervalSet() ? 1 : 0;
}

// The calls of the program's start-up, under the fault guard.
bool connectGuarded() {
    GUARDED_CALL("Connecting to the X server", false, connectX11());
}
NativeWindow* createWindowGuarded(HWND hwnd, const char* title, int x, int y, int width, int height,
                                  bool popup) {
    GUARDED_CALL("Creating the X window", nullptr,
                 createWindowX11(hwnd, title, x, y, width, height, popup));
}
bool setFormatGuarded(NativeWindow* native, int format) {
    GUARDED_CALL("Creating the OpenGL drawable", false, setFormatX11(native, format));
}
GlxContext* createContextGuarded(NativeWindow* native, int format) {
    (void)native;
    GUARDED_CALL("Creating the OpenGL context", nullptr, createGlxContext(format));
}
bool makeCurrentGuarded(NativeWindow* native, GlxContext* context) {
    GUARDED_CALL("Making the OpenGL context current", false, makeCurrentX11(native, context));
}
bool useFontBitmapsGuarded(NativeWindow* native, DWORD first, DWORD count, DWORD listBase) {
    (void)native;
    GUARDED_CALL("Making font lists", false, useGlxFontBitmaps(first, count, listBase));
}
void describeGuarded(PlatformDescription* description) {
    if (sigsetjmp(guard.jump, 1) != 0) {
        noteFault("Describing the X server");
        return;
    }
    armGuard();
    describeX11(description);
    disarmGuard();
}

}  // namespace

const Driver x11Driver = {
    "x11",
    connectGuarded,
    disconnectX11,
    screenSizeX11,
    driverEntry<createWindowGuarded>,
    driverEntry<showWindowX11>,
    driverEntry<resizeWindowX11>,
    driverEntry<destroyWindowX11>,
    glxFormatCount,
    describeGlxFormat,
    driverEntry<setFormatGuarded>,
    driverEntry<createContextGuarded>,
    driverEntry<makeCurrentGuarded>,
    driverEntry<deleteGlxContext>,
    driverEntry<swapBuffersX11>,
    driverEntry<useFontBitmapsGuarded>,
    pumpEventsX11,
    describeGuarded,
    nullptr,
    nullptr,
    glxProcAddress,
    nullptr,
    "this build reads no Present-extension events on X11, and Mesa's software path (Xvfb, "
    "llvmpipe) presents by XPutImage without them",
};

// The connection and its traps, for glx_context.cpp.
Display* x11Display() {
    return x11.display;
}
int x11Screen() {
    return x11.screen;
}
bool x11Lost() {
    return x11.lost;
}
bool x11Alive() {
    return alive();
}
bool x11ConnectionGone() {
    return connectionGone();
}
bool failIfX11Gone(const char* step) {
    return failIfGone(step);
}
bool beginX11Trap(const char* step) {
    return beginTrap(step);
}
bool endX11Trap(const char* step) {
    return endTrap(step);
}
bool endX11TrapQuietly() {
    return endTrapQuietly();
}

}  // namespace layer
