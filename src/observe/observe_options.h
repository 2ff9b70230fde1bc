// orbitarium-observe's command line: where to watch and how.
#pragma once

enum class WatchSource { vnc, x11 };

// The pixel format asked of a VNC server: its own, or true colour in 8
// (BGR233), 16 (RGB565) or 24 bits (in 32-bit pixels, today's request).
enum class PixelRequest { server, bits8, bits16, bits24 };

// What the observer asks a VNC server for, as a viewer of that kind would.
struct ViewerRequestOptions {
    const char* preset;     // --viewer=NAME (default "libvncclient")
    const char* encodings;  // space-separated names in order; null: libvncclient's own list
    int quality;            // JPEG quality 0..9; -1: none (lossless)
    int compression;        // 0..9
    PixelRequest pixels;
    bool continuousUpdates;  // continuous updates and fences where the server offers them
};

struct ViewerPreset {
    const char* name;
    ViewerRequestOptions request;
};

struct ObserveOptionsRecord {
    WatchSource source;
    const char* vncHost;       // VNC: the server's host name or address (brackets removed)
    int vncPort;               // VNC: 5900 + display, or the port after "::"
    const char* vncServer;     // VNC: the argument as given, for messages
    const char* passwordFile;  // --passwd=FILE, or null
    const char* userName;      // --user=NAME, or null
    const char* x11Display;    // --x11[=DISPLAY]; null: $DISPLAY
    const char* title;         // --title=TITLE (default Orbitarium)
    double rate;  // --rate=HZ: polls (X11) or updates read (VNC) per second; 0: as they come
    double periodSeconds;     // --period=SECONDS
    double durationSeconds;   // --duration=SECONDS; 0: none
    double idleSeconds;       // --idle=SECONDS: end when no new frame number came for this long
    const char* resultsPath;  // --results=FILE, or null
    const char* frameLogPath;  // --frame-log=FILE, or null
    ViewerRequestOptions viewer;
    // --max-desktop=WxH: the largest VNC desktop whose framebuffer is kept
    // (4 bytes a pixel; 5 or 6 for 8- and 16-bit ones, with their 32-bit copy).
    int maxDesktopWidth;
    int maxDesktopHeight;
};

extern ObserveOptionsRecord ObserveOptions;

constexpr int kObserveBadArguments = 2;
constexpr int kObserveFailed = 1;

// Fills ObserveOptions from the arguments, which it leaves as they are; a
// bad argument prints one line on standard error and ends the process with
// kObserveBadArguments; --help and --version print their text and end it
// with status 0.
void scanObserveOptions(int argc, char** argv);
