/*
 * Builds the usage and version texts on standard output and ends the process after them. The short
 * usage covers the single-dash options, and the full one adds the long options, read from the
 * table that kLongOptionRows holds. Each print function exits through finishStandardOutput, so a
 * failed write changes the status from 0 to -1.
 */
#include "app/usage.h"

#include <stdio.h>
#include <stdlib.h>

#include "app/long_option_scan.h"
#include "state/standard_streams.h"

namespace {

void writeLongOptionsUsage() {
    printf("Long options:\n");
    for (int i = 0; i < kLongOptionRowCount; ++i) {
        const LongOptionRow& row = kLongOptionRows[i];
        char left[64];
        // Tested before valueName because this kind's value is optional: the brackets show that
        // the bare name is valid too.
        if (row.kind == LongOptionKind::detail) {
            snprintf(left, sizeof left, "--%s[=brief]", row.name);
        } else if (row.valueName) {
            snprintf(left, sizeof left, "--%s=%s", row.name, row.valueName);
        } else {
            snprintf(left, sizeof left, "--%s", row.name);
        }
        printf("  %-38s %s\n", left, row.help);
    }
    printf("\n");
    // Where to go next: how runs end, and the programs and pages beside this one.
    printf("A run ends with status 0 at --duration, Esc, q or the window's close box,\n");
    printf("and with 255 at the frame limit of -f.\n");
    printf("See also: orbitarium-plot and orbitarium-compare (draw and compare --results\n");
    printf("files), orbitarium-sweep (runs over sizes and polygon counts, and a fit),\n");
    printf("orbitarium-observe (frames a remote viewer receives), each with its --help;\n");
    printf("man orbitarium; %s/README.md, and\n", ORBITARIUM_DOC_DIR);
    printf("%s/docs/results.md for every figure.\n", ORBITARIUM_DOC_DIR);
    printf("\n");
}

}  // namespace

void writeUsageText(char** argv) {
    printf("\nUSAGE: %s [options]\n\n", argv[0]);
    printf("Options:\n");
    printf("-fs = Full-screen mode\n");
    printf("-i = Interactive mode.  Frames advance in response to mouse movement\n");
    printf("-l = Use fewer than 24 colors (to force non-JPEG encoding in Vantrelle)\n");
    printf("-m = Use immediate mode rendering (default is display list)\n");
    printf("-p <p> = Use (approximately) <p> polygons to render scene\n");
    printf("-s = Use stereographic rendering initially\n");
    printf("     (this can be switched on and off in the application)\n");
    printf("-f <n> = max frames to render\n");
    // The default named is always 2.0, whatever -bt set before.
    printf("-bt <t> = print benchmark results every <t> seconds (default=%.1f)\n", 2.0);
    printf("-w <wxh> = specify window width and height\n");
    printf("-ic = Use indirect rendering context\n");
    printf("\n");
}

// Called when scanOptions returns true, before the long options are scanned, so it lists only the
// single-dash ones.
void printUsage(char** argv) {
    writeUsageText(argv);
    exit(finishStandardOutput(0));
}

// Must not return: programMain's switch has no break after this call and would run on into
// printVersion.
void printFullUsage(char** argv) {
    writeUsageText(argv);
    writeLongOptionsUsage();
    exit(finishStandardOutput(0));
}

// Also ends the process, which is why programMain needs no break after it.
void printVersion() {
    printf("orbitarium %s\n", ORBITARIUM_VERSION);
    exit(finishStandardOutput(0));
}
