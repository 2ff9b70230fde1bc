// The two ways of watching, each run on the watching thread: it runs the
// observation until it ends or is asked to stop (watch_control.h) and says
// how it ended; errors are printed where they happen.
#pragma once

struct WatchEnd {
    // "server-gone" or "failed" (or "signal"): an end of the watcher's own;
    // null: stopped as the main thread asked, which then names the end.
    const char* reason;
    int status;  // the process's exit status, for an end of the watcher's own
};

WatchEnd watchX11Window();
WatchEnd watchVncServer();

// Reads --passwd's file at start, before any server is asked; false (with
// the reason on standard error) when it cannot be read.
bool loadVncPassword();
