// Record: F6 records a new candidate for the selected sound. The sound
// inserter records (`tkins NN -q --record HOME`, a child that Tonekiln
// never waits for): it reads the capture device, reports the level on its
// stdout and stops on a line Tonekiln sends. The box (ui/record_box.h)
// stands over the main view while the take is recorded, and every other
// key keeps working under it; a take that was kept is then added to the
// slot as add adds a file: the description prompt, the entry after the
// selected one, wavlist.dat saved.
#ifndef TK_COMMANDS_RECORD_H
#define TK_COMMANDS_RECORD_H

// The longest take, as the inserter stops it.
const int RECORD_TAKE_SECONDS = 30;

// F6: stop a sound that plays and start recording a take for slot, the
// box up. A full list, or an inserter that cannot be started, gets its
// notice and nothing records. Nothing when a take is recorded already.
void startRecording(int slot);

// Whether a take is being recorded (the box is up).
bool recordingActive();

// A key while a take is recorded: Enter or Space stop it and keep it, Esc
// discards it, m (Alt+F6) turns level-matching on or off, F6 does
// nothing. True when the key was the box's; any other key is the
// caller's, handled between liftRecordingBox and dropRecordingBox.
bool takeRecordingKey(int code);

// Around another key's handling: the screen under the box back, so that
// what the key paints lands on the main view; then the box over it again.
void liftRecordingBox();
void dropRecordingBox();

// Once per idle pass: read the levels and repaint the box; the child is
// looked at only when its end woke the console's wait, once its stdout has
// closed, and about once a second besides. When the take
// has ended, take the box down and tell why nothing was kept, or ask for
// its description and add it after the selected entry of its slot (the
// cursor moves to it; when the slot is the one shown, the wav list gets
// the keyboard). True to go on; false when memory ran out adding it
// (told): the program ends.
bool checkRecording(short *activePanel, int soundCursor, short *wavCursor, short *wavTop);

// The tick by which checkRecording wants its next call: the next tick
// while a take is recorded (the meter moves at 18 steps a second), else
// LONG_MAX.
long recordingDueTick();

// At the end of the program: a take still recorded is discarded.
void stopRecording();

#endif
