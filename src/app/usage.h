// The usage text of -h and --help, and the version of --version.
#pragma once

// The usage text alone, with argv element 0 as the program's name.
void writeUsageText(char** argv);
// Prints the usage text and ends the process with status 0 (-1 when it
// could not be written).
[[noreturn]] void printUsage(char** argv);
// Prints the usage text and one line per long option, and ends the process
// as printUsage does.
[[noreturn]] void printFullUsage(char** argv);
// Prints "orbitarium <version>" and ends the process as printUsage does.
[[noreturn]] void printVersion();
