// The X server lost during each step of the program's start-up: the
// connection is cut (its socket shut down, as a server that dies leaves it)
// at one Xlib or GLX call, wrapped at the link seam, and the program must end
// with the numbered report of that step and status 255, never a crash.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "app/program.h"
#include "layer_fixture.h"
// Xlib's macros (None, Bool) after gtest, which uses those names.
#include <GL/glx.h>
#include <GL/glxext.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

Display* display = nullptr;   // the program's connection, once opened
const char* cutAt = "";       // the call at which the connection is cut
bool cutAfter = false;        // cut when that call has returned, not before it
bool faultInContext = false;  // a real fault, the connection intact, in context creation

void cutIf(const char* call, bool after) {
    if (display && after == cutAfter && strcmp(call, cutAt) == 0)
        shutdown(ConnectionNumber(display), SHUT_RDWR);
}

PFNGLXCREATECONTEXTATTRIBSARBPROC realCreateContextAttribs = nullptr;

GLXContext createContextAttribs(Display* d, GLXFBConfig config, GLXContext share, Bool direct,
                                const int* attributes) {
    if (faultInContext)
        *static_cast<volatile int*>(nullptr) = 1;
    cutIf("glXCreateContextAttribsARB", false);
    GLXContext context = realCreateContextAttribs(d, config, share, direct, attributes);
    cutIf("glXCreateContextAttribsARB", true);
    return context;
}

}  // namespace

// Each wrapper cuts before or after the real call, as the case asks.
#define AROUND(call, ...)                     \
    cutIf(#call, false);                      \
    auto result = __real_##call(__VA_ARGS__); \
    cutIf(#call, true);                       \
    return result

extern "C" {
Display* __real_XOpenDisplay(const char*);
Status __real_XInternAtoms(Display*, char**, int, Bool, Atom*);
Bool __real_XkbSetDetectableAutoRepeat(Display*, Bool, Bool*);
const char* __real_glXQueryExtensionsString(Display*, int);
Bool __real_glXQueryVersion(Display*, int*, int*);
GLXFBConfig* __real_glXGetFBConfigs(Display*, int, int*);
Window __real_XCreateWindow(Display*, Window, int, int, unsigned, unsigned, unsigned, int, unsigned,
                            Visual*, unsigned long, XSetWindowAttributes*);
int __real_XMapWindow(Display*, Window);
XVisualInfo* __real_glXGetVisualFromFBConfig(Display*, GLXFBConfig);
Colormap __real_XCreateColormap(Display*, Window, Visual*, int);
Bool __real_glXMakeContextCurrent(Display*, GLXDrawable, GLXDrawable, GLXContext);
__GLXextFuncPtr __real_glXGetProcAddressARB(const GLubyte*);
XFontStruct* __real_XLoadQueryFont(Display*, const char*);
void __real_glXUseXFont(Font, int, int, int);
void __real_glXSwapBuffers(Display*, GLXDrawable);
int __real_XEventsQueued(Display*, int);

Display* __wrap_XOpenDisplay(const char* name) {
    display = __real_XOpenDisplay(name);
    return display;
}
Status __wrap_XInternAtoms(Display* d, char** names, int count, Bool onlyIfExists, Atom* atoms) {
    AROUND(XInternAtoms, d, names, count, onlyIfExists, atoms);
}
Bool __wrap_XkbSetDetectableAutoRepeat(Display* d, Bool detectable, Bool* supported) {
    AROUND(XkbSetDetectableAutoRepeat, d, detectable, supported);
}
const char* __wrap_glXQueryExtensionsString(Display* d, int screen) {
    AROUND(glXQueryExtensionsString, d, screen);
}
Bool __wrap_glXQueryVersion(Display* d, int* major, int* minor) {
    AROUND(glXQueryVersion, d, major, minor);
}
GLXFBConfig* __wrap_glXGetFBConfigs(Display* d, int screen, int* count) {
    AROUND(glXGetFBConfigs, d, screen, count);
}
Window __wrap_XCreateWindow(Display* d, Window parent, int x, int y, unsigned width,
                            unsigned height, unsigned border, int depth, unsigned kind,
                            Visual* visual, unsigned long mask, XSetWindowAttributes* attributes) {
    AROUND(XCreateWindow, d, parent, x, y, width, height, border, depth, kind, visual, mask,
           attributes);
}
int __wrap_XMapWindow(Display* d, Window window) {
    AROUND(XMapWindow, d, window);
}
XVisualInfo* __wrap_glXGetVisualFromFBConfig(Display* d, GLXFBConfig config) {
    AROUND(glXGetVisualFromFBConfig, d, config);
}
Colormap __wrap_XCreateColormap(Display* d, Window window, Visual* visual, int alloc) {
    AROUND(XCreateColormap, d, window, visual, alloc);
}
Bool __wrap_glXMakeContextCurrent(Display* d, GLXDrawable draw, GLXDrawable read,
                                  GLXContext context) {
    AROUND(glXMakeContextCurrent, d, draw, read, context);
}
__GLXextFuncPtr __wrap_glXGetProcAddressARB(const GLubyte* name) {
    __GLXextFuncPtr real = __real_glXGetProcAddressARB(name);
    const char* text = reinterpret_cast<const char*>(name);
    if (real && strcmp(text, "glXCreateContextAttribsARB") == 0) {
        realCreateContextAttribs = reinterpret_cast<PFNGLXCREATECONTEXTATTRIBSARBPROC>(real);
        return reinterpret_cast<__GLXextFuncPtr>(createContextAttribs);
    }
    return real;
}
XFontStruct* __wrap_XLoadQueryFont(Display* d, const char* name) {
    AROUND(XLoadQueryFont, d, name);
}
void __wrap_glXUseXFont(Font font, int first, int count, int listBase) {
    cutIf("glXUseXFont", false);
    __real_glXUseXFont(font, first, count, listBase);
    cutIf("glXUseXFont", true);
}
void __wrap_glXSwapBuffers(Display* d, GLXDrawable drawable) {
    cutIf("glXSwapBuffers", false);
    __real_glXSwapBuffers(d, drawable);
    cutIf("glXSwapBuffers", true);
}
int __wrap_XEventsQueued(Display* d, int mode) {
    AROUND(XEventsQueued, d, mode);
}
}

namespace {

struct LostCase {
    const char* call;
    bool after;
    int reportLine;  // the step's "WIN32 ERROR in line N:"
    bool fontWarning;
};

// The start-up steps in order: connecting (inside CreateWindowExA), the
// window, its pixel format, the context, binding it, the font lists (a warning; the run goes on to
// the loop), and the first frame and events.
const LostCase kCases[] = {
    {"XInternAtoms", false, 446, false},
    {"XkbSetDetectableAutoRepeat", false, 446, false},
    {"glXQueryExtensionsString", false, 446, false},
    {"glXQueryVersion", false, 446, false},
    {"glXGetFBConfigs", false, 446, false},
    {"glXGetFBConfigs", true, 446, false},
    {"XCreateWindow", false, 446, false},
    {"XMapWindow", true, 455, false},
    {"glXGetVisualFromFBConfig", false, 458, false},
    {"XCreateColormap", false, 458, false},
    {"glXCreateContextAttribsARB", false, 460, false},
    {"glXCreateContextAttribsARB", true, 460, false},
    // A loss inside glXMakeContextCurrent itself ends in an assertion of
    // libX11 that Mesa's GLX reaches, which the layer's fault guard turns
    // into the step's report.
    {"glXMakeContextCurrent", false, 463, false},
    {"glXMakeContextCurrent", true, 463, false},
    {"XLoadQueryFont", false, 473, true},
    {"glXUseXFont", false, 473, true},
    {"glXSwapBuffers", false, 473, false},
    {"XEventsQueued", false, 473, false},
};

struct Outcome {
    int status = -1;  // exit status, or 128 + signal
    std::string err;
};

std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(got));
    return text;
}

// The program's body in a child, its standard error collected.
Outcome runProgramCutAt(const LostCase& lostCase) {
    int errPipe[2];
    if (pipe(errPipe) != 0)
        return {};
    pid_t child = fork();
    if (child == 0) {
        close(errPipe[0]);
        freopen("/dev/null", "w", stdout);
        dup2(errPipe[1], 2);
        close(errPipe[1]);
        alarm(20);
        // A fault that is not the guard's dumps no core here.
        struct rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        faultInContext = lostCase.call == nullptr;
        cutAt = lostCase.call ? lostCase.call : "";
        cutAfter = lostCase.after;
        const char* args[] = {"orbitarium", "-w", "208x177", "-p", "61", "-f", "3", "-bt", "1000"};
        int status = programMain(int(sizeof args / sizeof args[0]), const_cast<char**>(args));
        fflush(stdout);
        _exit(status & 0xff);
    }
    close(errPipe[1]);
    Outcome outcome;
    outcome.err = readAll(errPipe[0]);
    close(errPipe[0]);
    int status = 0;
    waitpid(child, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
}

TEST(X11LostAtStartup, EachStepEndsWithItsReport) {
    platform_test::XvfbServer xvfb;
    std::string error;
    ASSERT_TRUE(platform_test::startXvfb(&xvfb, &error)) << error;
    // Held open so that the server never resets (and refuses connections for
    // a moment) when a case's connection was the last one.
    Display* holder = __real_XOpenDisplay(nullptr);
    ASSERT_NE(holder, nullptr);
    for (const LostCase& lostCase : kCases) {
        SCOPED_TRACE(std::string(lostCase.after ? "after " : "before ") + lostCase.call);
        Outcome outcome = runProgramCutAt(lostCase);
        EXPECT_EQ(outcome.status, 255) << outcome.err;
        std::string report = "WIN32 ERROR in line " + std::to_string(lostCase.reportLine) + ":\n";
        EXPECT_NE(outcome.err.find(report), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.err.find("WIN32 ERROR", outcome.err.find(report) + 1), std::string::npos)
            << "one report only:\n"
            << outcome.err;
        EXPECT_NE(outcome.err.find("connection to the X server was lost"), std::string::npos)
            << outcome.err;
        EXPECT_EQ(
            outcome.err.find("WARNING: Cannot create font display lists") != std::string::npos,
            lostCase.fontWarning)
            << outcome.err;
    }
    XCloseDisplay(holder);
    platform_test::stopXvfb(&xvfb);
}

// The guard acts only on a lost connection: any other fault inside a
// driver call keeps its own action.
TEST(X11LostAtStartup, AFaultWithTheServerThereKeepsItsSignal) {
    platform_test::XvfbServer xvfb;
    std::string error;
    ASSERT_TRUE(platform_test::startXvfb(&xvfb, &error)) << error;
    Outcome outcome = runProgramCutAt({nullptr, false, 0, false});
    EXPECT_EQ(outcome.status, 128 + SIGSEGV) << outcome.err;
    EXPECT_EQ(outcome.err.find("WIN32 ERROR"), std::string::npos) << outcome.err;
    platform_test::stopXvfb(&xvfb);
}

}  // namespace
