/*
 * Turns the command line into the one global options record that says where to watch and what to
 * ask of a server. scanObserveOptions goes through the arguments twice, first to copy a named
 * viewer preset and then to apply the rest in order, so that single settings change the preset
 * wherever it stands. The small readers each check one value and report a bad one through
 * badArgument, which ends the process. Only after the scan are X display and server settings
 * checked against each other.
 */
#include "observe/observe_options.h"

#include <errno.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "text/terminal_text.h"

// The values follow the field order of ObserveOptionsRecord. A rate of -1 means not given, which
// --rate cannot produce; scanObserveOptions replaces it once the source is known. The viewer part
// repeats the first row of kViewerPresets, so both must change together.
ObserveOptionsRecord ObserveOptions = {WatchSource::vnc,
                                       nullptr,
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       "Orbitarium",
                                       -1.0,
                                       2.0,
                                       0.0,
                                       5.0,
                                       nullptr,
                                       nullptr,
                                       {"libvncclient", nullptr, 5, 3, PixelRequest::bits24, false},
                                       8192,
                                       8192};

// The viewers that --viewer names: what each asks a server for. The first
// is libvncclient's own request, the default; the others are what TigerVNC's
// vncviewer 1.12 asks for with those settings.
namespace {

// The request repeats the name as its preset because only the request is copied into
// ObserveOptions. Apart from the name, tigervnc-auto and lossless differ only in quality, zrle and
// lossless only in the order of encodings. A new row also needs its name in the usage text and in
// the --viewer error message.
const ViewerPreset kViewerPresets[] = {
    {"libvncclient", {"libvncclient", nullptr, 5, 3, PixelRequest::bits24, false}},
    {"tigervnc-auto",
     {"tigervnc-auto", "tight copyrect zrle hextile rre raw", 8, 2, PixelRequest::bits24, true}},
    {"zrle", {"zrle", "zrle copyrect tight hextile rre raw", -1, 2, PixelRequest::bits24, true}},
    {"lossless",
     {"lossless", "tight copyrect zrle hextile rre raw", -1, 2, PixelRequest::bits24, true}},
};

const char kUsage[] =
    "Usage: orbitarium-observe [options] HOST:DISPLAY | HOST::PORT\n"
    "       orbitarium-observe --x11[=DISPLAY] [options]\n"
    "Counts the frames of an `orbitarium --frame-marker` run that reach a viewer:\n"
    "as a VNC client of the server given, or on an X display directly (--x11).\n"
    "Every report period it prints\n"
    "  D delivered frames/sec - S skipped - E unreadable\n"
    "\n"
    "Options:\n"
    "  --x11[=DISPLAY]      watch the window on an X display (default $DISPLAY)\n"
    "  --title=TITLE        the window's title in --x11 mode (default Orbitarium)\n"
    "  --passwd=FILE        VNC password file, as vncpasswd writes it\n"
    "  --user=NAME          user name for the servers that ask for one (Plain),\n"
    "                       with the password of --passwd\n"
    "  --rate=HZ            polls per second with --x11 (default 60); updates read per\n"
    "                       second from a VNC server (default: every update as it comes)\n"
    "  --period=SECONDS     report period (default 2)\n"
    "  --duration=SECONDS   end after SECONDS\n"
    "  --idle=SECONDS       end when no new frame has come for SECONDS (default 5)\n"
    "  --results=FILE       write the observation to FILE (JSON)\n"
    "  --frame-log=FILE     write every delivered frame to FILE (CSV)\n"
    "VNC viewer request (default: libvncclient's own, as --viewer=libvncclient):\n"
    "  --viewer=NAME        libvncclient, tigervnc-auto, zrle or lossless (the man page\n"
    "                       lists what each asks for); the options below change one part\n"
    "  --encodings=LIST     encodings in order of preference, e.g. zrle,copyrect,raw\n"
    "  --quality=Q          JPEG quality 0..9, or none for lossless\n"
    "  --compression=L      compression level 0..9\n"
    "  --pixel-format=F     server (its own), 8, 16 or 24 (bits of colour)\n"
    "  --continuous-updates[=yes|no]  continuous updates and fences, where offered\n"
    "  --max-desktop=WxH    the largest desktop taken (default 8192x8192, 256 MiB)\n"
    "  --help, --version\n";

// Callers rely on this not returning: readPixelFormat has no return value after it, and
// scanObserveOptions uses the preset it found without another check. vsnprintf cuts a message
// beyond 511 characters.
[[noreturn]] void badArgument(const char* format, ...) {
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    char shown[2048];
    fprintf(stderr, "orbitarium-observe: %s\n", terminalText(line, shown, sizeof shown));
    exit(kObserveBadArguments);
}

// A number from `least` to 1e9, the whole text. The bounds keep every
// deadline and interval derived from it finite and distinct from 0.
double readNumber(const char* name, const char* value, double least) {
    char* end = nullptr;
    errno = 0;
    // An empty text skips strtod and leaves end null, which is why the test below looks at
    // value[0] before it reads *end.
    const double number = value[0] ? strtod(value, &end) : NAN;
    // strtod also takes "inf" and "nan", and a NaN would pass both range comparisons, hence
    // isfinite. With "2.5s" end stops at the s, so the value is refused rather than read as 2.5.
    if (!value[0] || *end != '\0' || errno != 0 || !isfinite(number) || number < least ||
        number > 1e9) {
        badArgument("--%s needs a number from %g to 1e9, not '%s'", name, least, value);
    }
    return number;
}

// An integer from 0 to 9, the whole text (or "none" where noneAllowed: -1).
int readLevel(const char* name, const char* value, bool noneAllowed) {
    if (noneAllowed && strcmp(value, "none") == 0) {
        return -1;
    }
    // Exactly one digit passes: an empty text fails on value[0], before value[1] matters, and "10"
    // fails on value[1].
    if (value[0] < '0' || value[0] > '9' || value[1] != '\0') {
        badArgument("--%s needs a level from 0 to 9%s, not '%s'", name,
                    noneAllowed ? " or none" : "", value);
    }
    return value[0] - '0';
}

// The encodings a VNC client here can decode (libvncclient's names).
const char* const kEncodingNames[] = {"raw",  "copyrect", "tight",  "hextile", "zlib",  "zlibhex",
                                      "trle", "zrle",     "zywrle", "ultra",   "corre", "rre"};

// "zrle,copyrect,raw" (commas or spaces) as a space-separated list of
// known names, each once.
const char* readEncodings(const char* value) {
    // Static because ObserveOptions keeps the returned pointer; a second --encodings rebuilds the
    // same buffer, so the last one counts. All twelve names with their spaces take 61 + 11 = 72
    // characters, and as duplicates are refused the list cannot outgrow the buffer.
    static char list[256];
    list[0] = '\0';
    size_t used = 0;
    const char* p = value;
    int count = 0;
    while (*p) {
        // A length of 0 means p is on a separator, so repeated, leading and trailing ones are
        // skipped: "zrle,,raw" gives "zrle raw".
        const size_t length = strcspn(p, ", ");
        if (length == 0) {
            ++p;
            continue;
        }
        bool known = false;
        for (const char* name : kEncodingNames) {
            // The length is compared too, as strncmp alone would accept "zlib" as the start of
            // "zlibhex".
            known = known || (strlen(name) == length && strncmp(name, p, length) == 0);
        }
        if (!known) {
            badArgument(
                "--encodings: unknown encoding '%.*s' (known: raw, copyrect, tight, "
                "hextile, zlib, zlibhex, trle, zrle, zywrle, ultra, corre, rre)",
                (int)length, p);
        }
        // Compares whole words of the list built so far. The step adds 1 only where a space
        // follows, so q stops on the final null.
        for (const char* q = list; *q;) {
            const size_t seen = strcspn(q, " ");
            if (seen == length && strncmp(q, p, length) == 0) {
                badArgument("--encodings names '%.*s' twice", (int)length, p);
            }
            q += seen + (q[seen] == ' ');
        }
        used += (size_t)snprintf(list + used, sizeof list - used, "%s%.*s", count ? " " : "",
                                 (int)length, p);
        ++count;
        p += length;
    }
    if (count == 0) {
        badArgument("--encodings needs at least one encoding");
    }
    return list;
}

// One side of "WxH": 1 to 65535 (RFB's own limit), digits only.
bool readSide(const char** at, int* side) {
    long value = 0;
    const char* p = *at;
    // Stops as soon as the value passes 65535, so it never exceeds 655359 and a long run of digits
    // cannot overflow.
    for (; *p >= '0' && *p <= '9' && value <= 65535; ++p) {
        value = value * 10 + (*p - '0');
    }
    const bool digits = p != *at;
    *at = p;
    *side = (int)value;
    return digits && value >= 1 && value <= 65535;
}

void readDesktopSize(const char* value) {
    const char* p = value;
    int width = 0, height = 0;
    // The order of the && parts moves p through the text: in "1920x1080" it stands on the x after
    // the first side and must be at the end after the second.
    const bool read = readSide(&p, &width) && *p++ == 'x' && readSide(&p, &height) && *p == '\0';
    if (!read) {
        badArgument("--max-desktop needs WIDTHxHEIGHT, each from 1 to 65535, not '%s'", value);
    }
    ObserveOptions.maxDesktopWidth = width;
    ObserveOptions.maxDesktopHeight = height;
}

PixelRequest readPixelFormat(const char* value) {
    static const struct {
        const char* name;
        PixelRequest pixels;
    } kFormats[] = {{"server", PixelRequest::server},
                    {"8", PixelRequest::bits8},
                    {"16", PixelRequest::bits16},
                    {"24", PixelRequest::bits24}};
    for (const auto& format : kFormats) {
        if (strcmp(value, format.name) == 0) {
            return format.pixels;
        }
    }
    badArgument("--pixel-format needs server, 8, 16 or 24, not '%s'", value);
}

// "HOST:DISPLAY" (port 5900 + DISPLAY) or "HOST::PORT", as VNC viewers take
// it; an IPv6 address in brackets: "[::1]:1", "[::1]::5900".
void readServer(const char* argument) {
    const char* host = argument;
    size_t hostLength = 0;
    const char* colon = nullptr;
    // The brackets keep an address's own colons apart from the separator: in "[::1]:1" the host is
    // the 3 characters "::1". Without a closing bracket, or without a colon right after it, colon
    // stays null and the argument is refused.
    if (argument[0] == '[') {
        const char* close = strchr(argument, ']');
        host = argument + 1;
        hostLength = close ? (size_t)(close - host) : 0;
        colon = close && close[1] == ':' ? close + 1 : nullptr;
    } else {
        colon = strchr(argument, ':');
        hostLength = colon ? (size_t)(colon - argument) : 0;
    }
    if (!colon || hostLength == 0) {
        badArgument("the VNC server must be HOST:DISPLAY or HOST::PORT, not '%s'", argument);
    }
    // A second colon marks a port, so "host:1" and "host::5901" both mean port 5901.
    const bool port = colon[1] == ':';
    const char* digits = colon + (port ? 2 : 1);
    char* end = nullptr;
    errno = 0;
    // strtol would also take spaces and a sign, so the first character must be a digit. Otherwise
    // number is -1 and end stays null, and the test below stops at number < 0 before it reads
    // *end.
    const long number = digits[0] >= '0' && digits[0] <= '9' ? strtol(digits, &end, 10) : -1;
    // Bounded before the display is added to 5900, which could overflow.
    const long portNumber = number < 0 || number > 65535 ? -1 : port ? number : 5900 + number;
    if (number < 0 || *end != '\0' || errno != 0 || portNumber < 1 || portNumber > 65535) {
        badArgument("the VNC server must be HOST:DISPLAY or HOST::PORT, not '%s'", argument);
    }
    // vncServer points into the argument itself, but the host ends in the middle of that text and
    // needs its own null-terminated copy, which strndup allocates.
    ObserveOptions.vncServer = argument;
    ObserveOptions.vncHost = strndup(host, hostLength);
    ObserveOptions.vncPort = (int)portNumber;
}

}  // namespace

// The title, paths, user name and display are kept as pointers into argv, so those strings must
// outlive the use of ObserveOptions. An option given more than once takes its last value, whereas
// a second server is refused.
void scanObserveOptions(int argc, char** argv) {
    const char* server = nullptr;
    bool x11 = false;
    // The preset first, wherever it stands; the other viewer options change it.
    for (int i = 1; i < argc; ++i) {
        if (strncmp(argv[i], "--viewer=", 9) != 0) {
            continue;
        }
        const char* name = argv[i] + 9;
        const ViewerPreset* found = nullptr;
        for (const ViewerPreset& preset : kViewerPresets) {
            found = strcmp(preset.name, name) == 0 ? &preset : found;
        }
        if (!found) {
            badArgument("--viewer needs libvncclient, tigervnc-auto, zrle or lossless, not '%s'",
                        name);
        }
        // Replaces the whole request, which is why this must happen before any single viewer
        // option is applied.
        ObserveOptions.viewer = found->request;
    }
    // Notes that a viewer option was given, even one that names the default, which the stored
    // values could not show. It serves only to refuse such options with --x11.
    bool viewerChosen = false;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (strncmp(argument, "--", 2) != 0) {
            if (server) {
                badArgument("one VNC server only, not '%s' and '%s'", server, argument);
            }
            server = argument;
            continue;
        }
        const char* name = argument + 2;
        const char* equals = strchr(argument, '=');
        const char* value = equals ? equals + 1 : nullptr;
        // "--rate=30" gives length 4 and the value "30". The name pointer still runs on to
        // "rate=30", so the comparison needs the length as well as the text.
        const size_t length = equals ? (size_t)(equals - name) : strlen(name);
        auto is = [&](const char* option) {
            return strlen(option) == length && strncmp(name, option, length) == 0;
        };
        auto needValue = [&](const char* option) {
            if (!value || !value[0]) {
                badArgument("--%s needs a value", option);
            }
        };
        if (is("help") && !value) {
            fputs(kUsage, stdout);
            exit(0);
        } else if (is("version") && !value) {
            printf("orbitarium-observe %s\n", ORBITARIUM_VERSION);
            exit(0);
        } else if (is("x11")) {
            x11 = true;
            ObserveOptions.x11Display = value && value[0] ? value : nullptr;
        } else if (is("title")) {
            needValue("title");
            ObserveOptions.title = value;
        } else if (is("passwd")) {
            needValue("passwd");
            ObserveOptions.passwordFile = value;
        } else if (is("user")) {
            needValue("user");
            ObserveOptions.userName = value;
        } else if (is("frame-log")) {
            needValue("frame-log");
            ObserveOptions.frameLogPath = value;
        } else if (is("rate")) {
            needValue("rate");
            // The least value lies above 0 because a rate of 0 means updates as they come, which
            // is chosen by leaving --rate out.
            ObserveOptions.rate = readNumber("rate", value, 1e-9);
        } else if (is("period")) {
            needValue("period");
            ObserveOptions.periodSeconds = readNumber("period", value, 1e-3);
        } else if (is("duration")) {
            needValue("duration");
            ObserveOptions.durationSeconds = readNumber("duration", value, 1e-3);
        } else if (is("idle")) {
            needValue("idle");
            ObserveOptions.idleSeconds = readNumber("idle", value, 1e-3);
        } else if (is("results")) {
            needValue("results");
            ObserveOptions.resultsPath = value;
        } else if (is("max-desktop")) {
            needValue("max-desktop");
            readDesktopSize(value);
            viewerChosen = true;
        } else if (is("viewer")) {
            needValue("viewer");  // taken above
            viewerChosen = true;
        } else if (is("encodings")) {
            needValue("encodings");
            ObserveOptions.viewer.encodings = readEncodings(value);
            viewerChosen = true;
        } else if (is("quality")) {
            needValue("quality");
            ObserveOptions.viewer.quality = readLevel("quality", value, true);
            viewerChosen = true;
        } else if (is("compression")) {
            needValue("compression");
            ObserveOptions.viewer.compression = readLevel("compression", value, false);
            viewerChosen = true;
        } else if (is("pixel-format")) {
            needValue("pixel-format");
            ObserveOptions.viewer.pixels = readPixelFormat(value);
            viewerChosen = true;
        } else if (is("continuous-updates")) {
            if (value && strcmp(value, "yes") != 0 && strcmp(value, "no") != 0) {
                badArgument("--continuous-updates needs yes or no, not '%s'", value);
            }
            // The bare option means yes; with "=no" it turns off what a preset such as zrle turned
            // on.
            ObserveOptions.viewer.continuousUpdates = !value || strcmp(value, "yes") == 0;
            viewerChosen = true;
        } else {
            badArgument("unknown option '%s'", argument);
        }
    }
    if (x11) {
        if (server) {
            badArgument("--x11 watches an X display, not the VNC server '%s'", server);
        }
        if (ObserveOptions.passwordFile || ObserveOptions.userName) {
            badArgument("--%s is for a VNC server, not for --x11",
                        ObserveOptions.passwordFile ? "passwd" : "user");
        }
        if (viewerChosen) {
            badArgument("the viewer options are for a VNC server, not for --x11");
        }
        ObserveOptions.source = WatchSource::x11;
        // Only the initial -1 is below 0, so a rate that was given stays. Polling a display needs
        // a rate above 0, hence 60 here and 0 for a server.
        if (ObserveOptions.rate < 0) {
            ObserveOptions.rate = 60.0;
        }
        return;
    }
    if (!server) {
        badArgument("which display? give HOST:DISPLAY, HOST::PORT or --x11 (--help tells more)");
    }
    readServer(server);
    ObserveOptions.source = WatchSource::vnc;
    if (ObserveOptions.rate < 0) {
        ObserveOptions.rate = 0.0;
    }
}
