#pragma once

#include <stddef.h>

// Reads a VNC password file as vncpasswd writes it (the password, up to 8
// bytes, DES-encrypted with the fixed key every VNC viewer knows: an
// obfuscation, not a protection; the file's permissions protect it). True
// with the password, zero-terminated, in `password`; false with a line on
// standard error. Read once at start: a missing file, a directory, a FIFO
// or a device is refused at once (never waited on), before any server.
bool readVncPasswordFile(const char* path, char* password, size_t size);
