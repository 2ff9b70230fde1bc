// The host description on Linux and other POSIX systems.
#include "platform/host_info.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/utsname.h>
#include <unistd.h>

// Fills a HostDescription from gethostname, uname, the os-release files, /proc/cpuinfo and
// sysconf, and hands out the process environment. describeHost clears the whole record first, so a
// source that fails leaves its field empty, zero or at a fallback set earlier, and no error
// reaches the caller. The two file readers stop at their first match and cut text to the caller's
// buffer.
extern char** environ;

char** environmentStrings() {
    return environ;
}

namespace {

// Copies text, cut to fit size bytes with its terminator.
void copyText(char* target, size_t size, const char* text) {
    // size must be at least 1, since the terminator always takes one byte.
    size_t length = strlen(text);
    if (length >= size) {
        length = size - 1;
    }
    memcpy(target, text, length);
    target[length] = '\0';
}

// The value of `key=` in a file of such lines, quotes removed.
bool readKeyValue(const char* path, const char* key, char* value, size_t size) {
    FILE* file = fopen(path, "r");
    if (!file) {
        return false;
    }
    char line[512];
    const size_t keyLength = strlen(key);
    bool found = false;
    while (!found && fgets(line, sizeof line, file)) {
        // The prefix match comes first: it proves the line holds keyLength characters, so
        // line[keyLength] is at worst the terminator.
        if (strncmp(line, key, keyLength) != 0 || line[keyLength] != '=') {
            continue;
        }
        char* text = line + keyLength + 1;
        text[strcspn(text, "\r\n")] = '\0';
        size_t length = strlen(text);
        // Two characters at least, so a lone quote is not taken as both ends: "Debian" in quotes
        // gives Debian, a single " stays.
        if (length >= 2 && (text[0] == '"' || text[0] == '\'') && text[length - 1] == text[0]) {
            text[length - 1] = '\0';
            ++text;
        }
        copyText(value, size, text);
        found = true;
    }
    fclose(file);
    return found;
}

// The first "model name" (x86) or "Model"/"Hardware" (ARM boards) line of
// /proc/cpuinfo.
void readCpuModel(char* model, size_t size) {
    copyText(model, size, "unknown");
    FILE* file = fopen("/proc/cpuinfo", "r");
    if (!file) {
        return;
    }
    const char* keys[] = {"model name", "Model", "Hardware"};
    char line[512];
    bool found = false;
    while (!found && fgets(line, sizeof line, file)) {
        for (const char* key : keys) {
            const size_t keyLength = strlen(key);
            if (strncmp(line, key, keyLength) != 0) {
                continue;
            }
            const char* rest = line + keyLength + strspn(line + keyLength, " \t");
            // Only blanks may stand between key and colon, so a longer key that merely starts with
            // this one is passed over.
            if (*rest != ':') {
                continue;
            }
            rest += 1 + strspn(rest + 1, " \t");
            copyText(model, size, rest);
            model[strcspn(model, "\r\n")] = '\0';
            found = true;
            break;
        }
    }
    fclose(file);
}

}  // namespace

void describeHost(HostDescription* description) {
    memset(description, 0, sizeof *description);
    // The last byte stays zero from the memset, which ends a name that gethostname cut without a
    // terminator.
    if (gethostname(description->name, sizeof description->name - 1) != 0) {
        description->name[0] = '\0';
    }
    struct utsname system;
    if (uname(&system) == 0) {
        snprintf(description->kernel, sizeof description->kernel, "%s %s %s", system.sysname,
                 system.release, system.version);
        copyText(description->architecture, sizeof description->architecture, system.machine);
        // Stays in place if neither os-release file has PRETTY_NAME, as readKeyValue writes only
        // on a match.
        copyText(description->operatingSystem, sizeof description->operatingSystem, system.sysname);
    }
    if (!readKeyValue("/etc/os-release", "PRETTY_NAME", description->operatingSystem,
                      sizeof description->operatingSystem)) {
        readKeyValue("/usr/lib/os-release", "PRETTY_NAME", description->operatingSystem,
                     sizeof description->operatingSystem);
    }
    readCpuModel(description->cpuModel, sizeof description->cpuModel);
    long cores = sysconf(_SC_NPROCESSORS_ONLN);
    description->logicalCores = cores > 0 ? static_cast<int>(cores) : 0;
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) {
        // Widened before multiplying, so a 32-bit long cannot overflow: 4194304 pages of 4096
        // bytes give 4194304 * 4 = 16777216.
        description->memoryKilobytes = static_cast<long long>(pages) * (pageSize / 1024);
    }
}
