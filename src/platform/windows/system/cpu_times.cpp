// CPU times and machine state on Windows: GetThreadTimes over the
// process's threads (a Toolhelp snapshot), GetProcessTimes, GetSystemTimes
// and the affinity mask. Windows has no load average, steal time or
// governor to read; those stay unknown.
#include "platform/cpu_times.h"

#include <stdio.h>
#include <string.h>

#include "platform/platform.h"

// The Toolhelp header needs <windows.h> (platform.h) before it.
// clang-format off
#include <tlhelp32.h>
// clang-format on

namespace {

double seconds(const FILETIME& time) {
    ULARGE_INTEGER value;
    value.LowPart = time.dwLowDateTime;
    value.HighPart = time.dwHighDateTime;
    return (double)value.QuadPart * 1e-7;  // 100 ns units
}

}  // namespace

int readThreadCpuTimes(ThreadCpuTime* threads, int capacity) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return 0;
    }
    const DWORD process = GetCurrentProcessId();
    const DWORD self = GetCurrentThreadId();
    THREADENTRY32 entry;
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more && count < capacity;
         more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != process) {
            continue;
        }
        HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
        if (!thread) {
            continue;
        }
        FILETIME created, exited, kernel, user;
        if (GetThreadTimes(thread, &created, &exited, &kernel, &user)) {
            ThreadCpuTime& record = threads[count++];
            record.id = entry.th32ThreadID;
            snprintf(record.name, sizeof record.name, "thread %lu",
                     (unsigned long)entry.th32ThreadID);
            record.seconds = seconds(kernel) + seconds(user);
            record.programThread = entry.th32ThreadID == self;
        }
        CloseHandle(thread);
    }
    CloseHandle(snapshot);
    return count;
}

double readProcessCpuSeconds() {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) {
        return -1.0;
    }
    return seconds(kernel) + seconds(user);
}

void sampleMachine(MachineSample* sample) {
    memset(sample, 0, sizeof *sample);
    sample->runnableThreads = -1;
    LARGE_INTEGER frequency, count;
    if (QueryPerformanceFrequency(&frequency) && QueryPerformanceCounter(&count)) {
        sample->wallSeconds = (double)count.QuadPart / (double)frequency.QuadPart;
    }
    sample->processCpuSeconds = readProcessCpuSeconds();
    // The whole machine's times: Windows does not give them per core, so
    // they count every core, allowed or not. Kernel time includes idle.
    FILETIME idle, kernel, user;
    if (GetSystemTimes(&idle, &kernel, &user)) {
        sample->coresKnown = 1;
        SYSTEM_INFO system;
        GetSystemInfo(&system);
        sample->coresCounted = (int)system.dwNumberOfProcessors;
        sample->coresTotalSeconds = seconds(kernel) + seconds(user);
        sample->coresBusySeconds = sample->coresTotalSeconds - seconds(idle);
    }
}

void describeMachine(MachineDescription* description) {
    memset(description, 0, sizeof *description);
    description->addressRandomising = -1;
    description->uptimeSeconds = (double)GetTickCount64() * 0.001;
    DWORD_PTR processMask = 0, systemMask = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask)) {
        int cores = 0;
        for (DWORD_PTR mask = processMask; mask; mask &= mask - 1) {
            ++cores;
        }
        description->allowedCores = cores;
        snprintf(description->allowedList, sizeof description->allowedList, "0x%llx",
                 (unsigned long long)processMask);
    }
}

// Peak working set needs psapi; not read here.
long long readPeakResidentKilobytes() {
    return -1;
}
