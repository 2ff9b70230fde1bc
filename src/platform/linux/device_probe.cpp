// What a run could draw on, for --list-devices: the X display, the Wayland
// compositor and every off-screen EGL device, each probed with a context of
// its own in a child process. A driver picks its window system once per
// process, and a server that hangs or a driver that crashes must cost only
// its own entry, so every probe is a fork with a deadline.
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

// Runs one probe in a child and waits for its answer until the deadline.
// False (with answer->probe.problem filled) when none came.
bool probeInChild(WindowSystemChoice windowSystem, int device, double timeoutSeconds,
                  ChildAnswer* answer) {
    memset(answer, 0, sizeof *answer);
    answer->probe.windowSystem = windowSystem;
    answer->probe.device = device;
    answer->deviceInUse = -1;
    char* problem = answer->probe.problem;
    size_t problemSize = sizeof answer->probe.problem;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        snprintf(problem, problemSize, "Cannot probe it: %s", strerror(errno));
        return false;
    }
    fflush(stderr);
    pid_t child = fork();
    if (child < 0) {
        snprintf(problem, problemSize, "Cannot probe it: %s", strerror(errno));
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (child == 0) {
        close(fds[0]);
        answerAndExit(windowSystem, device, fds[1]);
    }
    close(fds[1]);

    char* at = reinterpret_cast<char*>(answer);
    size_t got = 0;
    double deadline = secondsNow() + timeoutSeconds;
    bool ended = false;  // the child closed the pipe
    while (got < sizeof *answer && !ended) {
        double left = deadline - secondsNow();
        if (left <= 0) {
            break;
        }
        pollfd readable = {fds[0], POLLIN, 0};
        int ready = poll(&readable, 1, static_cast<int>(left * 1000) + 1);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            continue;
        }
        ssize_t count = read(fds[0], at + got, sizeof *answer - got);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            ended = true;
        } else {
            got += static_cast<size_t>(count);
        }
    }
    close(fds[0]);
    bool complete = got == sizeof *answer;
    // Whatever the child still does after its answer (or instead of one)
    // is not waited for.
    kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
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
        return true;
    }
    memset(answer, 0, sizeof *answer);
    answer->probe.windowSystem = windowSystem;
    answer->probe.device = device;
    answer->deviceInUse = -1;
    if (!ended) {
        snprintf(problem, problemSize, "No answer within %g s", timeoutSeconds);
    } else if (WIFSIGNALED(status) && WTERMSIG(status) != SIGKILL) {
        snprintf(problem, problemSize, "The probe ended by signal %d (%s)", WTERMSIG(status),
                 strsignal(WTERMSIG(status)));
    } else {
        snprintf(problem, problemSize, "The probe ended without an answer");
    }
    return false;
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
    static ChildAnswer answer;

    // X11: only where DISPLAY names a display; Xlib has no default.
    if (named("DISPLAY")) {
        probeInChild(WindowSystemChoice::x11, -1, timeoutSeconds, &answer);
    } else {
        memset(&answer, 0, sizeof answer);
        answer.probe.windowSystem = WindowSystemChoice::x11;
        answer.probe.device = -1;
        snprintf(answer.probe.problem, sizeof answer.probe.problem, "DISPLAY is %s",
                 unsetOrEmpty("DISPLAY"));
    }
    answer.probe.chosen = chosen == &layer::x11Driver;
    add(answer.probe);

    // Wayland: libwayland tries wayland-0 when WAYLAND_DISPLAY is not set,
    // so --window-system=wayland may reach a compositor even then (the
    // driver's text names the variable when none answers).
    probeInChild(WindowSystemChoice::wayland, -1, timeoutSeconds, &answer);
    answer.probe.chosen = chosen == &layer::waylandDriver;
    add(answer.probe);

    // Off-screen: EGL's default display first (it also lists the devices),
    // then every device by its number; the default is a device or Mesa's
    // surfaceless platform.
    bool offscreen = chosen == &layer::offscreenDriver;
    int deviceChoice = layer::offscreenDeviceChoice;
    probeInChild(WindowSystemChoice::offscreen, -1, timeoutSeconds, &answer);
    int deviceCount =
        answer.deviceCount < kMaxOffscreenDevices ? answer.deviceCount : kMaxOffscreenDevices;
    int inUse = answer.deviceInUse;
    static char names[kMaxOffscreenDevices][128];
    memcpy(names, answer.deviceNames, sizeof names);
    DeviceProbe byDefault = answer.probe;
    if (inUse < 0 || inUse >= deviceCount) {
        byDefault.device = -1;
        byDefault.chosen = offscreen && deviceChoice < 0;
        add(byDefault);
    }
    for (int i = 0; i < deviceCount; ++i) {
        DeviceProbe probe;
        if (i == inUse) {
            probe = byDefault;
        } else {
            probeInChild(WindowSystemChoice::offscreen, i, timeoutSeconds, &answer);
            probe = answer.probe;
        }
        probe.device = i;
        probe.chosen = offscreen && (deviceChoice == i || (deviceChoice < 0 && inUse == i));
        if (!probe.reachable && !probe.where[0]) {
            snprintf(probe.where, sizeof probe.where, "EGL device %d: %s", i, names[i]);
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
