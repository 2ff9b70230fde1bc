/*
 * Runs the program's startup in a forked child and hands the test its exit status, its output and
 * a log of the system calls it made. The child starts from reset state, the test's body arms a
 * failure, and programMain then runs against the __wrap_ functions, which log a call and either
 * fail it or pass it on. A shared depth counter separates the program's own calls from those
 * nested inside them. Handles are logged by name, so the log does not depend on their values, and
 * it travels over a pipe of its own, apart from standard output and error.
 */
#include "startup_support.h"

#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/program.h"
#include "frame/frame_driver.h"
#include "run_records.h"
#include "state/program_state.h"
#include "window/message_loop.h"
#include "window/window.h"

namespace startup_test {

// What the wrappers should fail or replace. runInChild resets it in the child before the body
// runs, so a test sets it inside the body.
Arming arming;

namespace {

std::string memoryLog;
// Stays -1 outside a child, where lines go to memoryLog alone. In a child it is the write end of
// the log pipe.
int logFd = -1;
bool logEnabled = true;
// Counts drawFrame calls while framesUntilStop is above 0, to find the one that should end the
// loop.
int drawFrameCalls = 0;

// Nesting of wrapped calls: only the outermost one is the program's own.
int depth = 0;
// Made first in a wrapper, so the depth goes up on entry and comes down on every return path. If
// the program's CreateWindowExA leads to a window procedure that calls GetDC, that GetDC runs at
// depth 2 and is neither logged nor failed.
struct Call {
    Call() { ++depth; }
    ~Call() { --depth; }
    bool outer() const { return depth == 1; }
};

// Needs the wrapper's Call to be alive, since it accepts depth 1 alone. The armed name has to
// equal the text the wrapper passes in.
bool failsNow(const char* name) {
    if (depth != 1 || arming.failingCall == nullptr || strcmp(arming.failingCall, name) != 0) {
        return false;
    }
    // A failing system call leaves an error code behind, so the injected one does too, and the
    // program's GetLastError finds it.
    SetLastError(arming.errorCode);
    return true;
}

// Handles the program got from the wrapped calls, so the log can name them.
struct Known {
    const void* module = nullptr;
    const void* iconApp = nullptr;
    const void* iconLogo = nullptr;
    const void* cursor = nullptr;
    const void* brush = nullptr;
    const void* window = nullptr;
    const void* dc = nullptr;
    const void* rc = nullptr;
} known;

// Null is tested first because handles not yet seen are null in known and would match. After that
// the order decides: were two handles equal, the earlier name would be logged.
const char* nameOf(const void* handle) {
    if (handle == nullptr)
        return "null";
    if (handle == known.window)
        return "window";
    if (handle == known.dc)
        return "dc";
    if (handle == known.rc)
        return "rc";
    if (handle == known.module)
        return "module";
    if (handle == known.iconApp)
        return "iconApp";
    if (handle == known.iconLogo)
        return "iconLogo";
    if (handle == known.cursor)
        return "cursor";
    if (handle == known.brush)
        return "brush";
    return "other";
}

const char* messageName(UINT message) {
    switch (message) {
        case WM_CREATE:
            return "WM_CREATE";
        case WM_DESTROY:
            return "WM_DESTROY";
        case WM_SIZE:
            return "WM_SIZE";
        case WM_PAINT:
            return "WM_PAINT";
        case WM_CLOSE:
            return "WM_CLOSE";
        case WM_KEYDOWN:
            return "WM_KEYDOWN";
        case WM_KEYUP:
            return "WM_KEYUP";
        case WM_CHAR:
            return "WM_CHAR";
        case WM_MOUSEMOVE:
            return "WM_MOUSEMOVE";
        default: {
            // Shared by all messages without a name here and overwritten by the next one, so the
            // result has to be used at once, as the logging calls do.
            static char text[16];
            snprintf(text, sizeof text, "0x%04x", message);
            return text;
        }
    }
}

std::string describe(const PIXELFORMATDESCRIPTOR* d) {
    if (d == nullptr)
        return "null";
    // Works on a copy: the printed fields are cleared in it, and whatever is still not zero
    // belongs to a field the line does not show. A descriptor with stencil bits set, for example,
    // logs others=set.
    PIXELFORMATDESCRIPTOR rest = *d;
    rest.nSize = 0;
    rest.nVersion = 0;
    rest.dwFlags = 0;
    rest.iPixelType = 0;
    rest.cColorBits = 0;
    rest.cDepthBits = 0;
    PIXELFORMATDESCRIPTOR zero;
    memset(&zero, 0, sizeof zero);
    char text[160];
    snprintf(text, sizeof text, "size=%u version=%u flags=0x%x type=%u color=%u depth=%u others=%s",
             d->nSize, d->nVersion, d->dwFlags, d->iPixelType, d->cColorBits, d->cDepthBits,
             memcmp(&rest, &zero, sizeof rest) == 0 ? "0" : "set");
    return text;
}

// Keeps a text with line breaks on one log line, which splitLines needs. Backslashes are doubled
// so that loggedSystemText can undo this without confusing a real backslash followed by n with a
// newline.
std::string escaped(const char* text) {
    std::string result;
    for (; *text; ++text) {
        if (*text == '\n') {
            result += "\\n";
        } else if (*text == '\r') {
            result += "\\r";
        } else if (*text == '\\') {
            result += "\\\\";
        } else {
            result += *text;
        }
    }
    return result;
}

// For an integer resource the pointer itself carries the number and points at nothing, so it is
// converted and not read.
unsigned resourceId(LPCSTR name) {
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(name));
}

}  // namespace

// Also forgets the handles and the frame count, so a child does not name handles its parent saw.
// The log is left alone; clearLog handles that.
void resetArming() {
    arming = Arming();
    drawFrameCalls = 0;
    known = Known();
}

void logLine(const char* format, ...) {
    if (!logEnabled)
        return;
    char line[1024];
    va_list args;
    va_start(args, format);
    // One byte is held back for the newline: at most 1022 characters, the newline and the
    // terminator fill the 1024 bytes. Longer text is cut.
    vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    strcat(line, "\n");
    memoryLog += line;
    if (logFd >= 0) {
        // Written directly and not through stdio, so the line is already in the pipe if the child
        // dies right after it.
        ssize_t ignored = write(logFd, line, strlen(line));
        (void)ignored;
    }
}

const std::string& inMemoryLog() {
    return memoryLog;
}
void clearLog() {
    memoryLog.clear();
}

// Drops the lines of fn from both memory and pipe. The wrappers still count depth and still apply
// an armed failure.
void withoutLog(const std::function<void()>& fn) {
    logEnabled = false;
    fn();
    logEnabled = true;
}

// Runs body in a forked copy of this process, so the program may exit, crash or change its globals
// without touching the test. Returns once all three pipes are closed and the child has ended.
ChildRun runInChild(const std::function<int()>& body) {
    // Text still buffered at the fork would be copied into the child and come out again in its
    // captured output.
    fflush(stdout);
    fflush(stderr);
    int outPipe[2];
    int errPipe[2];
    int logPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0 || pipe(logPipe) != 0) {
        abort();
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        // The originals are closed after dup2, so the child holds each write end once and the
        // parent sees the end of the output when the child exits.
        close(outPipe[0]);
        close(outPipe[1]);
        close(errPipe[0]);
        close(errPipe[1]);
        close(logPipe[0]);
        logFd = logPipe[1];
        // Keeps the child from picking up a display server through the environment of whoever runs
        // the tests.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        // A child that hangs is ended by SIGALRM after 20 seconds, and the parent then reports 128
        // + 14 = 142.
        alarm(20);
        // These resets come before the body, because the body arms its own failure.
        restoreRunRecords();
        resetArming();
        clearLog();
        // exit and not _exit, so that buffered output is flushed into the pipes. It also keeps the
        // child from returning into the test runner.
        exit(body());
    }
    // The parent must give up its write ends, or the reads below would not see end of file and the
    // loop would wait forever.
    close(outPipe[1]);
    close(errPipe[1]);
    close(logPipe[1]);
    ChildRun run;
    // All three pipes are drained together. Reading one to its end first could block for good if
    // the child filled another and waited for it to be emptied.
    struct pollfd fds[3] = {
        {outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}, {logPipe[0], POLLIN, 0}};
    std::string* sinks[3] = {&run.out, &run.err, &run.log};
    int open = 3;
    while (open > 0) {
        if (poll(fds, 3, -1) < 0)
            break;
        for (int i = 0; i < 3; ++i) {
            // Tests for any event and not just POLLIN: a closed pipe may report a hangup alone,
            // and it takes the read returning 0 to notice the end.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            ssize_t count = read(fds[i].fd, buffer, sizeof buffer);
            if (count > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(count));
            } else {
                close(fds[i].fd);
                // poll skips negative descriptors, so a finished pipe keeps its slot and the
                // indexes still match sinks.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal is told apart in the manner of a shell: SIGABRT, number 6, gives
    // 134.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// Builds a writable argv from the strings. They live until programMain returns, so a pointer the
// program keeps into them must not be read after this call.
int runProgram(const char* programName, const std::vector<std::string>& args) {
    std::vector<std::string> storage;
    storage.push_back(programName);
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // Taken after storage is complete, since adding a string could move the others and leave these
    // pointers dangling.
    for (std::string& argument : storage) argv.push_back(&argument[0]);
    // Ends argv with a null as main's does; it is not counted in the argument count.
    argv.push_back(nullptr);
    return programMain(static_cast<int>(storage.size()), argv.data());
}

// A final newline adds no empty line: "a\nb" and "a\nb\n" both give two. Empty text gives no lines
// at all, and "\n" gives one empty line.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Returns the system text the program last received, with the escapes undone, or an empty string
// if none was logged.
std::string loggedSystemText(const std::string& log) {
    std::string text;
    for (const std::string& line : splitLines(log)) {
        if (line.compare(0, 11, "SystemText ") != 0)
            continue;
        // Starts over at each match, so the last logged text is the one returned.
        text.clear();
        for (size_t i = 11; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) {
                // Takes the character after the backslash along with it, so a doubled backslash
                // followed by n becomes a backslash and the letter n, not a newline.
                char next = line[++i];
                text += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
            } else {
                text += line[i];
            }
        }
    }
    return text;
}

}  // namespace startup_test

using startup_test::arming;
using startup_test::Call;
using startup_test::failsNow;
using startup_test::known;
using startup_test::logLine;
using startup_test::nameOf;
using startup_test::resourceId;

// The wrappers: each logs the program's call and forwards to the real one
// unless a failure is armed for it.
extern "C" {

// With the linker's --wrap option a call to a name goes to its __wrap_ version, and __real_
// reaches the original. These are C names without type information, so the linker does not notice
// a declaration that differs from the real function.
HMODULE __real_GetModuleHandleA(LPCSTR);
HICON __real_LoadIconA(HINSTANCE, LPCSTR);
HCURSOR __real_LoadCursorA(HINSTANCE, LPCSTR);
HGDIOBJ __real_GetStockObject(int);
ATOM __real_RegisterClassExA(const WNDCLASSEXA*);
HWND __real_CreateWindowExA(DWORD, LPCSTR, LPCSTR, DWORD, int, int, int, int, HWND, HMENU,
                            HINSTANCE, LPVOID);
HDC __real_GetDC(HWND);
int __real_ChoosePixelFormat(HDC, const PIXELFORMATDESCRIPTOR*);
BOOL __real_SetPixelFormat(HDC, int, const PIXELFORMATDESCRIPTOR*);
HGLRC __real_wglCreateContext(HDC);
BOOL __real_wglMakeCurrent(HDC, HGLRC);
const GLubyte* __real_glGetString(GLenum);
DWORD __real_GetLastError(void);
DWORD __real_FormatMessageA(DWORD, LPCVOID, DWORD, DWORD, LPSTR, DWORD, va_list*);
BOOL __real_wglDeleteContext(HGLRC);
int __real_ReleaseDC(HWND, HDC);
BOOL __real_DestroyWindow(HWND);
BOOL __real_GetMessageA(LPMSG, HWND, UINT, UINT);
LRESULT __real_DispatchMessageA(const MSG*);
LRESULT __real_DefWindowProcA(HWND, UINT, WPARAM, LPARAM);
void __real_PostQuitMessage(int);
// The name encodes drawFrame's parameter types, so a changed signature means renaming this and its
// wrapper.
int __real__Z9drawFrameiRK11FrameTarget(int, const FrameTarget&);

HMODULE __wrap_GetModuleHandleA(LPCSTR name) {
    Call call;
    HMODULE result = __real_GetModuleHandleA(name);
    if (call.outer()) {
        // A null name asks for the program's own module; the first such result is the one logged
        // as "module".
        if (name == nullptr && known.module == nullptr)
            known.module = result;
        logLine("GetModuleHandleA %s", name ? name : "null");
    }
    return result;
}

HICON __wrap_LoadIconA(HINSTANCE instance, LPCSTR name) {
    Call call;
    HICON result = __real_LoadIconA(instance, name);
    if (call.outer()) {
        // The two ids are kept apart so the RegisterClassExA line can show which icon went into
        // which field.
        unsigned id = resourceId(name);
        if (id == 32512)
            known.iconApp = result;
        if (id == 32517)
            known.iconLogo = result;
        logLine("LoadIconA %s %u", nameOf(instance), id);
    }
    return result;
}

HCURSOR __wrap_LoadCursorA(HINSTANCE instance, LPCSTR name) {
    Call call;
    HCURSOR result = __real_LoadCursorA(instance, name);
    if (call.outer()) {
        known.cursor = result;
        logLine("LoadCursorA %s %u", nameOf(instance), resourceId(name));
    }
    return result;
}

HGDIOBJ __wrap_GetStockObject(int object) {
    Call call;
    HGDIOBJ result = __real_GetStockObject(object);
    if (call.outer()) {
        known.brush = result;
        logLine("GetStockObject %d", object);
    }
    return result;
}

ATOM __wrap_RegisterClassExA(const WNDCLASSEXA* c) {
    Call call;
    if (call.outer()) {
        // Logged ahead of the failure check, so a run with this call armed to fail still shows
        // what the program passed.
        logLine(
            "RegisterClassExA size=%u style=0x%x proc=%s extra=%d,%d instance=%s icon=%s "
            "cursor=%s brush=%s menu=%s class=%s small=%s",
            c->cbSize, c->style, c->lpfnWndProc == windowProc ? "windowProc" : "other",
            c->cbClsExtra, c->cbWndExtra, nameOf(c->hInstance), nameOf(c->hIcon),
            nameOf(c->hCursor), nameOf(c->hbrBackground),
            c->lpszMenuName ? c->lpszMenuName : "null",
            c->lpszClassName ? c->lpszClassName : "null", nameOf(c->hIconSm));
    }
    if (failsNow("RegisterClassExA"))
        return 0;
    return __real_RegisterClassExA(c);
}

HWND __wrap_CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x,
                            int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID param) {
    Call call;
    if (call.outer()) {
        logLine(
            "CreateWindowExA ex=0x%x class=%s title=%s style=0x%08x at=%d,%d size=%dx%d "
            "parent=%s menu=%s instance=%s param=%s",
            exStyle, className ? className : "null", title ? title : "null", style, x, y, width,
            height, nameOf(parent), nameOf(menu), nameOf(instance), nameOf(param));
    }
    if (failsNow("CreateWindowExA"))
        return nullptr;
    HWND result = __real_CreateWindowExA(exStyle, className, title, style, x, y, width, height,
                                         parent, menu, instance, param);
    // Known only once creation has returned, so a DefWindowProcA line logged while the window is
    // being created says "other".
    if (call.outer())
        known.window = result;
    return result;
}

HDC __wrap_GetDC(HWND window) {
    Call call;
    if (call.outer())
        logLine("GetDC %s", nameOf(window));
    if (failsNow("GetDC"))
        return nullptr;
    HDC result = __real_GetDC(window);
    if (call.outer())
        known.dc = result;
    return result;
}

int __wrap_ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* descriptor) {
    Call call;
    // Decided before logging because the line includes the result; an armed failure shows as 0.
    int result = failsNow("ChoosePixelFormat") ? 0 : __real_ChoosePixelFormat(dc, descriptor);
    if (call.outer()) {
        logLine("ChoosePixelFormat %s %s -> %d", nameOf(dc),
                startup_test::describe(descriptor).c_str(), result);
    }
    return result;
}

BOOL __wrap_SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR* descriptor) {
    Call call;
    if (call.outer()) {
        logLine("SetPixelFormat %s %d %s", nameOf(dc), format,
                startup_test::describe(descriptor).c_str());
    }
    if (failsNow("SetPixelFormat"))
        return FALSE;
    return __real_SetPixelFormat(dc, format, descriptor);
}

HGLRC __wrap_wglCreateContext(HDC dc) {
    Call call;
    if (call.outer())
        logLine("wglCreateContext %s", nameOf(dc));
    if (failsNow("wglCreateContext"))
        return nullptr;
    HGLRC result = __real_wglCreateContext(dc);
    if (call.outer())
        known.rc = result;
    return result;
}

BOOL __wrap_wglMakeCurrent(HDC dc, HGLRC rc) {
    Call call;
    if (call.outer())
        logLine("wglMakeCurrent %s %s", nameOf(dc), nameOf(rc));
    if (failsNow("wglMakeCurrent"))
        return FALSE;
    return __real_wglMakeCurrent(dc, rc);
}

const GLubyte* __wrap_glGetString(GLenum name) {
    Call call;
    // rendererNull applies to every name asked for, and at any depth.
    const GLubyte* result = arming.rendererNull ? nullptr : __real_glGetString(name);
    if (call.outer()) {
        logLine("glGetString 0x%x -> %s", name,
                result ? reinterpret_cast<const char*>(result) : "null");
    }
    return result;
}

DWORD __wrap_GetLastError(void) {
    Call call;
    DWORD result = __real_GetLastError();
    if (call.outer())
        logLine("GetLastError -> %u", result);
    return result;
}

DWORD __wrap_FormatMessageA(DWORD flags, LPCVOID source, DWORD code, DWORD language, LPSTR buffer,
                            DWORD size, va_list* args) {
    Call call;
    DWORD result = 0;
    // real forwards the call, fixed writes a text that does not depend on the system, and none
    // reports that no message exists for the code.
    switch (arming.systemText) {
        case startup_test::SystemText::real:
            result = __real_FormatMessageA(flags, source, code, language, buffer, size, args);
            break;
        case startup_test::SystemText::fixed:
            // Returns the length as the real call does: for code 5 the text has 19 characters,
            // newline included.
            result = static_cast<DWORD>(snprintf(buffer, size, "System text for %u.\n", code));
            break;
        case startup_test::SystemText::none:
            SetLastError(ERROR_MR_MID_NOT_FOUND);
            break;
    }
    if (call.outer()) {
        logLine(
            "FormatMessageA flags=0x%x source=%s code=%u lang=0x%x buffer=%s size=%u args=%s "
            "-> %s",
            flags, nameOf(source), code, language,
            buffer == SystemMessageText ? "SystemMessageText" : "other", size,
            args ? "set" : "null", result ? "text" : "0");
        if (result != 0)
            logLine("SystemText %s", startup_test::escaped(buffer).c_str());
    }
    return result;
}

BOOL __wrap_wglDeleteContext(HGLRC rc) {
    Call call;
    if (call.outer())
        logLine("wglDeleteContext %s", nameOf(rc));
    return __real_wglDeleteContext(rc);
}

int __wrap_ReleaseDC(HWND window, HDC dc) {
    Call call;
    if (call.outer())
        logLine("ReleaseDC %s %s", nameOf(window), nameOf(dc));
    return __real_ReleaseDC(window, dc);
}

BOOL __wrap_DestroyWindow(HWND window) {
    Call call;
    if (call.outer())
        logLine("DestroyWindow %s", nameOf(window));
    return __real_DestroyWindow(window);
}

BOOL __wrap_GetMessageA(LPMSG message, HWND window, UINT first, UINT last) {
    Call call;
    // GetMessage reports an error as -1, whereas 0 would mean the quit message and end a loop
    // normally.
    BOOL result = failsNow("GetMessageA") ? -1 : __real_GetMessageA(message, window, first, last);
    if (call.outer())
        logLine("GetMessageA %s %u %u -> %d", nameOf(window), first, last, result);
    return result;
}

LRESULT __wrap_DispatchMessageA(const MSG* message) {
    Call call;
    // Logged before the dispatch, so what the window procedure logs follows the message that
    // caused it.
    if (call.outer()) {
        logLine("DispatchMessageA %s 0x%llx", startup_test::messageName(message->message),
                static_cast<unsigned long long>(message->wParam));
    }
    return __real_DispatchMessageA(message);
}

// Called from the window procedure, so logged at any depth.
LRESULT __wrap_DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Call call;
    logLine("DefWindowProcA %s %s 0x%llx", nameOf(window), startup_test::messageName(message),
            static_cast<unsigned long long>(wParam));
    // A marked result lets a test see whether the window procedure passes on what the default
    // handler returned.
    if (arming.defaultMarker)
        return startup_test::kDefaultResult;
    return __real_DefWindowProcA(window, message, wParam, lParam);
}

void __wrap_PostQuitMessage(int code) {
    Call call;
    // Logged at any depth, because a window procedure calls this from inside a dispatched message.
    logLine("PostQuitMessage %d", code);
    __real_PostQuitMessage(code);
}

// Makes no Call, so the depth inside the real drawFrame is the same as at its caller.
int __wrap__Z9drawFrameiRK11FrameTarget(int advance, const FrameTarget& target) {
    logLine("drawFrame %d client=%dx%d", advance, target.clientWidth, target.clientHeight);
    // With framesUntilStop at 3 the calls return 0, 0 and -1 and nothing is drawn; at 0 the real
    // drawFrame runs.
    if (arming.framesUntilStop > 0) {
        ++startup_test::drawFrameCalls;
        return startup_test::drawFrameCalls >= arming.framesUntilStop ? -1 : 0;
    }
    return __real__Z9drawFrameiRK11FrameTarget(advance, target);
}

}  // extern "C"
