// The entry point's steps: default window request, option scan, usage text.
#pragma once

// main's whole body; the executable's main only forwards to it.
int programMain(int argc, char** argv);

// Sets WindowRequest to the default outer size and style (main, step 1).
void setDefaultWindowRequest();
// Scans argv into RunSettings and WindowRequest, echoing on standard output.
// When takenAsValue is given (argc entries), it marks with 1 the arguments
// that an option took as its value.
void scanOptions(int argc, char** argv, char* takenAsValue = nullptr);
// Prints the usage text and ends the process with status 0 (-1 when it
// could not be written).
[[noreturn]] void printUsage(char** argv);
// The usage text alone, with argv element 0 as the program's name.
void writeUsageText(char** argv);
