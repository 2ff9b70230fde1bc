// Files written whole on Linux and other POSIX systems.
#include "platform/whole_file.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// text in target, cut to fit size bytes with its terminator.
void writeText(char* target, size_t size, const char* text) {
    snprintf(target, size, "%s", text);
}

}  // namespace

bool findReplaceableFile(const char* path, char* target, size_t targetSize, char* reason,
                         size_t reasonSize) {
    writeText(target, targetSize, path);
    struct stat status;
    if (lstat(path, &status) != 0) {
        if (errno == ENOENT) {
            return true;
        }
        writeText(reason, reasonSize, strerror(errno));
        return false;
    }
    if (S_ISLNK(status.st_mode)) {
        if (stat(path, &status) != 0) {
            // A link to a file not made yet: the file goes where it points,
            // which is relative to the link's folder unless absolute.
            char pointed[PATH_MAX];
            const ssize_t length = readlink(path, pointed, sizeof pointed - 1);
            if (length <= 0) {
                writeText(reason, reasonSize, strerror(errno));
                return false;
            }
            pointed[length] = '\0';
            const char* slash = strrchr(path, '/');
            if (pointed[0] == '/' || !slash) {
                writeText(target, targetSize, pointed);
            } else {
                const int length = snprintf(target, targetSize, "%.*s/%s",
                                            static_cast<int>(slash - path), path, pointed);
                // A cut name would be another file.
                if (length < 0 || static_cast<size_t>(length) >= targetSize) {
                    writeText(reason, reasonSize, strerror(ENAMETOOLONG));
                    return false;
                }
            }
            return true;
        }
        char resolved[PATH_MAX];
        if (!realpath(path, resolved)) {
            writeText(reason, reasonSize, strerror(errno));
            return false;
        }
        writeText(target, targetSize, resolved);
    }
    if (S_ISDIR(status.st_mode)) {
        writeText(reason, reasonSize, strerror(EISDIR));
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        writeText(reason, reasonSize, "not a regular file");
        return false;
    }
    if (access(target, W_OK) != 0) {
        writeText(reason, reasonSize, strerror(errno));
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
        writeText(reason, reasonSize, strerror(error));
        return false;
    }
    return true;
}
