// CPU times and machine state on Linux, from /proc and /sys with plain
// open/read calls into fixed buffers (opendir and stdio would allocate).
#include "platform/cpu_times.h"

#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {

// The whole of a small file into buffer, terminated; the length or -1.
int readSmallFile(const char* path, char* buffer, int size) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    int length = 0;
    // A read may return less than asked, so it repeats until the end, an error or a full buffer.
    // One byte is kept for the terminator: a size of 256 holds at most 255 bytes, and a longer
    // file is cut without notice.
    while (length < size - 1) {
        const ssize_t got = read(fd, buffer + length, (size_t)(size - 1 - length));
        if (got <= 0) {
            break;
        }
        length += (int)got;
    }
    close(fd);
    buffer[length] = '\0';
    return length;
}

double clockTicks() {
    static long ticks = 0;
    // Asked for once and kept. The fallback of 100 keeps the divisions by this value away from
    // zero and negative numbers.
    if (ticks <= 0) {
        ticks = sysconf(_SC_CLK_TCK);
        if (ticks <= 0) {
            ticks = 100;
        }
    }
    return (double)ticks;
}

// One thread from /proc/self/task/<id>: the name from stat (between the
// first '(' and the last ')', as a name may hold either), the time from
// schedstat (nanoseconds on the CPU), or from stat's ticks without it.
bool readThread(const char* id, ThreadCpuTime* thread) {
    char path[64];
    char text[1024];
    snprintf(path, sizeof path, "/proc/self/task/%s/stat", id);
    // A thread can end between the directory listing and this read; the caller then leaves it out.
    if (readSmallFile(path, text, sizeof text) <= 0) {
        return false;
    }
    const char* open = strchr(text, '(');
    const char* close = strrchr(text, ')');
    if (!open || !close || close < open) {
        return false;
    }
    thread->id = strtoull(id, nullptr, 10);
    int length = (int)(close - open - 1);
    // A longer name is cut so that the terminator still fits.
    if (length >= kThreadNameSize) {
        length = kThreadNameSize - 1;
    }
    memcpy(thread->name, open + 1, (size_t)length);
    thread->name[length] = '\0';
    // Fields after the name: state is field 3; utime and stime are 14 and 15.
    const char* at = close + 1;
    unsigned long long utime = 0, stime = 0;
    // Each turn skips the spaces, reads the field if it is wanted, then steps over it. Text that
    // ends early stops the loop and leaves the missing times at 0.
    for (int field = 3; field <= 15 && *at; ++field) {
        while (*at == ' ') ++at;
        if (field == 14)
            utime = strtoull(at, nullptr, 10);
        if (field == 15)
            stime = strtoull(at, nullptr, 10);
        while (*at && *at != ' ') ++at;
    }
    // With 100 ticks a second, utime 150 and stime 50 give 2.0 seconds.
    thread->seconds = (double)(utime + stime) / clockTicks();
    snprintf(path, sizeof path, "/proc/self/task/%s/schedstat", id);
    if (readSmallFile(path, text, sizeof text) > 0) {
        // Only the first number counts, as strtoull stops at the space after it: 2500000000
        // becomes 2.5 seconds and replaces the coarser tick value.
        thread->seconds = (double)strtoull(text, nullptr, 10) * 1e-9;
    }
    return true;
}

// The record getdents64 writes, so the order and sizes of the fields must stay as they are. The
// name starts at byte 19 and runs past its one declared char up to a terminator; length is the
// size of the whole record.
struct LinuxDirent {
    uint64_t inode;
    int64_t offset;
    unsigned short length;
    unsigned char type;
    char name[1];
};

// Adds a list of cores ("0-3,8") to the set; false when it is not one.
int countCoreList(const char* list) {
    // Returns how many cores the list names: "0-3,8" gives 4 + 1 = 5. Text that doesn't start with
    // a digit, an empty list included, gives 0.
    int count = 0;
    const char* at = list;
    while (*at >= '0' && *at <= '9') {
        char* end = nullptr;
        long first = strtol(at, &end, 10);
        long last = first;
        if (*end == '-') {
            last = strtol(end + 1, &end, 10);
        }
        count += (int)(last - first + 1);
        at = *end == ',' ? end + 1 : end;
    }
    return count;
}

}  // namespace

int readThreadCpuTimes(ThreadCpuTime* threads, int capacity) {
    const int fd = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    // The calling thread's id, in the same numbering as the directory names, so the caller's own
    // entry can be marked.
    const uint64_t self = (uint64_t)syscall(SYS_gettid);
    // Aligned to 8 because the records read in place begin with 64-bit fields.
    alignas(8) char entries[4096];
    int count = 0;
    for (;;) {
        // One call delivers many records. Zero is the end of the directory and a negative value an
        // error; either way the threads found so far are returned.
        const long got = syscall(SYS_getdents64, fd, entries, sizeof entries);
        if (got <= 0) {
            break;
        }
        for (long at = 0; at < got;) {
            const LinuxDirent* entry = reinterpret_cast<const LinuxDirent*>(entries + at);
            // Advanced before the tests below, so that a skipped entry can't hold the loop in
            // place.
            at += entry->length;
            // Passes over "." and "..", and over threads beyond the capacity.
            if (entry->name[0] < '0' || entry->name[0] > '9' || count >= capacity) {
                continue;
            }
            ThreadCpuTime& thread = threads[count];
            // count grows only on success, so the slot of a thread that has ended is used for the
            // next one.
            if (readThread(entry->name, &thread)) {
                thread.programThread = thread.id == self;
                ++count;
            }
        }
    }
    close(fd);
    return count;
}

double readProcessCpuSeconds() {
    struct rusage usage;
    // Covers user and system time of all the process's threads; -1.0 means unknown.
    if (getrusage(RUSAGE_SELF, &usage) != 0) {
        return -1.0;
    }
    return (double)usage.ru_utime.tv_sec + (double)usage.ru_utime.tv_usec * 1e-6 +
           (double)usage.ru_stime.tv_sec + (double)usage.ru_stime.tv_usec * 1e-6;
}

void sampleMachine(MachineSample* sample) {
    // The CPU figures are running totals, so use over a period is the difference of two samples:
    // coresBusySeconds going from 10.0 to 14.0 while wallSeconds grows by 2.0 means two cores busy
    // on average.
    memset(sample, 0, sizeof *sample);
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    sample->wallSeconds = (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
    sample->processCpuSeconds = readProcessCpuSeconds();

    char text[256];
    // 0 would read as a real count, so unknown is -1.
    sample->runnableThreads = -1;
    int runnable = 0;
    const int fields = readSmallFile("/proc/loadavg", text, sizeof text) > 0
                           ? sscanf(text, "%lf %lf %lf %d/", &sample->loadAverage[0],
                                    &sample->loadAverage[1], &sample->loadAverage[2], &runnable)
                           : 0;
    // The fourth field looks like "2/345" and yields the 2 before the slash. The averages stand
    // without it, hence the two separate tests.
    if (fields >= 3) {
        sample->loadKnown = 1;
    }
    if (fields == 4) {
        sample->runnableThreads = runnable;
    }

    // The per-core lines come first in /proc/stat; the buffer holds them
    // for a few hundred cores, and the lines cut off count for nothing.
    static char stat[65536];
    // The buffer is static and shared by every call, so calls must not overlap. On failure the
    // times and load set above remain valid and coresKnown stays 0.
    if (readSmallFile("/proc/stat", stat, sizeof stat) <= 0) {
        return;
    }
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const bool affinity = sched_getaffinity(0, sizeof allowed, &allowed) == 0;
    const double ticks = clockTicks();
    for (const char* line = stat; *line; line = strchr(line, '\n') ? strchr(line, '\n') + 1 : "") {
        // The summary line "cpu " has a space where a core line has its digit; counting it too
        // would double the totals.
        if (strncmp(line, "cpu", 3) != 0 || line[3] < '0' || line[3] > '9') {
            continue;
        }
        char* end = nullptr;
        const long core = strtol(line + 3, &end, 10);
        // The range is tested before CPU_ISSET looks the core up. When the affinity is unknown, no
        // core is left out.
        if (affinity && (core < 0 || core >= CPU_SETSIZE || !CPU_ISSET(core, &allowed))) {
            continue;
        }
        unsigned long long value[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        const char* at = end;
        for (unsigned long long& field : value) {
            // Where no number follows, strtoull gives 0 and leaves end at its start, so fields an
            // older kernel lacks count as 0.
            field = strtoull(at, &end, 10);
            at = end;
        }
        // user nice system idle iowait irq softirq steal
        const double busy = (double)(value[0] + value[1] + value[2] + value[5] + value[6]);
        // Idle, iowait and steal enter the total but not the busy time. At 100 ticks a second,
        // "100 0 50 800 30 5 5 10" adds 1.6 busy, 0.1 steal and 10.0 total seconds.
        sample->coresBusySeconds += busy / ticks;
        sample->coresStealSeconds += (double)value[7] / ticks;
        sample->coresTotalSeconds += (busy + (double)(value[3] + value[4] + value[7])) / ticks;
        sample->coresKnown = 1;
        sample->coresCounted += 1;
    }
}

namespace {

// One line of a small system file, without its line break; "" when unreadable.
void readLine(const char* path, char* text, int size) {
    // A file that can't be opened leaves the buffer unwritten, so it must be made an empty string
    // before strcspn scans it.
    if (readSmallFile(path, text, size) <= 0) {
        text[0] = '\0';
    }
    text[strcspn(text, "\n")] = '\0';
}

// The kernel's settings that move results, and the allowed cores' clock.
void describeKernel(MachineDescription* description, const cpu_set_t& allowed) {
    char text[128];
    // 0 is a real value of this setting, so -1 marks it as unknown.
    description->addressRandomising = -1;
    readLine("/proc/sys/kernel/randomize_va_space", text, sizeof text);
    if (text[0] >= '0' && text[0] <= '9') {
        description->addressRandomising = atoi(text);
    }
    readLine("/proc/uptime", text, sizeof text);
    // The file holds two numbers and atof stops after the first; an unreadable file gives 0.
    description->uptimeSeconds = atof(text);
    readLine("/sys/devices/system/cpu/isolated", description->isolatedCpus,
             sizeof description->isolatedCpus);
    readLine("/sys/devices/system/cpu/nohz_full", description->nohzFullCpus,
             sizeof description->nohzFullCpus);
    readLine("/sys/devices/system/clocksource/clocksource0/current_clocksource",
             description->clocksource, sizeof description->clocksource);
    // "processor : N" comes before its "cpu MHz : F" in each block.
    static char cpuinfo[1 << 20];
    if (readSmallFile("/proc/cpuinfo", cpuinfo, sizeof cpuinfo) <= 0) {
        return;
    }
    // Stays -1 until a "processor" line is seen, so a clock line before it is ignored.
    int processor = -1, counted = 0;
    double sum = 0.0;
    for (char* line = cpuinfo; *line;) {
        char* next = strchr(line, '\n');
        if (next) {
            *next++ = '\0';
        } else {
            // A last line without a break points next at the terminator, which ends the loop.
            next = line + strlen(line);
        }
        const char* colon = strchr(line, ':');
        if (!colon) {
            line = next;
            continue;
        }
        if (strncmp(line, "processor", 9) == 0) {
            processor = atoi(colon + 1);
        } else if (strncmp(line, "cpu MHz", 7) == 0 && processor >= 0 && processor < CPU_SETSIZE &&
                   CPU_ISSET(processor, &allowed)) {
            sum += atof(colon + 1);
            ++counted;
        }
        line = next;
    }
    // The mean over the allowed cores: 3000 and 2000 give 2500. It is 0 where no clock was listed,
    // which also avoids dividing by zero.
    description->cpuMegahertz = counted > 0 ? sum / counted : 0.0;
}

}  // namespace

void describeMachine(MachineDescription* description) {
    memset(description, 0, sizeof *description);
    char text[512];
    // Cpus_allowed_list of /proc/self/status is the affinity as taskset shows it.
    static char status[8192];
    if (readSmallFile("/proc/self/status", status, sizeof status) > 0) {
        // The leading line break ties the match to the start of a line.
        const char* line = strstr(status, "\nCpus_allowed_list:");
        if (line) {
            line += strlen("\nCpus_allowed_list:");
            line += strspn(line, " \t");
            size_t length = strcspn(line, "\n");
            if (length >= sizeof description->allowedList) {
                length = sizeof description->allowedList - 1;
            }
            memcpy(description->allowedList, line, length);
            description->allowedList[length] = '\0';
        }
    }
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        description->allowedCores = CPU_COUNT(&allowed);
    } else {
        // Needs allowedList from above. The set stays empty in this case, so the governor loop and
        // the clock average below find no cores.
        description->allowedCores = countCoreList(description->allowedList);
    }
    // The governor of each allowed core; one name when they agree.
    for (int core = 0; core < CPU_SETSIZE; ++core) {
        if (!CPU_ISSET(core, &allowed)) {
            continue;
        }
        char path[96];
        snprintf(path, sizeof path, "/sys/devices/system/cpu/cpu%d/cpufreq/scaling_governor", core);
        // A core without this file, as on a machine with no frequency scaling, is passed over.
        if (readSmallFile(path, text, 64) <= 0) {
            continue;
        }
        text[strcspn(text, "\n")] = '\0';
        // Cut to the 24 characters that get stored; otherwise a longer name would differ from its
        // own stored copy and be reported as mixed.
        text[24] = '\0';
        char* governor = description->governor;
        if (governor[0] == '\0') {
            snprintf(governor, sizeof description->governor, "%.24s", text);
        } else if (strcmp(governor, text) != 0 && strncmp(governor, "mixed", 5) != 0) {
            // Copied out first because snprintf must not read from the buffer it writes.
            // "powersave" then "performance" become "mixed: powersave, performance", and further
            // names leave that text as it is.
            char first[32];
            snprintf(first, sizeof first, "%.24s", governor);
            snprintf(governor, sizeof description->governor, "mixed: %.24s, %.24s", first, text);
        }
    }
    describeKernel(description, allowed);
}

long long readPeakResidentKilobytes() {
    struct rusage usage;
    // Linux gives ru_maxrss in kilobytes already, so nothing is converted. It is a high-water mark
    // and does not fall when memory is released; -1 means unknown.
    return getrusage(RUSAGE_SELF, &usage) == 0 ? (long long)usage.ru_maxrss : -1;
}
