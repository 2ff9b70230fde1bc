// The long options: "--name" or "--name=value", one argument each, read
// after the single-dash scan from every argument it did not take as an
// option's value. They choose the extensions (statistics, results files,
// information, window system); the single-dash options keep their meaning.
#pragma once

#include "state/long_options.h"

// What the scan found besides the settings: a run, or a text to print.
enum class LongOptionsRequest { run, help, version, listDevices };

// How an option's value is read and checked, and so which of the row's
// fields it writes.
enum class LongOptionKind {
    request,         // no value; asks for requestAsked
    flag,            // no value; sets flagField to 1
    detail,          // no value (kInfoFull) or "=brief" (kInfoBrief), into flagField
    seconds,         // a finite number above 0, into secondsField
    secondsOrZero,   // a finite number, 0 or more, into secondsField
    count,           // a whole number from 0 to 1 000 000, into countField
    path,            // a non-empty file name, into pathField
    frameLogFormat,  // csv|mangohud, into frameLogFormatField
    frameEnd,        // swap|finish|readpixels, into frameEndField
    windowSystem,    // x11|wayland|offscreen, into windowSystemField
    size             // WIDTHxHEIGHT, each from 1 to 1 000 000, into sizeField
};

// One long option: its name, how its value is read, the one field of
// LongOptions it writes (the one its kind names; the others stay null) and
// its line of --help.
struct LongOptionRow {
    const char* name = nullptr;
    LongOptionKind kind = LongOptionKind::flag;
    const char* valueName = nullptr;  // as --help shows it; null when it takes no value
    const char* help = nullptr;
    LongOptionsRequest requestAsked = LongOptionsRequest::run;
    int LongOptionsRecord::*flagField = nullptr;
    double LongOptionsRecord::*secondsField = nullptr;
    int LongOptionsRecord::*countField = nullptr;
    const char* LongOptionsRecord::*pathField = nullptr;
    FrameLogFormat LongOptionsRecord::*frameLogFormatField = nullptr;
    FrameEnd LongOptionsRecord::*frameEndField = nullptr;
    WindowSystemChoice LongOptionsRecord::*windowSystemField = nullptr;
    RequestedSize LongOptionsRecord::*sizeField = nullptr;
};

// Every long option, in the order --help lists them.
extern const LongOptionRow kLongOptionRows[];
extern const int kLongOptionRowCount;

// Reads every argument from element 1 on that begins with "--" and whose
// takenAsValue entry is 0 into LongOptions, up to the first that asks for a
// text (--help, --version), which it gives; --list-devices is given once
// all are read, since the choices after it count too. An unknown option or a bad
// value prints one line on standard error and ends the process with
// kBadOptionStatus.
LongOptionsRequest scanLongOptions(int argc, char** argv, const char* takenAsValue);

// Options that need another one, or that another one excludes: one line
// on standard error and kBadOptionStatus. After both scans, before any
// window.
void checkLongOptionsTogether();
