#include "observe/observe_options.h"

#include <errno.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

ObserveOptionsRecord ObserveOptions = {WatchSource::vnc, nullptr, 0,   nullptr, nullptr, nullptr,
                                       "Orbitarium",     -1.0,    2.0, 0.0,     5.0,     nullptr};

namespace {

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
    "  --rate=HZ            polls per second with --x11 (default 60); updates read per\n"
    "                       second from a VNC server (default: every update as it comes)\n"
    "  --period=SECONDS     report period (default 2)\n"
    "  --duration=SECONDS   end after SECONDS\n"
    "  --idle=SECONDS       end when no new frame has come for SECONDS (default 5)\n"
    "  --results=FILE       write the observation to FILE (JSON)\n"
    "  --help, --version\n";

[[noreturn]] void badArgument(const char* format, ...) {
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    fprintf(stderr, "orbitarium-observe: %s\n", line);
    exit(kObserveBadArguments);
}

// A finite number above 0 (or 0 too, when zeroAllowed), the whole text.
double readSeconds(const char* name, const char* value, bool zeroAllowed) {
    char* end = nullptr;
    errno = 0;
    const double number = value[0] ? strtod(value, &end) : NAN;
    if (!value[0] || *end != '\0' || errno != 0 || !isfinite(number) || number < 0.0 ||
        (number == 0.0 && !zeroAllowed) || number > 1e9) {
        badArgument("--%s needs a number %s, not '%s'", name,
                    zeroAllowed ? "of 0 or more" : "above 0", value);
    }
    return number;
}

// "HOST:DISPLAY" (port 5900 + DISPLAY) or "HOST::PORT", as VNC viewers take it.
void readServer(char* argument) {
    char* colon = strchr(argument, ':');
    if (!colon || colon == argument) {
        badArgument("the VNC server must be HOST:DISPLAY or HOST::PORT, not '%s'", argument);
    }
    const bool port = colon[1] == ':';
    const char* digits = colon + (port ? 2 : 1);
    char* end = nullptr;
    errno = 0;
    const long number = digits[0] >= '0' && digits[0] <= '9' ? strtol(digits, &end, 10) : -1;
    // Bounded before the display is added to 5900, which could overflow.
    const long portNumber = number < 0 || number > 65535 ? -1 : port ? number : 5900 + number;
    if (number < 0 || *end != '\0' || errno != 0 || portNumber < 1 || portNumber > 65535) {
        badArgument("the VNC server must be HOST:DISPLAY or HOST::PORT, not '%s'", argument);
    }
    ObserveOptions.vncServer = strdup(argument);
    *colon = '\0';
    ObserveOptions.vncHost = argument;
    ObserveOptions.vncPort = (int)portNumber;
}

}  // namespace

void scanObserveOptions(int argc, char** argv) {
    char* server = nullptr;
    bool x11 = false;
    for (int i = 1; i < argc; ++i) {
        char* argument = argv[i];
        if (strncmp(argument, "--", 2) != 0) {
            if (server) {
                badArgument("one VNC server only, not '%s' and '%s'", server, argument);
            }
            server = argument;
            continue;
        }
        const char* name = argument + 2;
        char* equals = strchr(argument, '=');
        const char* value = equals ? equals + 1 : nullptr;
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
        } else if (is("rate")) {
            needValue("rate");
            ObserveOptions.rate = readSeconds("rate", value, false);
        } else if (is("period")) {
            needValue("period");
            ObserveOptions.periodSeconds = readSeconds("period", value, false);
        } else if (is("duration")) {
            needValue("duration");
            ObserveOptions.durationSeconds = readSeconds("duration", value, false);
        } else if (is("idle")) {
            needValue("idle");
            ObserveOptions.idleSeconds = readSeconds("idle", value, false);
        } else if (is("results")) {
            needValue("results");
            ObserveOptions.resultsPath = value;
        } else {
            badArgument("unknown option '%s'", argument);
        }
    }
    if (x11) {
        if (server) {
            badArgument("--x11 watches an X display, not the VNC server '%s'", server);
        }
        if (ObserveOptions.passwordFile) {
            badArgument("--passwd is for a VNC server, not for --x11");
        }
        ObserveOptions.source = WatchSource::x11;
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
