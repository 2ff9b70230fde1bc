// The long options: "--name" or "--name=value", one argument each, read
// after the single-dash scan from every argument it did not take as an
// option's value. They choose the extensions (statistics, results files,
// information, window system); the single-dash options keep their meaning.
#pragma once

#include "state/long_options.h"

// Reads every argument from element 1 on that begins with "--" and whose
// takenAsValue entry is 0 into LongOptions. An unknown option or a bad
// value prints one line on standard error and ends the process with
// kBadOptionStatus; --help and --version print their text and end it with
// status 0.
void scanLongOptions(int argc, char** argv, const char* takenAsValue);

// Hands the choices that the platform needs to it; before the first window.
void applyPlatformOptions();

// One line per long option, for --help.
void writeLongOptionsUsage();
