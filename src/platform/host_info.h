// What the program runs on, for the results file and the information block.
#pragma once

#include <stddef.h>
#include <stdio.h>

struct HostDescription {
    char name[256];             // host name
    char operatingSystem[256];  // "Debian GNU/Linux 12 (bookworm)", "Windows 10.0.19045"
    char kernel[256];       // "Linux 6.1.0-18-amd64 #1 SMP ...", "Windows NT 10.0.19045 (Wine 8.0)"
    char architecture[32];  // "x86_64"
    char cpuModel[256];     // "unknown" when the system does not say
    int logicalCores;       // 0 when unknown
    long long memoryKilobytes;  // physical memory; 0 when unknown
};

// Fills description; any field the system does not give is left empty
// ("unknown" for the CPU model, 0 for the cores).
void describeHost(HostDescription* description);

// The process's environment as NAME=VALUE strings, ending with a null pointer.
char** environmentStrings();
