// Files written whole: the results documents of both programs go to a
// temporary file first and are renamed into place in one step, which differs
// between systems.
#pragma once

#include <stddef.h>
#include <stdio.h>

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
