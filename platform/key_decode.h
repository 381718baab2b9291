// Terminal input bytes -> PC key values: a character (1..255, CP437) or
// KEY_EXTENDED + the PC scan code. The escape sequences of xterm, tmux and
// screen, rxvt and the Linux console are known from a fixed table, with
// their modified forms (CSI 1;m X, CSI n;m ~, SS3 m X, rxvt's $ ^ @), so
// decoding does not depend on TERM or terminfo being right.
#ifndef TK_PLATFORM_KEY_DECODE_H
#define TK_PLATFORM_KEY_DECODE_H

// How long a lone Esc waits for the rest of a sequence before it counts
// as the Esc key (or Esc + key as Alt + key).
const int ESC_DELAY_MS = 25;

// What decodeKey found at the start of its bytes.
enum KeyDecodeAnswer {
    DECODE_KEY = 0,      // *key holds the key, *used the bytes it took
    DECODE_NOT_KEY = 1,  // the first *used bytes mean nothing: drop them
    DECODE_PARTIAL = 2,  // the bytes may be the start of a sequence: wait
};

// Decode the first key in bytes[0..length). final says that no more bytes
// came within ESC_DELAY_MS, so what is there must be settled: with final
// the answer is never DECODE_PARTIAL (except for length 0). Enter is 13
// (LF too), Backspace 8 (DEL too), a NUL is Ctrl+2 (scan 3); typed
// characters outside ASCII become their CP437 code, or the extended key
// SCAN_UNTYPABLE when code page 437 has no such letter.
// *used is at least 1 and at most length for a key or not-a-key.
KeyDecodeAnswer decodeKey(const unsigned char *bytes, int length, bool final, int *key, int *used);

// Read bytes from 0x80 as UTF-8 (on, the default) or as Latin-1.
void setKeyDecodeUtf8(bool on);

// The Linux console sends Shift+F1..F8 as the codes rxvt uses for
// Shift+F3..F10; on (TERM=linux) gives them the Linux console's meaning.
void setKeyDecodeLinuxConsole(bool on);

#endif
