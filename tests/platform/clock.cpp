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
    // 50 ms later both clocks have moved by about that much.
    timespec pause = {0, 50 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    ASSERT_TRUE(QueryPerformanceCounter(&now));
    DWORD lastTick = GetTickCount();
    double counterMs = double(now.QuadPart - first.QuadPart) * 1000.0 / double(frequency.QuadPart);
    double tickMs = double(DWORD(lastTick - firstTick));
    EXPECT_GE(counterMs, 50.0);
    EXPECT_LT(counterMs, 5000.0);
    EXPECT_NEAR(tickMs, counterMs, 20.0);

    // The tick count is milliseconds since boot, as CLOCK_MONOTONIC counts.
    timespec monotonic;
    clock_gettime(CLOCK_MONOTONIC, &monotonic);
    DWORD expected = DWORD(monotonic.tv_sec * 1000LL + monotonic.tv_nsec / 1000000);
    EXPECT_LE(DWORD(expected - GetTickCount() + 20), 40u);
}

INSTANTIATE_LAYER_TEST(Clock);

}  // namespace
}  // namespace platform_test
