// The scripted console backend for tests: a queue of keys and the
// virtual tick clock. Nothing is drawn; tests read `console` directly.
#ifndef TK_PLATFORM_SCRIPTED_H
#define TK_PLATFORM_SCRIPTED_H

// Reset the console model, select SCRIPTED_CONSOLE, empty the key queue,
// switch to the virtual clock at tick 0.
void startScriptedConsole();
// Queue a character key (1..255) or KEY_EXTENDED + scan code.
void scriptKey(int key);
// Queue ticks that pass without a key: each wait with a timeout takes one
// and returns no key; a blocking read lets them pass and takes what follows.
void scriptIdleTicks(int ticks);
// Queue every byte of text as a character key.
void scriptText(const char *text);
int scriptedKeysLeft();
// How often the model has been presented (a wait for input presents it).
int scriptedPresentCount();
// How often the backend has been suspended and resumed since the start,
// and whether it is suspended now (a foreground program has the terminal).
int scriptedSuspendCount();
int scriptedResumeCount();
bool scriptedSuspended();
// When the queue is empty, a wait with a timeout advances the virtual
// clock to the next tick and returns KEY_NONE; a wait without timeout
// (readKey) reports KEY_CLOSED. idleTicksLimit bounds the idle ticks a
// test allows before the scripted backend reports KEY_CLOSED (default 1000).
// The count starts again with every key delivered and at
// startScriptedConsole, which also brings back the default limit.
void setScriptedIdleLimit(long idleTicksLimit);

// A picture of the screen rows top..bottom as text, one line per row,
// CP437 bytes as they are; for comparisons in tests. Every row is all 80
// cells (blanks kept) followed by '\n'; cut to outSize - 1 and terminated.
void screenText(int top, int bottom, char *out, int outSize);
// The text of row y, columns x1..x2 (inclusive), NUL-terminated.
void rowText(int y, int x1, int x2, char *out);
// Attribute of cell (x, y), screen coordinates.
int cellAttr(int x, int y);
int cellChar(int x, int y);

#endif
