// Files the user names, written whole: the results documents of both
// programs and the frame log. A regular file (or one not there yet) is
// written to a temporary file of its own, created beside it under a unique
// name that no link can stand at, and renamed over it in one step at the
// end; a failed run leaves the old file as it was. A pipe, a FIFO or a
// character device is written in place. How each is told apart and opened
// differs between systems.
#pragma once

#include <stddef.h>
#include <stdio.h>

constexpr size_t kOutputPathCapacity = 4096;

struct OutputFile {
    FILE* file;                                // open while written; null otherwise
    bool direct;                               // a pipe or a device: written in place
    int directDescriptor;                      // opened by prepareOutputFile; -1: none
    char target[kOutputPathCapacity];          // where the file goes in the end
    char temporary[kOutputPathCapacity + 32];  // the temporary file; empty when none
};

// Checks path before anything is written and finds where it goes: the file
// a symbolic link points to (the link stays), refusing a link that another
// user left in a shared folder. A FIFO or pipe is opened here without
// waiting, so one that no process reads is refused now; a directory, a
// socket, a block device and the program's own standard output or error
// (unless a character device, which is written in place) are refused. A
// regular target's folder is tried by creating and removing a temporary
// file. False with the reason when the file cannot be written.
bool prepareOutputFile(OutputFile* output, const char* path, char* reason, size_t reasonSize);

// Whether two prepared outputs end in one file, whatever their spelling.
bool sameOutputTarget(const OutputFile* first, const OutputFile* second);

// Opens the prepared output for writing: a new temporary file beside a
// regular target (output->file). False with the reason.
bool openOutputFile(OutputFile* output, char* reason, size_t reasonSize);

// Writes out, makes durable and closes the file and puts it in place (the
// temporary file renamed over the target in one step). On failure the
// temporary file is removed, the target is left as it was, and reason holds
// the system's text.
bool commitOutputFile(OutputFile* output, char* reason, size_t reasonSize);

// Closes the output and removes its temporary file, if it made one; the
// target stays as it was.
void discardOutputFile(OutputFile* output);

// Removes every temporary file still open, using only calls that are safe
// in a signal handler; for ends that cannot go through the normal path.
void removeOutputTemporaries();
