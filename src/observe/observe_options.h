// orbitarium-observe's command line: where to watch and how.
#pragma once

enum class WatchSource { vnc, x11 };

struct ObserveOptionsRecord {
    WatchSource source;
    const char* vncHost;       // VNC: the server's host name or address
    int vncPort;               // VNC: 5900 + display, or the port after "::"
    const char* vncServer;     // VNC: the argument as given, for messages
    const char* passwordFile;  // --passwd=FILE, or null
    const char* x11Display;    // --x11[=DISPLAY]; null: $DISPLAY
    const char* title;         // --title=TITLE (default Orbitarium)
    double rate;  // --rate=HZ: polls (X11) or updates read (VNC) per second; 0: as they come
    double periodSeconds;     // --period=SECONDS
    double durationSeconds;   // --duration=SECONDS; 0: none
    double idleSeconds;       // --idle=SECONDS: end when no new frame number came for this long
    const char* resultsPath;  // --results=FILE, or null
};

extern ObserveOptionsRecord ObserveOptions;

constexpr int kObserveBadArguments = 2;
constexpr int kObserveFailed = 1;

// Fills ObserveOptions from the arguments; a bad argument prints one line
// on standard error and ends the process with kObserveBadArguments;
// --help and --version print their text and end it with status 0.
void scanObserveOptions(int argc, char** argv);
