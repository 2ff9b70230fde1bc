/* An outside observer of a run, loaded with LD_PRELOAD: it wraps the
 * buffer swap of both drivers (glXSwapBuffers, eglSwapBuffers) and records
 * when each swap returned, on CLOCK_MONOTONIC.
 *
 *   SWAP_PROBE_OUT=file     at exit, one line per swap: "<index> <ns>"
 *                           (index from 1), preceded by "rss <swap> <kB>"
 *                           lines for the swaps named in SWAP_PROBE_RSS_AT
 *   SWAP_PROBE_RSS_AT=a,b   swap numbers after which resident memory is read
 *   SWAP_PROBE_TIMES=0      records no times (the table's pages, touched one
 *                           by one as swaps are recorded, would show as
 *                           growth of resident memory)
 *
 * At most 1 << 20 swaps are recorded; the table is allocated before the
 * first frame so that the probe itself allocates nothing per frame. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#define MAX_SWAPS (1u << 20)
#define MAX_RSS_POINTS 16

static int64_t* swapTimes;
static unsigned swapCount;
static unsigned rssAt[MAX_RSS_POINTS];
static long rssKb[MAX_RSS_POINTS];
static unsigned rssPoints;
static const char* outPath;

static int64_t nowNs(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
}

/* Resident set size in kB from /proc/self/statm, without stdio. */
static long residentKb(void) {
    char text[128];
    int fd = open("/proc/self/statm", O_RDONLY);
    if (fd < 0)
        return -1;
    ssize_t length = read(fd, text, sizeof text - 1);
    close(fd);
    if (length <= 0)
        return -1;
    text[length] = 0;
    char* cursor = strchr(text, ' ');
    if (!cursor)
        return -1;
    return strtol(cursor + 1, NULL, 10) * (sysconf(_SC_PAGESIZE) / 1024);
}

static void writeOut(void) {
    if (!outPath)
        return;
    FILE* file = fopen(outPath, "w");
    if (!file)
        return;
    for (unsigned i = 0; i < rssPoints; ++i) fprintf(file, "rss %u %ld\n", rssAt[i], rssKb[i]);
    unsigned recorded = !swapTimes ? 0 : swapCount < MAX_SWAPS ? swapCount : MAX_SWAPS;
    for (unsigned i = 0; i < recorded; ++i)
        fprintf(file, "%u %lld\n", i + 1, (long long)swapTimes[i]);
    fclose(file);
}

__attribute__((constructor)) static void probeStart(void) {
    outPath = getenv("SWAP_PROBE_OUT");
    const char* times = getenv("SWAP_PROBE_TIMES");
    if (!times || strcmp(times, "0") != 0)
        swapTimes = calloc(MAX_SWAPS, sizeof *swapTimes);
    const char* at = getenv("SWAP_PROBE_RSS_AT");
    while (at && *at && rssPoints < MAX_RSS_POINTS) {
        char* end;
        unsigned long value = strtoul(at, &end, 10);
        if (end == at)
            break;
        rssAt[rssPoints] = (unsigned)value;
        rssKb[rssPoints] = -1;
        ++rssPoints;
        at = *end == ',' ? end + 1 : end;
    }
    atexit(writeOut);
}

static void recordSwap(void) {
    int64_t now = nowNs();
    if (swapTimes && swapCount < MAX_SWAPS)
        swapTimes[swapCount] = now;
    ++swapCount;
    for (unsigned i = 0; i < rssPoints; ++i)
        if (rssAt[i] == swapCount)
            rssKb[i] = residentKb();
}

void glXSwapBuffers(void* display, unsigned long drawable) {
    static void (*real)(void*, unsigned long);
    if (!real)
        real = (void (*)(void*, unsigned long))dlsym(RTLD_NEXT, "glXSwapBuffers");
    real(display, drawable);
    recordSwap();
}

unsigned eglSwapBuffers(void* display, void* surface) {
    static unsigned (*real)(void*, void*);
    if (!real)
        real = (unsigned (*)(void*, void*))dlsym(RTLD_NEXT, "eglSwapBuffers");
    unsigned result = real(display, surface);
    recordSwap();
    return result;
}
