// PC keyboard codes: characters as they are, extended keys as the scan
// code that follows a 0 from readKey. Every code a key table uses has its
// name here.
#ifndef TK_PLATFORM_KEYS_H
#define TK_PLATFORM_KEYS_H

// Control characters.
const int KEY_BACKSPACE = 8;
const int KEY_TAB = 9;
const int KEY_LINE_FEED = 10;  // a terminal's Enter in some modes
const int KEY_ENTER = 13;
const int KEY_ESC = 27;
const int KEY_DELETE_CHAR = 127;  // what most terminals send for Backspace

// Scan codes. The Alt+letter codes follow the keyboard's rows: Alt+Q..Alt+P
// are SCAN_ALT_Q + 0..9, Alt+A..Alt+L SCAN_ALT_A + 0..8, Alt+Z..Alt+M
// SCAN_ALT_Z + 0..6. F1..F10 and their Shift, Ctrl and Alt forms are the
// first code + 0..9, Alt+1..Alt+0 SCAN_ALT_1 + 0..9.
const int SCAN_CTRL_2 = 3;  // Ctrl+2 (the terminal's NUL)
const int SCAN_ALT_BACKSPACE = 14;
const int SCAN_SHIFT_TAB = 15;
const int SCAN_ALT_Q = 16;
const int SCAN_ALT_LEFT_BRACKET = 26;
const int SCAN_ALT_RIGHT_BRACKET = 27;
const int SCAN_ALT_ENTER = 28;
const int SCAN_ALT_A = 30;
const int SCAN_ALT_SEMICOLON = 39;
const int SCAN_ALT_QUOTE = 40;
const int SCAN_ALT_BACKQUOTE = 41;
const int SCAN_ALT_BACKSLASH = 43;
const int SCAN_ALT_Z = 44;
const int SCAN_ALT_X = 45;
const int SCAN_ALT_COMMA = 51;
const int SCAN_ALT_PERIOD = 52;
const int SCAN_ALT_SLASH = 53;
const int SCAN_F1 = 59;
const int SCAN_F6 = 64;
const int SCAN_F7 = 65;
const int SCAN_F8 = 66;
const int SCAN_F9 = 67;
const int SCAN_F10 = 68;
const int SCAN_HOME = 71;
const int SCAN_UP = 72;
const int SCAN_PGUP = 73;
const int SCAN_LEFT = 75;
const int SCAN_RIGHT = 77;
const int SCAN_END = 79;
const int SCAN_DOWN = 80;
const int SCAN_PGDN = 81;
const int SCAN_INS = 82;
const int SCAN_DEL = 83;
const int SCAN_SHIFT_F1 = 84;
const int SCAN_CTRL_F1 = 94;
const int SCAN_CTRL_F4 = 97;
const int SCAN_CTRL_F5 = 98;
const int SCAN_CTRL_F7 = 100;
const int SCAN_ALT_F1 = 104;
const int SCAN_ALT_F5 = 108;
const int SCAN_ALT_F6 = 109;
const int SCAN_ALT_F10 = 113;
const int SCAN_CTRL_LEFT = 115;
const int SCAN_CTRL_RIGHT = 116;
const int SCAN_CTRL_END = 117;
const int SCAN_CTRL_PGDN = 118;
const int SCAN_CTRL_HOME = 119;
const int SCAN_ALT_1 = 120;
const int SCAN_ALT_MINUS = 130;
const int SCAN_ALT_EQUALS = 131;
const int SCAN_CTRL_PGUP = 132;
const int SCAN_F11 = 133;
const int SCAN_F12 = 134;
const int SCAN_SHIFT_F11 = 135;
const int SCAN_SHIFT_F12 = 136;
const int SCAN_CTRL_F11 = 137;
const int SCAN_CTRL_F12 = 138;
const int SCAN_ALT_F11 = 139;
const int SCAN_ALT_F12 = 140;
const int SCAN_CTRL_UP = 141;
const int SCAN_CTRL_DOWN = 145;
const int SCAN_CTRL_INS = 146;
const int SCAN_CTRL_DEL = 147;
const int SCAN_CTRL_TAB = 148;
const int SCAN_ALT_HOME = 151;
const int SCAN_ALT_UP = 152;
const int SCAN_ALT_PGUP = 153;
const int SCAN_ALT_DOWN = 154;
const int SCAN_ALT_LEFT = 155;
const int SCAN_ALT_RIGHT = 157;
const int SCAN_ALT_END = 159;
const int SCAN_ALT_PGDN = 161;
const int SCAN_ALT_INS = 162;
const int SCAN_ALT_DEL = 163;
const int SCAN_ALT_TAB = 165;
// Not a PC key: a letter the terminal sent that code page 437 has not
// (U+0142, l with stroke). Given so that a line input can say it was
// refused rather than drop it unseen.
const int SCAN_UNTYPABLE = 255;

#endif
