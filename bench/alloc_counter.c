/* Counts heap allocations made while frames are drawn, loaded with
 * LD_PRELOAD: malloc, calloc, realloc, the aligned allocations and C++'s
 * operator new are counted between the end of swap ALLOC_FROM (default 100)
 * and the end of swap ALLOC_TO (default 1100), after the set-up of the run.
 * Swaps are glXSwapBuffers and eglSwapBuffers, the buffer swaps of the two
 * drivers.
 *
 * An allocation is the program's (or its layer's) when the call comes
 * straight from the executable's own code; others come from the libraries
 * (libc's stdio, Xlib, Mesa and its worker threads). At exit it prints to
 * standard error:
 *   alloc_counter: swaps A..B: N allocations (M on the main thread, P from the program and layer)
 * and, for each of the program's own allocations, the calling address.
 * ALLOC_STACKS=NAME also prints the call stacks of the first few counted
 * allocations made from a library whose file name contains NAME. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

extern void* __libc_malloc(size_t);
extern void* __libc_calloc(size_t, size_t);
extern void* __libc_realloc(void*, size_t);
extern void* __libc_memalign(size_t, size_t);
extern void __libc_free(void*);

static uintptr_t programStart, programEnd;
static unsigned fromSwap = 100, toSwap = 1100;
static atomic_uint swaps;
static atomic_int counting;
static atomic_ulong total, onMain, fromProgram;
static pid_t mainThread;
#define MAX_CALLERS 32
static void* callers[MAX_CALLERS];
static atomic_uint callerCount;
/* Every counted call site, for the breakdown by library at exit. */
#define SITE_SLOTS 4096
static _Atomic(uintptr_t) siteAddress[SITE_SLOTS];
static atomic_ulong siteCount[SITE_SLOTS];

#define MAX_STACKS 4
#define STACK_DEPTH 24
static const char* stackLibrary;
static void* stacks[MAX_STACKS][STACK_DEPTH];
static int stackDepth[MAX_STACKS];
static atomic_uint stackCount;
static __thread int inBacktrace;

static int findProgram(struct dl_phdr_info* info, size_t size, void* data) {
    (void)size;
    (void)data;
    /* The first object is the executable itself. */
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)* header = &info->dlpi_phdr[i];
        if (header->p_type == PT_LOAD && (header->p_flags & PF_X)) {
            uintptr_t start = info->dlpi_addr + header->p_vaddr;
            if (!programStart || start < programStart)
                programStart = start;
            if (start + header->p_memsz > programEnd)
                programEnd = start + header->p_memsz;
        }
    }
    return 1;
}

static void report(void) {
    fprintf(stderr,
            "alloc_counter: swaps %u..%u: %lu allocations (%lu on the main thread, %lu from the "
            "program and layer)\n",
            fromSwap, toSwap, (unsigned long)total, (unsigned long)onMain,
            (unsigned long)fromProgram);
    /* Allocations by the library that made the call. */
    const char* names[64];
    unsigned long sums[64];
    unsigned libraries = 0;
    for (unsigned i = 0; i < SITE_SLOTS; ++i) {
        if (!siteAddress[i])
            continue;
        Dl_info info;
        const char* name = "?";
        if (dladdr((void*)siteAddress[i], &info) && info.dli_fname)
            name = info.dli_fname;
        unsigned j = 0;
        while (j < libraries && strcmp(names[j], name) != 0) ++j;
        if (j == libraries) {
            if (libraries == 64)
                continue;
            names[libraries] = name;
            sums[libraries++] = 0;
        }
        sums[j] += siteCount[i];
    }
    for (unsigned j = 0; j < libraries; ++j)
        fprintf(stderr, "alloc_counter:   %lu from %s\n", sums[j],
                names[j][0] ? names[j] : "(program)");
    unsigned count = callerCount < MAX_CALLERS ? callerCount : MAX_CALLERS;
    for (unsigned i = 0; i < count; ++i) {
        fprintf(stderr, "alloc_counter:   program allocation from %p (offset 0x%lx)\n", callers[i],
                (unsigned long)((uintptr_t)callers[i] - programStart));
    }
    unsigned kept = stackCount < MAX_STACKS ? stackCount : MAX_STACKS;
    for (unsigned i = 0; i < kept; ++i) {
        fprintf(stderr, "alloc_counter: stack %u of an allocation from %s:\n", i + 1, stackLibrary);
        backtrace_symbols_fd(stacks[i], stackDepth[i], 2);
    }
    if (swaps < toSwap)
        fprintf(stderr, "alloc_counter: only %u swaps were made\n", (unsigned)swaps);
}

__attribute__((constructor)) static void counterStart(void) {
    const char* from = getenv("ALLOC_FROM");
    const char* to = getenv("ALLOC_TO");
    if (from)
        fromSwap = (unsigned)strtoul(from, NULL, 10);
    if (to)
        toSwap = (unsigned)strtoul(to, NULL, 10);
    mainThread = getpid();
    stackLibrary = getenv("ALLOC_STACKS");
    if (stackLibrary) {
        /* The first backtrace loads the unwinder, which allocates. */
        void* warm[2];
        backtrace(warm, 2);
    }
    dl_iterate_phdr(findProgram, NULL);
    atexit(report);
}

static void count(void* caller) {
    if (!atomic_load_explicit(&counting, memory_order_relaxed))
        return;
    atomic_fetch_add(&total, 1);
    if (syscall(SYS_gettid) == mainThread)
        atomic_fetch_add(&onMain, 1);
    uintptr_t address = (uintptr_t)caller;
    for (unsigned probe = 0; probe < 64; ++probe) {
        unsigned slot = (unsigned)((address >> 3) * 2654435761u + probe) % SITE_SLOTS;
        uintptr_t expected = 0;
        if (siteAddress[slot] == address ||
            atomic_compare_exchange_strong(&siteAddress[slot], &expected, address) ||
            expected == address) {
            atomic_fetch_add(&siteCount[slot], 1);
            break;
        }
    }
    if (stackLibrary && !inBacktrace && stackCount < MAX_STACKS) {
        Dl_info info;
        if (dladdr(caller, &info) && info.dli_fname && strstr(info.dli_fname, stackLibrary)) {
            unsigned slot = atomic_fetch_add(&stackCount, 1);
            if (slot < MAX_STACKS) {
                inBacktrace = 1;
                stackDepth[slot] = backtrace(stacks[slot], STACK_DEPTH);
                inBacktrace = 0;
            }
        }
    }
    if (address >= programStart && address < programEnd) {
        atomic_fetch_add(&fromProgram, 1);
        unsigned slot = atomic_fetch_add(&callerCount, 1);
        if (slot < MAX_CALLERS)
            callers[slot] = caller;
    }
}

void* malloc(size_t size) {
    count(__builtin_return_address(0));
    return __libc_malloc(size);
}
void* calloc(size_t count_, size_t size) {
    count(__builtin_return_address(0));
    return __libc_calloc(count_, size);
}
void* realloc(void* pointer, size_t size) {
    count(__builtin_return_address(0));
    return __libc_realloc(pointer, size);
}
void free(void* pointer) {
    __libc_free(pointer);
}
void* memalign(size_t alignment, size_t size) {
    count(__builtin_return_address(0));
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
    count(__builtin_return_address(0));
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** result, size_t alignment, size_t size) {
    count(__builtin_return_address(0));
    void* pointer = __libc_memalign(alignment, size);
    if (!pointer)
        return 12; /* ENOMEM */
    *result = pointer;
    return 0;
}

/* operator new (size) and new[] (size): counted by their caller. */
static void* newObject(size_t size, void* caller) {
    count(caller);
    void* pointer = __libc_malloc(size ? size : 1);
    if (!pointer)
        abort();
    return pointer;
}
void* _Znwm(size_t size) {
    return newObject(size, __builtin_return_address(0));
}
void* _Znam(size_t size) {
    return newObject(size, __builtin_return_address(0));
}

static void onSwap(void) {
    unsigned number = atomic_fetch_add(&swaps, 1) + 1;
    if (number == fromSwap)
        atomic_store(&counting, 1);
    if (number == toSwap)
        atomic_store(&counting, 0);
}

void glXSwapBuffers(void* display, unsigned long drawable) {
    static void (*real)(void*, unsigned long);
    if (!real)
        real = (void (*)(void*, unsigned long))dlsym(RTLD_NEXT, "glXSwapBuffers");
    real(display, drawable);
    onSwap();
}

unsigned eglSwapBuffers(void* display, void* surface) {
    static unsigned (*real)(void*, void*);
    if (!real)
        real = (unsigned (*)(void*, void*))dlsym(RTLD_NEXT, "eglSwapBuffers");
    unsigned result = real(display, surface);
    onSwap();
    return result;
}
