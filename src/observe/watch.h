// The two ways of watching: each runs the observation until it should end
// and says how it ended; errors are printed where they happen.
#pragma once

struct WatchEnd {
    const char* reason;          // "duration", "idle", "signal", "server-gone", "failed"
    int status;                  // the process's exit status
    const char* capture;         // how pictures were taken, for the results
    const char* latencyMeaning;  // what the recorded latencies measure; null: none
};

WatchEnd watchX11Window();
WatchEnd watchVncServer();
