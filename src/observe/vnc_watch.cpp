// A VNC client of the given server (libvncclient): every framebuffer
// update that touches the marker is read once it is complete. The library
// asks for the next incremental update as soon as one is complete, so a
// viewer at full speed gets whatever the server sends; --rate makes a slow
// viewer that reads at most that many updates a second.
#include <rfb/rfbclient.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "marker/marker_layout.h"
#include "observe/delivery.h"
#include "observe/observe_options.h"
#include "observe/vnc_password.h"
#include "observe/watch.h"

namespace {

// Where the marker is not at its last place, the whole framebuffer is
// searched, at most this often, so a picture without a marker costs little;
// updates in between are not examined.
constexpr double kSearchInterval = 0.2;

struct VncWatchRecord {
    rfbClient* client;
    bool touched;     // a rectangle of this update covers the marker
    bool updateDone;  // an update was completed in the last message
    bool placeKnown;
    MarkerPlace place;
    double lastSearch;
    double requestTime;  // when the update now arriving was asked for
    bool measureLatency;
    char lastError[512];
    char lastLog[512];  // the library's last progress line: says which step failed
};

VncWatchRecord vnc;

void keepLine(char* line, size_t size, const char* format, va_list arguments) {
    vsnprintf(line, size, format, arguments);
    const size_t length = strlen(line);
    if (length && line[length - 1] == '\n') {
        line[length - 1] = '\0';
    }
}

// libvncclient's lines, kept for the message that ends the run.
void keepLog(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    keepLine(vnc.lastLog, sizeof vnc.lastLog, format, arguments);
    va_end(arguments);
}

void keepError(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    keepLine(vnc.lastError, sizeof vnc.lastError, format, arguments);
    va_end(arguments);
}

// Why the connection failed or ended, as the library said it.
const char* failureDetail() {
    if (vnc.lastError[0]) {
        return vnc.lastError;
    }
    return vnc.lastLog[0] ? vnc.lastLog : "the connection closed";
}

char* givePassword(rfbClient*) {
    if (!ObserveOptions.passwordFile) {
        fprintf(stderr,
                "orbitarium-observe: the VNC server %s asks for a password: give "
                "--passwd=FILE\n",
                ObserveOptions.vncServer);
        return nullptr;
    }
    // libvncclient frees what this returns.
    char* password = (char*)calloc(16, 1);
    if (password && !readVncPasswordFile(ObserveOptions.passwordFile, password, 16)) {
        free(password);
        return nullptr;
    }
    return password;
}

void noteRectangle(rfbClient*, int x, int y, int w, int h) {
    if (!vnc.placeKnown) {
        vnc.touched = true;
        return;
    }
    const double left = vnc.place.left, top = vnc.place.top;
    const double right = left + kMarkerColumns * vnc.place.pitchX;
    const double bottom = top + kMarkerRows * vnc.place.pitchY;
    if (x < right && x + w > left && y < bottom && y + h > top) {
        vnc.touched = true;
    }
}

MarkerPicture framebufferPicture(rfbClient* client) {
    const int bytes = client->format.bitsPerPixel / 8;
    return MarkerPicture{client->frameBuffer,
                         client->width,
                         client->height,
                         client->width * bytes,
                         bytes,
                         client->format.redShift / 8,
                         client->format.greenShift / 8,
                         client->format.blueShift / 8};
}

void finishUpdate(rfbClient* client) {
    const double now = monotonicSeconds();
    vnc.updateDone = true;
    if (vnc.measureLatency) {
        accountLatency(now - vnc.requestTime);
    }
    // libvncclient has just sent the request for the next update.
    vnc.requestTime = now;
    if (!vnc.touched) {
        return;
    }
    vnc.touched = false;
    const MarkerPicture picture = framebufferPicture(client);
    uint32_t number = 0;
    bool readable = vnc.placeKnown && readFrameMarker(picture, vnc.place, &number);
    if (!readable) {
        // Not examined at all: neither a frame nor an unreadable one.
        if (now - vnc.lastSearch < kSearchInterval) {
            return;
        }
        vnc.lastSearch = now;
        readable =
            findFrameMarker(picture, 0, 0, picture.width, picture.height, &vnc.place, &number);
        vnc.placeKnown = readable;
    }
    accountSample(now, readable, number);
}

// rfbClientCleanup leaves the framebuffer to its owner.
void releaseClient() {
    free(vnc.client->frameBuffer);
    vnc.client->frameBuffer = nullptr;
    rfbClientCleanup(vnc.client);
    vnc.client = nullptr;
}

WatchEnd serverGone() {
    fprintf(stderr, "orbitarium-observe: lost the VNC server %s: %s\n", ObserveOptions.vncServer,
            failureDetail());
    releaseClient();
    return WatchEnd{"server-gone", kObserveFailed, "RFB framebuffer updates", nullptr};
}

}  // namespace

WatchEnd watchVncServer() {
    const char* latencyMeaning =
        "from the request for an incremental framebuffer update to the end of the update "
        "that answers it";
    rfbClientLog = keepLog;
    rfbClientErr = keepError;
    vnc.client = rfbGetClient(8, 3, 4);
    if (!vnc.client) {
        fprintf(stderr, "orbitarium-observe: out of memory\n");
        return WatchEnd{"failed", kObserveFailed, "", nullptr};
    }
    rfbClient* client = vnc.client;
    client->programName = "orbitarium-observe";
    free(client->serverHost);
    client->serverHost = strdup(ObserveOptions.vncHost);
    client->serverPort = ObserveOptions.vncPort;
    client->GetPassword = givePassword;
    client->GotFrameBufferUpdate = noteRectangle;
    client->FinishedFrameBufferUpdate = finishUpdate;
    client->canHandleNewFBSize = TRUE;
    client->connectTimeout = 10;
    // A stalled server ends the run, not the observer waiting forever.
    client->readTimeout = 10;
    // A slow viewer's waits would count in the latency; it is kept only at full speed.
    vnc.measureLatency = ObserveOptions.rate == 0.0;
    vnc.lastSearch = -1e9;
    vnc.requestTime = monotonicSeconds();
    if (!rfbInitClient(client, nullptr, nullptr)) {
        // rfbInitClient has released the client.
        fprintf(stderr, "orbitarium-observe: cannot connect to the VNC server %s: %s\n",
                ObserveOptions.vncServer, failureDetail());
        return WatchEnd{"failed", kObserveFailed, "", nullptr};
    }
    const char* method = "RFB framebuffer updates";
    const double interval = ObserveOptions.rate > 0.0 ? 1.0 / ObserveOptions.rate : 0.0;
    double nextRead = monotonicSeconds();
    for (;;) {
        const double now = monotonicSeconds();
        if (const char* reason = endReasonDue(now)) {
            releaseClient();
            return WatchEnd{reason, 0, method, vnc.measureLatency ? latencyMeaning : nullptr};
        }
        reportIfDue(now, false);
        if (interval > 0.0 && now < nextRead) {
            sleepUntil(nextRead);
            continue;
        }
        const int waiting = WaitForMessage(client, 100000);
        if (waiting < 0) {
            return serverGone();
        }
        if (waiting == 0) {
            continue;
        }
        vnc.updateDone = false;
        vnc.lastLog[0] = '\0';
        if (!HandleRFBServerMessage(client)) {
            return serverGone();
        }
        if (vnc.updateDone && interval > 0.0) {
            nextRead += interval;
            const double after = monotonicSeconds();
            if (nextRead < after) {
                nextRead = after;
            }
        }
    }
}
