// The host description and the file commit on Windows.
#include "platform/host_info.h"

#include <errno.h>
#include <io.h>
#include <stdio.h>
#include <string.h>

#include "platform/platform.h"

namespace {

// Copies text, cut to fit size bytes with its terminator.
void copyText(char* target, size_t size, const char* text) {
    // Cutting a longer text keeps size - 1 bytes plus the terminator: with size 4, "Windows"
    // becomes "Win". size must be at least 1, because size - 1 would wrap round at 0.
    size_t length = strlen(text);
    if (length >= size) {
        length = size - 1;
    }
    memcpy(target, text, length);
    target[length] = '\0';
}

// RtlGetVersion tells the true version; GetVersionEx answers what the
// program's manifest claims to know.
struct VersionInfo {
    // ntdll fills this struct through a plain pointer, so the order and widths of the fields must
    // stay as the system lays them out.
    ULONG size;
    ULONG major;
    ULONG minor;
    ULONG build;
    ULONG platform;
    WCHAR servicePack[128];
};
typedef LONG(WINAPI* RtlGetVersionCall)(VersionInfo*);
typedef const char*(CDECL* WineGetVersionCall)(void);

void describeVersion(HostDescription* description) {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    VersionInfo version;
    memset(&version, 0, sizeof version);
    // RtlGetVersion reads this field to learn which layout it was given, so it is set before the
    // call.
    version.size = sizeof version;
    RtlGetVersionCall getVersion =
        ntdll ? reinterpret_cast<RtlGetVersionCall>(
                    reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
              : nullptr;
    // Zero is the success status. Otherwise kernel stays empty, as describeHost cleared it, and
    // the Wine text below copes with that.
    if (getVersion && getVersion(&version) == 0) {
        snprintf(description->operatingSystem, sizeof description->operatingSystem,
                 "Windows %lu.%lu.%lu", version.major, version.minor, version.build);
        snprintf(description->kernel, sizeof description->kernel, "Windows NT %lu.%lu.%lu",
                 version.major, version.minor, version.build);
    } else {
        copyText(description->operatingSystem, sizeof description->operatingSystem, "Windows");
    }
    // Under Wine, the version of Wine that plays Windows.
    WineGetVersionCall wineVersion =
        ntdll ? reinterpret_cast<WineGetVersionCall>(
                    reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")))
              : nullptr;
    if (wineVersion) {
        // Appends to what is already there, with a space only after existing text: "Windows NT
        // 10.0.19045 (Wine 9.0)", or just "(Wine 9.0)" when kernel is empty.
        const size_t used = strlen(description->kernel);
        snprintf(description->kernel + used, sizeof description->kernel - used, "%s(Wine %s)",
                 used ? " " : "", wineVersion());
    }
}

void describeCpu(HostDescription* description) {
    // Set first, so that every failure below leaves a usable value.
    copyText(description->cpuModel, sizeof description->cpuModel, "unknown");
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", 0,
                      KEY_READ, &key) != ERROR_SUCCESS) {
        return;
    }
    char name[256];
    // One byte is held back for a terminator, since registry strings may be stored without one.
    DWORD size = sizeof name - 1;
    DWORD type = 0;
    if (RegQueryValueExA(key, "ProcessorNameString", nullptr, &type, reinterpret_cast<BYTE*>(name),
                         &size) == ERROR_SUCCESS &&
        type == REG_SZ) {
        // size now holds the number of bytes read, so this ends the text just after them.
        name[size < sizeof name ? size : sizeof name - 1] = '\0';
        // The registry pads the name with spaces on some processors.
        const char* start = name + strspn(name, " ");
        size_t length = strlen(start);
        while (length > 0 && start[length - 1] == ' ') {
            --length;
        }
        // The trimmed text has no terminator of its own at its end, so the precision limits the
        // copy to length characters.
        snprintf(description->cpuModel, sizeof description->cpuModel, "%.*s",
                 static_cast<int>(length), start);
    }
    RegCloseKey(key);
}

const char* architectureName(WORD architecture) {
    switch (architecture) {
        case PROCESSOR_ARCHITECTURE_AMD64:
            return "x86_64";
        case PROCESSOR_ARCHITECTURE_INTEL:
            return "x86";
        case PROCESSOR_ARCHITECTURE_ARM:
            return "arm";
        case 12:  // PROCESSOR_ARCHITECTURE_ARM64, missing from older headers
            return "arm64";
        default:
            return "";
    }
}

}  // namespace

void describeHost(HostDescription* description) {
    // Zeroing comes first: the helpers write only what they find out, and the rest must read as
    // empty strings.
    memset(description, 0, sizeof *description);
    DWORD size = sizeof description->name;
    if (!GetComputerNameExA(ComputerNameDnsHostname, description->name, &size)) {
        description->name[0] = '\0';
    }
    describeVersion(description);
    describeCpu(description);
    SYSTEM_INFO system;
    // The native call reports the machine's architecture even to a 32-bit program under WOW64,
    // where GetSystemInfo would answer x86.
    GetNativeSystemInfo(&system);
    copyText(description->architecture, sizeof description->architecture,
             architectureName(system.wProcessorArchitecture));
    description->logicalCores = static_cast<int>(system.dwNumberOfProcessors);
}

bool findReplaceableFile(const char* path, char* target, size_t targetSize, char* reason,
                         size_t reasonSize) {
    copyText(target, targetSize, path);
    const DWORD attributes = GetFileAttributesA(path);
    // This test must come before the bit tests: the invalid value has every bit set and would pass
    // for a directory.
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // A missing file is written; a missing folder shows when the
        // temporary file cannot be created.
        return true;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        copyText(reason, reasonSize, strerror(EISDIR));
        return false;
    }
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        copyText(reason, reasonSize, strerror(EACCES));
        return false;
    }
    return true;
}

namespace {

bool identifyFile(const char* path, BY_HANDLE_FILE_INFORMATION* information) {
    // No access asked, so a file open elsewhere can still be identified;
    // backup semantics let a folder be opened too.
    const HANDLE file =
        CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool known = GetFileInformationByHandle(file, information) != 0;
    CloseHandle(file);
    return known;
}

}  // namespace

// Compares identity, not spelling: two paths to one file match, hard links included. False also
// comes back when either file cannot be opened, such as one not created yet.
bool sameFile(const char* first, const char* second) {
    BY_HANDLE_FILE_INFORMATION a, b;
    return identifyFile(first, &a) && identifyFile(second, &b) &&
           a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

// Takes over file and closes it on every path; the caller must not use it afterwards. Any failure
// also removes the temporary file.
bool commitFile(FILE* file, const char* temporaryPath, const char* finalPath, char* reason,
                size_t reasonSize) {
    int error = 0;
    // ferror catches a write that failed earlier, which this flush may not report. errno can be 0
    // by then, so EIO keeps the failure from counting as success.
    if (fflush(file) != 0 || ferror(file)) {
        error = errno != 0 ? errno : EIO;
    }
    // Runs after fflush, because _commit only reaches data that has left the stdio buffer.
    if (error == 0 && _commit(_fileno(file)) != 0) {
        error = errno;
    }
    // Closed even after an error, and before the remove or the move, which Windows can refuse
    // while the file is open. An earlier error keeps its place as the reason.
    if (fclose(file) != 0 && error == 0) {
        error = errno;
    }
    if (error != 0) {
        remove(temporaryPath);
        copyText(reason, reasonSize, strerror(error));
        return false;
    }
    // rename() refuses to replace an existing file on Windows.
    if (!MoveFileExA(temporaryPath, finalPath,
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // Read at once, since remove can overwrite the last error.
        DWORD code = GetLastError();
        remove(temporaryPath);
        DWORD length =
            FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, 0, reason, static_cast<DWORD>(reasonSize), nullptr);
        // The system's text ends with a line break; the caller adds its own.
        while (length > 0 && (reason[length - 1] == '\n' || reason[length - 1] == '\r' ||
                              reason[length - 1] == '.')) {
            // "Access is denied." with its line break shrinks from 19 characters to 16, losing the
            // full stop too.
            reason[--length] = '\0';
        }
        // Reached when the system has no text for the code or trimming left nothing; the reason is
        // then a number, such as "error 5".
        if (length == 0) {
            snprintf(reason, reasonSize, "error %lu", static_cast<unsigned long>(code));
        }
        return false;
    }
    return true;
}
