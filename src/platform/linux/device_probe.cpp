// What a run could draw on, for --list-devices: the X display, the Wayland
// compositor and every off-screen EGL device, each probed with a context of
// its own in a child process. A driver picks its window system once per
// process, and a server that hangs or a driver that crashes must cost only
// its own entry, so every probe is a fork with a deadline; the children run
// side by side, so that silent servers cost one deadline in all.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "platform/context_probe.h"
#include "platform/linux/core.h"
#include "platform/platform_info.h"

namespace {

constexpr int kMaxOffscreenDevices = 16;

// What a child sends back: its probe and, off-screen, the EGL devices.
struct ChildAnswer {
    DeviceProbe probe;
    int deviceCount;
    int deviceInUse;
    char deviceNames[kMaxOffscreenDevices][128];
};

double secondsNow() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

[[noreturn]] void answerAndExit(WindowSystemChoice windowSystem, int device, int fd) {
    // The probe's own diagnostics (Mesa's, the off-screen notice) are not
    // the listing's; the problem text says what went wrong.
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
    }
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    chooseWindowSystem(windowSystem);
    chooseOffscreenDevice(device);
    static ChildAnswer answer;
    memset(&answer, 0, sizeof answer);
    answer.probe.windowSystem = windowSystem;
    answer.probe.device = device;
    platform_probe::probeContext(&answer.probe);
    answer.deviceInUse = -1;
    if (windowSystem == WindowSystemChoice::offscreen) {
        answer.deviceCount =
            layer::offscreenDevices(answer.deviceNames, kMaxOffscreenDevices, &answer.deviceInUse);
    }
    const char* at = reinterpret_cast<const char*>(&answer);
    size_t left = sizeof answer;
    while (left > 0) {
        ssize_t written = write(fd, at, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            break;
        }
        at += written;
        left -= static_cast<size_t>(written);
    }
    // No exit handlers: they belong to the parent's libraries and streams.
    _exit(0);
}

// One probe running in a child process, its answer read as it comes.
struct ProbeChild {
    ChildAnswer* answer;
    pid_t pid;  // -1: not started (answer->probe.problem says why)
    int fd;
    size_t got;
    bool ended;  // the child closed the pipe
};

void clearAnswer(ChildAnswer* answer, WindowSystemChoice windowSystem, int device) {
    memset(answer, 0, sizeof *answer);
    answer->probe.windowSystem = windowSystem;
    answer->probe.device = device;
    answer->deviceInUse = -1;
}

// Starts one probe in a child; its answer is read by finishProbes.
void startProbe(ProbeChild* child, WindowSystemChoice windowSystem, int device,
                ChildAnswer* answer) {
    clearAnswer(answer, windowSystem, device);
    *child = ProbeChild{answer, -1, -1, 0, false};
    char* problem = answer->probe.problem;
    size_t problemSize = sizeof answer->probe.problem;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        snprintf(problem, problemSize, "Cannot probe it: %s", strerror(errno));
        return;
    }
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) {
        snprintf(problem, problemSize, "Cannot probe it: %s", strerror(errno));
        close(fds[0]);
        close(fds[1]);
        return;
    }
    if (pid == 0) {
        close(fds[0]);
        answerAndExit(windowSystem, device, fds[1]);
    }
    close(fds[1]);
    child->pid = pid;
    child->fd = fds[0];
}

// Reads what comes on one child's pipe; false once it is over.
bool readProbe(ProbeChild* child) {
    char* at = reinterpret_cast<char*>(child->answer);
    ssize_t count = read(child->fd, at + child->got, sizeof *child->answer - child->got);
    if (count < 0 && errno == EINTR) {
        return true;
    }
    if (count <= 0) {
        child->ended = true;
    } else {
        child->got += static_cast<size_t>(count);
    }
    return !child->ended && child->got < sizeof *child->answer;
}

// Ends one child and makes its answer whole, or says why there is none.
void endProbe(ProbeChild* child, double timeoutSeconds) {
    if (child->pid < 0) {
        return;
    }
    close(child->fd);
    ChildAnswer* answer = child->answer;
    const WindowSystemChoice windowSystem = answer->probe.windowSystem;
    const int device = answer->probe.device;
    bool complete = child->got == sizeof *answer;
    // Whatever the child still does after its answer (or instead of one)
    // is not waited for.
    kill(child->pid, SIGKILL);
    int status = 0;
    while (waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (complete) {
        // What came from the child is text for a terminal: always ended.
        DeviceProbe& probe = answer->probe;
        probe.where[sizeof probe.where - 1] = '\0';
        probe.problem[sizeof probe.problem - 1] = '\0';
        probe.renderer[sizeof probe.renderer - 1] = '\0';
        probe.version[sizeof probe.version - 1] = '\0';
        for (auto& name : answer->deviceNames) {
            name[sizeof name - 1] = '\0';
        }
        return;
    }
    clearAnswer(answer, windowSystem, device);
    char* problem = answer->probe.problem;
    size_t problemSize = sizeof answer->probe.problem;
    if (!child->ended) {
        snprintf(problem, problemSize, "No answer within %g s", timeoutSeconds);
    } else if (WIFSIGNALED(status) && WTERMSIG(status) != SIGKILL) {
        snprintf(problem, problemSize, "The probe ended by signal %d (%s)", WTERMSIG(status),
                 strsignal(WTERMSIG(status)));
    } else {
        snprintf(problem, problemSize, "The probe ended without an answer");
    }
}

// Waits for the answers of the children together, each until it is whole
// or the deadline passes, so that silent servers cost one timeout in all,
// not one each.
void finishProbes(ProbeChild* children, int count, double timeoutSeconds) {
    const double deadline = secondsNow() + timeoutSeconds;
    for (;;) {
        pollfd readable[kMaxDeviceProbes];
        int index[kMaxDeviceProbes];
        int waiting = 0;
        for (int i = 0; i < count; ++i) {
            ProbeChild& child = children[i];
            if (child.pid >= 0 && !child.ended && child.got < sizeof *child.answer) {
                readable[waiting] = {child.fd, POLLIN, 0};
                index[waiting++] = i;
            }
        }
        const double left = deadline - secondsNow();
        if (waiting == 0 || left <= 0) {
            break;
        }
        const int ready = poll(readable, static_cast<nfds_t>(waiting),
                               static_cast<int>(left * 1000) + 1);
        for (int i = 0; ready > 0 && i < waiting; ++i) {
            if (readable[i].revents != 0) {
                readProbe(&children[index[i]]);
            }
        }
    }
    for (int i = 0; i < count; ++i) {
        endProbe(&children[i], timeoutSeconds);
    }
}

const char* unsetOrEmpty(const char* variable) {
    return getenv(variable) ? "empty" : "not set";
}

bool named(const char* variable) {
    const char* value = getenv(variable);
    return value && value[0];
}

}  // namespace

int probeDevices(DeviceProbe* probes, int capacity, double timeoutSeconds) {
    const layer::Driver* chosen = layer::chosenDriver();
    int count = 0;
    auto add = [&](const DeviceProbe& probe) {
        if (count < capacity) {
            probes[count++] = probe;
        }
    };
    // The window systems and EGL's default display first, all at once.
    enum { kX11, kWayland, kOffscreen };
    static ChildAnswer first[3];
    ProbeChild children[kMaxDeviceProbes];

    // X11: only where DISPLAY names a display; Xlib has no default.
    if (named("DISPLAY")) {
        startProbe(&children[kX11], WindowSystemChoice::x11, -1, &first[kX11]);
    } else {
        clearAnswer(&first[kX11], WindowSystemChoice::x11, -1);
        children[kX11] = ProbeChild{&first[kX11], -1, -1, 0, false};
        snprintf(first[kX11].probe.problem, sizeof first[kX11].probe.problem, "DISPLAY is %s",
                 unsetOrEmpty("DISPLAY"));
    }
    // Wayland: libwayland tries wayland-0 when WAYLAND_DISPLAY is not set,
    // so --window-system=wayland may reach a compositor even then (the
    // driver's text names the variable when none answers).
    startProbe(&children[kWayland], WindowSystemChoice::wayland, -1, &first[kWayland]);
    // Off-screen: EGL's default display (it also lists the devices), then
    // every device by its number; the default is a device or Mesa's
    // surfaceless platform.
    startProbe(&children[kOffscreen], WindowSystemChoice::offscreen, -1, &first[kOffscreen]);
    finishProbes(children, 3, timeoutSeconds);

    first[kX11].probe.chosen = chosen == &layer::x11Driver;
    add(first[kX11].probe);
    first[kWayland].probe.chosen = chosen == &layer::waylandDriver;
    add(first[kWayland].probe);

    const ChildAnswer& answer = first[kOffscreen];
    bool offscreen = chosen == &layer::offscreenDriver;
    int deviceChoice = layer::offscreenDeviceChoice;
    int deviceCount =
        answer.deviceCount < kMaxOffscreenDevices ? answer.deviceCount : kMaxOffscreenDevices;
    deviceCount = deviceCount < 0 ? 0 : deviceCount;
    int inUse = answer.deviceInUse;
    DeviceProbe byDefault = answer.probe;
    if (inUse < 0 || inUse >= deviceCount) {
        byDefault.device = -1;
        byDefault.chosen = offscreen && deviceChoice < 0;
        add(byDefault);
    }
    static ChildAnswer devices[kMaxOffscreenDevices];
    for (int i = 0; i < deviceCount; ++i) {
        if (i == inUse) {
            children[i] = ProbeChild{&devices[i], -1, -1, 0, false};
        } else {
            startProbe(&children[i], WindowSystemChoice::offscreen, i, &devices[i]);
        }
    }
    finishProbes(children, deviceCount, timeoutSeconds);
    for (int i = 0; i < deviceCount; ++i) {
        DeviceProbe probe = i == inUse ? byDefault : devices[i].probe;
        probe.device = i;
        probe.chosen = offscreen && (deviceChoice == i || (deviceChoice < 0 && inUse == i));
        if (!probe.reachable && !probe.where[0]) {
            snprintf(probe.where, sizeof probe.where, "EGL device %d: %s", i,
                     answer.deviceNames[i]);
        }
        add(probe);
    }
    return count;
}

void explainWindowSystemChoice(char* text, int size) {
    const layer::Driver* chosen = layer::chosenDriver();
    if (layer::windowSystemChoice != WindowSystemChoice::fromEnvironment) {
        snprintf(text, static_cast<size_t>(size), "%s, by --window-system", chosen->name);
    } else if (chosen == &layer::x11Driver) {
        snprintf(text, static_cast<size_t>(size), "x11, as DISPLAY=\"%s\" chooses",
                 getenv("DISPLAY"));
    } else if (chosen == &layer::waylandDriver) {
        snprintf(text, static_cast<size_t>(size),
                 "wayland, as WAYLAND_DISPLAY=\"%s\" chooses (DISPLAY is %s)",
                 getenv("WAYLAND_DISPLAY"), unsetOrEmpty("DISPLAY"));
    } else {
        snprintf(text, static_cast<size_t>(size),
                 "offscreen, as neither DISPLAY nor WAYLAND_DISPLAY names a display");
    }
}

DisplayProblem displayProblem(unsigned long code) {
    if (code != ERROR_LAYER_DISPLAY_UNAVAILABLE) {
        return DisplayProblem::none;
    }
    const layer::Driver* chosen = layer::chosenDriver();
    if (chosen == &layer::x11Driver) {
        return DisplayProblem::x11Unavailable;
    }
    if (chosen == &layer::waylandDriver) {
        return DisplayProblem::waylandUnavailable;
    }
    return DisplayProblem::none;  // off-screen: EGL itself is missing
}
