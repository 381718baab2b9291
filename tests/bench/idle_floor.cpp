// The floor for tests/bench/idle_cpu.py: the least a program can do to run
// Tonekiln's marquee on a terminal. It replays the bytes Tonekiln itself
// wrote for its marquee steps (recorded from a real run on a pty) at
// Tonekiln's pace: the PC timer's 18.2 Hz ticks (65536 periods of
// 1193182 Hz), a step every STEP_TICKS ticks on the tick boundaries, and
// between steps it sleeps in poll on the terminal, as a program that takes
// keys must, waking only when a step is due. It ends on input.
//
// The recording: records of a 4-byte little-endian length and that many
// bytes; the first is the screen before the steps (written once), the
// others are the steps, replayed in turn and from the first again.
// Usage: idle_floor RECORDING [STEP_TICKS]   (default 2)
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static const long long TIMER_HZ = 1193182;
static const long long PERIODS_PER_TICK = 65536;
static const int MAX_RECORDS = 4096;

static long long periodsNow()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * TIMER_HZ + (long long)now.tv_nsec * TIMER_HZ / 1000000000LL;
}

static bool writeAll(const unsigned char *bytes, size_t size)
{
    for (size_t done = 0; done < size;) {
        ssize_t n = write(1, bytes + done, size - done);
        if (n <= 0)
            return false;
        done += (size_t)n;
    }
    return true;
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: idle_floor RECORDING [STEP_TICKS]\n");
        return 1;
    }
    long long stepTicks = argc > 2 ? atoll(argv[2]) : 2;
    FILE *f = fopen(argv[1], "rb");
    if (!f || stepTicks < 1) {
        fprintf(stderr, "idle_floor: cannot read %s\n", argv[1]);
        return 1;
    }
    static unsigned char *records[MAX_RECORDS];
    static size_t sizes[MAX_RECORDS];
    int count = 0;
    unsigned char length[4];
    while (count < MAX_RECORDS && fread(length, 1, 4, f) == 4) {
        sizes[count] =
            (size_t)length[0] | (size_t)length[1] << 8 | (size_t)length[2] << 16 | (size_t)length[3] << 24;
        records[count] = (unsigned char *)malloc(sizes[count] + 1);
        if (!records[count] || fread(records[count], 1, sizes[count], f) != sizes[count])
            return 1;
        count++;
    }
    fclose(f);
    if (count < 2 || !writeAll(records[0], sizes[0]))
        return 1;

    long long start = periodsNow();
    for (long long step = 1;; step++) {
        long long due = step * stepTicks * PERIODS_PER_TICK;
        for (;;) {
            long long left = due - (periodsNow() - start);
            if (left <= 0)
                break;
            struct pollfd in = { 0, POLLIN, 0 };
            if (poll(&in, 1, (int)((left * 1000 + TIMER_HZ - 1) / TIMER_HZ)) > 0)
                return 0;
        }
        int record = 1 + (int)((step - 1) % (count - 1));
        if (!writeAll(records[record], sizes[record]))
            return 1;
    }
}
