// The floor for tests/bench/idle_cpu.sh: the least a program can do to run
// a marquee at the PC's 18.2 Hz timer. It polls the terminal until the next
// tick boundary and, every second tick, writes one screen update of BYTES
// bytes (cursor moves, colours and line-drawing glyphs, as a marquee step
// does). With "--steps" it sleeps through the ticks between steps.
// Usage: idle_floor [--steps] [BYTES]   (default 1058); ends on input.
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static const long long TIMER_HZ = 1193182;
static const long long PERIODS_PER_TICK = 65536;

static long long periodsNow()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * TIMER_HZ + (long long)now.tv_nsec * TIMER_HZ / 1000000000LL;
}

// One update of about size bytes: the cells of a frame's top row, each
// moved to, coloured and drawn; the colour alternates with phase.
static size_t makeUpdate(char *buf, size_t size, int phase)
{
    size_t n = 0;
    for (int i = 0; n + 24 < size; i++) {
        int colour = (i + phase) % 2 ? 97 : 90;
        n += (size_t)snprintf(buf + n, size - n, "\033[%d;%dH\033[%d;44m\xe2\x95\x90", 3 + (i / 70) % 20,
                              5 + i % 70, colour);
    }
    while (n < size)
        buf[n++] = ' ';
    return n;
}

int main(int argc, char **argv)
{
    bool stepsOnly = argc > 1 && strcmp(argv[1], "--steps") == 0;
    size_t bytes = (size_t)atol(argc > 1 + stepsOnly ? argv[1 + stepsOnly] : "1058");
    if (bytes == 0 || bytes > 65536)
        return 1;
    static char update[65536];
    if (write(1, "\033[2J", 4) < 0)
        return 1;
    long long start = periodsNow();
    for (int phase = 0;;) {
        long long elapsed = periodsNow() - start;
        long long tick = elapsed / PERIODS_PER_TICK;
        // Wake at the next tick, or with --steps at the next even one.
        long long next = stepsOnly ? (tick / 2 + 1) * 2 : tick + 1;
        long long left = next * PERIODS_PER_TICK - elapsed;
        struct pollfd in = { 0, POLLIN, 0 };
        int ready = poll(&in, 1, (int)((left * 1000 + TIMER_HZ - 1) / TIMER_HZ));
        if (ready > 0)
            return 0;
        long long now = (periodsNow() - start) / PERIODS_PER_TICK;
        if (now % 2 == 0 && now != tick) {
            size_t n = makeUpdate(update, bytes, phase++);
            if (write(1, update, n) < 0)
                return 1;
        }
    }
}
