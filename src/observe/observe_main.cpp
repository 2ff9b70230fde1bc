// orbitarium-observe: counts the frames of an `orbitarium --frame-marker`
// run that a viewer receives, from the frame numbers in the pictures.
#include <signal.h>
#include <stdio.h>
#include <string.h>

#include "observe/delivery.h"
#include "observe/observe_options.h"
#include "observe/watch.h"

namespace {

void requestStop(int) {
    ObserveStopRequested = 1;
}

}  // namespace

int main(int argc, char** argv) {
    scanObserveOptions(argc, argv);
    if (ObserveOptions.resultsPath && !resultsPathWritable(ObserveOptions.resultsPath)) {
        return kObserveBadArguments;
    }
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = requestStop;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);

    startDelivery(monotonicSeconds());
    WatchEnd end = ObserveOptions.source == WatchSource::x11 ? watchX11Window() : watchVncServer();
    if (strcmp(end.reason, "failed") != 0) {
        reportIfDue(monotonicSeconds(), true);
    }
    if (end.status == 0 && !Delivery.haveNumber) {
        fprintf(stderr,
                "orbitarium-observe: no frame marker was read (is orbitarium running with "
                "--frame-marker, and in view?)\n");
        end.status = kObserveFailed;
    }
    if (ObserveOptions.resultsPath &&
        !writeObserveResults(ObserveOptions.resultsPath, end.reason, end.status, end.capture,
                             end.latencyMeaning) &&
        end.status == 0) {
        end.status = kObserveFailed;
    }
    return end.status;
}
