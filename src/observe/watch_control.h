// How the two threads of an observation meet. The watching thread talks to
// the server (VNC or X) and accounts what it gets; the main thread keeps
// the deadlines (duration, report period, idle time, signals) and, when one
// is due, asks the watcher to stop: a pause is cut short and the server's
// connection is shut down, so no read or reply the watcher waits for can
// outlast a deadline, whatever the server does.
#pragma once

// The watching thread's side.

// Whether the main thread asked the watcher to stop.
bool stopWanted();
// Why: "duration", "idle", "signal" or "server-unresponsive"; null before a stop.
const char* stopReason();
// How pictures are taken and what the latencies measure (null: none), for
// the results, which the main thread may have to write without the watcher.
void noteCapture(const char* method, const char* latencyMeaning);
// Sleeps until the monotonic time `until`; false when a stop came first.
bool pauseUntil(double until);
// The connection a stop shuts down; -1 before it is closed.
void setServerSocket(int fd);
// Brackets a call that waits for the server (a reply, the rest of a
// message): the main thread tells a hung server by how long one lasts.
void beginServerWait();
void endServerWait();

// The main thread's side.

// Asks the watcher to stop and breaks any wait it is in.
void requestStop(const char* reason);
void currentCapture(const char** method, const char** latencyMeaning);
// How long the watcher has been inside one server wait at `now`; 0 when
// it is not waiting for the server.
double serverWaitSeconds(double now);
