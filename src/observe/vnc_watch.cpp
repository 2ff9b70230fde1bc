// A VNC client of the given server (libvncclient): every framebuffer
// update that touches the marker is read once it is complete. The library
// asks for the next incremental update as soon as one is complete, so a
// viewer at full speed gets whatever the server sends; --rate makes a slow
// viewer that reads at most that many updates a second. The connection is
// made here, not by the library, so that the main thread can break it at a
// deadline and a failure names the system's reason.
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <rfb/rfbclient.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "marker_layout/marker_layout.h"
#include "observe/delivery.h"
#include "observe/delivery_log.h"
#include "observe/observe_options.h"
#include "observe/socket_bytes.h"
#include "observe/viewer_request.h"
#include "observe/vnc_password.h"
#include "observe/watch.h"
#include "observe/watch_control.h"
#include "text/terminal_text.h"

namespace {

// Where the marker is not at its last place, it is searched for at most
// this often, so a picture without a marker costs little; updates in
// between are not examined.
constexpr double kSearchInterval = 0.2;
// One search looks at about this many pixels: around the last place, then
// the next band of rows of the whole picture, so its cost does not grow
// with the desktop (a 65535 x 65535 one is searched in about 1000 steps).
constexpr long kSearchPixels = 4L << 20;
constexpr double kConnectSeconds = 10.0;
// libvncclient refuses a chat message (TextChat) longer than this and
// drops the connection without a word.
constexpr uint32_t kLongestChatMessage = 10u << 20;

// RFB numbers this file sends or answers.
constexpr int32_t kEncodingNewFramebufferSize = -223;
constexpr int32_t kEncodingLastRect = -224;
constexpr int32_t kEncodingFence = -312;
constexpr int32_t kEncodingContinuousUpdates = -313;
constexpr uint8_t kMessageEndOfContinuousUpdates = 150;   // server to client
constexpr uint8_t kMessageEnableContinuousUpdates = 150;  // client to server
constexpr uint8_t kMessageFence = 248;
constexpr uint32_t kFenceRequest = 0x80000000u;
constexpr uint32_t kFenceBlockBeforeAndAfter = 3;

struct VncWatchRecord {
    rfbClient* client;
    char password[16];
    bool touched;     // a rectangle of this update covers the marker
    bool updateDone;  // an update was completed in the last message
    bool placeKnown;
    bool placeSeen;  // place holds where the marker was last read
    MarkerPlace place;
    double lastSearch;
    int searchRow;       // where the next band of the whole-picture search starts
    double requestTime;  // when the update now arriving was asked for
    bool measureLatency;
    bool continuousOn;
    bool copySourceNext;   // the next locked area is a CopyRect's source, not a rectangle
    bool desktopTooLarge;  // refused by --max-desktop
    // What the updates since the last delivered frame cost, for the frame log.
    uint64_t updatesSinceFrame;
    uint32_t rectanglesSinceFrame[kDeliveryColumns];
    uint64_t bytesAtFrame;  // bytes taken when the last delivered frame was complete
    // 32-bit copy of a framebuffer whose pixels the marker reader cannot
    // read directly (8 or 16 bits, or channels off byte boundaries).
    uint8_t* shadow;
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

// Why the connection failed or ended, as the library said it; the server's
// own words (a refusal reason, its desktop name) may be among them.
const char* failureDetail(char* shown, size_t size) {
    const char* detail = vnc.lastError[0] ? vnc.lastError
                         : vnc.lastLog[0] ? vnc.lastLog
                                          : "the connection closed";
    return terminalText(detail, shown, size);
}

const char* serverShown() {
    static char shown[1024];
    return terminalText(ObserveOptions.vncServer, shown, sizeof shown);
}

// Plain and the VeNCrypt types with a user name: --user and the password
// of --passwd. X.509 certificates are not taken.
rfbCredential* giveCredential(rfbClient*, int type) {
    if (type != rfbCredentialTypeUser) {
        keepError("the server asks for an X.509 certificate, which this viewer does not give");
        return nullptr;
    }
    if (!ObserveOptions.userName || !ObserveOptions.passwordFile) {
        fprintf(stderr,
                "orbitarium-observe: the VNC server %s asks for a user name and a password: "
                "give --user=NAME and --passwd=FILE\n",
                serverShown());
        return nullptr;
    }
    // libvncclient frees the record and both strings.
    rfbCredential* credential = (rfbCredential*)calloc(1, sizeof(rfbCredential));
    if (credential) {
        credential->userCredential.username = strdup(ObserveOptions.userName);
        credential->userCredential.password = strdup(vnc.password);
    }
    return credential;
}

char* givePassword(rfbClient*) {
    if (!ObserveOptions.passwordFile) {
        fprintf(stderr,
                "orbitarium-observe: the VNC server %s asks for a password: give "
                "--passwd=FILE\n",
                serverShown());
        return nullptr;
    }
    // libvncclient frees what this returns.
    return strdup(vnc.password);
}

// Whether pixels of this format keep 8-bit channels on byte boundaries of
// a 32-bit pixel, as the marker reader takes them.
bool readableDirectly(const rfbPixelFormat& f) {
    return f.bitsPerPixel == 32 && f.redMax == 255 && f.greenMax == 255 && f.blueMax == 255 &&
           f.redShift % 8 == 0 && f.greenShift % 8 == 0 && f.blueShift % 8 == 0;
}

int byteOffset(const rfbPixelFormat& f, int shift) {
    return f.bigEndian ? 3 - shift / 8 : shift / 8;
}

// The rectangle's pixels into the shadow, as 8-bit red, green and blue.
void copyToShadow(rfbClient* client, int x, int y, int w, int h) {
    const rfbPixelFormat& f = client->format;
    const int bytes = f.bitsPerPixel / 8;
    x = x < 0 ? 0 : x, y = y < 0 ? 0 : y;
    w = x + w > client->width ? client->width - x : w;
    h = y + h > client->height ? client->height - y : h;
    for (int row = y; row < y + h; ++row) {
        const uint8_t* in = client->frameBuffer + ((size_t)row * client->width + x) * bytes;
        uint8_t* out = vnc.shadow + ((size_t)row * client->width + x) * 4;
        for (int column = 0; column < w; ++column, in += bytes, out += 4) {
            uint32_t value = 0;
            for (int b = 0; b < bytes; ++b) {
                const int index = f.bigEndian ? b : bytes - 1 - b;
                value = (value << 8) | in[index];
            }
            auto channel = [&](int shift, int max) {
                return max ? (uint8_t)(((value >> shift) & (uint32_t)max) * 255u / (uint32_t)max)
                           : (uint8_t)0;
            };
            out[0] = channel(f.redShift, f.redMax);
            out[1] = channel(f.greenShift, f.greenMax);
            out[2] = channel(f.blueShift, f.blueMax);
        }
    }
}

void put16(uint8_t* p, int value) {
    p[0] = (uint8_t)(value >> 8);
    p[1] = (uint8_t)value;
}

void put32(uint8_t* p, uint32_t value) {
    p[0] = (uint8_t)(value >> 24);
    p[1] = (uint8_t)(value >> 16);
    p[2] = (uint8_t)(value >> 8);
    p[3] = (uint8_t)value;
}

// Continuous updates for the whole desktop (EnableContinuousUpdates).
rfbBool enableContinuousUpdates(rfbClient* client) {
    uint8_t enable[10] = {kMessageEnableContinuousUpdates, 1};
    put16(enable + 6, client->width);
    put16(enable + 8, client->height);
    return WriteToRFBServer(client, (const char*)enable, sizeof enable) ? TRUE : FALSE;
}

// The framebuffer, allocated cleared (libvncclient's own takes malloc's
// leftovers, which the marker search would read where the server has not
// painted yet), again at every change of the desktop's size.
rfbBool allocateFramebuffer(rfbClient* client) {
    static bool first = true;
    if (first && ObserveOptions.viewer.pixels == PixelRequest::server) {
        const rfbPixelFormat& own = client->si.format;
        if (!own.trueColour ||
            (own.bitsPerPixel != 8 && own.bitsPerPixel != 16 && own.bitsPerPixel != 32)) {
            keepError("the server's own pixel format (%d bits, %s) cannot be read",
                      own.bitsPerPixel, own.trueColour ? "true colour" : "a colour map");
            return FALSE;
        }
        client->format = own;
    }
    first = false;
    if (client->width > ObserveOptions.maxDesktopWidth ||
        client->height > ObserveOptions.maxDesktopHeight) {
        vnc.desktopTooLarge = true;
        return FALSE;
    }
    const uint64_t pixels = (uint64_t)(client->width > 0 ? client->width : 1) *
                            (uint64_t)(client->height > 0 ? client->height : 1);
    free(client->frameBuffer);
    free(vnc.shadow);
    client->frameBuffer = nullptr;
    vnc.shadow = nullptr;
    // calloc checks the product for overflow and maps large blocks lazily.
    client->frameBuffer = (uint8_t*)calloc(pixels, (size_t)client->format.bitsPerPixel / 8);
    if (!readableDirectly(client->format)) {
        vnc.shadow = (uint8_t*)calloc(pixels, 4);
    }
    // A new size clears the picture: the marker is searched for in the
    // first update that touches it, around its last place first, so that
    // frames that come between frequent resizes are still read.
    vnc.placeKnown = false;
    vnc.lastSearch = -1e9;
    vnc.searchRow = 0;
    if (!client->frameBuffer || (!readableDirectly(client->format) && !vnc.shadow)) {
        keepError("no memory for a framebuffer of %d x %d", client->width, client->height);
        return FALSE;
    }
    // Continuous updates cover the area they were asked for: all of the new desktop.
    return vnc.continuousOn ? enableContinuousUpdates(client) : TRUE;
}

uint16_t bigEndian16(const uint8_t* p) {
    return (uint16_t)(p[0] << 8 | p[1]);
}

// Called by libvncclient just after it has read a rectangle's header
// (x, y, w, h, encoding: 12 bytes, big-endian) from its input buffer and
// before it decodes the rectangle. The header is taken from that buffer
// when it is still whole there and matches the rectangle; otherwise the
// rectangle is counted as unidentified, never as a wrong encoding.
// CopyRect locks its source area too, after reading where it is.
TightKind tightKindNext(rfbClient* client);

void countRectangle(rfbClient* client, int x, int y, int w, int h) {
    if (vnc.copySourceNext) {
        vnc.copySourceNext = false;
        return;
    }
    const long offset = client->bufoutptr - client->buf;
    const uint8_t* header = (const uint8_t*)client->bufoutptr - 12;
    if (offset >= 12 && offset <= RFB_BUF_SIZE && bigEndian16(header) == x &&
        bigEndian16(header + 2) == y && bigEndian16(header + 4) == w &&
        bigEndian16(header + 6) == h) {
        const uint32_t encoding = (uint32_t)header[8] << 24 | (uint32_t)header[9] << 16 |
                                  (uint32_t)header[10] << 8 | header[11];
        const TightKind tight =
            encoding == rfbEncodingTight ? tightKindNext(client) : TightKind::notTight;
        countReceivedEncoding((int32_t)encoding, tight);
        if (!isPseudoEncoding((int32_t)encoding)) {
            vnc.rectanglesSinceFrame[deliveryColumnOf((int32_t)encoding, tight)] += 1;
        }
        vnc.copySourceNext = encoding == rfbEncodingCopyRect;
    } else {
        countUnidentifiedRectangle();
        vnc.rectanglesSinceFrame[kColumnOther] += 1;
    }
}

// The byte after a Tight rectangle's header is its compression control:
// 9 in the high nibble is JPEG, 8 a fill, below 8 zlib-compressed pixels.
// It is read ahead of the library, from its buffer or, when that is
// empty, from the socket without taking it (the server sends it with the
// header, so it comes at once; a stop breaks the wait). Over TLS the
// socket holds ciphertext: the kind stays unknown then.
TightKind tightKindNext(rfbClient* client) {
    uint8_t control = 0;
    if (client->buffered > 0) {
        control = (uint8_t)client->bufoutptr[0];
    } else if (client->tlsSession) {
        return TightKind::unknown;
    } else {
        const double giveUp = monotonicSeconds() + client->readTimeout;
        for (;;) {
            const ssize_t got = recv(client->sock, &control, 1, MSG_PEEK);
            if (got == 1) {
                break;
            }
            pollfd waiting = {client->sock, POLLIN, 0};
            if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) ||
                stopWanted() || monotonicSeconds() >= giveUp) {
                return TightKind::unknown;
            }
            poll(&waiting, 1, 100);
        }
    }
    const int kind = control >> 4;
    return kind == 9 ? TightKind::jpeg : kind <= 8 ? TightKind::lossless : TightKind::unknown;
}

// The bytes the library has taken from the server: arrived, less what
// waits in the socket and in its own buffer.
bool bytesTaken(rfbClient* client, uint64_t* taken) {
    uint64_t arrived = 0, unread = 0;
    if (!socketBytesArrived(client->sock, &arrived, &unread)) {
        return false;
    }
    *taken = arrived - unread - client->buffered;
    return true;
}

void noteRectangle(rfbClient* client, int x, int y, int w, int h) {
    if (vnc.shadow) {
        copyToShadow(client, x, y, w, h);
    }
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
    if (vnc.shadow) {
        return MarkerPicture{vnc.shadow, client->width, client->height, client->width * 4, 4, 0, 1,
                             2};
    }
    const rfbPixelFormat& f = client->format;
    return MarkerPicture{client->frameBuffer,
                         client->width,
                         client->height,
                         client->width * 4,
                         4,
                         byteOffset(f, f.redShift),
                         byteOffset(f, f.greenShift),
                         byteOffset(f, f.blueShift)};
}

// Around the place the marker was last read, then the next band of rows of
// the whole picture.
bool searchMarker(const MarkerPicture& picture, uint32_t* number) {
    if (vnc.placeSeen) {
        const int marginX = (int)(kMarkerColumns * vnc.place.pitchX) + 64;
        const int marginY = (int)(kMarkerRows * vnc.place.pitchY) + 64;
        const int left = (int)vnc.place.left, top = (int)vnc.place.top;
        if (findFrameMarker(picture, left - marginX, top - marginY, left + 2 * marginX,
                            top + 2 * marginY, &vnc.place, number)) {
            return true;
        }
    }
    const long width = picture.width > 0 ? picture.width : 1;
    const int rows = (int)(kSearchPixels / width > 0 ? kSearchPixels / width : 1);
    const int first = vnc.searchRow < picture.height ? vnc.searchRow : 0;
    const int last = picture.height - first > rows ? first + rows : picture.height;
    vnc.searchRow = last >= picture.height ? 0 : last;
    return findFrameMarker(picture, 0, first, picture.width, last, &vnc.place, number);
}

// One line of the frame log for the frame just delivered.
void logFrame(rfbClient* client, double now, uint32_t number) {
    DeliveredFrame frame = {};
    frame.number = number;
    frame.time = now;
    frame.vnc = true;
    frame.updates = vnc.updatesSinceFrame;
    uint64_t taken = 0;
    if (bytesTaken(client, &taken)) {
        frame.bytes = taken - vnc.bytesAtFrame;
        vnc.bytesAtFrame = taken;
    }
    memcpy(frame.rectangles, vnc.rectanglesSinceFrame, sizeof frame.rectangles);
    logDeliveredFrame(frame);
    vnc.updatesSinceFrame = 0;
    memset(vnc.rectanglesSinceFrame, 0, sizeof vnc.rectanglesSinceFrame);
}

void finishUpdate(rfbClient* client) {
    const double now = monotonicSeconds();
    vnc.updateDone = true;
    vnc.updatesSinceFrame += 1;
    uint64_t taken = 0;
    if (bytesTaken(client, &taken)) {
        noteBytesReceived(taken);
    }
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
        readable = searchMarker(picture, &number);
        vnc.placeKnown = readable;
        vnc.placeSeen = vnc.placeSeen || readable;
    }
    if (accountSample(now, readable, number) == Sample::newFrame) {
        logFrame(client, now, number);
    }
}

// Continuous updates and fences (TigerVNC's extensions): a server that
// offers continuous updates says so with an EndOfContinuousUpdates message
// once it has seen the pseudo-encoding; they are then switched on for the
// whole desktop. A fence the server asks for is answered at once, since
// every message here is handled in order.
rfbBool handleExtensionMessage(rfbClient* client, rfbServerToClientMsg* message) {
    if (message->type == kMessageEndOfContinuousUpdates) {
        if (vnc.continuousOn) {
            return TRUE;
        }
        vnc.continuousOn = true;
        noteContinuousUpdatesOn();
        return enableContinuousUpdates(client);
    }
    if (message->type != kMessageFence) {
        return FALSE;
    }
    uint8_t head[8];  // 3 bytes padding, flags, payload length
    if (!ReadFromRFBServer(client, (char*)head, sizeof head)) {
        return FALSE;
    }
    const uint32_t flags =
        (uint32_t)head[3] << 24 | (uint32_t)head[4] << 16 | (uint32_t)head[5] << 8 | head[6];
    const uint8_t length = head[7];
    uint8_t reply[9 + 64] = {kMessageFence};
    if (length > 64) {
        keepError("the server sent a fence of %d bytes (64 at most)", length);
        return FALSE;
    }
    if (length && !ReadFromRFBServer(client, (char*)reply + 9, length)) {
        return FALSE;
    }
    if (!(flags & kFenceRequest)) {
        return TRUE;
    }
    put32(reply + 4, flags & kFenceBlockBeforeAndAfter);
    reply[8] = length;
    countFenceAnswered();
    return WriteToRFBServer(client, (const char*)reply, 9u + length) ? TRUE : FALSE;
}

rfbClientProtocolExtension continuousUpdatesExtension = {nullptr, nullptr, handleExtensionMessage,
                                                         nullptr, nullptr, nullptr};

ViewerPixels pixelsOf(const rfbPixelFormat& f) {
    return ViewerPixels{f.bitsPerPixel, f.depth,    f.bigEndian != 0, f.trueColour != 0,
                        f.redMax,       f.greenMax, f.blueMax,        f.redShift,
                        f.greenShift,   f.blueShift};
}

// The pixel format asked for: 24 bits is libvncclient's own (rfbGetClient(8, 3, 4)),
// red in the lowest byte; TigerVNC's viewer asks for red in the third.
void choosePixels(rfbPixelFormat* f, PixelRequest pixels) {
    if (pixels == PixelRequest::bits24 && strcmp(ObserveOptions.viewer.preset, "libvncclient")) {
        f->redShift = 16, f->greenShift = 8, f->blueShift = 0;
    } else if (pixels == PixelRequest::bits16) {
        f->bitsPerPixel = 16, f->depth = 16;
        f->redMax = 31, f->greenMax = 63, f->blueMax = 31;
        f->redShift = 11, f->greenShift = 5, f->blueShift = 0;
    } else if (pixels == PixelRequest::bits8) {
        f->bitsPerPixel = 8, f->depth = 8;
        f->redMax = 7, f->greenMax = 7, f->blueMax = 3;
        f->redShift = 0, f->greenShift = 3, f->blueShift = 6;
    }
}

// libvncclient 0.9.14's own SetEncodings when no encoding string is given,
// as its SetFormatAndEncodings sends it (the tests compare it with the bytes
// a server receives).
const int32_t kLibvncclientEncodings[] = {7,
                                          16,
                                          9,
                                          (int32_t)0xFFFF0009,
                                          1,
                                          5,
                                          6,
                                          4,
                                          2,
                                          0,
                                          -256 + 3,
                                          -32 + 5,
                                          (int32_t)0xFFFE0000,
                                          kEncodingNewFramebufferSize,
                                          -308,
                                          kEncodingLastRect,
                                          (int32_t)0xFFFE0001,
                                          (int32_t)0xFFFE0002,
                                          (int32_t)0xFFFE0003,
                                          -309,
                                          -258};

int32_t encodingNumber(const char* name, size_t length) {
    static const struct {
        const char* name;
        int32_t number;
    } kNumbers[] = {{"raw", 0},     {"copyrect", 1}, {"rre", 2},   {"corre", 4},
                    {"hextile", 5}, {"zlib", 6},     {"tight", 7}, {"zlibhex", 8},
                    {"ultra", 9},   {"trle", 15},    {"zrle", 16}, {"zywrle", 17}};
    for (const auto& known : kNumbers) {
        if (strlen(known.name) == length && strncmp(known.name, name, length) == 0) {
            return known.number;
        }
    }
    return 0;
}

// The pixel format and encodings: libvncclient's own request by default;
// otherwise SetPixelFormat and SetEncodings as chosen, written here so that
// what is recorded is exactly what was sent.
bool sendRequest(rfbClient* client) {
    const ViewerRequestOptions& request = ObserveOptions.viewer;
    if (!request.encodings && request.quality == 5 && request.compression == 3 &&
        request.pixels == PixelRequest::bits24 && !request.continuousUpdates) {
        noteViewerRequest(kLibvncclientEncodings,
                          (int)(sizeof kLibvncclientEncodings / sizeof kLibvncclientEncodings[0]),
                          pixelsOf(client->format));
        return SetFormatAndEncodings(client);
    }
    const rfbPixelFormat& f = client->format;
    uint8_t format[20] = {rfbSetPixelFormat};
    format[4] = f.bitsPerPixel, format[5] = f.depth, format[6] = f.bigEndian ? 1 : 0;
    format[7] = f.trueColour ? 1 : 0;
    put16(format + 8, f.redMax), put16(format + 10, f.greenMax), put16(format + 12, f.blueMax);
    format[14] = f.redShift, format[15] = f.greenShift, format[16] = f.blueShift;
    int32_t encodings[32];
    int count = 0;
    // A change to libvncclient's request keeps its encodings (less UltraZip, which has no name).
    const char* names = request.encodings ? request.encodings
                                          : "tight zrle ultra copyrect hextile zlib corre rre raw";
    for (const char* p = names; *p;) {
        const size_t length = strcspn(p, " ");
        encodings[count++] = encodingNumber(p, length);
        p += length + (p[length] == ' ');
    }
    encodings[count++] = -256 + request.compression;
    if (request.quality >= 0) {
        encodings[count++] = -32 + request.quality;
    }
    encodings[count++] = kEncodingNewFramebufferSize;
    encodings[count++] = kEncodingLastRect;
    if (request.continuousUpdates) {
        encodings[count++] = kEncodingContinuousUpdates;
        encodings[count++] = kEncodingFence;
    }
    uint8_t message[4 + 4 * 32] = {rfbSetEncodings};
    put16(message + 2, count);
    for (int i = 0; i < count; ++i) {
        put32(message + 4 + 4 * i, (uint32_t)encodings[i]);
    }
    noteViewerRequest(encodings, count, pixelsOf(f));
    return WriteToRFBServer(client, (const char*)format, sizeof format) &&
           WriteToRFBServer(client, (const char*)message, 4u + 4u * (unsigned)count);
}

// A TCP connection to the server, each address of its name tried in turn,
// each try bounded by kConnectSeconds and by a stop; -1 with the reason.
int connectToServer(char* reason, size_t size) {
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    char port[16];
    snprintf(port, sizeof port, "%d", ObserveOptions.vncPort);
    addrinfo* addresses = nullptr;
    const int found = getaddrinfo(ObserveOptions.vncHost, port, &hints, &addresses);
    if (found != 0) {
        snprintf(reason, size, "%s", gai_strerror(found));
        return -1;
    }
    int connected = -1;
    snprintf(reason, size, "no address");
    for (addrinfo* a = addresses; a && connected < 0 && !stopWanted(); a = a->ai_next) {
        const int fd =
            socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            snprintf(reason, size, "%s", strerror(errno));
            continue;
        }
        setServerSocket(fd);
        int error = connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
        const double giveUp = monotonicSeconds() + kConnectSeconds;
        while (error == EINPROGRESS) {
            pollfd waiting = {fd, POLLOUT, 0};
            if (stopWanted() || monotonicSeconds() >= giveUp) {
                error = ETIMEDOUT;
            } else if (poll(&waiting, 1, 100) > 0) {
                socklen_t length = sizeof error;
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
            }
        }
        if (error == 0) {
            connected = fd;
        } else {
            snprintf(reason, size, "%s", strerror(error));
            setServerSocket(-1);
            close(fd);
        }
    }
    freeaddrinfo(addresses);
    if (connected >= 0) {
        const int on = 1;
        setsockopt(connected, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    return connected;
}

// rfbClientCleanup leaves the framebuffer to its owner and closes the socket.
void releaseClient() {
    setServerSocket(-1);
    free(vnc.client->frameBuffer);
    vnc.client->frameBuffer = nullptr;
    free(vnc.shadow);
    vnc.shadow = nullptr;
    rfbClientCleanup(vnc.client);
    vnc.client = nullptr;
}

// A desktop beyond --max-desktop ends the observation before its
// framebuffer is made.
WatchEnd refuseDesktop() {
    fprintf(stderr,
            "orbitarium-observe: the VNC server %s has a desktop of %d x %d, larger than "
            "--max-desktop=%dx%d allows\n",
            serverShown(), vnc.client->width, vnc.client->height, ObserveOptions.maxDesktopWidth,
            ObserveOptions.maxDesktopHeight);
    return WatchEnd{"failed", kObserveFailed};
}

// The length of a chat message whose header libvncclient has just read
// and refused, or 0: it leaves no word of its own for that.
uint32_t refusedChatLength(rfbClient* client) {
    const long offset = client->bufoutptr - client->buf;
    const uint8_t* header = (const uint8_t*)client->bufoutptr - 8;
    if (offset < 8 || offset > RFB_BUF_SIZE || header[0] != rfbTextChat) {
        return 0;
    }
    const uint32_t length = (uint32_t)header[4] << 24 | (uint32_t)header[5] << 16 |
                            (uint32_t)header[6] << 8 | header[7];
    return length > kLongestChatMessage && length < rfbTextChatFinished ? length : 0;
}

WatchEnd serverGone() {
    if (stopWanted()) {
        releaseClient();
        return WatchEnd{nullptr, 0};
    }
    if (vnc.desktopTooLarge) {
        const WatchEnd end = refuseDesktop();
        releaseClient();
        return end;
    }
    char shown[1024];
    if (const uint32_t length = refusedChatLength(vnc.client)) {
        snprintf(shown, sizeof shown,
                 "it sent a chat message of %u bytes, more than the %u this viewer takes", length,
                 kLongestChatMessage);
    } else {
        failureDetail(shown, sizeof shown);
    }
    fprintf(stderr, "orbitarium-observe: lost the VNC server %s: %s\n", serverShown(), shown);
    releaseClient();
    return WatchEnd{"server-gone", kObserveFailed};
}

WatchEnd cannotConnect(const char* reason) {
    if (stopWanted()) {
        return WatchEnd{nullptr, 0};
    }
    if (vnc.desktopTooLarge) {
        return refuseDesktop();
    }
    char shown[1024];
    fprintf(stderr, "orbitarium-observe: cannot connect to the VNC server %s: %s\n", serverShown(),
            reason ? reason : failureDetail(shown, sizeof shown));
    return WatchEnd{"failed", kObserveFailed};
}

// The library's own start (rfbInitClient) from the handshake on, over the
// connection made here.
bool startSession(rfbClient* client) {
    if (!InitialiseRFBConnection(client)) {
        return false;
    }
    explicit_bzero(vnc.password, sizeof vnc.password);
    client->width = client->si.framebufferWidth;
    client->height = client->si.framebufferHeight;
    if (!client->MallocFrameBuffer(client) || !sendRequest(client)) {
        return false;
    }
    client->updateRect.x = client->updateRect.y = 0;
    client->updateRect.w = client->width;
    client->updateRect.h = client->height;
    return SendFramebufferUpdateRequest(client, 0, 0, client->width, client->height, FALSE);
}

}  // namespace

bool loadVncPassword() {
    return !ObserveOptions.passwordFile ||
           readVncPasswordFile(ObserveOptions.passwordFile, vnc.password, sizeof vnc.password);
}

WatchEnd watchVncServer() {
    const char* latencyMeaning =
        "from the request for an incremental framebuffer update to the end of the update "
        "that answers it";
    const char* method = "RFB framebuffer updates";
    // A slow viewer's waits would count in the latency, and with continuous
    // updates nothing is asked for: kept only at full speed, update by update.
    vnc.measureLatency = ObserveOptions.rate == 0.0 && !ObserveOptions.viewer.continuousUpdates;
    noteCapture(method, vnc.measureLatency ? latencyMeaning : nullptr);
    rfbClientLog = keepLog;
    rfbClientErr = keepError;
    if (ObserveOptions.viewer.continuousUpdates) {
        rfbClientRegisterExtension(&continuousUpdatesExtension);
    }
    vnc.client = rfbGetClient(8, 3, 4);
    if (!vnc.client) {
        fprintf(stderr, "orbitarium-observe: out of memory\n");
        return WatchEnd{"failed", kObserveFailed};
    }
    rfbClient* client = vnc.client;
    client->programName = "orbitarium-observe";
    client->GetPassword = givePassword;
    client->GetCredential = giveCredential;
    client->MallocFrameBuffer = allocateFramebuffer;
    client->SoftCursorLockArea = countRectangle;
    client->GotFrameBufferUpdate = noteRectangle;
    client->FinishedFrameBufferUpdate = finishUpdate;
    client->canHandleNewFBSize = TRUE;
    // A stalled server ends the run, not the observer waiting forever.
    client->readTimeout = 10;
    choosePixels(&client->format, ObserveOptions.viewer.pixels);
    vnc.lastSearch = -1e9;

    char reason[256];
    beginServerWait();
    const int fd = connectToServer(reason, sizeof reason);
    if (fd < 0) {
        endServerWait();
        rfbClientCleanup(vnc.client);
        vnc.client = nullptr;
        return cannotConnect(reason);
    }
    client->sock = fd;
    vnc.requestTime = monotonicSeconds();
    const bool started = startSession(client);
    endServerWait();
    explicit_bzero(vnc.password, sizeof vnc.password);
    if (!started) {
        const WatchEnd end = cannotConnect(nullptr);
        releaseClient();
        return end;
    }
    const double interval = ObserveOptions.rate > 0.0 ? 1.0 / ObserveOptions.rate : 0.0;
    double nextRead = monotonicSeconds();
    for (;;) {
        if (stopWanted()) {
            releaseClient();
            return WatchEnd{nullptr, 0};
        }
        const double now = monotonicSeconds();
        if (interval > 0.0 && now < nextRead) {
            pauseUntil(nextRead);
            continue;
        }
        // libvncclient reads ahead into its buffer as far as the socket
        // has data, and WaitForMessage only polls the socket: messages
        // already read ahead are handled first, or they would wait for the
        // server's next bytes, which a server that waits for a request (or
        // for the answer to the fence it sent) never sends.
        const int waiting = client->buffered > 0 ? 1 : WaitForMessage(client, 100000);
        if (waiting < 0) {
            return serverGone();
        }
        if (waiting == 0) {
            continue;
        }
        vnc.updateDone = false;
        vnc.lastLog[0] = '\0';
        beginServerWait();
        const bool handled = HandleRFBServerMessage(client);
        endServerWait();
        if (!handled) {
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
