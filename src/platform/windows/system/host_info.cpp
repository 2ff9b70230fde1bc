// The host description on Windows.
#include "platform/host_info.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/platform.h"

// Hands out the C runtime's own array, not a copy, so the caller must not free it.
char** environmentStrings() {
    return _environ;
}

namespace {

// Copies text, cut to fit size bytes with its terminator.
void copyText(char* target, size_t size, const char* text) {
    // size must be at least 1, or size - 1 wraps round. With size 8, "Windows 10" is cut to the 7
    // characters "Windows".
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
    // The fields follow the layout RtlGetVersion fills, so their order and widths must stay as
    // they are.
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
    // RtlGetVersion expects the structure's size to be filled in beforehand.
    version.size = sizeof version;
    RtlGetVersionCall getVersion =
        ntdll ? reinterpret_cast<RtlGetVersionCall>(
                    reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
              : nullptr;
    // The call returns an NTSTATUS, where 0 is success.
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
        // Appends to what is already in kernel. If the version was not found, the string is still
        // empty from describeHost's memset, and the Wine text then starts without a space.
        const size_t used = strlen(description->kernel);
        snprintf(description->kernel + used, sizeof description->kernel - used, "%s(Wine %s)",
                 used ? " " : "", wineVersion());
    }
}

void describeCpu(HostDescription* description) {
    // Set first, so that each failure below leaves "unknown" in place.
    copyText(description->cpuModel, sizeof description->cpuModel, "unknown");
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", 0,
                      KEY_READ, &key) != ERROR_SUCCESS) {
        return;
    }
    char name[256];
    // One byte is held back, so a terminator still fits after the longest value the query can
    // return.
    DWORD size = sizeof name - 1;
    DWORD type = 0;
    if (RegQueryValueExA(key, "ProcessorNameString", nullptr, &type, reinterpret_cast<BYTE*>(name),
                         &size) == ERROR_SUCCESS &&
        type == REG_SZ) {
        // Registry strings need not be stored with a terminator, so one is added at the returned
        // size.
        name[size < sizeof name ? size : sizeof name - 1] = '\0';
        // The registry pads the name with spaces on some processors.
        const char* start = name + strspn(name, " ");
        // Trailing spaces are dropped by shortening the length: "CPU X  " has length 7 and ends at
        // 5, which the precision in "%.*s" then applies.
        size_t length = strlen(start);
        while (length > 0 && start[length - 1] == ' ') {
            --length;
        }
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
    memset(description, 0, sizeof *description);
    DWORD size = sizeof description->name;
    // size goes in as the buffer's capacity. On failure the name is made empty.
    if (!GetComputerNameExA(ComputerNameDnsHostname, description->name, &size)) {
        description->name[0] = '\0';
    }
    // Needs the cleared description, because it appends to the kernel text.
    describeVersion(description);
    describeCpu(description);
    SYSTEM_INFO system;
    // Unlike GetSystemInfo, this tells a 32-bit process on 64-bit Windows about the 64-bit system.
    GetNativeSystemInfo(&system);
    copyText(description->architecture, sizeof description->architecture,
             architectureName(system.wProcessorArchitecture));
    description->logicalCores = static_cast<int>(system.dwNumberOfProcessors);
    MEMORYSTATUSEX memory;
    // GlobalMemoryStatusEx fails unless dwLength is set first. On failure memoryKilobytes stays 0.
    memory.dwLength = sizeof memory;
    if (GlobalMemoryStatusEx(&memory)) {
        description->memoryKilobytes = static_cast<long long>(memory.ullTotalPhys / 1024);
    }
}
