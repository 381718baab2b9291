// The signal state a program starts with: the mask emptied and the
// dispositions the programs rely on back at their defaults.
#include "platform/host_signals.h"

#include <signal.h>
#include <string.h>

// Signals that must not stay ignored: the programs wait for their children
// and follow the terminal's size and job control.
static const int DEFAULT_SIGNALS[] = { SIGCHLD, SIGWINCH, SIGCONT };

void resetInheritedSignals()
{
    struct sigaction dfl;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig : DEFAULT_SIGNALS) {
        sigaction(sig, &dfl, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}
