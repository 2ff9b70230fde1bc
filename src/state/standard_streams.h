// Standard output and error as a pipe, a file or a daemon's closed stream
// gets them: every line reaches the stream when printed, and a failed write
// ends the run as a failure.
#pragma once

// First thing in main: reopens closed standard descriptors on the null device
// and lets flushStandardOutput do every write to standard output.
void protectStandardStreams();
// Hands what was printed to standard output on to the stream; called after
// each line, outside every timed interval. Keeps the reason of the first
// failed write.
void flushStandardOutput();
// At every end: flushes standard output. When a write to it failed, says so
// on standard error and gives -1; otherwise gives status unchanged.
int finishStandardOutput(int status);
