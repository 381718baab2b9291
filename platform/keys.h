// PC keyboard codes: characters as they are, extended keys as the scan
// code that follows a 0 from readKey.
#ifndef TK_PLATFORM_KEYS_H
#define TK_PLATFORM_KEYS_H

const int KEY_BACKSPACE = 8;
const int KEY_TAB = 9;
const int KEY_ENTER = 13;
const int KEY_ESC = 27;

// Scan codes.
const int SCAN_ALT_Q = 16;   // Alt+Q..Alt+P are 16..25
const int SCAN_ALT_A = 30;   // Alt+A..Alt+L are 30..38
const int SCAN_ALT_Z = 44;   // Alt+Z..Alt+M are 44..50
const int SCAN_ALT_X = 45;
const int SCAN_F1 = 59;      // F1..F10 are 59..68
const int SCAN_F7 = 65;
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
const int SCAN_SHIFT_F1 = 84;  // Shift+F1..F10 are 84..93
const int SCAN_CTRL_F1 = 94;   // Ctrl+F1..F10 are 94..103
const int SCAN_ALT_F1 = 104;   // Alt+F1..F10 are 104..113
const int SCAN_ALT_1 = 120;    // Alt+1..Alt+0 are 120..129
const int SCAN_F11 = 133;
const int SCAN_F12 = 134;

#endif
