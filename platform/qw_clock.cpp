/*
 * Supplies millisecond ticks and sleeping from the monotonic clock. While the virtual clock is on,
 * both use a shared counter instead, which SleepMs and AdvanceVirtualTime move forward without
 * waiting.
 */
#include "platform/qw_clock.h"

#include <atomic>
#include <ctime>

namespace qwp {
namespace {
std::atomic<bool> g_virtual{false};
std::atomic<uint64_t> g_virtualTime{0};

uint64_t RealMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}
}  // namespace

uint64_t TickCount64() { return g_virtual ? g_virtualTime.load() : RealMs(); }
// The value is cut to 32 bits, so it wraps about every 49.7 days.
uint32_t TickCount() { return static_cast<uint32_t>(TickCount64()); }

void SleepMs(uint32_t ms)
{
    if (g_virtual) {
        // A virtual sleep returns at once after moving the shared time forward.
        g_virtualTime += ms;
        return;
    }
    struct timespec ts;
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    // A signal's interruption leaves the rest in ts, slept in turn.
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) == EINTR) {
    }
}

void UseVirtualClock(bool on) { g_virtual = on; }
bool IsVirtualClock() { return g_virtual; }
void SetVirtualTime(uint64_t ms) { g_virtualTime = ms; }
void AdvanceVirtualTime(uint64_t ms) { g_virtualTime += ms; }
}  // namespace qwp
