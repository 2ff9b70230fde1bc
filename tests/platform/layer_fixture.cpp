/*
 * Runs each test case of the platform layer against a display server of its own, or none when
 * offscreen, and records the window messages the layer delivers. SetUp starts the server and puts
 * its address into the environment; TearDown resets the layer while the server still runs and
 * stops it afterwards. Windows made here share one procedure that appends to a common log, which
 * the pump functions fill and checkSequence compares with a table and empties. The log, its
 * behaviour switches and the class flag outlive a case, so the teardown clears them.
 */
#include "layer_fixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include "pinned_libraries.h"
#include "platform/linux/layer_reset.h"

namespace platform_test {

namespace {

// The logging class is registered in the layer as it is now; a reset
// forgets it.
bool loggingClassRegistered = false;

// Deadlines use the monotonic clock, so setting the wall clock cannot stretch or cut them. 2 s and
// 500000000 ns give 2500.
long long monotonicMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// Only the server that kind asks for is touched, so the pointer to the other may be null. FAIL
// returns from here and marks a fatal failure, on which the test framework skips the test body.
void beginCase(DriverKind kind, XvfbServer* xvfb, WaylandServer* wayland,
               CompositorKind compositor = CompositorKind::Sway) {
    std::string error;
    switch (kind) {
        case DriverKind::Offscreen:
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            break;
        case DriverKind::X11:
            // Hides a Wayland session the tests may have been started from; startCompositor does
            // the same with DISPLAY.
            unsetenv("WAYLAND_DISPLAY");
            if (!startXvfb(xvfb, &error))
                FAIL() << "cannot start Xvfb: " << error;
            break;
        case DriverKind::Wayland:
            if (!startCompositor(wayland, compositor, &error))
                FAIL() << "cannot start the compositor: " << error;
            break;
    }
}

// The first entry of the folder whose name begins with prefix, "" when none.
std::string entryStartingWith(const std::string& folder, const char* prefix) {
    std::string found;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            // A Wayland socket such as wayland-0 has a wayland-0.lock beside it, which begins with
            // the same prefix but cannot be connected to.
            if (strncmp(entry->d_name, prefix, strlen(prefix)) == 0 &&
                !strstr(entry->d_name, ".lock")) {
                found = entry->d_name;
                break;
            }
        }
        closedir(dir);
    }
    return found;
}

// Connects as a client and looks for a wl_output among the announced globals. A socket file alone
// does not prove that the compositor has an output yet.
bool hasOutput(const char* socket) {
    wl_display* display = wl_display_connect(socket);
    if (!display)
        return false;
    bool found = false;
    wl_registry* registry = wl_display_get_registry(display);
    // The library keeps a pointer to the listener and does not copy it, hence static.
    static const wl_registry_listener listener = {
        [](void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
            if (strcmp(interface, "wl_output") == 0)
                *static_cast<bool*>(data) = true;
        },
        [](void*, wl_registry*, uint32_t) {}};
    wl_registry_add_listener(registry, &listener, &found);
    // The server announces its globals before it answers the roundtrip, so found is settled when
    // this returns. The listener has to be in place by then.
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return found;
}

// In a forked server: it must not outlive a test that crashes, and it
// writes nothing into the test's output.
void becomeQuietChildOf(pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died between fork and prctl, no death signal will come. The changed parent id
    // reveals that, and the child ends itself.
    if (getppid() != parent)
        _exit(126);
    int quiet = open("/dev/null", O_RDWR);
    if (quiet >= 0) {
        dup2(quiet, 0);
        dup2(quiet, 1);
        dup2(quiet, 2);
    }
}

// Callback for nftw. A non-zero result, as from a failed remove, stops the walk.
int removeEntry(const char* path, const struct stat*, int, FTW*) {
    return remove(path);
}

}  // namespace

// Starts a headless compositor in a temporary folder of its own, waits until it shows an output
// and then points this process's environment at it. On false, error holds the reason.
bool startCompositor(WaylandServer* server, CompositorKind kind, std::string* error) {
    char folder[] = "/tmp/orbitarium-wayland-XXXXXX";
    if (!mkdtemp(folder)) {
        *error = std::string("mkdtemp: ") + strerror(errno);
        return false;
    }
    server->runtimeDir = folder;
    // When the tests run as root, the compositor runs under another account. That account must own
    // the folder to create its sockets in it.
    bool asNobody = geteuid() == 0;
    const uid_t nobody = 65534;
    std::string config = server->runtimeDir + "/sway.conf";
    if (FILE* file = fopen(config.c_str(), "w")) {
        fputs("output HEADLESS-1 mode 1920x1080\n", file);
        fclose(file);
    }
    if (asNobody && (chown(folder, nobody, nobody) != 0 || chown(config.c_str(), nobody, nobody))) {
        *error = std::string("chown: ") + strerror(errno);
        return false;
    }
    // Taken before the fork, so the child can tell whether its parent is still the same process.
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        *error = std::string("fork: ") + strerror(errno);
        return false;
    }
    if (pid == 0) {
        // Groups go first: after setuid the process no longer has the right to change them.
        if (asNobody && (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0))
            _exit(125);
        // After the change of account, which clears the death signal.
        becomeQuietChildOf(parent);
        // Nothing of the surrounding session may leak in, such as its DISPLAY. PATH is set again
        // because execlp searches it.
        clearenv();
        setenv("PATH", "/usr/local/bin:/usr/bin:/bin", 1);
        setenv("HOME", folder, 1);
        setenv("XDG_RUNTIME_DIR", folder, 1);
        if (kind == CompositorKind::Sway) {
            setenv("WLR_BACKENDS", "headless", 1);
            setenv("WLR_RENDERER", "pixman", 1);
            execlp("sway", "sway", "-c", config.c_str(), (char*)nullptr);
        } else {
            execlp("weston", "weston", "--backend=headless-backend.so", "--use-pixman",
                   "--width=1920", "--height=1080", "--socket=wayland-0", "--idle-time=0",
                   (char*)nullptr);
        }
        // Reached only when execlp failed. The parent reads 127 as "not installed".
        _exit(127);
    }
    // Stored before the wait, so that stopCompositor can end the process if it does not become
    // ready.
    server->pid = pid;

    // Ready once its socket shows an output (and sway's IPC socket is there).
    long long deadline = monotonicMs() + 20000;
    std::string socket, ipc;
    while (monotonicMs() < deadline) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            // waitpid has already collected the child. With -1, stopCompositor neither signals nor
            // waits for it and only removes the folder.
            server->pid = -1;
            *error = WIFEXITED(status) && WEXITSTATUS(status) == 127
                         ? "the compositor is not installed (scripts/setup.sh wayland)"
                         : "the compositor ended at start-up";
            stopCompositor(server);
            return false;
        }
        socket = entryStartingWith(server->runtimeDir, "wayland-");
        // Weston is not asked for an IPC socket; the word "none" merely satisfies the non-empty
        // test below.
        ipc = kind == CompositorKind::Sway ? entryStartingWith(server->runtimeDir, "sway-ipc.")
                                           : "none";
        if (!socket.empty() && !ipc.empty() &&
            hasOutput((server->runtimeDir + "/" + socket).c_str()))
            break;
        // Forgets a socket that is not ready yet, so that after the deadline an empty name means
        // failure.
        socket.clear();
        usleep(20000);
    }
    if (socket.empty()) {
        *error = "the compositor showed no output within 20 s";
        stopCompositor(server);
        return false;
    }
    unsetenv("DISPLAY");
    setenv("XDG_RUNTIME_DIR", folder, 1);
    setenv("WAYLAND_DISPLAY", socket.c_str(), 1);
    if (kind == CompositorKind::Sway)
        setenv("SWAYSOCK", (server->runtimeDir + "/" + ipc).c_str(), 1);
    return true;
}

// Ends the server and deletes its folder. Both fields are emptied, so a second call does nothing.
void stopCompositor(WaylandServer* server) {
    if (server->pid > 0) {
        kill(server->pid, SIGTERM);
        int status;
        // Waits until the process is gone, before its folder is deleted under it. A signal that
        // interrupts the wait only repeats it.
        while (waitpid(server->pid, &status, 0) < 0 && errno == EINTR) {
        }
        server->pid = -1;
    }
    if (!server->runtimeDir.empty()) {
        // FTW_DEPTH visits the contents before their folder, as remove needs an empty one;
        // FTW_PHYS keeps the walk from following links out of it.
        nftw(server->runtimeDir.c_str(), removeEntry, 8, FTW_DEPTH | FTW_PHYS);
        server->runtimeDir.clear();
    }
}

// Lets Xvfb choose a free display number and report it through a pipe, so no number has to be
// agreed on beforehand. On success DISPLAY names that server.
bool startXvfb(XvfbServer* server, std::string* error) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *error = std::string("pipe: ") + strerror(errno);
        return false;
    }
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        *error = std::string("fork: ") + strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        becomeQuietChildOf(parent);
        // Both ends were opened to close on exec. Only the write end is let through, since Xvfb
        // needs it to report its number.
        fcntl(fds[1], F_SETFD, 0);
        char fd[16];
        snprintf(fd, sizeof fd, "%d", fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd, "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
               (char*)nullptr);
        _exit(127);
    }
    // While this copy stayed open, the death of the server would not show as end of file, and the
    // loop would wait out the full 20 s.
    close(fds[1]);

    // The server writes its display number once it accepts connections.
    char text[32] = {};
    size_t used = 0;
    long long deadline = monotonicMs() + 20000;
    bool complete = false;
    // One byte is held back, so the zero-filled text stays terminated for atoi.
    while (!complete && used < sizeof text - 1) {
        // Worked out afresh on each pass, so partial reads and interruptions do not extend the 20
        // s.
        long long left = deadline - monotonicMs();
        if (left <= 0)
            break;
        pollfd readable = {fds[0], POLLIN, 0};
        int ready = poll(&readable, 1, (int)left);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        ssize_t got = read(fds[0], text + used, sizeof text - 1 - used);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        used += (size_t)got;
        // The number may arrive in pieces; only the line break tells a finished 12 from the 1 it
        // begins with.
        complete = memchr(text, '\n', used) != nullptr;
    }
    close(fds[0]);

    server->pid = pid;
    if (!complete) {
        int status = 0;
        // A server that has already exited keeps its status until waitpid, so 127 can still be
        // recognised after this signal.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        server->pid = -1;
        *error = WIFEXITED(status) && WEXITSTATUS(status) == 127
                     ? "Xvfb is not installed (scripts/setup.sh test)"
                     : "Xvfb did not report a display number within 20 s";
        return false;
    }
    // atoi stops at the line break: "99\n" gives 99, and DISPLAY becomes ":99".
    server->display = atoi(text);
    char display[32];
    snprintf(display, sizeof display, ":%d", server->display);
    setenv("DISPLAY", display, 1);
    return true;
}

void stopXvfb(XvfbServer* server) {
    // Besides skipping a server that is not running, this keeps 0 and -1 from kill, which would
    // signal a whole group of processes.
    if (server->pid <= 0)
        return;
    kill(server->pid, SIGTERM);
    int status;
    while (waitpid(server->pid, &status, 0) < 0 && errno == EINTR) {
    }
    server->pid = -1;
}

void LayerTest::SetUp() {
    beginCase(GetParam(), &xvfb, &wayland);
}

namespace {

// Each case ends with the layer torn down while its server still runs, so
// the next case in the same process starts as in a fresh one.
void endCase() {
    pinLoadedLibraries();
    layer::resetLayer();
    // Has to follow the reset: if it stayed true, the next window would be created without its
    // class.
    loggingClassRegistered = false;
    // Cleared after the reset, so messages logged during it do not reach the next case either.
    clearMessageLog();
    logBehaviour = LogBehaviour{};
}

}  // namespace

void BareLayerTest::TearDown() {
    endCase();
}

void LayerTest::TearDown() {
    endCase();
    // Both stops are called for every driver kind; each skips a server without a process id.
    stopXvfb(&xvfb);
    stopCompositor(&wayland);
}

void X11LayerTest::SetUp() {
    // The X11 branch does not touch the compositor, so null is enough.
    beginCase(DriverKind::X11, &xvfb, nullptr);
}

void X11LayerTest::TearDown() {
    endCase();
    stopXvfb(&xvfb);
}

void WaylandLayerTest::SetUp() {
    beginCase(DriverKind::Wayland, nullptr, &wayland, CompositorKind::Sway);
}

void WaylandLayerTest::TearDown() {
    endCase();
    stopCompositor(&wayland);
}

void WestonLayerTest::SetUp() {
    beginCase(DriverKind::Wayland, nullptr, &wayland, CompositorKind::Weston);
}

void WestonLayerTest::TearDown() {
    endCase();
    stopCompositor(&wayland);
}

namespace {

// Offscreen leaves the switch and shares the final return, which also serves a value outside the
// enumeration.
const char* kindName(DriverKind kind) {
    switch (kind) {
        case DriverKind::X11:
            return "X11";
        case DriverKind::Wayland:
            return "Wayland";
        case DriverKind::Offscreen:
            break;
    }
    return "Offscreen";
}

}  // namespace

// The test framework finds this by the argument's namespace and uses it to print the parameter.
void PrintTo(DriverKind kind, std::ostream* out) {
    *out << kindName(kind);
}

// The result becomes part of the test's name, so the names must differ and hold only letters,
// digits or underscores.
std::string driverKindName(const ::testing::TestParamInfo<DriverKind>& info) {
    return kindName(info.param);
}

// ---- Message log -----------------------------------------------------------

LogBehaviour logBehaviour;

namespace {

std::vector<LoggedMessage> log;
// The message DispatchMessageA is delivering, until the procedure has seen it.
const MSG* dispatching = nullptr;

}  // namespace

// A window procedure is not told how a message arrived, so it is compared with the one being
// dispatched: a match was posted, anything else was sent. The first match clears dispatching. When
// a posted WM_CLOSE destroys the window, the WM_DESTROY arriving inside it is therefore logged as
// sent.
LRESULT CALLBACK loggingWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    bool viaDispatch = dispatching && dispatching->hwnd == window &&
                       dispatching->message == message && dispatching->wParam == wParam &&
                       dispatching->lParam == lParam;
    if (viaDispatch)
        dispatching = nullptr;
    // Logged before it is handled, so messages caused by the handling come after it.
    log.push_back({window, message, !viaDispatch, wParam, lParam});

    if (message == WM_CLOSE && logBehaviour.quitOnClose)
        PostQuitMessage(0);
    // Without DefWindowProcA the window is not validated and its paint request stays pending.
    if (message == WM_PAINT && !logBehaviour.validatePaint)
        return 0;
    // Withholds the default handling of WM_CLOSE, which would destroy the window.
    if (message == WM_CLOSE && !logBehaviour.destroyOnClose)
        return 0;
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT dispatchLogged(const MSG* message) {
    dispatching = message;
    LRESULT result = DispatchMessageA(message);
    // Needed when the procedure saw no match; the pointer would otherwise outlive the caller's
    // message.
    dispatching = nullptr;
    return result;
}

// Returns once no message has come for quietMs, or after 3 s in all. With 100, a message at 80 ms
// moves the end to about 180 ms. WM_QUIT is taken off the queue and dropped.
void drainMessages(int quietMs) {
    long long quietSince = monotonicMs();
    long long giveUp = quietSince + 3000;
    MSG message;
    while (monotonicMs() - quietSince < quietMs && monotonicMs() < giveUp) {
        if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message != WM_QUIT)
                dispatchLogged(&message);
            quietSince = monotonicMs();
        } else {
            usleep(5000);
        }
    }
}

const std::vector<LoggedMessage>& messageLog() {
    return log;
}

void clearMessageLog() {
    log.clear();
}

bool pumpUntil(const std::function<bool()>& done, int ms) {
    // An unvalidated window keeps producing WM_PAINT, so the inner loop would not run dry. The
    // switch stays on after the return.
    logBehaviour.validatePaint = true;
    long long deadline = monotonicMs() + ms;
    for (;;) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            dispatchLogged(&message);
        }
        // Asked only with the queue empty, and before the deadline is checked, so even ms = 0
        // pumps and tests once.
        if (done())
            return true;
        if (monotonicMs() >= deadline)
            return false;
        usleep(2000);
    }
}

void pumpFor(int ms) {
    pumpUntil([] { return false; }, ms);
}

bool logged(UINT message) {
    for (const LoggedMessage& entry : messageLog())
        if (entry.message == message)
            return true;
    return false;
}

bool loggedWith(UINT message, WPARAM wParam, LPARAM lParam) {
    for (const LoggedMessage& entry : messageLog())
        if (entry.message == message && entry.wParam == wParam && entry.lParam == lParam)
            return true;
    return false;
}

// Keeps the order of the log, not of kinds. A kind listed twice yields its entries twice.
std::vector<LoggedMessage> loggedOf(std::initializer_list<UINT> kinds) {
    std::vector<LoggedMessage> result;
    for (const LoggedMessage& entry : messageLog())
        for (UINT kind : kinds)
            if (entry.message == kind)
                result.push_back(entry);
    return result;
}

std::string messageName(UINT message) {
    static const struct {
        UINT message;
        const char* name;
    } names[] = {
        {WM_NULL, "WM_NULL"},
        {WM_CREATE, "WM_CREATE"},
        {WM_DESTROY, "WM_DESTROY"},
        {WM_MOVE, "WM_MOVE"},
        {WM_SIZE, "WM_SIZE"},
        {WM_ACTIVATE, "WM_ACTIVATE"},
        {WM_SETFOCUS, "WM_SETFOCUS"},
        {WM_KILLFOCUS, "WM_KILLFOCUS"},
        {WM_PAINT, "WM_PAINT"},
        {WM_CLOSE, "WM_CLOSE"},
        {WM_QUIT, "WM_QUIT"},
        {WM_ERASEBKGND, "WM_ERASEBKGND"},
        {WM_SHOWWINDOW, "WM_SHOWWINDOW"},
        {WM_GETMINMAXINFO, "WM_GETMINMAXINFO"},
        {WM_NCCREATE, "WM_NCCREATE"},
        {WM_NCDESTROY, "WM_NCDESTROY"},
        {WM_KEYDOWN, "WM_KEYDOWN"},
        {WM_KEYUP, "WM_KEYUP"},
        {WM_CHAR, "WM_CHAR"},
        {WM_SYSCOMMAND, "WM_SYSCOMMAND"},
        {WM_MOUSEMOVE, "WM_MOUSEMOVE"},
        {WM_LBUTTONDOWN, "WM_LBUTTONDOWN"},
        {WM_LBUTTONUP, "WM_LBUTTONUP"},
        {WM_RBUTTONDOWN, "WM_RBUTTONDOWN"},
        {WM_RBUTTONUP, "WM_RBUTTONUP"},
        {WM_MBUTTONDOWN, "WM_MBUTTONDOWN"},
        {WM_MBUTTONUP, "WM_MBUTTONUP"},
    };
    for (const auto& entry : names) {
        if (entry.message == message)
            return entry.name;
    }
    char text[32];
    // WM_USER is 0x0400, so 0x0405 becomes "WM_USER+5", while an unlisted number below it is shown
    // in hexadecimal.
    if (message >= WM_USER) {
        snprintf(text, sizeof text, "WM_USER+%u", message - WM_USER);
    } else {
        snprintf(text, sizeof text, "0x%04x", message);
    }
    return text;
}

namespace {

std::string describe(UINT message, bool isSent, WPARAM wParam, LPARAM lParam) {
    char text[96];
    snprintf(text, sizeof text, " %s wParam=0x%lx lParam=0x%lx", isSent ? "sent" : "posted",
             (unsigned long)wParam, (unsigned long)lParam);
    return messageName(message) + text;
}

// The message number has to agree; each other field counts only when its flag is set. An entry
// flagged both sent and posted matches nothing.
bool matches(const ExpectedMessage& expected, const LoggedMessage& got) {
    if (expected.message != got.message)
        return false;
    if ((expected.flags & sent) && !got.sent)
        return false;
    if ((expected.flags & posted) && got.sent)
        return false;
    if ((expected.flags & wparam) && expected.wParam != got.wParam)
        return false;
    if ((expected.flags & lparam) && expected.lParam != got.lParam)
        return false;
    return true;
}

std::string describeExpected(const ExpectedMessage& expected) {
    std::string text = messageName(expected.message);
    if (expected.flags & sent)
        text += " sent";
    if (expected.flags & posted)
        text += " posted";
    char value[64];
    if (expected.flags & wparam) {
        snprintf(value, sizeof value, " wParam=0x%lx", (unsigned long)expected.wParam);
        text += value;
    }
    if (expected.flags & lparam) {
        snprintf(value, sizeof value, " lParam=0x%lx", (unsigned long)expected.lParam);
        text += value;
    }
    if (expected.flags & optional)
        text += " (optional)";
    return text;
}

}  // namespace

// Walks table and log side by side. For the table A, optional B, C and the log A, C, it pairs A,
// skips B and pairs C. There is no going back: an optional entry takes a matching message even if
// a later entry needs it.
void checkSequence(const ExpectedMessage* expected, size_t count, const char* context) {
    std::string got;
    for (const LoggedMessage& entry : log) {
        got += "\n    " + describe(entry.message, entry.sent, entry.wParam, entry.lParam);
    }
    std::string wanted;
    for (size_t i = 0; i < count; ++i) wanted += "\n    " + describeExpected(expected[i]);

    size_t e = 0;
    size_t g = 0;
    // Goes on until both sides are used up, so surplus messages at the end of the log fail as
    // well.
    while (e < count || g < log.size()) {
        if (e < count && g < log.size() && matches(expected[e], log[g])) {
            ++e;
            ++g;
        } else if (e < count && (expected[e].flags & optional)) {
            ++e;
        } else {
            std::string where =
                g < log.size() ? describe(log[g].message, log[g].sent, log[g].wParam, log[g].lParam)
                               : std::string("end of log");
            std::string what =
                e < count ? describeExpected(expected[e]) : std::string("end of table");
            ADD_FAILURE() << context << ": expected " << what << ", got " << where
                          << "\n  expected:" << wanted << "\n  got:" << got;
            // Only the first difference is reported, since the two sides are out of step from
            // there on.
            break;
        }
    }
    // Emptied after a failure too, so the next check sees only newer messages.
    log.clear();
}

// ---- Windows ---------------------------------------------------------------

void registerLoggingClass() {
    // Registering the name twice would fail with ERROR_CLASS_ALREADY_EXISTS.
    if (loggingClassRegistered)
        return;
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    // Each window keeps one device context of its own for life, along with the pixel format set on
    // it.
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = loggingWindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kLoggingClass;
    // A failure returns from here, so the flag stays false.
    ASSERT_NE(RegisterClassExA(&windowClass), 0) << lastErrorText();
    loggingClassRegistered = true;
}

HWND createLoggingWindow(DWORD style, int width, int height) {
    registerLoggingClass();
    return CreateWindowExA(0, kLoggingClass, "Layer test", style, 0, 0, width, height, nullptr,
                           nullptr, GetModuleHandleA(nullptr), nullptr);
}

PIXELFORMATDESCRIPTOR programDescriptor(DWORD flags) {
    PIXELFORMATDESCRIPTOR descriptor = {};
    descriptor.nSize = sizeof descriptor;
    descriptor.nVersion = 1;
    descriptor.dwFlags = flags;
    descriptor.iPixelType = PFD_TYPE_RGBA;
    descriptor.cColorBits = 24;
    descriptor.cDepthBits = 24;
    descriptor.iLayerType = PFD_MAIN_PLANE;
    return descriptor;
}

// Each step needs the one before: a context can only be made once the device context has a pixel
// format. On false, gl keeps what was made so far, and closeGLWindow can release it.
bool openGLWindow(GLWindow* gl, DWORD style, int width, int height) {
    gl->window = createLoggingWindow(style, width, height);
    if (!gl->window) {
        ADD_FAILURE() << "CreateWindowExA: " << lastErrorText();
        return false;
    }
    gl->dc = GetDC(gl->window);
    if (!gl->dc) {
        ADD_FAILURE() << "GetDC: " << lastErrorText();
        return false;
    }
    PIXELFORMATDESCRIPTOR descriptor =
        programDescriptor(PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER);
    gl->format = ChoosePixelFormat(gl->dc, &descriptor);
    if (gl->format <= 0) {
        ADD_FAILURE() << "ChoosePixelFormat: " << lastErrorText();
        return false;
    }
    if (!SetPixelFormat(gl->dc, gl->format, &descriptor)) {
        ADD_FAILURE() << "SetPixelFormat: " << lastErrorText();
        return false;
    }
    gl->context = wglCreateContext(gl->dc);
    if (!gl->context) {
        ADD_FAILURE() << "wglCreateContext: " << lastErrorText();
        return false;
    }
    if (!wglMakeCurrent(gl->dc, gl->context)) {
        ADD_FAILURE() << "wglMakeCurrent: " << lastErrorText();
        return false;
    }
    return true;
}

// Undoes openGLWindow in reverse, with the context no longer current before it is deleted. Null
// fields are skipped, so a half-opened window can be passed.
void closeGLWindow(GLWindow* gl) {
    if (gl->context) {
        wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(gl->context);
        gl->context = nullptr;
    }
    if (gl->dc) {
        ReleaseDC(gl->window, gl->dc);
        gl->dc = nullptr;
    }
    if (gl->window) {
        DestroyWindow(gl->window);
        gl->window = nullptr;
    }
}

std::string lastErrorText() {
    // Read first, before another call can replace it.
    DWORD code = GetLastError();
    // Zero-filled, so a code without a text still gives a proper string such as "code 5: ".
    char text[1024] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                   LANG_USER_DEFAULT, text, sizeof text, nullptr);
    char head[32];
    snprintf(head, sizeof head, "code %lu: ", (unsigned long)code);
    return head + std::string(text);
}

}  // namespace platform_test
