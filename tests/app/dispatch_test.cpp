// The key dispatcher through the scripted console: navigation as tables of
// (start state, key, end state, what is repainted), the shared code space,
// the commands and what each writes to wavlist.dat.
#include "app/dispatch.h"

#include "commands/play.h"
#include "db/wav_list.h"
#include "platform/background.h"
#include "platform/dos.h"
#include "platform/keys.h"
#include "tests/app/main_view.h"
#include "tests/support/file_faults.h"
#include "tests/support/host_files.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/screen_picture.h"
#include "ui/layout.h"
#include "ui/panes.h"

#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdint.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

// Drives are counted from A as 0, so D: is 3.
const int DRIVE_D = 3;
// Attribute of the poison cells. A pane that the key did not paint still shows 'X' in it, which is
// how a missing or an extra repaint comes to light.
const int POISON_ATTR = 0x70;

// Characters and scan codes share one number space, with KEY_EXTENDED added for an extended key.
// The tests pair each extended key with the character of the same value: Home has scan code 71,
// which is also 'G', and both must act alike.
int ext(int scan) { return KEY_EXTENDED + scan; }

// What a key is expected to repaint.
enum Repaint {
    // For this case expectedScreen calls no paint function at all, so the poison laid down before
    // the key must still be there.
    REPAINT_NOTHING,        // the screen stays exactly as it was
    REPAINT_SOUND_AND_WAV,  // drawSoundList, then refreshWavPane of the new slot
    REPAINT_WAV,            // refreshWavPane only; the sound list stays
};

// Declared ahead of its definition because freshViewIn, in the class body below, calls it.
void poisonPanes();

// Base of the tests here. Each test gets its own temporary directory as drive D: and home
// directory, a new scripted console, a reset database and a zeroed view. The console, the slots,
// slotCount, the drives and the injected faults are process-wide, so TearDown must put back
// whatever a test can change, or the next test starts from it.
class DispatchTest : public ::testing::Test {
protected:
    std::string home;     // host directory mounted as D:, the home directory
    char startDir[4096];  // the host's directory before the test
    ViewState state;

    // A failed ASSERT here makes gtest skip the test body, so no test runs against a drive or
    // directory that was not set up. TearDown still runs.
    void SetUp() override
    {
        // Must come before selectDrive, which makes the temporary directory the current one;
        // TearDown needs the old directory to go back to.
        ASSERT_NE(getcwd(startDir, sizeof startDir), nullptr);
        home = support::makeTempDir("tk-dispatch");
        ASSERT_FALSE(home.empty());
        ASSERT_TRUE(mountDrive(DRIVE_D, home.c_str()));
        selectDrive(DRIVE_D);
        snprintf(homeDir, HOME_DIR_SIZE, "D:\\");

        startSnapshotConsole();
        resetDatabase();
        // Zero is a valid starting view: the sound list active, and every cursor and top row on
        // the first entry.
        memset(&state, 0, sizeof state);
    }

    // Undoes SetUp and whatever a test switched on. The process leaves the temporary directory
    // before removeTree deletes it, since a getcwd from inside a deleted directory would fail in
    // the next SetUp.
    void TearDown() override
    {
        support::clearFileFaults();
        // Ends the limit that the out of memory test sets with 0; left on, it would fail
        // allocations in later tests.
        failAllocationsAfter(-1);
        clearSlots();
        // The slot count tests raise this to 67 and 107, while most others count on 61 slots.
        slotCount = ORIGINAL_SLOT_COUNT;
        // Selecting D: made the temporary directory the host's current one.
        EXPECT_EQ(chdir(startDir), 0);
        resetDrives();
        support::removeTree(home);
    }

    // Queues one key and lets the dispatcher handle it. The result is handleKey's: false means
    // that the program is to end.
    bool press(int key)
    {
        scriptKey(key);
        return handleKey(&state);
    }

    // For keys that are already queued. A command that opens a dialog reads its answers within
    // this one call, so the key and all its answers must be scripted first.
    bool handle() { return handleKey(&state); }

    // A fresh screen of the main view with sound 02 selected in pane, no
    // wavlist.dat and the panes poisoned; the screen before a key.
    ScreenCopy freshViewIn(int pane)
    {
        startSnapshotConsole();
        // wavListWritten only looks whether the file exists, so one left by an earlier key in the
        // same test would pass for a save by this one.
        unlink((home + "/wavlist.dat").c_str());
        state.activePanel = (short)pane;
        state.soundCursor = 1;
        paintMainView(state);
        poisonPanes();
        // Copied after the poisoning, so the returned screen carries the 'X' cells that
        // expectedScreen needs as its starting point.
        return copyScreen();
    }

    // True when any save has happened since the file was last removed. It says nothing about the
    // content; wavListText is for that.
    bool wavListWritten() { return access((home + "/wavlist.dat").c_str(), F_OK) == 0; }

    // The home's wavlist.dat; empty when there is none.
    std::string wavListText()
    {
        support::Bytes bytes = support::readFileBytes(home + "/wavlist.dat");
        return std::string(bytes.begin(), bytes.end());
    }

    // The content ends at its first zero byte, so binary data such as a WAV has to be written
    // another way. An ASSERT that fails in here leaves only this helper, not the test that called
    // it.
    void writeHostFile(const char *name, const char *content, mode_t mode)
    {
        std::string path = home + "/" + name;
        ASSERT_TRUE(support::writeFile(path, std::string(content))) << path;
        // chmod gives exactly these bits whatever the umask, which matters for the scripts that
        // must be executable.
        chmod(path.c_str(), mode);
    }
};

// Poison the three panes so a test sees which of them were painted.
void poisonPanes()
{
    // Rows 4 to 16 are the 13 visible rows of the sound list; the next call covers the same rows
    // of the wav list, and the last one the single description line at row 21.
    poison(9, 4, 45, 16, 'X', POISON_ATTR);
    poison(59, 4, 71, 16, 'X', POISON_ATTR);
    poison(5, 21, 74, 21, 'X', POISON_ATTR);
}

// Writes straight into the console's cells without going through any paint function, so it can set
// up or restore a screen exactly.
void putScreen(const ScreenCopy &copy) { memcpy(console.cells, copy.cells, sizeof copy.cells); }

// The screen that the expected repaint of before gives.
ScreenCopy expectedScreen(const ScreenCopy &before, Repaint repaint, const ViewState &end)
{
    // The prediction is drawn on the live console: the present screen is set aside, before is put
    // back, the program's own paint functions run over it, and the result is copied. The
    // comparison therefore shows which panes a key painted and with which positions, not whether
    // the paint functions draw correctly; the picture tests cover that.
    ScreenCopy now = copyScreen();
    putScreen(before);
    // Here end must be the view after the key, because the lists are drawn at the new cursor and
    // top rows.
    if (repaint == REPAINT_SOUND_AND_WAV)
        drawSoundList(end.soundTop, end.soundCursor);
    if (repaint != REPAINT_NOTHING)
        refreshWavPane(end.soundCursor, end.wavTop, end.wavCursor);
    ScreenCopy expected = copyScreen();
    // Puts the real screen back, so that a test can go on using the console after asking for a
    // prediction.
    putScreen(now);
    return expected;
}

// Rules that must hold after each key. The selected row lies within the 13 visible rows of its
// list, so a cursor is at most its top row plus 12. These checks cover all slots, not only the
// selected one, because each slot has a wav position of its own.
void expectInvariants(const ViewState &state)
{
    EXPECT_TRUE(state.activePanel == 0 || state.activePanel == 1);
    EXPECT_GE(state.soundCursor, 0);
    EXPECT_LE(state.soundCursor, slotCount - 1);
    EXPECT_GE(state.soundTop, 0);
    // The last page is kept full: with 61 slots the top row is at most 48, which shows 48 to 60,
    // and with 107 slots at most 94.
    EXPECT_LE(state.soundTop, slotCount - 13);
    EXPECT_LE(state.soundTop, state.soundCursor);
    EXPECT_LE(state.soundCursor, state.soundTop + 12);
    for (int s = 0; s < slotCount; s++) {
        EXPECT_GE(state.wavTop[s], 0) << "slot " << s;
        EXPECT_LE(state.wavTop[s], state.wavCursor[s]) << "slot " << s;
        EXPECT_LE(state.wavCursor[s], state.wavTop[s] + 12) << "slot " << s;
        // Together with the checks above this requires at least one entry in each slot; a slot
        // with no entries would fail here even with its cursor at 0.
        EXPECT_LT(state.wavCursor[s], entryCount[s]) << "slot " << s;
    }
}

// ---- Navigation --------------------------------------------------------

// Where the cursors stand, before or after a key.
struct NavView {
    short sound, soundTop;  // sound cursor, the sound list's top row
    short wav, wavTop;      // wav cursor and top row of the slot at the start sound
};

// One row of the navigation table: a complete starting position, one key, and the position and
// repaint that must follow.
struct NavCase {
    const char *what;
    int pane;     // SOUND_LIST or WAV_LIST, the active pane
    int entries;  // entries of the slot at the start sound
    NavView start;
    int key;
    // The wav numbers here still belong to the slot at the start sound, even when the key moved
    // the sound cursor to another slot.
    NavView end;
    Repaint repaint;  // what the key must repaint
};

// The values that ViewState's activePanel takes, so a table row can be assigned to it directly.
const int SOUND_LIST = 0, WAV_LIST = 1;

// Short names that keep each table row on one line.
const int HOME = ext(SCAN_HOME), END = ext(SCAN_END), UP = ext(SCAN_UP), DOWN = ext(SCAN_DOWN);
const int PGUP = ext(SCAN_PGUP), PGDN = ext(SCAN_PGDN);

// clang-format off
const NavCase NAV_CASES[] = {
    // The sound list: 61 slots, 13 rows.
    { "up on slot 0 does nothing", SOUND_LIST, 1, { 0, 0, 0, 0 }, UP, { 0, 0, 0, 0 }, REPAINT_NOTHING },
    { "down on slot 60 does nothing", SOUND_LIST, 1, { 60, 48, 0, 0 }, DOWN, { 60, 48, 0, 0 }, REPAINT_NOTHING },
    { "up inside the rows", SOUND_LIST, 1, { 5, 0, 0, 0 }, UP, { 4, 0, 0, 0 }, REPAINT_SOUND_AND_WAV },
    { "up from the top row scrolls", SOUND_LIST, 1, { 5, 5, 0, 0 }, UP, { 4, 4, 0, 0 }, REPAINT_SOUND_AND_WAV },
    { "down inside the rows", SOUND_LIST, 1, { 5, 0, 0, 0 }, DOWN, { 6, 0, 0, 0 }, REPAINT_SOUND_AND_WAV },
    { "down from the bottom row scrolls", SOUND_LIST, 1, { 12, 0, 0, 0 }, DOWN, { 13, 1, 0, 0 }, REPAINT_SOUND_AND_WAV },
    { "page up from 5 stops at 0", SOUND_LIST, 1, { 5, 0, 0, 0 }, PGUP, { 0, 0, 0, 0 }, REPAINT_SOUND_AND_WAV },
    { "page up from 20 puts 8 on top", SOUND_LIST, 1, { 20, 10, 0, 0 }, PGUP, { 8, 8, 0, 0 }, REPAINT_SOUND_AND_WAV },
    { "page down from 40 puts 52 at the bottom", SOUND_LIST, 1, { 40, 35, 0, 0 }, PGDN, { 52, 40, 0, 0 }, REPAINT_SOUND_AND_WAV },
    { "page down from 55 stops at 60", SOUND_LIST, 1, { 55, 48, 0, 0 }, PGDN, { 60, 48, 0, 0 }, REPAINT_SOUND_AND_WAV },
    { "page down from 49 puts the top at 48", SOUND_LIST, 1, { 49, 40, 0, 0 }, PGDN, { 60, 48, 0, 0 }, REPAINT_SOUND_AND_WAV },
    { "page down from 0", SOUND_LIST, 1, { 0, 0, 0, 0 }, PGDN, { 12, 0, 0, 0 }, REPAINT_SOUND_AND_WAV },
    { "first", SOUND_LIST, 1, { 30, 20, 0, 0 }, HOME, { 0, 0, 0, 0 }, REPAINT_SOUND_AND_WAV },
    { "first on the first repaints", SOUND_LIST, 1, { 0, 0, 0, 0 }, HOME, { 0, 0, 0, 0 }, REPAINT_SOUND_AND_WAV },
    { "last", SOUND_LIST, 1, { 3, 0, 0, 0 }, END, { 60, 48, 0, 0 }, REPAINT_SOUND_AND_WAV },
    { "last on the last repaints", SOUND_LIST, 1, { 60, 48, 0, 0 }, END, { 60, 48, 0, 0 }, REPAINT_SOUND_AND_WAV },
    { "page up on slot 0 repaints", SOUND_LIST, 1, { 0, 0, 0, 0 }, PGUP, { 0, 0, 0, 0 }, REPAINT_SOUND_AND_WAV },
    // Characters with the scan code's value act as the extended key.
    { "G is Home", SOUND_LIST, 1, { 30, 20, 0, 0 }, 'G', { 0, 0, 0, 0 }, REPAINT_SOUND_AND_WAV },
    { "H is Up", SOUND_LIST, 1, { 5, 5, 0, 0 }, 'H', { 4, 4, 0, 0 }, REPAINT_SOUND_AND_WAV },
    { "I is PgUp", SOUND_LIST, 1, { 20, 10, 0, 0 }, 'I', { 8, 8, 0, 0 }, REPAINT_SOUND_AND_WAV },
    { "O is End", SOUND_LIST, 1, { 3, 0, 0, 0 }, 'O', { 60, 48, 0, 0 }, REPAINT_SOUND_AND_WAV },
    { "P is Down", SOUND_LIST, 1, { 12, 0, 0, 0 }, 'P', { 13, 1, 0, 0 }, REPAINT_SOUND_AND_WAV },
    { "Q is PgDn", SOUND_LIST, 1, { 40, 35, 0, 0 }, 'Q', { 52, 40, 0, 0 }, REPAINT_SOUND_AND_WAV },
    { "P on slot 60 does nothing", SOUND_LIST, 1, { 60, 48, 0, 0 }, 'P', { 60, 48, 0, 0 }, REPAINT_NOTHING },

    // A slot with a single entry.
    { "one entry: up does nothing", WAV_LIST, 1, { 7, 0, 0, 0 }, UP, { 7, 0, 0, 0 }, REPAINT_NOTHING },
    { "one entry: down does nothing", WAV_LIST, 1, { 7, 0, 0, 0 }, DOWN, { 7, 0, 0, 0 }, REPAINT_NOTHING },
    { "one entry: page down stays", WAV_LIST, 1, { 7, 0, 0, 0 }, PGDN, { 7, 0, 0, 0 }, REPAINT_WAV },
    { "one entry: page up stays", WAV_LIST, 1, { 7, 0, 0, 0 }, PGUP, { 7, 0, 0, 0 }, REPAINT_WAV },
    { "one entry: last stays", WAV_LIST, 1, { 7, 0, 0, 0 }, END, { 7, 0, 0, 0 }, REPAINT_WAV },
    { "one entry: first stays", WAV_LIST, 1, { 7, 0, 0, 0 }, HOME, { 7, 0, 0, 0 }, REPAINT_WAV },
    // A slot with 20 entries.
    { "20: last shows 7..19", WAV_LIST, 20, { 7, 0, 0, 0 }, END, { 7, 0, 19, 7 }, REPAINT_WAV },
    { "20: page up from 19 puts 7 on top", WAV_LIST, 20, { 7, 0, 19, 7 }, PGUP, { 7, 0, 7, 7 }, REPAINT_WAV },
    { "20: page down from 0", WAV_LIST, 20, { 7, 0, 0, 0 }, PGDN, { 7, 0, 12, 0 }, REPAINT_WAV },
    { "20: page down from 12 stops at 19", WAV_LIST, 20, { 7, 0, 12, 0 }, PGDN, { 7, 0, 19, 7 }, REPAINT_WAV },
    { "20: page down from 5", WAV_LIST, 20, { 7, 0, 5, 3 }, PGDN, { 7, 0, 17, 5 }, REPAINT_WAV },
    { "20: down on 19 does nothing", WAV_LIST, 20, { 7, 0, 19, 7 }, DOWN, { 7, 0, 19, 7 }, REPAINT_NOTHING },
    { "20: down from the bottom row scrolls", WAV_LIST, 20, { 7, 0, 12, 0 }, DOWN, { 7, 0, 13, 1 }, REPAINT_WAV },
    { "20: down inside the rows", WAV_LIST, 20, { 7, 0, 5, 0 }, DOWN, { 7, 0, 6, 0 }, REPAINT_WAV },
    { "20: up from the top row scrolls", WAV_LIST, 20, { 7, 0, 7, 7 }, UP, { 7, 0, 6, 6 }, REPAINT_WAV },
    { "20: up on 0 does nothing", WAV_LIST, 20, { 7, 0, 0, 0 }, UP, { 7, 0, 0, 0 }, REPAINT_NOTHING },
    { "20: page up from 5 stops at 0", WAV_LIST, 20, { 7, 0, 5, 2 }, PGUP, { 7, 0, 0, 0 }, REPAINT_WAV },
    { "20: first", WAV_LIST, 20, { 7, 0, 15, 5 }, HOME, { 7, 0, 0, 0 }, REPAINT_WAV },
    { "20: P is Down", WAV_LIST, 20, { 7, 0, 12, 0 }, 'P', { 7, 0, 13, 1 }, REPAINT_WAV },
    { "20: G is Home", WAV_LIST, 20, { 7, 0, 15, 5 }, 'G', { 7, 0, 0, 0 }, REPAINT_WAV },
    { "20: O is End", WAV_LIST, 20, { 7, 0, 0, 0 }, 'O', { 7, 0, 19, 7 }, REPAINT_WAV },
    { "20: I is PgUp", WAV_LIST, 20, { 7, 0, 19, 7 }, 'I', { 7, 0, 7, 7 }, REPAINT_WAV },
    { "20: Q is PgDn", WAV_LIST, 20, { 7, 0, 12, 0 }, 'Q', { 7, 0, 19, 7 }, REPAINT_WAV },
    { "20: H is Up", WAV_LIST, 20, { 7, 0, 7, 7 }, 'H', { 7, 0, 6, 6 }, REPAINT_WAV },
    // Exactly one and just over one page.
    { "13: last", WAV_LIST, 13, { 7, 0, 0, 0 }, END, { 7, 0, 12, 0 }, REPAINT_WAV },
    { "14: page down from 12", WAV_LIST, 14, { 7, 0, 12, 0 }, PGDN, { 7, 0, 13, 1 }, REPAINT_WAV },
};
// clang-format on

TEST_F(DispatchTest, NavigationMovesAndRepaintsAsTheTablesSay)
{
    // A page is a step of 12, one less than the 13 visible rows. Page down from 40 selects 52 and
    // puts it on the bottom row, so the top becomes 40; page up from 20 selects 8 and puts it on
    // top. From 49 the step would give 61, so the cursor stops at 60 and the top at 48.
    for (const NavCase &nav : NAV_CASES) {
        SCOPED_TRACE(nav.what);
        // Each row starts from a new console, database and view, so that no row depends on the one
        // before it.
        startSnapshotConsole();
        resetDatabase();
        memset(&state, 0, sizeof state);
        // Kept from the start position, as the later checks of wavCursor and wavTop must look at
        // this slot after the sound cursor has moved on.
        int slot = nav.start.sound;
        fillSlot(slot, nav.entries);
        state.activePanel = (short)nav.pane;
        state.soundCursor = nav.start.sound;
        state.soundTop = nav.start.soundTop;
        state.wavCursor[slot] = nav.start.wav;
        state.wavTop[slot] = nav.start.wavTop;
        paintMainView(state);
        poisonPanes();
        // The order matters: the view is painted first, then poisoned, then copied, and only then
        // does the key run.
        ScreenCopy before = copyScreen();

        scriptKey(nav.key);
        scriptKey('z');  // must be left unread
        EXPECT_TRUE(handle());
        EXPECT_EQ(scriptedKeysLeft(), 1);

        EXPECT_EQ(state.activePanel, nav.pane);
        EXPECT_EQ(state.soundCursor, nav.end.sound);
        EXPECT_EQ(state.soundTop, nav.end.soundTop);
        EXPECT_EQ(state.wavCursor[slot], nav.end.wav);
        EXPECT_EQ(state.wavTop[slot], nav.end.wavTop);
        expectInvariants(state);
        EXPECT_TRUE(sameScreen(copyScreen(), expectedScreen(before, nav.repaint, state)));
        // Moving about is not a change to the database, so no navigation key may save it.
        EXPECT_FALSE(wavListWritten());
    }
}

// The sound list of a home with more slots: its last first row and its
// last slot follow from the slot count (67: freedoom1's, 107: DOOM II's).
struct SlotsNavCase {
    // The active pane is always the sound list here, and the wav numbers of both positions stay 0
    // and are not looked at.
    const char *what;
    int slots;
    NavView start;
    int key;
    NavView end;
    Repaint repaint;
};

// clang-format off
const SlotsNavCase SLOTS_NAV_CASES[] = {
    { "107: last", 107, { 3, 0, 0, 0 }, END, { 106, 94, 0, 0 }, REPAINT_SOUND_AND_WAV },
    { "107: down on slot 106 does nothing", 107, { 106, 94, 0, 0 }, DOWN, { 106, 94, 0, 0 }, REPAINT_NOTHING },
    { "107: down past slot 60", 107, { 60, 48, 0, 0 }, DOWN, { 61, 49, 0, 0 }, REPAINT_SOUND_AND_WAV },
    { "107: page down from 55", 107, { 55, 48, 0, 0 }, PGDN, { 67, 55, 0, 0 }, REPAINT_SOUND_AND_WAV },
    { "107: page down from 100 stops at 106", 107, { 100, 94, 0, 0 }, PGDN, { 106, 94, 0, 0 }, REPAINT_SOUND_AND_WAV },
    { "107: page down from 95 puts the top at 94", 107, { 95, 90, 0, 0 }, PGDN, { 106, 94, 0, 0 }, REPAINT_SOUND_AND_WAV },
    { "107: page up from 106", 107, { 106, 94, 0, 0 }, PGUP, { 94, 94, 0, 0 }, REPAINT_SOUND_AND_WAV },
    { "107: first from the last", 107, { 106, 94, 0, 0 }, HOME, { 0, 0, 0, 0 }, REPAINT_SOUND_AND_WAV },
    { "107: O is End", 107, { 0, 0, 0, 0 }, 'O', { 106, 94, 0, 0 }, REPAINT_SOUND_AND_WAV },
    { "67: last", 67, { 0, 0, 0, 0 }, END, { 66, 54, 0, 0 }, REPAINT_SOUND_AND_WAV },
    { "67: page down from 55 stops at 66", 67, { 55, 48, 0, 0 }, PGDN, { 66, 54, 0, 0 }, REPAINT_SOUND_AND_WAV },
    { "67: down on slot 66 does nothing", 67, { 66, 54, 0, 0 }, DOWN, { 66, 54, 0, 0 }, REPAINT_NOTHING },
    { "61: last as ever", 61, { 0, 0, 0, 0 }, END, { 60, 48, 0, 0 }, REPAINT_SOUND_AND_WAV },
};
// clang-format on

TEST_F(DispatchTest, NavigationOfTheSoundListFollowsTheSlotCount)
{
    for (const SlotsNavCase &nav : SLOTS_NAV_CASES) {
        SCOPED_TRACE(nav.what);
        // Set before resetDatabase and the painting, so that both work with this row's count.
        // expectInvariants then expects an entry in each slot below it.
        slotCount = nav.slots;
        startSnapshotConsole();
        resetDatabase();
        memset(&state, 0, sizeof state);
        state.soundCursor = nav.start.sound;
        state.soundTop = nav.start.soundTop;
        paintMainView(state);
        poisonPanes();
        ScreenCopy before = copyScreen();

        scriptKey(nav.key);
        EXPECT_TRUE(handle());

        EXPECT_EQ(state.soundCursor, nav.end.sound);
        EXPECT_EQ(state.soundTop, nav.end.soundTop);
        expectInvariants(state);
        EXPECT_TRUE(sameScreen(copyScreen(), expectedScreen(before, nav.repaint, state)));
    }
    // End on 107: the last row of the list is the last slot, its number
    // of three digits outside the highlight.
    slotCount = MAX_SLOT_COUNT;
    // A separate look at the drawn text, which the comparison with expectedScreen cannot judge
    // because it uses the same paint functions.
    startSnapshotConsole();
    resetDatabase();
    memset(&state, 0, sizeof state);
    paintMainView(state);
    EXPECT_TRUE(press(END));
    // End puts the top at index 107 - 13 = 94. The numbers on the screen count from 1, so the
    // first row reads 95 and the thirteenth, at screen row 16, reads 107.
    EXPECT_EQ(screenPicture(9, 4, 28, 4), "95. Sound 95        ");
    EXPECT_EQ(screenPicture(9, 16, 28, 16), "107. Sound 107      ");
    EXPECT_EQ(attrPicture(9, 16, 13, 16, { { 'b', 0x1F } }), "bbbbb") << "the number stays on blue";
    slotCount = ORIGINAL_SLOT_COUNT;
}

// wavCursor and wavTop are arrays with one element for each slot, so moving onto a sound must show
// the position last used in that slot rather than the top of its list.
TEST_F(DispatchTest, EachSlotKeepsItsOwnWavPosition)
{
    fillSlot(5, 20);
    state.wavCursor[5] = 15;
    state.wavTop[5] = 5;
    state.soundCursor = 4;
    paintMainView(state);
    EXPECT_TRUE(press(DOWN));
    EXPECT_EQ(state.soundCursor, 5);
    EXPECT_EQ(state.wavCursor[5], 15);
    EXPECT_EQ(state.wavTop[5], 5);
    EXPECT_EQ(screenPicture(59, 4, 71, 4), "E5.WAV       ");
    // Entry 15 with entry 5 on top stands 10 rows below the first one, at screen row 4 + 10 = 14.
    EXPECT_EQ(attrPicture(59, 14, 64, 14, { { 'c', 0x3F } }), "cccccc");
    EXPECT_EQ(screenPicture(59, 14, 71, 14), "E15.WAV      ");
    EXPECT_EQ(screenPicture(5, 21, 12, 21), "entry 15");
}

// ---- Pane switching and keys that do nothing ---------------------------

TEST_F(DispatchTest, SwitchingPanesRepaintsNothing)
{
    struct SwitchCase {
        int from;
        int key;
    };
    // Left and Right both switch from either pane, whichever side it is on, and 'K' and 'M' have
    // the values of their scan codes, 75 and 77. Enter is listed for the sound list only, because
    // in the wav list it applies the selected entry.
    const SwitchCase cases[] = {
        { 0, KEY_TAB }, { 0, KEY_ENTER }, { 0, ext(SCAN_LEFT) }, { 0, ext(SCAN_RIGHT) }, { 0, 'K' },
        { 0, 'M' },     { 1, KEY_TAB },   { 1, ext(SCAN_LEFT) }, { 1, ext(SCAN_RIGHT) }, { 1, 'K' },
        { 1, 'M' },
    };
    fillSlot(3, 4);
    for (const SwitchCase &sw : cases) {
        SCOPED_TRACE(sw.key);
        state.activePanel = (short)sw.from;
        state.soundCursor = 3;
        // Selects an entry that is not the current one, so an Enter that wrongly applied it would
        // move the mark from entry 0 and be seen below.
        state.wavCursor[3] = 2;
        paintMainView(state);
        ScreenCopy before = copyScreen();
        scriptKey(sw.key);
        scriptKey('z');
        EXPECT_TRUE(handle());
        EXPECT_EQ(state.activePanel, 1 - sw.from);
        EXPECT_EQ(state.soundCursor, 3);
        EXPECT_EQ(state.wavCursor[3], 2);
        EXPECT_TRUE(sameScreen(copyScreen(), before));
        EXPECT_EQ(scriptedKeysLeft(), 1);
        // Also empties the script, since the console is not started anew for the next case.
        EXPECT_EQ(readKey(), 'z');
        // Enter in the sound list applies nothing: no mark moved.
        EXPECT_EQ(entryMark(entryAt(3, 0)), '*');
        EXPECT_EQ(entryMark(entryAt(3, 2)), ' ');
    }
}

// These keys have no command, although some sit next to one that does. A character must not slip
// through by its scan code value either: '<' is 60, the same as F2, and 'x' is 120, the same as
// Alt+1. Lower case 'g' and 'p' do not act as 'G' and 'P' do.
TEST_F(DispatchTest, CodesOutsideTheTableDoNothing)
{
    const int keys[] = {
        'x',
        'Z',
        'g',
        'p',
        '<',
        ext(SCAN_F1 + 1),
        ext(SCAN_SHIFT_F1),
        ext(SCAN_F11),
        ext(SCAN_F12),
        ext(SCAN_ALT_1),
        200,
        0xC9,
        255,
        ext(SCAN_ALT_Q),
    };
    fillSlot(3, 4);
    for (int pane = 0; pane < 2; pane++) {
        for (int key : keys) {
            SCOPED_TRACE(std::to_string(pane) + ": " + std::to_string(key));
            state.activePanel = (short)pane;
            state.soundCursor = 3;
            state.wavCursor[3] = 2;
            paintMainView(state);
            ScreenCopy before = copyScreen();
            scriptKey(key);
            scriptKey('z');
            EXPECT_TRUE(handle());
            EXPECT_EQ(state.activePanel, pane);
            EXPECT_EQ(state.soundCursor, 3);
            EXPECT_EQ(state.soundTop, 0);
            EXPECT_EQ(state.wavCursor[3], 2);
            EXPECT_TRUE(sameScreen(copyScreen(), before));
            // Reading the key is one wait; a dialog would have waited for a key of its own and
            // made it two.
            EXPECT_EQ(waitCount, 1) << "no dialog opened";
            EXPECT_EQ(readKey(), 'z') << "exactly one key is read";
            // The loop keeps one console throughout, so the waits of this key, with the readKey
            // above, must not count towards the next one.
            waitCount = 0;
        }
    }
    EXPECT_FALSE(wavListWritten());
}

// ---- Exit and help -----------------------------------------------------

TEST_F(DispatchTest, ExitKeysAskAndEndOnlyOnYes)
{
    // '-' is 45, the scan code of Alt+X, and 'q' is 113, that of Alt+F10 (Alt+F1 is 104, plus 9).
    const int keys[] = { KEY_ESC, '-', ext(SCAN_ALT_X), 'q', ext(SCAN_ALT_F1 + 9) };
    for (int pane = 0; pane < 2; pane++) {
        for (int key : keys) {
            SCOPED_TRACE(std::to_string(pane) + ": " + std::to_string(key));
            startSnapshotConsole();
            state.activePanel = (short)pane;
            paintMainView(state);
            ScreenCopy before = copyScreen();
            scriptKey(key);
            scriptKey('n');
            EXPECT_TRUE(handle());
            // The first wait is for the key and the second for the answer, so waitScreens[1] holds
            // the screen with the question open. ASSERT stops the test before that element is read
            // if no question came.
            ASSERT_EQ(waitCount, 2);
            EXPECT_EQ(copyPicture(waitScreens[1], 33, 12, 46, 12), "Exit Tonekiln?");
            EXPECT_TRUE(sameScreen(copyScreen(), before));

            scriptKey(key);
            scriptKey('y');
            // Only the answer yes makes handleKey return false, which ends the program.
            EXPECT_FALSE(handle());
            // After yes the question is still on the screen; the view under it is put back only
            // after no.
            EXPECT_EQ(screenPicture(33, 12, 46, 12), "Exit Tonekiln?");
        }
    }
    EXPECT_FALSE(wavListWritten());
}

TEST_F(DispatchTest, HelpKeysShowHelpAndAnArrowClosesItWhole)
{
    // ';' is 59, the scan code of F1, and 'h' is 104, that of Alt+F1.
    const int keys[] = { ';', ext(SCAN_F1), 'h', ext(SCAN_ALT_F1) };
    for (int pane = 0; pane < 2; pane++) {
        for (int key : keys) {
            SCOPED_TRACE(std::to_string(pane) + ": " + std::to_string(key));
            startSnapshotConsole();
            state.activePanel = (short)pane;
            state.soundCursor = 5;
            state.soundTop = 0;
            paintMainView(state);
            ScreenCopy before = copyScreen();
            scriptKey(key);
            // An arrow closes the help and is used up by that. If it were passed on, the sound
            // cursor would go from 5 to 6.
            scriptKey(DOWN);
            scriptKey('z');
            EXPECT_TRUE(handle());
            ASSERT_EQ(waitCount, 2);
            EXPECT_EQ(copyPicture(waitScreens[1], 8, 7, 33, 7), "Tonekiln Command Reference");
            EXPECT_TRUE(sameScreen(copyScreen(), before));
            EXPECT_EQ(state.soundCursor, 5) << "the closing arrow is not a move";
            EXPECT_EQ(readKey(), 'z');
        }
    }
}

// ---- Delete ------------------------------------------------------------

const int DELETE_KEYS[] = { 'D', ext(SCAN_F10), 'S', ext(SCAN_DEL), 'd', ext(SCAN_CTRL_F1 + 6) };

// Deleting works from either pane and acts on the selected entry of the selected sound. 'D' is 68
// like F10, 'S' is 83 like Del, and 'd' is 100 like Ctrl+F7 (Ctrl+F1 is 94, plus 6).
TEST_F(DispatchTest, DeleteKeysRemoveTheSelectedEntryAndSave)
{
    for (int pane = 0; pane < 2; pane++) {
        for (int key : DELETE_KEYS) {
            SCOPED_TRACE(std::to_string(pane) + ": " + std::to_string(key));
            startSnapshotConsole();
            resetDatabase();
            // Without this the file saved for the previous key would be read as this key's result
            // if the save were missing.
            unlink((home + "/wavlist.dat").c_str());
            memset(&state, 0, sizeof state);
            fillSlot(2, 3);
            state.activePanel = (short)pane;
            state.soundCursor = 2;
            state.wavCursor[2] = 2;
            paintMainView(state);
            scriptKey(key);
            scriptKey('y');
            EXPECT_TRUE(handle());
            ASSERT_EQ(waitCount, 2);
            EXPECT_EQ(copyPicture(waitScreens[1], 29, 11, 42, 11), "Delete E2.WAV?");
            EXPECT_EQ(entryCount[2], 2);
            // The deleted entry was the last one, so the cursor has to step from 2 to 1 or it
            // would point past the end.
            EXPECT_EQ(state.wavCursor[2], 1);
            // The third row must be blank: a list that has become shorter has to clear the row its
            // last entry stood on.
            EXPECT_EQ(screenPicture(59, 4, 71, 6),
                      rows({ "DSS2.WAV     ", "E1.WAV       ", "             " }));
            std::string saved = wavListText();
            // An entry's line begins with its mark, a blank for one that is not current, so the
            // search text begins with a space. Lines in the file end in CR CR LF.
            EXPECT_NE(saved.find(" E1.WAV\r\r\n"), std::string::npos);
            EXPECT_EQ(saved.find(" E2.WAV\r\r\n"), std::string::npos);
        }
    }
}

// With the cursor and the top both at 7, selecting the entry above gives 6, which lies outside the
// visible rows unless the top moves to 6 as well. The rows then read E6 and E8, as E7 is gone.
TEST_F(DispatchTest, DeleteOnTheTopRowSelectsTheEntryAboveOnTheTopRow)
{
    fillSlot(4, 20);
    state.activePanel = 1;
    state.soundCursor = 4;
    state.wavCursor[4] = 7;
    state.wavTop[4] = 7;
    paintMainView(state);
    scriptKey(ext(SCAN_DEL));
    // The question takes a capital Y as well as the small one used elsewhere.
    scriptKey('Y');
    EXPECT_TRUE(handle());
    EXPECT_EQ(entryCount[4], 19);
    EXPECT_EQ(state.wavCursor[4], 6);
    EXPECT_EQ(state.wavTop[4], 6);
    expectInvariants(state);
    EXPECT_EQ(screenPicture(59, 4, 71, 5), rows({ "E6.WAV       ", "E8.WAV       " }));
    EXPECT_EQ(attrPicture(59, 4, 64, 4, { { 'c', 0x3F } }), "cccccc");
    EXPECT_EQ(screenPicture(5, 21, 11, 21), "entry 6");
    EXPECT_EQ(wavListText().find(" E7.WAV\r\r\n"), std::string::npos);
    EXPECT_NE(wavListText().find(" E8.WAV\r\r\n"), std::string::npos);
}

TEST_F(DispatchTest, DeleteAnsweredNoChangesNothing)
{
    fillSlot(2, 3);
    state.soundCursor = 2;
    state.wavCursor[2] = 1;
    paintMainView(state);
    ScreenCopy before = copyScreen();
    scriptKey('D');
    scriptKey(ext(SCAN_UP));  // ignored by the question
    scriptKey('n');
    EXPECT_TRUE(handle());
    EXPECT_EQ(entryCount[2], 3);
    EXPECT_EQ(state.wavCursor[2], 1);
    // The arrow pressed during the question must neither answer it nor reach the list after it
    // closes, and the cells under the question are put back as they were.
    EXPECT_TRUE(sameScreen(copyScreen(), before));
    EXPECT_FALSE(wavListWritten());
}

// The current entry is what DOOM.WAD holds for the slot: deleting it is
// refused with a notice (before the question), nothing changes or is saved.
TEST_F(DispatchTest, DeleteOfTheCurrentEntryIsRefused)
{
    fillSlot(2, 3);
    // Moves the mark off entry 0. That entry is the default and is refused for a reason of its
    // own, so the current entry has to be another one for this test to show anything.
    entryAt(2, 0)->markName[0] = ' ';
    entryAt(2, 1)->markName[0] = '*';
    state.activePanel = 1;
    state.soundCursor = 2;
    state.wavCursor[2] = 1;
    paintMainView(state);
    ScreenCopy before = copyScreen();
    scriptKey('D');
    scriptKey(' ');  // the notice
    EXPECT_TRUE(handle());
    // Both keys are used up: one for the command and one for the notice, with no question in
    // between.
    EXPECT_EQ(scriptedKeysLeft(), 0);
    EXPECT_EQ(entryCount[2], 3);
    EXPECT_EQ(entryMark(entryAt(2, 1)), '*');
    EXPECT_TRUE(sameScreen(copyScreen(), before));
    // Unlike the refusal of the default entry, tested next, this one leads to no repaint and no
    // save.
    EXPECT_FALSE(wavListWritten());
}

// Entry 0 holds the default sound and cannot be deleted. After the notice the command still goes
// on to the repaint and the save, although no entry has changed, so the poisoned wav pane must be
// painted over and wavlist.dat must exist.
TEST_F(DispatchTest, DeleteOfTheDefaultEntryIsRefusedThenRepaintedAndSaved)
{
    fillSlot(2, 3);
    state.soundCursor = 2;
    paintMainView(state);
    poisonPanes();
    ScreenCopy before = copyScreen();
    scriptKey(ext(SCAN_DEL));
    scriptKey('x');  // closes the refusal notice; no question was asked
    EXPECT_TRUE(handle());
    ASSERT_EQ(waitCount, 2);
    EXPECT_EQ(copyPicture(waitScreens[1], 20, 11, 58, 11), "ERROR: Can't delete doom default sound!");
    EXPECT_EQ(entryCount[2], 3);
    EXPECT_EQ(state.wavCursor[2], 0);
    EXPECT_TRUE(sameScreen(copyScreen(), expectedScreen(before, REPAINT_WAV, state)));
    EXPECT_TRUE(wavListWritten());
}

TEST_F(DispatchTest, FailedSaveIsToldAndTheNextSaveWritesTheDeletion)
{
    fillSlot(2, 4);
    state.soundCursor = 2;
    state.wavCursor[2] = 3;
    paintMainView(state);
    // Makes a single write fail as on a full disk. The fault is used up by the first save, so the
    // second one further down succeeds without anything being cleared.
    support::failNextFileOp(FILE_OP_WRITE, ENOSPC);
    scriptKey('D');
    scriptKey('y');
    scriptKey('x');  // closes the message box
    EXPECT_TRUE(handle());
    // Three waits: the key, the question and the message box, which is therefore on
    // waitScreens[2].
    ASSERT_EQ(waitCount, 3);
    // The box grows upwards as the reason (the file's host path) takes rows.
    bool told = false;
    // Looks for the heading on rows 3 to 10, since its row depends on how many rows the reason
    // takes.
    for (int y = 3; y <= 10; y++)
        told = told || copyPicture(waitScreens[2], 8, y, 45, y) == "The sound database could not be saved:";
    EXPECT_TRUE(told);
    EXPECT_EQ(entryCount[2], 3) << "the deletion stays in memory";
    EXPECT_EQ(state.wavCursor[2], 2);
    // The failed save must leave nothing under the file's own name, not even an empty file.
    EXPECT_FALSE(wavListWritten());

    // Deletes E2, now the selected entry. The file written this time must lack E3 too, which shows
    // that the first deletion stayed in memory and was saved along with this one.
    scriptKey('D');
    scriptKey('y');
    EXPECT_TRUE(handle());
    std::string saved = wavListText();
    EXPECT_NE(saved.find(" E1.WAV\r\r\n"), std::string::npos);
    EXPECT_EQ(saved.find(" E2.WAV\r\r\n"), std::string::npos);
    EXPECT_EQ(saved.find(" E3.WAV\r\r\n"), std::string::npos);
}

// ---- Add ---------------------------------------------------------------

const int ADD_KEYS[] = { 'A', ext(SCAN_F7), 'R', ext(SCAN_INS), 'a', ext(SCAN_CTRL_F1 + 3) };

// A path that does not exist, followed by no to another try, adds nothing, but the command still
// ends with a repaint and a save. 'A' is 65 like F7, 'R' is 82 like Ins, and 'a' is 97 like
// Ctrl+F4 (94 plus 3).
TEST_F(DispatchTest, AddAbandonedStillRepaintsAndSaves)
{
    for (int pane = 0; pane < 2; pane++) {
        for (int key : ADD_KEYS) {
            SCOPED_TRACE(std::to_string(pane) + ": " + std::to_string(key));
            ScreenCopy before = freshViewIn(pane);
            scriptKey(key);
            scriptText("nosuch\r");
            scriptKey('n');  // do not try again
            EXPECT_TRUE(handle());
            // The fresh view selects sound 02, which is slot 1 and has just its default entry.
            EXPECT_EQ(entryCount[1], 1);
            EXPECT_EQ(scriptedKeysLeft(), 0);
            EXPECT_TRUE(sameScreen(copyScreen(), expectedScreen(before, REPAINT_WAV, state)));
            EXPECT_TRUE(wavListWritten());
        }
    }
}

// F8 and its letter B, and b (Ctrl+F5): the file picker, in both panes;
// Esc leaves it with nothing added, and the list is repainted and saved
// as after any add.
TEST_F(DispatchTest, PickerKeysOpenTheFilePicker)
{
    const int keys[] = { ext(SCAN_F8), 'B', 'b', ext(SCAN_CTRL_F5) };
    const char *userHome = getenv("HOME");
    // Copied before setenv, which may invalidate the text that getenv returned. After that
    // userHome serves only to tell whether HOME was set at all.
    std::string savedHome = userHome ? userHome : "";
    setenv("HOME", home.c_str(), 1);
    for (int pane = 0; pane < 2; pane++) {
        for (int key : keys) {
            SCOPED_TRACE(std::to_string(pane) + ": " + std::to_string(key));
            ScreenCopy before = freshViewIn(pane);
            scriptKey(key);
            scriptKey(KEY_ESC);
            EXPECT_TRUE(handle());
            ASSERT_EQ(waitCount, 2);  // the key, then the picker's
            EXPECT_EQ(copyPicture(waitScreens[1], 31, 3, 48, 3), "Choose sound files");
            EXPECT_EQ(entryCount[1], 1);
            EXPECT_TRUE(sameScreen(copyScreen(), expectedScreen(before, REPAINT_WAV, state)));
            EXPECT_TRUE(wavListWritten());
        }
    }
    // A HOME that was not set has to be removed again; setting it to an empty string would leave a
    // different environment.
    if (userHome)
        setenv("HOME", savedHome.c_str(), 1);
    else
        unsetenv("HOME");
}

TEST_F(DispatchTest, AddPutsTheNewEntryAfterTheSelectedOneAndSaves)
{
    // The four letters RIFF are enough for this add to succeed. The play tests need a complete
    // WAV, as a file that is not a sound is refused there.
    writeHostFile("BOOM.WAV", "RIFF", 0644);
    fillSlot(6, 3);
    state.activePanel = 1;
    state.soundCursor = 6;
    state.wavCursor[6] = 1;
    paintMainView(state);
    scriptKey(ext(SCAN_INS));
    scriptText("D:\\BOOM.WAV\r");
    // The percent sign must come through to the file as typed, which it would not if the
    // description were used as a format string.
    scriptText("100% loud\r");
    EXPECT_TRUE(handle());
    EXPECT_EQ(entryCount[6], 4);
    // The selection stays on E1 at index 1; the new entry goes in at index 2 and pushes E2 down to
    // 3.
    EXPECT_EQ(state.wavCursor[6], 1);
    EXPECT_STREQ(entryName(entryAt(6, 2)), "BOOM.WAV");
    EXPECT_EQ(screenPicture(59, 5, 71, 7), rows({ "E1.WAV       ", "BOOM.WAV     ", "E2.WAV       " }));
    EXPECT_STREQ(entryAt(6, 2)->path, "D:\\BOOM.WAV");
    // homeDir + the name: written as the empty path line.
    EXPECT_NE(wavListText().find(" BOOM.WAV\r\r\n\r\r\n100% loud\r\r\n"), std::string::npos);
}

// Running out of memory is the one outcome of an add here that ends the program: handleKey returns
// false with the database unchanged, and neither the repaint nor the save that follows other adds
// takes place.
TEST_F(DispatchTest, AddOutOfMemoryEndsAtOnceWithoutRepaintOrSave)
{
    writeHostFile("BOOM.WAV", "RIFF", 0644);
    state.soundCursor = 6;
    paintMainView(state);
    poisonPanes();
    ScreenCopy before = copyScreen();
    // Switched on only after the view is painted, so that the first allocation to fail belongs to
    // the command.
    failAllocationsAfter(0);
    scriptKey('A');
    scriptText("D:\\BOOM.WAV\r");
    // An empty description: Enter alone.
    scriptText("\r");
    scriptKey('x');  // closes the memory notice
    EXPECT_FALSE(handle());
    EXPECT_EQ(entryCount[6], 1);
    EXPECT_TRUE(sameScreen(copyScreen(), before));
    EXPECT_FALSE(wavListWritten());
}

// ---- Restore defaults and apply ----------------------------------------

TEST_F(DispatchTest, RestoreDefaultsAnsweredNoDoesNothing)
{
    // 'l' is 108, the scan code of Alt+F5 (Alt+F1 is 104, plus 4).
    const int keys[] = { 'L', 'l', ext(SCAN_ALT_F1 + 4) };
    fillSlot(9, 5);
    for (int key : keys) {
        SCOPED_TRACE(key);
        state.soundCursor = 9;
        state.wavCursor[9] = 3;
        state.wavTop[9] = 1;
        paintMainView(state);
        ScreenCopy before = copyScreen();
        scriptKey(key);
        scriptKey('n');
        EXPECT_TRUE(handle());
        EXPECT_EQ(state.wavCursor[9], 3);
        EXPECT_EQ(state.wavTop[9], 1);
        EXPECT_TRUE(sameScreen(copyScreen(), before));
        // The answer no must be read by the question, not left for the dispatcher as another key.
        EXPECT_EQ(scriptedKeysLeft(), 0);
    }
}

TEST_F(DispatchTest, RestoreDefaultsResetsEveryListAndLeavesTheSoundList)
{
    // A sound inserter that accepts everything.
    writeHostFile("tkins", "#!/bin/sh\nexit 0\n", 0755);
    // Two slots are filled, the selected one and another, so that a reset of the selected list
    // alone would be noticed.
    fillSlot(9, 20);
    fillSlot(30, 5);
    // Moves the current mark in slot 9 from the default to entry 15, which gives the restore a
    // mark to bring back.
    entryAt(9, 0)->markName[0] = ' ';
    entryAt(9, 15)->markName[0] = '*';
    state.activePanel = 1;
    state.soundCursor = 9;
    // A top row other than 0 shows whether the restore moves the sound list, which it must leave
    // where it was.
    state.soundTop = 2;
    state.wavCursor[9] = 15;
    state.wavTop[9] = 5;
    state.wavCursor[30] = 4;
    state.wavTop[30] = 2;
    paintMainView(state);
    poisonPanes();
    ScreenCopy before = copyScreen();
    scriptKey(ext(SCAN_ALT_F1 + 4));
    scriptKey('y');
    EXPECT_TRUE(handle());
    for (int s = 0; s < slotCount; s++) {
        EXPECT_EQ(state.wavCursor[s], 0) << "slot " << s;
        EXPECT_EQ(state.wavTop[s], 0) << "slot " << s;
    }
    EXPECT_EQ(entryMark(entryAt(9, 0)), '*');
    EXPECT_EQ(entryMark(entryAt(9, 15)), ' ');
    EXPECT_EQ(state.activePanel, 1);
    EXPECT_EQ(state.soundCursor, 9);
    EXPECT_EQ(state.soundTop, 2);
    ScreenCopy now = copyScreen();
    ScreenCopy expected = expectedScreen(before, REPAINT_WAV, state);
    // Rows 1-24 as repainted; the status bar tells how many came back
    // until the next key.
    EXPECT_EQ(memcmp(now.cells, expected.cells, sizeof now.cells[0] * (SCREEN_H - 1)), 0);
    EXPECT_EQ(copyPicture(now, 2, 25, 60, 25), "Restored: 61 of 61 DOOM default sounds are back in DOOM.WAD");
    // Saved at once: a restart shows what DOOM.WAD now holds.
    EXPECT_TRUE(wavListWritten());
    // Up on the first entry of the wav list does nothing by itself, so any change on the screen
    // comes from the status bar being put back.
    scriptKey(ext(SCAN_UP));
    EXPECT_TRUE(handle());
    EXPECT_EQ(copyPicture(copyScreen(), 1, 25, 80, 25), copyPicture(before, 1, 25, 80, 25))
        << "the next key puts the status line back";
}

// Applying an entry whose file is missing offers to remove the entry. The removal follows the same
// cursor rule as a deletion: with the cursor and the top both at 7, both go to 6, so the selected
// row stays in view.
TEST_F(DispatchTest, ApplyingAMissingFileOnTheTopRowRemovesItAndKeepsTheSelectionVisible)
{
    fillSlot(4, 20);
    state.activePanel = 1;
    state.soundCursor = 4;
    state.wavCursor[4] = 7;
    state.wavTop[4] = 7;
    paintMainView(state);
    poisonPanes();
    ScreenCopy before = copyScreen();
    // The entries that fillSlot makes have no files behind them, so Enter here finds the file
    // missing.
    scriptKey(KEY_ENTER);
    scriptKey('y');  // remove it
    EXPECT_TRUE(handle());
    EXPECT_EQ(entryCount[4], 19);
    EXPECT_EQ(state.wavCursor[4], 6);
    EXPECT_EQ(state.wavTop[4], 6);
    // The other entries keep their marks: DOOM.WAD holds what it held.
    for (int i = 0; i < entryCount[4]; i++)
        EXPECT_EQ(entryMark(entryAt(4, i)), i == 0 ? '*' : ' ') << "entry " << i;
    // Description and wav list repainted, the sound list left alone.
    EXPECT_TRUE(sameScreen(copyScreen(), expectedScreen(before, REPAINT_WAV, state)));
    // The removal is saved at once; it does not come back after a restart.
    EXPECT_TRUE(wavListWritten());
    // Searches for the description, which is "entry" and the entry's number. "entry 17", still in
    // the file, does not contain this text, so a hit could only come from the removed entry.
    EXPECT_EQ(wavListText().find("entry 7"), std::string::npos);
}

TEST_F(DispatchTest, ApplyingAnExistingFileMarksItCurrentAndSaves)
{
    // Applying runs the inserter; this script stands in for it and reports success, upon which the
    // mark may move.
    writeHostFile("tkins", "#!/bin/sh\nexit 0\n", 0755);
    writeHostFile("BOOM.WAV", "RIFF", 0644);
    fillSlot(4, 3);
    snprintf(entryAt(4, 2)->path, PATH_SIZE, "D:\\BOOM.WAV");
    state.activePanel = 1;
    state.soundCursor = 4;
    state.wavCursor[4] = 2;
    paintMainView(state);
    EXPECT_TRUE(press(KEY_ENTER));
    EXPECT_EQ(entryMark(entryAt(4, 0)), ' ');
    EXPECT_EQ(entryMark(entryAt(4, 2)), '*');
    EXPECT_EQ(state.wavCursor[4], 2);
    // Entry 2 stands at screen row 4 + 2 = 6. It is selected and now also current, and is expected
    // in 0x31, where a selected entry that is not current is expected in 0x3F.
    EXPECT_EQ(attrPicture(59, 6, 64, 6, { { 'B', 0x31 } }), "BBBBBB");
    EXPECT_EQ(screenPicture(5, 21, 11, 21), "entry 2");
    EXPECT_TRUE(wavListWritten());
    // The path is written out in full because the file's name differs from the entry's name; it is
    // left empty when it is just the home directory and that name.
    EXPECT_NE(wavListText().find("*E2.WAV\r\r\nD:\\BOOM.WAV\r\r\n"), std::string::npos);
}

// ---- Play ----------------------------------------------------------------

// A WAV of n unsigned 8-bit mono samples at rate, written by hand.
std::string tinyWav(unsigned rate, unsigned n)
{
    std::string w = "RIFF";
    // Bytes are added lowest first by shifting, as the WAV format wants, whatever the byte order
    // of the host.
    auto le32 = [&](uint32_t v) {
        for (int i = 0; i < 4; i++)
            w += (char)(v >> (8 * i));
    };
    auto le16 = [&](unsigned v) {
        w += (char)v;
        w += (char)(v >> 8);
    };
    // The RIFF size counts everything after itself: 36 bytes of header and n bytes of samples. For
    // 2205 samples that is 2241, in a file of 2249 bytes.
    le32(36 + n);
    w += "WAVEfmt ";
    le32(16);
    // Format 1 is plain PCM; the next field is the number of channels, 1.
    le16(1);
    le16(1);
    le32(rate);
    // Bytes per second: equal to the rate, as each sample is one byte in one channel. The block
    // size after it is 1 for the same reason.
    le32(rate);
    le16(1);
    le16(8);
    w += "data";
    le32(n);
    // Silence is 0x80 in unsigned 8-bit samples, so the values alternate between 88 and 168 around
    // it.
    for (unsigned i = 0; i < n; i++)
        w += (char)(0x80 + (i % 2 ? 40 : -40));
    return w;
}

// The whole of a host file, empty when there is none.
std::string hostText(const std::string &path)
{
    std::string text;
    FILE *file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        return text;
    // An int, so that EOF stays distinct from a byte of 0xFF.
    int ch;
    while ((ch = fgetc(file)) != EOF)
        text += (char)ch;
    fclose(file);
    return text;
}

// Wait up to two seconds for a host file to hold a whole line.
std::string waitForLine(const std::string &path)
{
    // The file is written by a child process at its own pace. Up to 200 looks are made, 10 ms
    // apart, and a newline at the end means that the line is complete.
    for (int i = 0; i < 200; i++) {
        std::string text = hostText(path);
        if (!text.empty() && text.back() == '\n')
            return text;
        usleep(10000);
    }
    // Out of time: what is there is returned, so the caller's comparison fails and shows it.
    return hostText(path);
}

// Adds to the base a child program that runs until it is stopped, and slot 4 with one entry for
// each outcome: 1 is a real WAV, 2 is a file that is no sound, and 3 names a file that does not
// exist.
class PlayTest : public DispatchTest {
protected:
    void SetUp() override
    {
        // First, because it makes the directory that the files below are written to.
        DispatchTest::SetUp();
        // A stand-in for the inserter: it tells its arguments, then plays
        // for a long time (until stopped).
        writeHostFile("tkins", "#!/bin/sh\necho \"$@\" >> args.txt\nexec sleep 30\n", 0755);
        // 2205 samples at 11025 per second make a sound of 0.2 seconds.
        std::string wav = tinyWav(11025, 2205);
        // Creates the file with its permissions; the samples are then written through fopen,
        // because the WAV contains zero bytes, at which writeHostFile would stop.
        writeHostFile("BOOM.WAV", "", 0644);
        FILE *f = fopen((home + "/BOOM.WAV").c_str(), "wb");
        fwrite(wav.data(), 1, wav.size(), f);
        fclose(f);
        writeHostFile("JUNK.WAV", "this is not a sound", 0644);
        fillSlot(4, 4);
        snprintf(entryAt(4, 1)->path, PATH_SIZE, "D:\\BOOM.WAV");
        snprintf(entryAt(4, 2)->path, PATH_SIZE, "D:\\JUNK.WAV");
        snprintf(entryAt(4, 3)->path, PATH_SIZE, "D:\\GONE.WAV");
        state.soundCursor = 4;
    }
    void TearDown() override
    {
        // Before the base class removes the directory. The child would otherwise go on sleeping
        // for up to 30 seconds, and the next test would find a sound playing.
        stopPlayback();
        DispatchTest::TearDown();
    }
    // Waits for the child to have written its line, as press returns without waiting for the child
    // to get that far.
    std::string args() { return waitForLine(home + "/args.txt"); }
};

TEST_F(PlayTest, SpacePlaysTheSelectedEntryInEitherPaneAndSpaceAgainStops)
{
    for (int pane = 0; pane < 2; pane++) {
        SCOPED_TRACE(pane);
        // The script appends to args.txt, so the line from the first pane would still be there in
        // the second round.
        unlink((home + "/args.txt").c_str());
        state.activePanel = (short)pane;
        state.wavCursor[4] = 1;
        paintMainView(state);
        ScreenCopy before = copyScreen();
        EXPECT_TRUE(press(' '));
        ASSERT_TRUE(backgroundProgramRunning(playbackProgram()));
        // Noted while the child runs, for the check after it has been stopped.
        pid_t pid = playbackProgram()->pid;
        // Slot 4 is sound 05, as the numbers count from 1, and the path is passed in its D: form.
        EXPECT_EQ(args(), "05 -s D:\\BOOM.WAV -p\n");
        EXPECT_TRUE(sameScreen(copyScreen(), before)) << "nothing on the screen changes";
        EXPECT_EQ(waitCount, 1) << "no dialog";
        waitCount = 0;
        // Space again on the same entry: stopped and reaped, nothing new.
        EXPECT_TRUE(press(' '));
        EXPECT_FALSE(backgroundProgramRunning(playbackProgram()));
        // Signal 0 only asks whether the process exists. A child that has ended but was not waited
        // for still exists as a zombie, so -1 shows that it was reaped as well as stopped.
        EXPECT_EQ(kill(pid, 0), -1) << "the child is gone";
        // The same single line: the second Space stopped the sound and did not start the program
        // again.
        EXPECT_EQ(args(), "05 -s D:\\BOOM.WAV -p\n");
        waitCount = 0;
    }
}

TEST_F(PlayTest, AnotherEntryStopsTheOneThatPlaysAndPlaysItself)
{
    // Entries 0 and 1 now name the same file. Space on entry 0 must still start a new child, so
    // what counts as playing is the entry and not the path.
    snprintf(entryAt(4, 0)->path, PATH_SIZE, "D:\\BOOM.WAV");
    state.activePanel = 1;
    state.wavCursor[4] = 1;
    paintMainView(state);
    EXPECT_TRUE(press(' '));
    pid_t first = playbackProgram()->pid;
    ASSERT_GT(first, 0);
    EXPECT_EQ(args(), "05 -s D:\\BOOM.WAV -p\n");
    EXPECT_TRUE(press(ext(SCAN_UP)));  // moving leaves the sound playing
    EXPECT_EQ(playbackProgram()->pid, first);
    EXPECT_TRUE(press(' '));
    EXPECT_EQ(kill(first, 0), -1) << "the first sound was stopped";
    ASSERT_TRUE(backgroundProgramRunning(playbackProgram()));
    // A different process id shows that the second sound has a child of its own, not the first one
    // carried on.
    EXPECT_NE(playbackProgram()->pid, first);
}

TEST_F(PlayTest, MissingOrNotASoundShowsTheErrorBoxAndPlaysNothing)
{
    struct Case {
        short index;
        const char *reason;
    } cases[] = {
        { 3, "/GONE.WAV: file not found" },
        { 2, "/JUNK.WAV: not a sound file" },
    };
    // Both files are refused before any child starts. The box names the file by its host path, so
    // the D: form must not appear in the reason.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason);
        startSnapshotConsole();
        state.activePanel = 1;
        state.wavCursor[4] = c.index;
        paintMainView(state);
        ScreenCopy before = copyScreen();
        scriptKey(' ');
        scriptKey('z');  // closes the box
        EXPECT_TRUE(handle());
        ASSERT_EQ(waitCount, 2);
        EXPECT_EQ(copyPicture(waitScreens[1], 8, 10, 41, 10), "ERROR: the sound cannot be played.");
        // The file in its host form.
        std::string reason = copyPicture(waitScreens[1], 8, 11, 73, 11);
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        EXPECT_EQ(reason.find("D:\\"), std::string::npos) << reason;
        EXPECT_TRUE(sameScreen(copyScreen(), before));
        EXPECT_FALSE(backgroundProgramRunning(playbackProgram()));
        // Read with hostText rather than args, which would wait two seconds for a line that is not
        // to come.
        EXPECT_EQ(hostText(home + "/args.txt"), "");
    }
}

// While a sound plays nothing asks for a look at it every tick: its end
// wakes the console's wait, and a look about once a second drains its
// stderr and finds an end nothing told of.
TEST_F(PlayTest, APlayingSoundWantsALookASecondNotEveryTick)
{
    state.activePanel = 1;
    state.wavCursor[4] = 1;
    paintMainView(state);
    // LONG_MAX means that no look is due; nothing is playing yet.
    EXPECT_EQ(playbackDueTick(), LONG_MAX);
    EXPECT_TRUE(press(' '));
    ASSERT_TRUE(backgroundProgramRunning(playbackProgram()));
    // A look made now sets the time of the next one, which the two checks below bound from both
    // sides: at least 10 ticks away and at most 20.
    checkPlayback();
    long now = elapsedTicks();
    EXPECT_GE(playbackDueTick(), now + 10);
    EXPECT_LE(playbackDueTick(), now + 20);
    stopPlayback();
    EXPECT_EQ(playbackDueTick(), LONG_MAX);
}

// A sound that cannot play (no audio) tells its one line on the status
// line; it goes again some seconds later.
TEST_F(PlayTest, AFailedPlayTellsItsLineOnTheStatusLineForAWhile)
{
    // Replaces the script from SetUp with one that writes its line to stderr and fails at once.
    writeHostFile("tkins", "#!/bin/sh\necho 'tkins: no audio: nothing here' >&2\nexit 5\n", 0755);
    state.activePanel = 1;
    state.wavCursor[4] = 1;
    paintMainView(state);
    ScreenCopy before = copyScreen();
    EXPECT_TRUE(press(' '));
    // The child ends in real time, which the scripted ticks do not govern, so this looks every 10
    // ms for at most two seconds until checkPlayback has noticed the end.
    for (int i = 0; i < 200 && backgroundProgramRunning(playbackProgram()); i++) {
        checkPlayback();
        usleep(10000);
    }
    EXPECT_FALSE(backgroundProgramRunning(playbackProgram()));
    EXPECT_EQ(screenPicture(2, 25, 30, 25), "tkins: no audio: nothing here");
    EXPECT_EQ(cellAttr(2, 25), 0x4F);
    // The time for which the line stays up is counted in ticks, so 60 scripted idle ticks let it
    // pass without real waiting.
    scriptIdleTicks(60);
    while (scriptedKeysLeft() > 0 && !keyWaiting())
        checkPlayback();
    // One more look after the last tick, so that the line is taken down even if its time ran out
    // on that very tick.
    checkPlayback();
    EXPECT_TRUE(sameScreen(copyScreen(), before)) << "the status line is back";
}

}  // namespace
