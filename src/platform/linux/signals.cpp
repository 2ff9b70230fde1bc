// The ends from outside: SIGINT, SIGTERM and SIGHUP are caught from the
// program's start (or, in the tests, once the first window is created) and
// wait, as a byte in a pipe, until the message queue hands them to the
// windows as WM_CLOSE.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include "platform/linux/core.h"
#include "platform/whole_file.h"

namespace layer {

namespace {

int signalPipe[2] = {-1, -1};
volatile sig_atomic_t closeSignalled = 0;

// A second signal while the first still waits to become WM_CLOSE (the
// program is stuck, or the user insists) ends the process at once, without
// the temporary files of the outputs it was writing.
void onCloseSignal(int number) {
    if (closeSignalled) {
        removeOutputTemporaries();
        signal(number, SIG_DFL);
        raise(number);
        return;
    }
    closeSignalled = 1;
    if (signalPipe[1] >= 0) {
        int saved = errno;
        char byte = 1;
        ssize_t ignored = write(signalPipe[1], &byte, 1);
        (void)ignored;
        errno = saved;
    }
}

void drainSignalPipe() {
    char buffer[64];
    while (signalPipe[0] >= 0 && read(signalPipe[0], buffer, sizeof buffer) > 0) {
    }
}

}  // namespace

void installSignalHandlers() {
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    if (pipe2(signalPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        signalPipe[0] = signalPipe[1] = -1;
    }
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = onCloseSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

bool takeCloseSignal() {
    if (!closeSignalled) {
        return false;
    }
    closeSignalled = 0;
    drainSignalPipe();
    return true;
}

void waitForSignal() {
    pollfd wake = {signalPipe[0], POLLIN, 0};
    if (signalPipe[0] >= 0) {
        poll(&wake, 1, -1);
    } else {
        pause();
    }
}

void forgetCloseSignal() {
    closeSignalled = 0;
    drainSignalPipe();
}

int wakeFd() {
    return signalPipe[0];
}

}  // namespace layer
