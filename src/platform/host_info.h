// What the program runs on, for the results file and the information block,
// and the one file operation that differs between systems: putting a fully
// written file in place of another in one step.
#pragma once

#include <stddef.h>
#include <stdio.h>

struct HostDescription {
    char name[256];             // host name
    char operatingSystem[256];  // "Debian GNU/Linux 12 (bookworm)", "Windows 10.0.19045"
    char kernel[256];       // "Linux 6.1.0-18-amd64 #1 SMP ...", "Windows NT 10.0.19045 (Wine 8.0)"
    char architecture[32];  // "x86_64"
    char cpuModel[256];     // "unknown" when the system does not say
    int logicalCores;       // 0 when unknown
};

// Fills description; any field the system does not give is left empty
// ("unknown" for the CPU model, 0 for the cores).
void describeHost(HostDescription* description);

// Where a file written whole and renamed into place as path must go: path
// itself, or the file a symbolic link at path points to (so the link
// stays). False with the system's reason when path names a directory,
// a device or another file that is not a regular file, or one that may not
// be written.
bool findReplaceableFile(const char* path, char* target, size_t targetSize, char* reason,
                         size_t reasonSize);

// Whether both paths name one existing file, whatever their spelling and
// the links on the way.
bool sameFile(const char* first, const char* second);

// Writes out and closes file, which holds temporaryPath's content, makes it
// durable, and renames it over finalPath in one step (replacing any file
// there). On failure the temporary file is removed, reason holds the
// system's text, and the result is false.
bool commitFile(FILE* file, const char* temporaryPath, const char* finalPath, char* reason,
                size_t reasonSize);
