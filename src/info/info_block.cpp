/*
 * Writes a plain-text account of the rendering set-up and warns when swap interval 0 was asked for
 * but not set. reportRendering fills the missing part of the description, refreshes the global
 * timer query record, fetches the extension string and passes these on to writeInfoBlock. That
 * function writes line by line through the helpers, and both forms of the extension list end in
 * writeFolded. The frame end and the timer queries come from the globals LongOptions and
 * TimerQueries, not from the description, so both must be filled before the block is written.
 */
#include "info/info_block.h"

#include <string.h>

#include "gl/timer_queries.h"
#include "platform/platform.h"
#include "state/long_options.h"

namespace {

const char* frameEndExplanation(FrameEnd end) {
    switch (end) {
        case FrameEnd::finish:
            return " (glFinish after the swap)";
        case FrameEnd::readPixels:
            return " (one pixel read back after the swap)";
        case FrameEnd::swap:
            break;
    }
    return "";
}

const char* grantedOrNot(int granted) {
    return granted ? "granted" : "not granted";
}

// Tells three outcomes apart: the interval was set, a swap control is named but did not take it,
// or no control is named at all. An empty swapControl string marks the last.
void writeSwapInterval(FILE* out, const PlatformDescription& platform) {
    fprintf(out, "Swap interval: %d requested, ", platform.swapIntervalRequested);
    if (platform.swapIntervalSet) {
        fprintf(out, "set through %s\n", platform.swapControl);
    } else if (platform.swapControl[0]) {
        fprintf(out, "not taken by %s (vblank_mode or the driver decides)\n", platform.swapControl);
    } else {
        fprintf(out, "not set: no swap control (the driver decides)\n");
    }
}

// The extensions counted by prefix (the name up to its second underscore),
// as "GL_ARB:148 GL_EXT:91 ...", most first; prefixes beyond the table's
// room are counted as "other".
void writeExtensionCounts(FILE* out, const char* extensions, int columns) {
    struct Prefix {
        char name[32];
        int count;
    };
    constexpr int kMaxPrefixes = 48;
    Prefix prefixes[kMaxPrefixes + 1] = {};
    int used = 0;
    int other = 0;
    for (const char* at = extensions; at && *at;) {
        at += strspn(at, " ");
        size_t length = strcspn(at, " ");
        if (length == 0) {
            // Only trailing spaces were left, so there is no further word to count.
            break;
        }
        // For GL_ARB_timer_query the first underscore is at offset 2 and the search for the second
        // covers the 15 characters after it, finding offset 6; the prefix is then the 6 characters
        // GL_ARB. A word with fewer than two underscores counts under its whole name.
        const char* first = static_cast<const char*>(memchr(at, '_', length));
        const char* second =
            first ? static_cast<const char*>(memchr(first + 1, '_', length - (first + 1 - at)))
                  : nullptr;
        size_t prefixLength = second ? static_cast<size_t>(second - at) : length;
        // Cuts the prefix to 31 characters to leave room for the terminating zero; longer prefixes
        // that agree in those 31 share one entry.
        if (prefixLength >= sizeof prefixes[0].name) {
            prefixLength = sizeof prefixes[0].name - 1;
        }
        int found = -1;
        for (int i = 0; i < used && found < 0; ++i) {
            if (strlen(prefixes[i].name) == prefixLength &&
                strncmp(prefixes[i].name, at, prefixLength) == 0) {
                found = i;
            }
        }
        // With the table full, found stays -1 for a new prefix and the word goes to other, while
        // prefixes already in the table go on being counted. So other is a number of extensions,
        // not of prefixes.
        if (found < 0 && used < kMaxPrefixes) {
            memcpy(prefixes[used].name, at, prefixLength);
            prefixes[used].name[prefixLength] = '\0';
            found = used++;
        }
        if (found >= 0) {
            ++prefixes[found].count;
        } else {
            ++other;
        }
        at += length;
    }
    // Most first, then by name: a stable order to read and to compare.
    for (int i = 1; i < used; ++i) {
        // Insertion sort: the entries before i are already in order, so the first pair that is in
        // order ends the pass.
        for (int j = i; j > 0; --j) {
            Prefix& a = prefixes[j - 1];
            Prefix& b = prefixes[j];
            if (a.count > b.count || (a.count == b.count && strcmp(a.name, b.name) <= 0)) {
                break;
            }
            Prefix swapped = a;
            a = b;
            b = swapped;
        }
    }
    // An entry needs at most 43 characters: a space, 31 of name, a colon and 10 digits. The 32
    // extra hold the part for other and the terminating zero. The bound matters because snprintf
    // returns the length it wanted, and a length beyond the buffer would make the unsigned size
    // left wrap round.
    char text[kMaxPrefixes * 44 + 32];
    size_t length = 0;
    for (int i = 0; i < used; ++i) {
        length += static_cast<size_t>(snprintf(text + length, sizeof text - length, "%s%s:%d",
                                               i ? " " : "", prefixes[i].name, prefixes[i].count));
    }
    if (other > 0) {
        snprintf(text + length, sizeof text - length, " other:%d", other);
    }
    writeFolded(out, text, 4, columns);
}

void writeTimerQueries(FILE* out) {
    const TimerQueriesRecord& queries = TimerQueries;
    // A record that was never filled also has support none, so this test keeps the block from
    // reporting that as a finding about the driver.
    if (!queries.lookedUp) {
        return;
    }
    // Also the case when an extension is listed but one of its basic entry points was not found.
    if (queries.support == TimerQuerySupport::none) {
        fprintf(out, "Timer queries: none (no GPU busy with --breakdown)\n");
        return;
    }
    fprintf(out, "Timer queries: %s, GL_TIME_ELAPSED %d bits", queries.extension,
            queries.elapsedBits);
    if (queries.support == TimerQuerySupport::timestamps) {
        fprintf(out, ", GL_TIMESTAMP %d bits", queries.timestampBits);
    } else {
        fprintf(out, ", no GL_TIMESTAMP (no GPU latency)");
    }
    if (queries.timeNothing) {
        fputs(" (llvmpipe: they time nothing of its drawing; none is issued)", out);
    } else if (queries.timedOneIn > 1) {
        fprintf(out, " (costly in every frame on this driver: one frame in %d timed)",
                queries.timedOneIn);
    }
    fputs("\n", out);
}

}  // namespace

void writeFolded(FILE* out, const char* text, int indent, int columns) {
    int used = 0;  // characters on the current line; 0: none yet
    const char* at = text;
    while (*at) {
        while (*at == ' ') {
            ++at;
        }
        size_t length = strcspn(at, " ");
        if (length == 0) {
            break;
        }
        // The 1 is the space before the word, and used includes the indent. With indent 4 and 20
        // columns, a 10-character word brings used to 14; a 9-character word would need 14 + 1 + 9
        // = 24, so it starts a new line.
        if (used > 0 && used + 1 + static_cast<int>(length) > columns) {
            fputc('\n', out);
            used = 0;
        }
        // The first word of a line is written without a width test, so a word wider than columns
        // overruns its line instead of being split or dropped. The precision limits the output to
        // the word, which has no terminator of its own.
        if (used == 0) {
            fprintf(out, "%*s%.*s", indent, "", static_cast<int>(length), at);
            used = indent + static_cast<int>(length);
        } else {
            fprintf(out, " %.*s", static_cast<int>(length), at);
            used += 1 + static_cast<int>(length);
        }
        at += length;
    }
    if (used > 0) {
        fputc('\n', out);
    }
}

void writeInfoBlock(FILE* out, const RunDescription& description, const char* extensions,
                    int columns, bool brief) {
    const PlatformDescription& platform = description.platform;
    const PixelFormatGranted& format = description.pixelFormat;
    fprintf(out, "Window system: %s\n", platform.windowSystem);
    fprintf(out, "Connected to: %s\n", platform.connection[0] ? platform.connection : "(unknown)");
    fprintf(out, "OpenGL vendor: %s\n", description.glVendor);
    fprintf(out, "OpenGL renderer: %s\n", description.glRenderer);
    fprintf(out, "OpenGL version: %s\n", description.glVersion);
    if (description.glShadingLanguageVersion[0]) {
        fprintf(out, "Shading language version: %s\n", description.glShadingLanguageVersion);
    }
    if (format.index > 0) {
        fprintf(out, "Pixel format %d: double buffer %s, stereo %s\n", format.index,
                grantedOrNot(format.doubleBuffer), grantedOrNot(format.stereo));
        fprintf(out,
                "Buffer bits: colour %d (red %d, green %d, blue %d), alpha %d, depth %d, "
                "stencil %d, accumulation %d\n",
                format.colorBits, format.redBits, format.greenBits, format.blueBits,
                format.alphaBits, format.depthBits, format.stencilBits, format.accumBits);
    } else {
        fprintf(out, "Pixel format: cannot be described\n");
    }
    writeSwapInterval(out, platform);
    fprintf(out, "Frame end: %s%s\n", frameEndName(LongOptions.frameEnd),
            frameEndExplanation(LongOptions.frameEnd));
    writeTimerQueries(out);
    int count = 0;
    for (const char* at = extensions; at && *at;) {
        at += strspn(at, " ");
        size_t length = strcspn(at, " ");
        // Trailing spaces give a last word of length 0, which adds nothing. A null list skips the
        // loop and counts 0.
        count += length > 0;
        at += length;
    }
    if (brief) {
        fprintf(out, "OpenGL extensions (%d), by prefix (--info lists them):\n", count);
        writeExtensionCounts(out, extensions, columns);
        return;
    }
    fprintf(out, "OpenGL extensions (%d):\n", count);
    if (extensions) {
        writeFolded(out, extensions, 4, columns);
    }
}

void reportRendering(RunDescription* description, HDC deviceContext) {
    // The warning needs only the platform's part; the block needs it all.
    if (!description->renderingDescribed) {
        if (LongOptions.info) {
            describeRendering(description, deviceContext);
        } else {
            describePlatform(&description->platform);
        }
    }
    const PlatformDescription& platform = description->platform;
    if (LongOptions.info) {
        // Has to run before writeInfoBlock, which reads the record this fills, and needs the
        // rendering context to be current.
        lookUpTimerQueries();
        const GLubyte* extensions = glGetString(GL_EXTENSIONS);
        writeInfoBlock(stderr, *description, reinterpret_cast<const char*>(extensions),
                       standardErrorColumns(), LongOptions.info == kInfoBrief);
    }
    // Checked with and without the block. A requested interval other than 0 gives no warning, even
    // if it was not set.
    if (platform.swapIntervalRequested == 0 && !platform.swapIntervalSet) {
        fprintf(stderr,
                "WARNING: Cannot set swap interval 0 (%s): the rate may be capped by vertical "
                "sync\n",
                platform.swapControl[0] ? "the driver keeps its own" : "no swap control");
    }
}
