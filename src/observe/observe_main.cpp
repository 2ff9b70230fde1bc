// orbitarium-observe: counts the frames of an `orbitarium --frame-marker`
// run that a viewer receives, from the frame numbers in the pictures.
//
// Two threads: the watching thread talks to the server; this one keeps the
// deadlines (the report period, --duration, --idle) and takes the signals,
// so that the observation ends on time with its results written, whatever
// the server does.
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "observe/delivery.h"
#include "observe/delivery_log.h"
#include "observe/observe_options.h"
#include "observe/report_output.h"
#include "observe/viewer_request.h"
#include "observe/watch.h"
#include "observe/watch_control.h"
#include "platform/whole_file.h"
#include "text/terminal_text.h"

namespace {

// A watcher inside one server call this long when the idle time runs out
// is taken as a server that stopped answering, not as an idle display.
constexpr double kUnresponsiveSeconds = 1.0;
// How long a stopped watcher may take to finish before the run ends without it.
constexpr double kStopSeconds = 1.0;
// The share of the --x11 poll rate above which frames between polls are missed.
constexpr double kPollShareWarned = 0.5;

struct WatchThreadRecord {
    WatchEnd end;
    pthread_mutex_t lock;
    pthread_cond_t done;
    bool finished;
};

WatchThreadRecord watchThread = {
    {nullptr, 0}, PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, false};

void* runWatch(void*) {
    const WatchEnd end =
        ObserveOptions.source == WatchSource::x11 ? watchX11Window() : watchVncServer();
    pthread_mutex_lock(&watchThread.lock);
    watchThread.end = end;
    watchThread.finished = true;
    pthread_cond_broadcast(&watchThread.done);
    pthread_mutex_unlock(&watchThread.lock);
    return nullptr;
}

bool watchFinished() {
    pthread_mutex_lock(&watchThread.lock);
    const bool finished = watchThread.finished;
    pthread_mutex_unlock(&watchThread.lock);
    return finished;
}

// Waits up to kStopSeconds for the watcher; true when it finished.
bool awaitWatch() {
    timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += (time_t)kStopSeconds;
    pthread_mutex_lock(&watchThread.lock);
    while (!watchThread.finished &&
           pthread_cond_timedwait(&watchThread.done, &watchThread.lock, &until) != ETIMEDOUT) {
    }
    const bool finished = watchThread.finished;
    pthread_mutex_unlock(&watchThread.lock);
    return finished;
}

timespec durationOf(double seconds) {
    seconds = seconds < 0.0 ? 0.0 : seconds;
    timespec span;
    span.tv_sec = (time_t)seconds;
    span.tv_nsec = (long)((seconds - (double)span.tv_sec) * 1e9);
    if (span.tv_nsec >= 1000000000L) {
        span.tv_sec += 1;
        span.tv_nsec -= 1000000000L;
    }
    return span;
}

// The VNC request and what was received so far, once, before the first
// report line once the request is sent (standard error: standard output
// holds only report lines).
void describeViewerOnce() {
    static bool described = false;
    char text[1024];
    if (described || ObserveOptions.source != WatchSource::vnc ||
        !describeViewer(text, sizeof text)) {
        return;
    }
    described = true;
    fprintf(stderr, "orbitarium-observe: %s\n", text);
}

// "the VNC server HOST::PORT" or "the X server of display :1", for messages.
const char* watchedServerName(char* text, size_t size) {
    char shown[1024];
    if (ObserveOptions.source == WatchSource::vnc) {
        snprintf(text, size, "the VNC server %s",
                 terminalText(ObserveOptions.vncServer, shown, sizeof shown));
    } else {
        const char* display = ObserveOptions.x11Display ? ObserveOptions.x11Display
                              : getenv("DISPLAY")       ? getenv("DISPLAY")
                                                        : "";
        snprintf(text, size, "the X server of display %s",
                 terminalText(display, shown, sizeof shown));
    }
    return text;
}

// Runs the deadlines until one is due, a signal comes or the watcher ends
// by itself; the reason for a stop, or null when the watcher ended.
const char* keepDeadlines(const sigset_t& signals) {
    for (;;) {
        if (watchFinished()) {
            return nullptr;
        }
        const double now = monotonicSeconds();
        if (const char* reason = endReasonDue(now)) {
            if (strcmp(reason, "idle") == 0 && serverWaitSeconds(now) >= kUnresponsiveSeconds) {
                return "server-unresponsive";
            }
            return reason;
        }
        reportIfDue(now, false, describeViewerOnce);
        writeDeliveryLog();
        // The watcher's own end is looked for at least this often.
        double until = nearestDeadline();
        until = until < now + 0.05 ? until : now + 0.05;
        const timespec wait = durationOf(until - now);
        if (sigtimedwait(&signals, nullptr, &wait) > 0) {
            return "signal";
        }
    }
}

// Stops the watcher for reason and names the end; the watcher's own end
// when it has one (a window never found), else the reason.
// A server caught in the middle of a reply at --duration is named too, so
// that "no frame marker was read" is not the only word on it.
WatchEnd stopWatch(const char* reason) {
    const double waited = serverWaitSeconds(monotonicSeconds());
    requestStop(reason);
    const bool finished = awaitWatch();
    if (finished && watchThread.end.reason) {
        return watchThread.end;
    }
    const bool unresponsive =
        strcmp(reason, "server-unresponsive") == 0 || (!finished && strcmp(reason, "signal") != 0);
    if (unresponsive || (strcmp(reason, "duration") == 0 && waited >= kUnresponsiveSeconds)) {
        char server[1100];
        fprintf(stderr, "orbitarium-observe: %s did not answer for %.1f s\n",
                watchedServerName(server, sizeof server), waited);
    }
    return unresponsive ? WatchEnd{"server-unresponsive", kObserveFailed} : WatchEnd{reason, 0};
}

// With --x11: a warning when a period's delivered rate came near the rate
// at which that period's polls were achieved (at most the one asked for),
// since frames that come and go between two polls are never seen.
const char* pollRateWarning(char* text, size_t size) {
    if (ObserveOptions.source != WatchSource::x11) {
        return nullptr;
    }
    double fastest = 0.0, polled = 0.0;
    for (int i = 0; i < Delivery.periodCount; ++i) {
        const DeliveryPeriod& p = Delivery.periods[i];
        if (p.seconds <= 0.0) {
            continue;
        }
        const double delivered = (double)p.delivered / p.seconds;
        const double polls = (double)p.updates / p.seconds;
        if (delivered > kPollShareWarned * polls && delivered > fastest) {
            fastest = delivered;
            polled = polls;
        }
    }
    if (fastest <= 0.0) {
        return nullptr;
    }
    snprintf(text, size,
             "%.1f frames/sec delivered in a period, above half its %.1f polls/sec (%g asked "
             "for): frames shown between two polls are missed; poll faster (--rate)",
             fastest, polled, ObserveOptions.rate);
    fprintf(stderr, "orbitarium-observe: warning: %s\n", text);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    // Taken by sigtimedwait below, from the first instant on (one that
    // comes while the options are read waits there); blocked in the other
    // threads, which inherit the mask, so no call of theirs is
    // interrupted by them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    scanObserveOptions(argc, argv);
    if (ObserveOptions.resultsPath && !resultsPathWritable(ObserveOptions.resultsPath)) {
        return kObserveBadArguments;
    }
    if (ObserveOptions.source == WatchSource::vnc && !loadVncPassword()) {
        return kObserveBadArguments;
    }
    if (ObserveOptions.frameLogPath && !deliveryLogWritable(ObserveOptions.frameLogPath)) {
        return kObserveBadArguments;
    }
    if (ObserveOptions.frameLogPath && ObserveOptions.resultsPath &&
        sameOutputTarget(deliveryLogOutput(), resultsOutput())) {
        char shown[4096];
        fprintf(stderr, "orbitarium-observe: --results and --frame-log name the same file '%s'\n",
                terminalText(ObserveOptions.frameLogPath, shown, sizeof shown));
        return kObserveBadArguments;
    }

    startReportOutput();
    startDelivery(monotonicSeconds());
    pthread_t watcher;
    if (pthread_create(&watcher, nullptr, runWatch, nullptr) != 0) {
        fprintf(stderr, "orbitarium-observe: cannot start the watching thread\n");
        return kObserveFailed;
    }
    const char* reason = keepDeadlines(signals);
    WatchEnd end = reason ? stopWatch(reason) : watchThread.end;
    if (watchFinished()) {
        pthread_join(watcher, nullptr);
    } else {
        // Held in a call that cannot be broken (a name lookup, XOpenDisplay):
        // the process ends without it.
        pthread_detach(watcher);
    }
    if (strcmp(end.reason, "failed") != 0) {
        reportIfDue(monotonicSeconds(), true, describeViewerOnce);
    }
    finishReportOutput(kStopSeconds);
    if (end.status == 0 && !Delivery.haveNumber) {
        fprintf(stderr,
                "orbitarium-observe: no frame marker was read (is orbitarium running with "
                "--frame-marker, and in view?)\n");
        end.status = kObserveFailed;
    }
    if (!closeDeliveryLog() && end.status == 0) {
        end.status = kObserveFailed;
    }
    char warningText[256];
    const char* warning = pollRateWarning(warningText, sizeof warningText);
    const char* capture = "";
    const char* latencyMeaning = nullptr;
    currentCapture(&capture, &latencyMeaning);
    if (ObserveOptions.resultsPath &&
        !writeObserveResults(ObserveOptions.resultsPath, end.reason, end.status, capture,
                             latencyMeaning, warning) &&
        end.status == 0) {
        end.status = kObserveFailed;
    }
    return end.status;
}
