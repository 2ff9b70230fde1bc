// The clock: the performance counter on the monotonic clock and the tick
// count in milliseconds, agreeing with each other.
#include <time.h>

#include "layer_fixture.h"

namespace platform_test {
namespace {

using Clock = LayerTest;

TEST_P(Clock, CounterIsPositiveNonDecreasingAndAgreesWithTicks) {
    LARGE_INTEGER frequency = {};
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    ASSERT_GT(frequency.QuadPart, 0);

    LARGE_INTEGER first = {}, previous = {}, now = {};
    ASSERT_TRUE(QueryPerformanceCounter(&first));
    EXPECT_GT(first.QuadPart, 0);
    DWORD firstTick = GetTickCount();
    previous = first;
    for (int i = 0; i < 100000; ++i) {
        ASSERT_TRUE(QueryPerformanceCounter(&now));
        ASSERT_GE(now.QuadPart, previous.QuadPart) << "the counter went back";
        previous = now;
    }
    // 50 ms later the counter has moved by at least that much.
    timespec pause = {0, 50 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    ASSERT_TRUE(QueryPerformanceCounter(&now));
    double counterMs = double(now.QuadPart - first.QuadPart) * 1000.0 / double(frequency.QuadPart);
    EXPECT_GE(counterMs, 50.0);
    EXPECT_GE(DWORD(GetTickCount() - firstTick), 50u);

    // The tick count is the milliseconds of the counter and of
    // CLOCK_MONOTONIC (since boot): read between two readings of either, it
    // lies between their millisecond values, however long the process is
    // kept off the CPU in between.
    auto counterMsNow = [&] {
        LARGE_INTEGER count = {};
        QueryPerformanceCounter(&count);
        return DWORD(count.QuadPart / (frequency.QuadPart / 1000));
    };
    auto monotonicMsNow = [] {
        timespec monotonic;
        clock_gettime(CLOCK_MONOTONIC, &monotonic);
        return DWORD(monotonic.tv_sec * 1000LL + monotonic.tv_nsec / 1000000);
    };
    DWORD before = counterMsNow();
    DWORD tick = GetTickCount();
    DWORD after = counterMsNow();
    EXPECT_LE(DWORD(tick - before), DWORD(after - before)) << before << " " << tick << " " << after;
    before = monotonicMsNow();
    tick = GetTickCount();
    after = monotonicMsNow();
    EXPECT_LE(DWORD(tick - before), DWORD(after - before)) << before << " " << tick << " " << after;
}

INSTANTIATE_LAYER_TEST(Clock);

}  // namespace
}  // namespace platform_test
