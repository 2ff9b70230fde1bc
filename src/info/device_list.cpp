/*
 * Formats a listing of what can be drawn on, one entry per probe: a mark, its command-line name,
 * then either its renderer and version or the reason it cannot be used. listDevices gathers the
 * probes and the phrase for the choice, and writeDeviceList writes them to the stream it is given.
 * The probes' own text passes through writeEscaped, fixed words do not.
 */
#include "info/device_list.h"

namespace {

// Text from a server or driver, with its control characters as \xHH.
void writeEscaped(FILE* out, const char* text) {
    for (const char* at = text; *at != '\0'; ++at) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass the test
        // below 0x20; as 195 it is written unchanged. A newline becomes \x0a, so a driver's text
        // cannot break an entry's lines.
        unsigned char c = static_cast<unsigned char>(*at);
        if (c < 0x20 || c == 0x7f) {
            fprintf(out, "\\x%02x", c);
        } else {
            fputc(c, out);
        }
    }
}

// How the entry is named on the command line.
void writeName(FILE* out, const DeviceProbe& probe) {
    switch (probe.windowSystem) {
        case WindowSystemChoice::x11:
            fputs("x11", out);
            break;
        case WindowSystemChoice::wayland:
            fputs("wayland", out);
            break;
        case WindowSystemChoice::offscreen:
            fputs("offscreen", out);
            // A negative device leaves the option out; device 0 is written as --device=0.
            if (probe.device >= 0) {
                fprintf(out, " --device=%d", probe.device);
            }
            break;
        case WindowSystemChoice::fromEnvironment:
            fputs("Win32", out);
            break;
    }
}

}  // namespace

void writeDeviceList(FILE* out, const char* choice, const DeviceProbe* probes, int count) {
    fputs("Window system: ", out);
    writeEscaped(out, choice);
    fputs("\n", out);
    for (int i = 0; i < count; ++i) {
        const DeviceProbe& probe = probes[i];
        fputs(probe.chosen ? "* " : "  ", out);
        writeName(out, probe);
        fputs(": ", out);
        if (probe.reachable) {
            writeEscaped(out, probe.where[0] ? probe.where : "(no description)");
            fputs("\n    OpenGL renderer: ", out);
            writeEscaped(out, probe.renderer);
            fputs(", version ", out);
            writeEscaped(out, probe.version);
        } else {
            if (probe.where[0]) {
                writeEscaped(out, probe.where);
                fputs(": ", out);
            }
            fputs("cannot be drawn on: ", out);
            writeEscaped(out, probe.problem);
        }
        fputs("\n", out);
    }
    fputs("(* where this command line draws; --window-system and --device choose)\n", out);
}

void listDevices() {
    // Static storage keeps the table off the stack; another call overwrites it.
    static DeviceProbe probes[kMaxDeviceProbes];
    int count = probeDevices(probes, kMaxDeviceProbes, kDeviceProbeSeconds);
    char choice[256];
    explainWindowSystemChoice(choice, sizeof choice);
    writeDeviceList(stdout, choice, probes, count);
}
