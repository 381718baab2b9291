// The signal state a program starts with. A launcher (a service manager,
// a script, another program) passes on what it ignores and what it
// blocks; some of that breaks the programs here, so both put it right
// first thing.
#ifndef TK_PLATFORM_HOST_SIGNALS_H
#define TK_PLATFORM_HOST_SIGNALS_H

// Unblock every signal, and put back the default of SIGCHLD (ignored, the
// kernel reaps the children and every wait for one fails), SIGWINCH and
// SIGCONT (ignored, a resize or an fg would not be seen). What a launcher
// ignores on purpose (SIGHUP under nohup, SIGINT and SIGQUIT of a
// background job) stays ignored.
void resetInheritedSignals();

#endif
