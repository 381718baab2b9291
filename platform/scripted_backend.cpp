// The scripted console backend: keys come from a queue the test fills,
// waits with a timeout move the virtual tick clock, nothing is drawn.
#include "platform/scripted.h"

#include "platform/console.h"
#include "platform/dos.h"

#include <string.h>

static const int QUEUE_SIZE = 16384;
static const long DEFAULT_IDLE_LIMIT = 1000;
// Negative, so it cannot be mistaken for a character key (1..255) in the queue they share.
static const int IDLE_TICK = -100;  // queue entry: one tick passes without a key

static int keyQueue[QUEUE_SIZE];
// Entries queueHead..queueTail - 1 are still to come, with 0 <= queueHead <= queueTail <=
// QUEUE_SIZE; equal indexes mean an empty queue.
static int queueHead = 0;  // next key to deliver
static int queueTail = 0;  // where the next scripted key goes
static int presentCount = 0;
static int suspendCount = 0;
static int resumeCount = 0;
static bool suspended = false;
static long idleLimit = DEFAULT_IDLE_LIMIT;
static long idleTicks = 0;  // idle ticks since the last key was delivered

static bool scriptedOpen(char *why, size_t whySize)
{
    (void)why;
    (void)whySize;
    return true;
}

static void scriptedPresent(const ConsoleState *state)
{
    (void)state;
    presentCount++;
}

static int scriptedNextKey(int timeoutMs)
{
    // Scripted idle ticks pass one per timed wait; a blocking read lets
    // them all pass and takes the key behind them.
    while (queueHead < queueTail && keyQueue[queueHead] == IDLE_TICK) {
        // The tick is taken off the queue before the return, so each timed wait uses up just one.
        // With two ticks and 'A' queued, timed waits give KEY_NONE, KEY_NONE, 'A', while one
        // blocking read moves the clock by 2 and gives 'A'.
        queueHead++;
        advanceTicks(1);
        if (timeoutMs >= 0)
            return KEY_NONE;
    }
    if (queueHead < queueTail) {
        idleTicks = 0;
        return keyQueue[queueHead++];
    }
    // Only waits on an empty queue count towards the limit, not queued idle ticks. With a limit of
    // 1000, 1000 timed waits in a row return KEY_NONE and the next one KEY_CLOSED, which leaves
    // the clock where it is.
    if (timeoutMs < 0 || idleTicks >= idleLimit) {
        return KEY_CLOSED;
    }
    idleTicks++;
    advanceTicks(1);
    return KEY_NONE;
}

static void scriptedBell() {}

static void scriptedSuspend()
{
    suspendCount++;
    suspended = true;
}

static void scriptedResume()
{
    resumeCount++;
    suspended = false;
}

static void scriptedClose() {}

const ConsoleBackend SCRIPTED_CONSOLE = {
    scriptedOpen,  scriptedPresent, scriptedNextKey, scriptedBell,
    scriptedClose, scriptedSuspend, scriptedResume,
};

void startScriptedConsole()
{
    useConsoleBackend(&SCRIPTED_CONSOLE);
    resetConsole();
    queueHead = 0;
    queueTail = 0;
    presentCount = 0;
    suspendCount = 0;
    resumeCount = 0;
    suspended = false;
    idleLimit = DEFAULT_IDLE_LIMIT;
    idleTicks = 0;
    useVirtualTicks(true);
}

void scriptKey(int key)
{
    if (queueHead == queueTail) {
        queueHead = 0;
        queueTail = 0;
    }
    // At the end of the array, the room of delivered entries is won back by sliding the pending
    // ones down: with head 100 and tail 16384, 16284 entries move to index 0. The ranges may
    // overlap, hence memmove.
    if (queueTail == QUEUE_SIZE && queueHead > 0) {
        memmove(keyQueue, keyQueue + queueHead, (size_t)(queueTail - queueHead) * sizeof(int));
        queueTail -= queueHead;
        queueHead = 0;
    }
    // With QUEUE_SIZE entries pending, the new one is dropped.
    if (queueTail < QUEUE_SIZE) {
        keyQueue[queueTail++] = key;
    }
}

void scriptIdleTicks(int ticks)
{
    for (int i = 0; i < ticks; i++) {
        scriptKey(IDLE_TICK);
    }
}

void scriptText(const char *text)
{
    // Read as unsigned, so CP437 bytes above 127 queue as 128..255 and not as negative numbers.
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
        scriptKey(*p);
    }
}

// Idle ticks not yet taken count here too, each as one entry.
int scriptedKeysLeft() { return queueTail - queueHead; }

int scriptedPresentCount() { return presentCount; }

int scriptedSuspendCount() { return suspendCount; }

int scriptedResumeCount() { return resumeCount; }

bool scriptedSuspended() { return suspended; }

void setScriptedIdleLimit(long idleTicksLimit) { idleLimit = idleTicksLimit; }

void screenText(int top, int bottom, char *out, int outSize)
{
    if (outSize <= 0) {
        return;
    }
    int n = 0;
    if (top < 1) {
        top = 1;
    }
    if (bottom > SCREEN_H) {
        bottom = SCREEN_H;
    }
    for (int y = top; y <= bottom; y++) {
        // The bound keeps one byte for the terminator; rows 1..2 in full take 2 * 81 + 1 = 163
        // bytes.
        for (int x = 0; x < SCREEN_W && n < outSize - 1; x++) {
            out[n++] = (char)console.cells[y - 1][x].ch;
        }
        if (n < outSize - 1) {
            out[n++] = '\n';
        }
    }
    out[n] = '\0';
}

// out needs room for x2 - x1 + 2 bytes once the columns are clamped to the screen. A row off the
// screen, or x1 beyond x2, gives an empty string.
void rowText(int y, int x1, int x2, char *out)
{
    int n = 0;
    if (y >= 1 && y <= SCREEN_H) {
        if (x1 < 1) {
            x1 = 1;
        }
        if (x2 > SCREEN_W) {
            x2 = SCREEN_W;
        }
        for (int x = x1; x <= x2; x++) {
            out[n++] = (char)console.cells[y - 1][x - 1].ch;
        }
    }
    out[n] = '\0';
}

int cellAttr(int x, int y)
{
    // Coordinates count from 1, the cells array from 0; a position off the screen answers -1.
    if (x < 1 || x > SCREEN_W || y < 1 || y > SCREEN_H) {
        return -1;
    }
    return console.cells[y - 1][x - 1].attr;
}

int cellChar(int x, int y)
{
    if (x < 1 || x > SCREEN_W || y < 1 || y > SCREEN_H) {
        return -1;
    }
    return console.cells[y - 1][x - 1].ch;
}
