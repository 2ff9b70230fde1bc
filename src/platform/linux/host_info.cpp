// The host description and the file commit on Linux and other POSIX systems.
#include "platform/host_info.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

// Copies text, cut to fit size bytes with its terminator.
void copyText(char* target, size_t size, const char* text) {
    size_t length = strlen(text);
    // Size must be at least 1, since size - 1 would wrap at 0. With size 4, "Linux" becomes "Lin"
    // and its terminator.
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
    // A line longer than 511 characters arrives in pieces, and each piece is then tested as if it
    // were a line.
    char line[512];
    const size_t keyLength = strlen(key);
    bool found = false;
    while (!found && fgets(line, sizeof line, file)) {
        // The '=' must follow the key directly, so a longer key that merely begins with this one
        // does not match.
        if (strncmp(line, key, keyLength) != 0 || line[keyLength] != '=') {
            continue;
        }
        char* text = line + keyLength + 1;
        text[strcspn(text, "\r\n")] = '\0';
        size_t length = strlen(text);
        // Quotes go only as a matching pair; the length test keeps a value that is a single quote
        // character from being taken for both ends. Escapes inside the quotes stay as written.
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
    // Set first, so that it remains when the file cannot be opened or has no matching line.
    copyText(model, size, "unknown");
    FILE* file = fopen("/proc/cpuinfo", "r");
    if (!file) {
        return;
    }
    const char* keys[] = {"model name", "Model", "Hardware"};
    char line[512];
    bool found = false;
    while (!found && fgets(line, sizeof line, file)) {
        // The order of lines in the file decides, not the order of keys: the first line that
        // starts with any of them wins.
        for (const char* key : keys) {
            const size_t keyLength = strlen(key);
            if (strncmp(line, key, keyLength) != 0) {
                continue;
            }
            // For "model name\t: X" this skips the tab to reach the colon; the step after it skips
            // the colon and the blanks, leaving "X".
            const char* rest = line + keyLength + strspn(line + keyLength, " \t");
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
    if (gethostname(description->name, sizeof description->name - 1) != 0) {
        description->name[0] = '\0';
    }
    struct utsname system;
    if (uname(&system) == 0) {
        snprintf(description->kernel, sizeof description->kernel, "%s %s %s", system.sysname,
                 system.release, system.version);
        copyText(description->architecture, sizeof description->architecture, system.machine);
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
}

bool findReplaceableFile(const char* path, char* target, size_t targetSize, char* reason,
                         size_t reasonSize) {
    copyText(target, targetSize, path);
    struct stat status;
    if (lstat(path, &status) != 0) {
        if (errno == ENOENT) {
            return true;
        }
        copyText(reason, reasonSize, strerror(errno));
        return false;
    }
    if (S_ISLNK(status.st_mode)) {
        if (stat(path, &status) != 0) {
            // A link to a file not made yet: the file goes where it points,
            // which is relative to the link's folder unless absolute.
            char pointed[PATH_MAX];
            const ssize_t length = readlink(path, pointed, sizeof pointed - 1);
            if (length <= 0) {
                copyText(reason, reasonSize, strerror(errno));
                return false;
            }
            pointed[length] = '\0';
            const char* slash = strrchr(path, '/');
            if (pointed[0] == '/' || !slash) {
                copyText(target, targetSize, pointed);
            } else {
                const int length = snprintf(target, targetSize, "%.*s/%s",
                                            static_cast<int>(slash - path), path, pointed);
                // A cut name would be another file.
                if (length < 0 || static_cast<size_t>(length) >= targetSize) {
                    copyText(reason, reasonSize, strerror(ENAMETOOLONG));
                    return false;
                }
            }
            return true;
        }
        char resolved[PATH_MAX];
        if (!realpath(path, resolved)) {
            copyText(reason, reasonSize, strerror(errno));
            return false;
        }
        copyText(target, targetSize, resolved);
    }
    if (S_ISDIR(status.st_mode)) {
        copyText(reason, reasonSize, strerror(EISDIR));
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        copyText(reason, reasonSize, "not a regular file");
        return false;
    }
    if (access(target, W_OK) != 0) {
        copyText(reason, reasonSize, strerror(errno));
        return false;
    }
    return true;
}

bool sameFile(const char* first, const char* second) {
    struct stat a, b;
    return stat(first, &a) == 0 && stat(second, &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

bool commitFile(FILE* file, const char* temporaryPath, const char* finalPath, char* reason,
                size_t reasonSize) {
    // Every step runs; the first failure's reason is the one kept.
    int error = 0;
    if (fflush(file) != 0 || ferror(file)) {
        error = errno != 0 ? errno : EIO;
    }
    if (error == 0 && fsync(fileno(file)) != 0 && errno != EINVAL) {
        error = errno;
    }
    if (fclose(file) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && rename(temporaryPath, finalPath) != 0) {
        error = errno;
    }
    if (error != 0) {
        remove(temporaryPath);
        copyText(reason, reasonSize, strerror(error));
        return false;
    }
    return true;
}
