// CPU time of the process and of each of its threads, and the state of the
// machine around a run: the cores the process may use, the load, the time
// a virtual machine lost (steal) and what the other processes used. Read at
// start-up, at reports and at the end, never inside a timed frame; none of
// it allocates.
#pragma once

#include <stdint.h>

constexpr int kThreadNameSize = 32;

struct ThreadCpuTime {
    uint64_t id;                 // the system's thread id
    char name[kThreadNameSize];  // its name ("llvmpipe-0"); "thread <id>" where it has none
    double seconds;              // user + system time so far
    int programThread;           // the thread that reads: the program's own
};

// The process's threads, at most capacity of them; the number read.
int readThreadCpuTimes(ThreadCpuTime* threads, int capacity);

// User + system time of the whole process so far, all threads (getrusage,
// GetProcessTimes); -1 when the system does not say.
double readProcessCpuSeconds();

// One reading of the machine's counters.
struct MachineSample {
    double wallSeconds;  // a monotonic clock
    double processCpuSeconds;
    // CPU time of the process's allowed cores since boot, all processes:
    // busy (user, nice, system, interrupts), steal, and all of it.
    int coresKnown;
    int coresCounted;  // how many cores those are (every core on Windows)
    double coresBusySeconds;
    double coresStealSeconds;
    double coresTotalSeconds;
    int loadKnown;
    double loadAverage[3];  // 1, 5 and 15 minutes
    int runnableThreads;    // runnable now, the fourth field of /proc/loadavg; -1 when unknown
};

void sampleMachine(MachineSample* sample);

struct MachineDescription {
    int allowedCores;       // cores the process may run on; 0 when unknown
    char allowedList[256];  // "0-3,12" (Linux), "0x3f" (Windows mask); "" when unknown
    char governor[64];      // cpufreq governor of the allowed cores; "mixed: a, b" or ""
    // What moves results beside the load, as pyperf records it; 0, -1 or
    // "" when the system does not say.
    double cpuMegahertz;     // mean "cpu MHz" of the allowed cores (/proc/cpuinfo)
    int addressRandomising;  // kernel.randomize_va_space: 0, 1 or 2; -1 unknown
    double uptimeSeconds;
    char isolatedCpus[128];  // the kernel's isolcpus list
    char nohzFullCpus[128];  // nohz_full
    char clocksource[32];    // the kernel's current clocksource
};

void describeMachine(MachineDescription* description);

// The process's peak resident memory so far, in KiB; -1 when unknown.
long long readPeakResidentKilobytes();
