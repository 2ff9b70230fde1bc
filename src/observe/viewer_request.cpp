#include "observe/viewer_request.h"

#include <inttypes.h>
#include <mutex>
#include <stdarg.h>
#include <string.h>

#include "observe/observe_options.h"
#include "text/json_text.h"

namespace {

constexpr int kMostEncodings = 64;
constexpr int kCountedEncodings = 32;

struct ViewerRecord {
    bool noted;
    int32_t asked[kMostEncodings];
    int askedCount;
    ViewerPixels pixels;
    int32_t seenEncodings[kCountedEncodings];
    uint64_t seenCounts[kCountedEncodings];
    int seenCount;
    uint64_t otherRectangles;  // encodings beyond the table's room
    uint64_t unidentified;
    uint64_t tightJpeg;
    uint64_t tightLossless;
    bool bytesKnown;
    uint64_t bytes;
    bool continuousUpdates;
    uint64_t fencesAnswered;
};

ViewerRecord viewer;
std::mutex viewerLock;

// Encodings are compared as signed 32-bit numbers, so those written in hex are cast to their
// negative form: 0xFFFE0000 is -131072.
const struct {
    int32_t number;
    const char* name;
} kEncodingNames[] = {
    {0, "raw"},
    {1, "copyrect"},
    {2, "rre"},
    {4, "corre"},
    {5, "hextile"},
    {6, "zlib"},
    {7, "tight"},
    {8, "zlibhex"},
    {9, "ultra"},
    {15, "trle"},
    {16, "zrle"},
    {17, "zywrle"},
    {(int32_t)0xFFFF0009, "ultrazip"},
    {-223, "desktop-size"},
    {-224, "last-rect"},
    {-232, "pointer-position"},
    {-239, "rich-cursor"},
    {-240, "x-cursor"},
    {-258, "qemu-extended-key-event"},
    {-308, "extended-desktop-size"},
    {-309, "xvp"},
    {-312, "fence"},
    {-313, "continuous-updates"},
    {(int32_t)0xFFFE0000, "keyboard-led-state"},
    {(int32_t)0xFFFE0001, "supported-messages"},
    {(int32_t)0xFFFE0002, "supported-encodings"},
    {(int32_t)0xFFFE0003, "server-identity"},
};

// Returns 0 to 9 when the encoding is one of the ten numbers from first on, otherwise -1. With
// first at -32, -27 gives 5 and -22 gives -1.
int levelOf(int32_t encoding, int32_t first) {
    return encoding >= first && encoding <= first + 9 ? encoding - first : -1;
}

void writePixels(FILE* out, const ViewerPixels& p) {
    fprintf(out,
            "{\"bitsPerPixel\": %d, \"depth\": %d, \"bigEndian\": %s, \"trueColour\": %s, "
            "\"redMax\": %d, \"greenMax\": %d, \"blueMax\": %d, \"redShift\": %d, "
            "\"greenShift\": %d, \"blueShift\": %d}",
            p.bitsPerPixel, p.depth, p.bigEndian ? "true" : "false",
            p.trueColour ? "true" : "false", p.redMax, p.greenMax, p.blueMax, p.redShift,
            p.greenShift, p.blueShift);
}

void writeNames(FILE* out, bool pseudo) {
    fprintf(out, "[");
    const char* separator = "";
    for (int i = 0; i < viewer.askedCount; ++i) {
        if (isPseudoEncoding(viewer.asked[i]) != pseudo) {
            continue;
        }
        char name[48];
        fprintf(out, "%s", separator);
        writeJsonString(out, encodingName(viewer.asked[i], name, sizeof name));
        separator = ", ";
    }
    fprintf(out, "]");
}

struct TextSink {
    char* text;
    size_t size;
    size_t used;
};

// Appends to the sink's text, cut where it is full.
__attribute__((format(printf, 2, 3))) void addText(TextSink* sink, const char* format, ...) {
    // vsnprintf returns the length the whole piece needed, so after a cut used can pass size; this
    // test then makes later calls do nothing and keeps size - used from wrapping. With size 10 and
    // used 6, an 8-character piece stores 3 characters and sets used to 14.
    if (sink->used + 1 >= sink->size) {
        return;
    }
    va_list arguments;
    va_start(arguments, format);
    const int wrote =
        vsnprintf(sink->text + sink->used, sink->size - sink->used, format, arguments);
    va_end(arguments);
    if (wrote > 0) {
        sink->used += (size_t)wrote;
    }
}

const char* pixelRequestName(PixelRequest pixels) {
    switch (pixels) {
        case PixelRequest::server:
            return "server";
        case PixelRequest::bits8:
            return "8";
        case PixelRequest::bits16:
            return "16";
        case PixelRequest::bits24:
            break;
    }
    return "24";
}

}  // namespace

bool isPseudoEncoding(int32_t encoding) {
    return encoding < 0 && encoding != (int32_t)0xFFFF0009;
}

// Touches no shared state, so it needs no lock. The result is either a constant from the table or
// the caller's buffer, so it must not be used after that buffer is gone. The table is tried first,
// then the level ranges: -253 becomes compress-level-3.
const char* encodingName(int32_t encoding, char* buffer, size_t size) {
    for (const auto& known : kEncodingNames) {
        if (known.number == encoding) {
            return known.name;
        }
    }
    const int compression = levelOf(encoding, -256);
    const int quality = levelOf(encoding, -32);
    if (compression >= 0) {
        snprintf(buffer, size, "compress-level-%d", compression);
    } else if (quality >= 0) {
        snprintf(buffer, size, "quality-level-%d", quality);
    } else {
        snprintf(buffer, size, "encoding-%" PRId32, encoding);
    }
    return buffer;
}

void noteViewerRequest(const int32_t* encodings, int count, const ViewerPixels& pixels) {
    const std::lock_guard<std::mutex> locked(viewerLock);
    viewer.noted = true;
    viewer.askedCount = count < kMostEncodings ? count : kMostEncodings;
    memcpy(viewer.asked, encodings, sizeof(int32_t) * (size_t)viewer.askedCount);
    viewer.pixels = pixels;
}

void countReceivedEncoding(int32_t encoding, TightKind tight) {
    // A pseudo-rectangle (a server announcing an extension) carries no pixels.
    if (isPseudoEncoding(encoding)) {
        return;
    }
    const std::lock_guard<std::mutex> locked(viewerLock);
    viewer.tightJpeg += tight == TightKind::jpeg;
    viewer.tightLossless += tight == TightKind::lossless;
    for (int i = 0; i < viewer.seenCount; ++i) {
        if (viewer.seenEncodings[i] == encoding) {
            viewer.seenCounts[i] += 1;
            return;
        }
    }
    if (viewer.seenCount == kCountedEncodings) {
        viewer.otherRectangles += 1;
        return;
    }
    viewer.seenEncodings[viewer.seenCount] = encoding;
    viewer.seenCounts[viewer.seenCount++] = 1;
}

void noteBytesReceived(uint64_t bytes) {
    const std::lock_guard<std::mutex> locked(viewerLock);
    viewer.bytesKnown = true;
    viewer.bytes = bytes;
}

void countUnidentifiedRectangle() {
    const std::lock_guard<std::mutex> locked(viewerLock);
    viewer.unidentified += 1;
}

void noteContinuousUpdatesOn() {
    const std::lock_guard<std::mutex> locked(viewerLock);
    viewer.continuousUpdates = true;
}

void countFenceAnswered() {
    const std::lock_guard<std::mutex> locked(viewerLock);
    viewer.fencesAnswered += 1;
}

bool describeViewer(char* text, size_t size) {
    const std::lock_guard<std::mutex> locked(viewerLock);
    if (!viewer.noted) {
        return false;
    }
    TextSink sink = {text, size, 0};
    const ViewerRequestOptions& request = ObserveOptions.viewer;
    addText(&sink, "viewer %s asked for ", request.preset);
    const char* separator = "";
    int quality = -1, compression = -1;
    bool continuous = false;
    for (int i = 0; i < viewer.askedCount; ++i) {
        const int32_t encoding = viewer.asked[i];
        quality = levelOf(encoding, -32) >= 0 ? levelOf(encoding, -32) : quality;
        compression = levelOf(encoding, -256) >= 0 ? levelOf(encoding, -256) : compression;
        continuous = continuous || encoding == -313;
        if (!isPseudoEncoding(encoding)) {
            char name[48];
            addText(&sink, "%s%s", separator, encodingName(encoding, name, sizeof name));
            separator = ",";
        }
    }
    if (quality >= 0) {
        addText(&sink, ", quality %d", quality);
    } else {
        addText(&sink, ", no JPEG");
    }
    if (compression >= 0) {
        addText(&sink, ", compression %d", compression);
    }
    addText(&sink, ", %d-bit pixels (depth %d)", viewer.pixels.bitsPerPixel, viewer.pixels.depth);
    if (continuous) {
        addText(&sink, ", continuous updates (%s)",
                viewer.continuousUpdates ? "on" : "not offered");
    }
    addText(&sink, "; the server sent ");
    if (viewer.seenCount == 0 && viewer.unidentified == 0) {
        addText(&sink, "nothing yet");
    }
    separator = "";
    for (int i = 0; i < viewer.seenCount; ++i) {
        char name[48];
        addText(&sink, "%s%s %" PRIu64, separator,
                encodingName(viewer.seenEncodings[i], name, sizeof name), viewer.seenCounts[i]);
        if (viewer.seenEncodings[i] == 7) {
            addText(&sink, " (JPEG %" PRIu64 ", lossless %" PRIu64 ")", viewer.tightJpeg,
                    viewer.tightLossless);
        }
        separator = ", ";
    }
    if (viewer.unidentified) {
        addText(&sink, "%sunidentified %" PRIu64, separator, viewer.unidentified);
    }
    return true;
}

void writeViewerRequest(FILE* out) {
    const std::lock_guard<std::mutex> locked(viewerLock);
    const ViewerRequestOptions& request = ObserveOptions.viewer;
    fprintf(out, "{\"viewer\": ");
    writeJsonString(out, request.preset);
    fprintf(out, ", \"encodings\": ");
    writeNames(out, false);
    fprintf(out, ", \"pseudoEncodings\": ");
    writeNames(out, true);
    if (request.quality >= 0) {
        fprintf(out, ", \"quality\": %d", request.quality);
    } else {
        fprintf(out, ", \"quality\": null");
    }
    fprintf(out, ", \"compression\": %d, \"pixelFormat\": \"%s\", \"continuousUpdates\": %s",
            request.compression, pixelRequestName(request.pixels),
            request.continuousUpdates ? "true" : "false");
    fprintf(out, ", \"pixels\": ");
    if (viewer.noted) {
        writePixels(out, viewer.pixels);
    } else {
        fprintf(out, "null");
    }
    fprintf(out, "}");
}

void writeViewerReceived(FILE* out, double seconds, uint64_t delivered) {
    const std::lock_guard<std::mutex> locked(viewerLock);
    fprintf(out, "{\"encodings\": {");
    const char* separator = "";
    for (int i = 0; i < viewer.seenCount; ++i) {
        char name[48];
        fprintf(out, "%s", separator);
        writeJsonString(out, encodingName(viewer.seenEncodings[i], name, sizeof name));
        fprintf(out, ": %" PRIu64, viewer.seenCounts[i]);
        separator = ", ";
    }
    fprintf(out,
            "}, \"otherRectangles\": %" PRIu64 ", \"unidentifiedRectangles\": %" PRIu64
            ", \"continuousUpdates\": %s, \"fencesAnswered\": %" PRIu64,
            viewer.otherRectangles, viewer.unidentified,
            viewer.continuousUpdates ? "true" : "false", viewer.fencesAnswered);
    fprintf(out, ", \"tight\": {\"jpeg\": %" PRIu64 ", \"lossless\": %" PRIu64 "}",
            viewer.tightJpeg, viewer.tightLossless);
    if (!viewer.bytesKnown) {
        fprintf(out,
                ", \"bytes\": null, \"bytesPerSecond\": null, \"bytesPerDeliveredFrame\": null}");
        return;
    }
    fprintf(out, ", \"bytes\": %" PRIu64 ", \"bytesPerSecond\": ", viewer.bytes);
    if (seconds > 0.0) {
        fprintf(out, "%.3f", (double)viewer.bytes / seconds);
    } else {
        fprintf(out, "null");
    }
    fprintf(out, ", \"bytesPerDeliveredFrame\": ");
    if (delivered > 0) {
        fprintf(out, "%.3f}", (double)viewer.bytes / (double)delivered);
    } else {
        fprintf(out, "null}");
    }
}
