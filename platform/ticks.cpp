// The PC timer tick clock: the 8253 timer ran at 1193182 Hz and the BIOS
// counted one tick every 65536 of its periods (18.2065 a second). Here the
// ticks come from the monotonic clock, counted from the first reading, or
// from a virtual clock that tests move by hand.
#include "platform/dos.h"

#include <time.h>

static const long long TIMER_HZ = 1193182;
static const long long PERIODS_PER_TICK = 65536;

static bool virtualClock = false;
static long virtualTicks = 0;
static bool started = false;
static struct timespec startTime;

// Timer periods (1/1193182 s) since the first reading.
static long long periodsSinceStart()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (!started) {
        startTime = now;
        started = true;
    }
    long long sec = (long long)(now.tv_sec - startTime.tv_sec);
    long long nsec = (long long)(now.tv_nsec - startTime.tv_nsec);
    if (nsec < 0) {
        sec--;
        nsec += 1000000000LL;
    }
    return sec * TIMER_HZ + nsec * TIMER_HZ / 1000000000LL;
}

long elapsedTicks()
{
    if (virtualClock) {
        return virtualTicks;
    }
    return (long)(periodsSinceStart() / PERIODS_PER_TICK);
}

int msUntilNextTick()
{
    if (virtualClock) {
        return 0;
    }
    long long left = PERIODS_PER_TICK - periodsSinceStart() % PERIODS_PER_TICK;
    // Round up so that a wait of this long ends on or after the boundary.
    int ms = (int)((left * 1000 + TIMER_HZ - 1) / TIMER_HZ);
    return ms < 1 ? 1 : ms;
}

int msUntilTick(long tick)
{
    if (virtualClock) {
        return 0;
    }
    long long left = (long long)tick * PERIODS_PER_TICK - periodsSinceStart();
    if (left <= 0) {
        return 0;
    }
    long long ms = (left * 1000 + TIMER_HZ - 1) / TIMER_HZ;
    return ms > 0x7FFFFFFF ? 0x7FFFFFFF : (int)ms;
}

void useVirtualTicks(bool on)
{
    virtualClock = on;
    virtualTicks = 0;
}

void advanceTicks(long ticks) { virtualTicks += ticks; }
