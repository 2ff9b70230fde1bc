// Files written whole on Windows.
#include "platform/whole_file.h"

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <string.h>

#include "platform/live_outputs.h"
#include "platform/platform.h"
#include "platform/whole_file_steps.h"

namespace {

// text in target, cut to fit size bytes with its terminator.
void writeText(char* target, size_t size, const char* text) {
    snprintf(target, size, "%s", text);
}

// Returns false in each case, as refuseCode does, so a caller can give the reason and fail in one
// return statement.
bool refuseErrno(char* reason, size_t reasonSize, int error) {
    writeText(reason, reasonSize, strerror(error));
    return false;
}

// The system's text for code, without its closing line break and stop.
bool refuseCode(char* reason, size_t reasonSize, DWORD code) {
    DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                       reason, static_cast<DWORD>(reasonSize), nullptr);
    // FormatMessageA returns the length written, 0 on failure. "Access is denied.\r\n" loses its
    // last three characters here; if nothing is left, the number is given instead.
    while (length > 0 && (reason[length - 1] == '\n' || reason[length - 1] == '\r' ||
                          reason[length - 1] == '.')) {
        reason[--length] = '\0';
    }
    if (length == 0) {
        snprintf(reason, reasonSize, "error %lu", static_cast<unsigned long>(code));
    }
    return false;
}

// Devices and pipes (NUL, CON, \\.\pipe\name) are written in place.
bool isDevicePath(const char* path) {
    return strncmp(path, "\\\\.\\", 4) == 0 || _stricmp(path, "NUL") == 0 ||
           _stricmp(path, "CON") == 0;
}

// Fills information with the volume and file index that sameOutputTarget compares. A file that
// does not exist yet cannot be identified and gives false.
bool identifyFile(const char* path, BY_HANDLE_FILE_INFORMATION* information) {
    // No access asked, so a file open elsewhere can still be identified;
    // backup semantics let a folder be opened too.
    const HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool known = GetFileInformationByHandle(file, information) != 0;
    CloseHandle(file);
    return known;
}

// A new file beside the target under a name nobody else made: CREATE_NEW
// fails on any name that exists, a link included.
HANDLE createTemporary(OutputFile* output, DWORD* code) {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    // Clock and process id are mixed, so that processes starting together are unlikely to try the
    // same names.
    unsigned long long seed = static_cast<unsigned long long>(now.QuadPart) ^
                              static_cast<unsigned long long>(GetCurrentProcessId()) << 32;
    for (int attempt = 0; attempt < 100; ++attempt) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        // The shift leaves 31 bits, which fit the eight hex digits. The suffix adds 17 characters:
        // "out.json" becomes a name of 25, such as "out.json.0a1b2c3d.partial".
        const int length = snprintf(output->temporary, sizeof output->temporary, "%s.%08lx.partial",
                                    output->target, static_cast<unsigned long>(seed >> 33));
        // A name cut short by snprintf must not be used: it could lose its suffix.
        if (length < 0 || static_cast<size_t>(length) >= sizeof output->temporary) {
            *code = ERROR_FILENAME_EXCED_RANGE;
            break;
        }
        // Share mode 0 keeps others from opening the file while this handle is open.
        const HANDLE file = CreateFileA(output->temporary, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            return file;
        }
        *code = GetLastError();
        // Another name helps only against a collision; other errors, such as a missing folder,
        // would come back each time.
        if (*code != ERROR_FILE_EXISTS && *code != ERROR_ALREADY_EXISTS) {
            break;
        }
    }
    // No file was made, so no name is left behind for a later step to delete.
    output->temporary[0] = '\0';
    return INVALID_HANDLE_VALUE;
}

}  // namespace

// Checks early that the output can be written, before there is anything to write. A device is
// opened at once and its descriptor kept for openOutputFile; for a file, a temporary is created
// and deleted again as a trial, and the target is left untouched.
bool prepareOutputFile(OutputFile* output, const char* path, char* reason, size_t reasonSize) {
    output->file = nullptr;
    output->direct = false;
    output->directDescriptor = -1;
    output->temporary[0] = '\0';
    // Equal length is refused too, since the terminator needs a byte.
    if (strlen(path) >= sizeof output->target) {
        return refuseErrno(reason, reasonSize, ENAMETOOLONG);
    }
    writeText(output->target, sizeof output->target, path);
    if (isDevicePath(path)) {
        const int descriptor = _open(path, _O_WRONLY | _O_BINARY);
        if (descriptor < 0) {
            return refuseErrno(reason, reasonSize, errno);
        }
        output->direct = true;
        output->directDescriptor = descriptor;
        return true;
    }
    const DWORD attributes = GetFileAttributesA(path);
    // A target that does not exist is fine; an existing one must be neither a folder nor
    // read-only.
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            return refuseErrno(reason, reasonSize, EISDIR);
        }
        if (attributes & FILE_ATTRIBUTE_READONLY) {
            return refuseErrno(reason, reasonSize, EACCES);
        }
    }
    DWORD code = 0;
    const HANDLE probe = createTemporary(output, &code);
    if (probe == INVALID_HANDLE_VALUE) {
        return refuseCode(reason, reasonSize, code);
    }
    CloseHandle(probe);
    DeleteFileA(output->temporary);
    output->temporary[0] = '\0';
    return true;
}

// Two paths can name one file through links or different spelling, so file identity is compared
// first. If either file cannot be identified, for example because it is not there yet, the full
// paths are compared without regard to case.
bool sameOutputTarget(const OutputFile* first, const OutputFile* second) {
    BY_HANDLE_FILE_INFORMATION a, b;
    if (identifyFile(first->target, &a) && identifyFile(second->target, &b)) {
        return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
               a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
    }
    char nameA[MAX_PATH * 2], nameB[MAX_PATH * 2];
    const DWORD lengthA = GetFullPathNameA(first->target, sizeof nameA, nameA, nullptr);
    const DWORD lengthB = GetFullPathNameA(second->target, sizeof nameB, nameB, nullptr);
    // GetFullPathNameA returns 0 on failure and the size needed when the buffer is too small; both
    // count as not the same.
    return lengthA > 0 && lengthA < sizeof nameA && lengthB > 0 && lengthB < sizeof nameB &&
           _stricmp(nameA, nameB) == 0;
}

bool openOutputFile(OutputFile* output, char* reason, size_t reasonSize) {
    if (output->direct) {
        output->file = _fdopen(output->directDescriptor, "wb");
        if (!output->file) {
            return refuseErrno(reason, reasonSize, errno);
        }
        // The stream now owns the descriptor, so the record gives it up and it is not closed
        // twice.
        output->directDescriptor = -1;
        return true;
    }
    DWORD code = 0;
    const HANDLE handle = createTemporary(output, &code);
    if (handle == INVALID_HANDLE_VALUE) {
        return refuseCode(reason, reasonSize, code);
    }
    trackOutput(output);
    // On success the descriptor owns the handle, and closing it closes both. On failure the handle
    // is still ours, hence CloseHandle in the branch below and _close further down.
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY);
    if (descriptor < 0) {
        CloseHandle(handle);
        discardOutputFile(output);
        return refuseErrno(reason, reasonSize, EMFILE);
    }
    output->file = _fdopen(descriptor, "wb");
    if (!output->file) {
        // Saved first, because the cleanup calls may change errno.
        const int error = errno;
        _close(descriptor);
        discardOutputFile(output);
        return refuseErrno(reason, reasonSize, error);
    }
    return true;
}

int syncOutputData(FILE* file) {
    // _commit writes out the system's buffers, not the stream's own, so the stream must be flushed
    // beforehand. Returns 0 or the errno value.
    return _commit(_fileno(file)) != 0 ? errno : 0;
}

void closeOutputDescriptor(int descriptor) {
    _close(descriptor);
}

void removeOutputTemporary(const char* path) {
    DeleteFileA(path);
}

// The temporary must be closed by now: it was opened without sharing, and an open handle would
// make the move fail. It lies beside the target, so the move stays within the folder. On failure
// the temporary is left in place.
bool replaceOutputTarget(OutputFile* output, char* reason, size_t reasonSize) {
    // rename() refuses to replace an existing file on Windows.
    if (!MoveFileExA(output->temporary, output->target,
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return refuseCode(reason, reasonSize, GetLastError());
    }
    return true;
}
