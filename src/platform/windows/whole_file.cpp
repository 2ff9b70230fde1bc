// Files written whole on Windows.
#include "platform/whole_file.h"

#include <errno.h>
#include <io.h>
#include <string.h>

#include "platform/platform.h"

namespace {

// text in target, cut to fit size bytes with its terminator.
void writeText(char* target, size_t size, const char* text) {
    snprintf(target, size, "%s", text);
}

}  // namespace

bool findReplaceableFile(const char* path, char* target, size_t targetSize, char* reason,
                         size_t reasonSize) {
    writeText(target, targetSize, path);
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // A missing file is written; a missing folder shows when the
        // temporary file cannot be created.
        return true;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        writeText(reason, reasonSize, strerror(EISDIR));
        return false;
    }
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        writeText(reason, reasonSize, strerror(EACCES));
        return false;
    }
    return true;
}

namespace {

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

}  // namespace

bool sameFile(const char* first, const char* second) {
    BY_HANDLE_FILE_INFORMATION a, b;
    return identifyFile(first, &a) && identifyFile(second, &b) &&
           a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

bool commitFile(FILE* file, const char* temporaryPath, const char* finalPath, char* reason,
                size_t reasonSize) {
    int error = 0;
    if (fflush(file) != 0 || ferror(file)) {
        error = errno != 0 ? errno : EIO;
    }
    if (error == 0 && _commit(_fileno(file)) != 0) {
        error = errno;
    }
    if (fclose(file) != 0 && error == 0) {
        error = errno;
    }
    if (error != 0) {
        remove(temporaryPath);
        writeText(reason, reasonSize, strerror(error));
        return false;
    }
    // rename() refuses to replace an existing file on Windows.
    if (!MoveFileExA(temporaryPath, finalPath,
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DWORD code = GetLastError();
        remove(temporaryPath);
        DWORD length =
            FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, 0, reason, static_cast<DWORD>(reasonSize), nullptr);
        // The system's text ends with a line break; the caller adds its own.
        while (length > 0 && (reason[length - 1] == '\n' || reason[length - 1] == '\r' ||
                              reason[length - 1] == '.')) {
            reason[--length] = '\0';
        }
        if (length == 0) {
            snprintf(reason, reasonSize, "error %lu", static_cast<unsigned long>(code));
        }
        return false;
    }
    return true;
}
