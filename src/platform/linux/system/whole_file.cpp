// Files written whole on Linux and other POSIX systems.
#include "platform/whole_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/live_outputs.h"
#include "platform/whole_file_steps.h"

namespace {

// text in target, cut to fit size bytes with its terminator.
void writeText(char* target, size_t size, const char* text) {
    snprintf(target, size, "%s", text);
}

bool refuse(char* reason, size_t reasonSize, const char* text) {
    writeText(reason, reasonSize, text);
    return false;
}

bool refuseErrno(char* reason, size_t reasonSize, int error) {
    return refuse(reason, reasonSize, strerror(error));
}

// A symbolic link in a folder that everyone may write to and that keeps
// others' files (/tmp) is followed only when it belongs to the user or to
// the folder's owner, as the kernel's protected_symlinks does for opens.
bool linkTrusted(const char* path, const struct stat& link) {
    char folder[PATH_MAX];
    const char* slash = strrchr(path, '/');
    if (!slash) {
        writeText(folder, sizeof folder, ".");
    } else if (slash == path) {
        writeText(folder, sizeof folder, "/");
    } else {
        snprintf(folder, sizeof folder, "%.*s", static_cast<int>(slash - path), path);
    }
    struct stat status;
    if (stat(folder, &status) != 0) {
        return false;
    }
    const bool shared = (status.st_mode & S_ISVTX) && (status.st_mode & S_IWOTH);
    return !shared || link.st_uid == geteuid() || link.st_uid == status.st_uid;
}

// Where a link at path leads, relative to the link's folder unless absolute.
bool followLink(const char* path, char* target, size_t targetSize, char* reason,
                size_t reasonSize) {
    char pointed[PATH_MAX];
    const ssize_t length = readlink(path, pointed, sizeof pointed - 1);
    if (length <= 0) {
        return refuseErrno(reason, reasonSize, length < 0 ? errno : ENOENT);
    }
    pointed[length] = '\0';
    const char* slash = strrchr(path, '/');
    const int written = pointed[0] == '/' || !slash
                            ? snprintf(target, targetSize, "%s", pointed)
                            : snprintf(target, targetSize, "%.*s/%s",
                                       static_cast<int>(slash - path), path, pointed);
    // A cut name would be another file.
    if (written < 0 || static_cast<size_t>(written) >= targetSize) {
        return refuseErrno(reason, reasonSize, ENAMETOOLONG);
    }
    return true;
}

// Where a chain of links that ends at nothing leads: the name the last
// link points to, so that the file is made there and no link of the chain
// is replaced. Each link on the way is trusted as the first one is.
bool followDanglingLinks(const char* path, char* target, size_t targetSize, char* reason,
                         size_t reasonSize) {
    char current[PATH_MAX];
    writeText(current, sizeof current, path);
    // As many links as the kernel follows in one name.
    for (int hop = 0; hop < 40; ++hop) {
        if (!followLink(current, target, targetSize, reason, reasonSize)) {
            return false;
        }
        struct stat next;
        if (lstat(target, &next) != 0 || !S_ISLNK(next.st_mode)) {
            return true;
        }
        if (!linkTrusted(target, next)) {
            return refuse(reason, reasonSize, "a symbolic link of another user in a shared folder");
        }
        writeText(current, sizeof current, target);
    }
    return refuseErrno(reason, reasonSize, ELOOP);
}

// Which of the program's standard streams (1 or 2) status is; 0: neither.
int standardStream(const struct stat& status) {
    for (int descriptor = 1; descriptor <= 2; ++descriptor) {
        struct stat stream;
        if (fstat(descriptor, &stream) == 0 && stream.st_dev == status.st_dev &&
            stream.st_ino == status.st_ino) {
            return descriptor;
        }
    }
    return 0;
}

// A pipe or a device, opened without waiting: a FIFO that no process reads
// fails at once (ENXIO) instead of blocking until one does.
bool openDirect(OutputFile* output, char* reason, size_t reasonSize, bool fifo) {
    const int descriptor = open(output->target, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        if (errno == ENXIO && fifo) {
            return refuse(reason, reasonSize, "no process reads from this pipe");
        }
        return refuseErrno(reason, reasonSize, errno);
    }
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags != -1) {
        fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    }
    output->direct = true;
    output->directDescriptor = descriptor;
    return true;
}

// A reader that goes away makes the write fail with EPIPE; the SIGPIPE that
// would end the process is held back and taken, so the run ends through its
// normal path and reports the failed file.
ssize_t writeDirect(void* cookie, const char* data, size_t size) {
    const int descriptor = static_cast<int>(reinterpret_cast<intptr_t>(cookie));
    sigset_t pipeOnly, previous, pending;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
    sigpending(&pending);
    const bool pendingBefore = sigismember(&pending, SIGPIPE) == 1;
    size_t done = 0;
    int error = 0;
    while (done < size) {
        const ssize_t written = write(descriptor, data + done, size - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            break;
        }
        done += static_cast<size_t>(written);
    }
    if (error == EPIPE && !pendingBefore) {
        const struct timespec none = {0, 0};
        sigtimedwait(&pipeOnly, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (done == 0 && size > 0) {
        errno = error;
        return -1;
    }
    return static_cast<ssize_t>(done);
}

int closeDirect(void* cookie) {
    return close(static_cast<int>(reinterpret_cast<intptr_t>(cookie)));
}

// Eight characters no file system folds into each other.
void randomSuffix(char* suffix) {
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[8];
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        static unsigned counter = 0;
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        uint64_t mixed = static_cast<uint64_t>(now.tv_nsec) * 2654435761u ^
                         static_cast<uint64_t>(getpid()) << 20 ^ ++counter;
        memcpy(bytes, &mixed, sizeof bytes);
    }
    for (size_t i = 0; i < sizeof bytes; ++i) {
        suffix[i] = kAlphabet[bytes[i] % (sizeof kAlphabet - 1)];
    }
    suffix[sizeof bytes] = '\0';
}

// Creates a new temporary file beside the target: O_EXCL refuses any name
// that exists, a link included, so nothing but a file of this run's own is
// ever opened. The file takes the target's permissions, or the usual ones
// of a new file.
int createTemporary(OutputFile* output, int* error) {
    struct stat existing;
    const bool replaces = stat(output->target, &existing) == 0;
    const mode_t mode = replaces ? existing.st_mode & 07777 : 0666;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        randomSuffix(suffix);
        const int length = snprintf(output->temporary, sizeof output->temporary, "%s.%s.partial",
                                    output->target, suffix);
        if (length < 0 || static_cast<size_t>(length) >= sizeof output->temporary) {
            output->temporary[0] = '\0';
            *error = ENAMETOOLONG;
            return -1;
        }
        const int descriptor =
            open(output->temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (descriptor >= 0) {
            if (replaces) {
                fchmod(descriptor, mode);
            }
            return descriptor;
        }
        if (errno != EEXIST) {
            *error = errno;
            break;
        }
    }
    if (*error == 0) {
        *error = EEXIST;
    }
    output->temporary[0] = '\0';
    return -1;
}

// The target's folder made absolute, and its name: two spellings of one
// file not made yet come out alike.
bool canonicalName(const char* target, char* name, size_t size) {
    char folder[PATH_MAX];
    const char* slash = strrchr(target, '/');
    const char* base = slash ? slash + 1 : target;
    if (!slash) {
        writeText(folder, sizeof folder, ".");
    } else {
        snprintf(folder, sizeof folder, "%.*s",
                 static_cast<int>(slash == target ? 1 : slash - target), target);
    }
    char resolved[PATH_MAX];
    if (!realpath(folder, resolved)) {
        return false;
    }
    const int length = snprintf(name, size, "%s/%s", resolved, base);
    return length >= 0 && static_cast<size_t>(length) < size;
}

}  // namespace

bool prepareOutputFile(OutputFile* output, const char* path, char* reason, size_t reasonSize) {
    output->file = nullptr;
    output->direct = false;
    output->directDescriptor = -1;
    output->temporary[0] = '\0';
    if (strlen(path) >= sizeof output->target) {
        return refuseErrno(reason, reasonSize, ENAMETOOLONG);
    }
    writeText(output->target, sizeof output->target, path);
    struct stat status;
    if (lstat(path, &status) != 0) {
        status.st_mode = 0;
        if (errno != ENOENT) {
            return refuseErrno(reason, reasonSize, errno);
        }
    } else if (S_ISLNK(status.st_mode)) {
        if (!linkTrusted(path, status)) {
            return refuse(reason, reasonSize, "a symbolic link of another user in a shared folder");
        }
        if (stat(path, &status) == 0) {
            // A file is replaced where it lies; a pipe or a device is opened
            // through the link (/dev/fd/63 of --results=>(jq .) names a pipe
            // that has no path of its own).
            char resolved[PATH_MAX];
            if (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) {
                if (!realpath(path, resolved)) {
                    return refuseErrno(reason, reasonSize, errno);
                }
                writeText(output->target, sizeof output->target, resolved);
            }
        } else if (errno == ENOENT) {
            // A link to a file not made yet: the file goes where it points.
            if (!followDanglingLinks(path, output->target, sizeof output->target, reason,
                                     reasonSize)) {
                return false;
            }
            status.st_mode = 0;
        } else {
            return refuseErrno(reason, reasonSize, errno);
        }
    }
    // st_mode 0: nothing there yet.
    if (status.st_mode != 0) {
        if (S_ISDIR(status.st_mode)) {
            return refuseErrno(reason, reasonSize, EISDIR);
        }
        const int stream = standardStream(status);
        if (S_ISCHR(status.st_mode)) {
            return openDirect(output, reason, reasonSize, false);
        }
        if (stream != 0) {
            return refuse(reason, reasonSize,
                          stream == 1 ? "it is this program's standard output"
                                      : "it is this program's standard error");
        }
        if (S_ISFIFO(status.st_mode)) {
            return openDirect(output, reason, reasonSize, true);
        }
        if (!S_ISREG(status.st_mode)) {
            return refuse(reason, reasonSize, "not a regular file, a pipe or a character device");
        }
        if (access(output->target, W_OK) != 0) {
            return refuseErrno(reason, reasonSize, errno);
        }
    }
    // The folder takes a new file: tried now, nothing left behind.
    int error = 0;
    const int probe = createTemporary(output, &error);
    if (probe < 0) {
        return refuseErrno(reason, reasonSize, error);
    }
    close(probe);
    unlink(output->temporary);
    output->temporary[0] = '\0';
    return true;
}

bool sameOutputTarget(const OutputFile* first, const OutputFile* second) {
    struct stat a, b;
    if (stat(first->target, &a) == 0 && stat(second->target, &b) == 0) {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    }
    char nameA[PATH_MAX + NAME_MAX + 2], nameB[PATH_MAX + NAME_MAX + 2];
    return canonicalName(first->target, nameA, sizeof nameA) &&
           canonicalName(second->target, nameB, sizeof nameB) && strcmp(nameA, nameB) == 0;
}

bool openOutputFile(OutputFile* output, char* reason, size_t reasonSize) {
    if (output->direct) {
        static const cookie_io_functions_t kDirect = {nullptr, writeDirect, nullptr, closeDirect};
        output->file = fopencookie(
            reinterpret_cast<void*>(static_cast<intptr_t>(output->directDescriptor)), "w", kDirect);
        if (!output->file) {
            return refuseErrno(reason, reasonSize, errno);
        }
        output->directDescriptor = -1;
        return true;
    }
    int error = 0;
    const int descriptor = createTemporary(output, &error);
    if (descriptor < 0) {
        return refuseErrno(reason, reasonSize, error);
    }
    trackOutput(output);
    output->file = fdopen(descriptor, "w");
    if (!output->file) {
        error = errno;
        close(descriptor);
        discardOutputFile(output);
        return refuseErrno(reason, reasonSize, error);
    }
    return true;
}

int syncOutputData(FILE* file) {
    // A file system that cannot sync (EINVAL) has nothing to put on a disk.
    return fsync(fileno(file)) != 0 && errno != EINVAL ? errno : 0;
}

void closeOutputDescriptor(int descriptor) {
    close(descriptor);
}

void removeOutputTemporary(const char* path) {
    unlink(path);
}

bool replaceOutputTarget(OutputFile* output, char* reason, size_t reasonSize) {
    if (rename(output->temporary, output->target) != 0) {
        return refuseErrno(reason, reasonSize, errno);
    }
    return true;
}
