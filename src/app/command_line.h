// The entry point's steps: default window request, option scan, usage text.
#pragma once

// main's whole body; the executable's main only forwards to it.
int programMain(int argc, char** argv);

// Sets WindowRequest to the default outer size and style (main, step 1).
void setDefaultWindowRequest();
// Scans argv into RunSettings and WindowRequest, echoing on standard output.
void scanOptions(int argc, char** argv);
// Prints the usage text and ends the process with status 0 (-1 when it
// could not be written).
[[noreturn]] void printUsage(char** argv);
