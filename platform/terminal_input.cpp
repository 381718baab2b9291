// The terminal backend's input: raw bytes read from the terminal and
// decoded by key_decode (so keys do not depend on terminfo knowing them),
// a partial sequence given until the Esc delay to complete, and the
// self-pipe watched beside the input so that signals wake the wait (a
// child's end among them, which ends a timed wait).
#include "platform/terminal_backend.h"

#include "platform/key_decode.h"
#include "platform/keys.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static unsigned char inBuf[256];  // bytes read, not yet decoded
static int inLength = 0;
static long long settleAt = 0;  // when a partial sequence counts as complete
static bool inputGone = false;

static long long nowMs()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

void startInput()
{
    inLength = 0;
    inputGone = false;
}

bool inputEnded() { return inputGone; }

// The input has ended: KEY_CLOSED, or Esc while a quit is held (the end
// is noted as a hang-up and comes at releaseQuit).
static int endOfInput()
{
    inputGone = true;
    return noteHangUpWhileHeld() ? KEY_ESC : KEY_CLOSED;
}

int nextTerminalKey(int timeoutMs)
{
    if (inputGone) {
        return endOfInput();
    }
    long long deadline = timeoutMs >= 0 ? nowMs() + timeoutMs : -1;
    for (;;) {
        handleEvents();
        // A quit held for the work in hand ends every wait.
        if (quitRequested()) {
            return KEY_ESC;
        }
        if (inLength > 0) {
            bool settle = nowMs() >= settleAt || inLength == (int)sizeof inBuf;
            int key = 0, used = 0;
            KeyDecodeAnswer answer = decodeKey(inBuf, inLength, settle, &key, &used);
            if (answer != DECODE_PARTIAL) {
                inLength -= used;
                memmove(inBuf, inBuf + used, (size_t)inLength);
                // Keys typed while the screen cannot be shown are dropped.
                if (answer == DECODE_KEY && !screenTooSmall()) {
                    return key;
                }
                continue;
            }
        }
        // A key typed comes first; the child's end is told to the next
        // timed wait if a blocking read meets it.
        if (timeoutMs >= 0 && takeChildEnded()) {
            return KEY_WOKEN;
        }
        long long now = nowMs();
        int wait = -1;
        if (inLength > 0) {
            wait = settleAt > now ? (int)(settleAt - now) : 0;
        }
        if (deadline >= 0) {
            int left = deadline > now ? (int)(deadline - now) : 0;
            wait = wait < 0 || left < wait ? left : wait;
        }
        struct pollfd fds[2];
        fds[0].fd = STDIN_FILENO;
        fds[0].events = POLLIN;
        fds[0].revents = 0;
        fds[1].fd = selfPipe[0];
        fds[1].events = POLLIN;
        fds[1].revents = 0;
        waitingInPoll = 1;
        int ready = poll(fds, 2, wait);
        waitingInPoll = 0;
        if (ready < 0 && errno != EINTR) {
            return endOfInput();
        }
        if (ready > 0 && fds[1].revents) {
            drainPipe();
        }
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            ssize_t n = read(STDIN_FILENO, inBuf + inLength, sizeof inBuf - (size_t)inLength);
            if (n > 0) {
                inLength += (int)n;
                settleAt = nowMs() + ESC_DELAY_MS;
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                return endOfInput();
            }
        } else if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) {
            return endOfInput();
        }
        now = nowMs();
        if (deadline >= 0 && now >= deadline && !(inLength > 0 && now >= settleAt)) {
            handleEvents();
            return KEY_NONE;
        }
    }
}
