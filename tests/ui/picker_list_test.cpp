// The file picker's list: the order of its rows, the scrolling window,
// type-ahead, marks, and a real folder read into it.
#include "ui/picker_list.h"

#include "platform/keys.h"
#include "platform/scripted.h"
#include "tests/support/host_files.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/screen_picture.h"
#include "tests/ui/sound_file.h"
#include "ui/file_picker.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

// A list of rows made from names: a trailing '/' makes a folder.
struct ListFixture {
    PickerList list;
    explicit ListFixture(const std::vector<std::string> &names, int rows = 5)
    {
        initPickerList(&list, rows);
        list.entries = (PickerEntry *)calloc(names.size() + 1, sizeof(PickerEntry));
        for (const std::string &n : names) {
            PickerEntry *e = &list.entries[list.count++];
            bool folder = !n.empty() && n.back() == '/';
            std::string name = folder ? n.substr(0, n.size() - 1) : n;
            snprintf(e->file.name, sizeof e->file.name, "%s", name.c_str());
            snprintf(e->file.hostName, sizeof e->file.hostName, "%s", name.c_str());
            e->file.folder = folder;
        }
    }
    ~ListFixture() { freePickerList(&list); }
    std::string at(int i) const { return list.entries[i].file.name; }
    std::string cursorName() const { return at(list.cursor); }
};

std::vector<std::string> namesOf(const PickerList &list)
{
    std::vector<std::string> names;
    for (int i = 0; i < list.count; i++)
        names.push_back(std::string(list.entries[i].file.name) + (list.entries[i].file.folder ? "/" : ""));
    return names;
}

TEST(PickerListTest, SortsParentThenFoldersThenFilesIgnoringCase)
{
    ListFixture f({ "zed.wav", "Beta/", "alpha.wav", "../", "alpha/", "Alpha.wav", "b.WAV", "ZZ/" });
    sortPickerEntries(f.list.entries, f.list.count);
    EXPECT_EQ(namesOf(f.list), (std::vector<std::string>{ "../", "alpha/", "Beta/", "ZZ/", "Alpha.wav",
                                                          "alpha.wav", "b.WAV", "zed.wav" }));
}

// A move in a list of count rows shown rows at a time, from cursor/top.
struct MoveCase {
    int count, rows;
    int cursor, top;
    PickerMove move;
    int wantCursor, wantTop;
};

const MoveCase MOVE_CASES[] = {
    // Up and down scroll by one row at the window's edges, and stop at the ends.
    { 20, 5, 4, 0, PICK_DOWN, 5, 1 },
    { 20, 5, 2, 0, PICK_DOWN, 3, 0 },
    { 20, 5, 19, 15, PICK_DOWN, 19, 15 },
    { 20, 5, 5, 5, PICK_UP, 4, 4 },
    { 20, 5, 0, 0, PICK_UP, 0, 0 },
    // A page is rows - 1: the window and the cursor move together.
    { 20, 5, 2, 0, PICK_PAGE_DOWN, 6, 4 },
    { 20, 5, 17, 15, PICK_PAGE_DOWN, 19, 15 },
    { 20, 5, 10, 8, PICK_PAGE_UP, 6, 4 },
    { 20, 5, 2, 1, PICK_PAGE_UP, 0, 0 },
    { 20, 5, 7, 3, PICK_FIRST, 0, 0 },
    { 20, 5, 7, 3, PICK_LAST, 19, 15 },
    // A list shorter than the window never scrolls.
    { 3, 5, 0, 0, PICK_PAGE_DOWN, 2, 0 },
    { 3, 5, 1, 0, PICK_LAST, 2, 0 },
    { 1, 5, 0, 0, PICK_DOWN, 0, 0 },
};

TEST(PickerListTest, MovesKeepTheCursorInTheWindow)
{
    for (const MoveCase &c : MOVE_CASES) {
        std::vector<std::string> names;
        for (int i = 0; i < c.count; i++)
            names.push_back("n" + std::to_string(100 + i) + ".wav");
        ListFixture f(names, c.rows);
        f.list.cursor = c.cursor;
        f.list.top = c.top;
        movePickerCursor(&f.list, c.move);
        EXPECT_EQ(f.list.cursor, c.wantCursor)
            << "count " << c.count << " move " << c.move << " from " << c.cursor;
        EXPECT_EQ(f.list.top, c.wantTop) << "count " << c.count << " move " << c.move << " from " << c.cursor;
        EXPECT_LE(f.list.top, f.list.cursor);
        EXPECT_LT(f.list.cursor, f.list.top + c.rows);
    }
}

// Letters typed, each after gap ticks, and the row the cursor ends on.
struct TypeCase {
    const char *letters;
    long gap;
    const char *want;  // the name under the cursor afterwards
    bool found;        // whether the last letter found a row
};

const TypeCase TYPE_CASES[] = {
    { "g", 1, "growl.wav", true },
    { "gru", 1, "grunt one.wav", true },
    { "GRU", 1, "grunt one.wav", true },  // without regard to case
    { "sn", 1, "snd", true },             // folders too
    // A pause starts a new search: "g", then "r" alone.
    { "gr", TYPE_AHEAD_TICKS + 1, "roar.flac", true },
    // A letter no longer search finds: that letter alone, after the cursor.
    { "gg", 1, "grunt one.wav", true },
    { "ggg", 1, "grunt two.wav", true },
    { "gggg", 1, "growl.wav", true },  // round to the top
    { "x", 1, "snd", false },          // nothing: the cursor stays
};

TEST(PickerListTest, TypeAheadJumpsToTheFirstNameStartingSo)
{
    for (const TypeCase &c : TYPE_CASES) {
        ListFixture f({ "../", "snd/", "growl.wav", "grunt one.wav", "grunt two.wav", "roar.flac" });
        f.list.cursor = 1;
        long tick = 100;
        bool found = false;
        for (const char *l = c.letters; *l; l++) {
            found = typeAhead(&f.list, *l, tick);
            tick += c.gap;
        }
        EXPECT_EQ(f.cursorName(), c.want) << c.letters;
        EXPECT_EQ(found, c.found) << c.letters;
    }
}

TEST(PickerListTest, AMoveEndsTheSearch)
{
    ListFixture f({ "growl.wav", "grunt.wav", "rumble.wav" });
    typeAhead(&f.list, 'g', 10);
    movePickerCursor(&f.list, PICK_DOWN);
    EXPECT_STREQ(f.list.typed, "");
    // "r" now starts a new search rather than making "gr".
    EXPECT_TRUE(typeAhead(&f.list, 'r', 11));
    EXPECT_EQ(f.cursorName(), "rumble.wav");
}

TEST(PickerListTest, TypeAheadScrollsTheWindowToTheRowFound)
{
    std::vector<std::string> names;
    for (int i = 0; i < 30; i++)
        names.push_back("a" + std::to_string(100 + i) + ".wav");
    names.push_back("zebra.wav");
    ListFixture f(names, 5);
    ASSERT_TRUE(typeAhead(&f.list, 'z', 1));
    EXPECT_EQ(f.list.cursor, 30);
    EXPECT_EQ(f.list.top, 26);
}

TEST(PickerListTest, MarksOnlySoundFiles)
{
    ListFixture f({ "../", "snd/", "a.wav", "b.wav", "fake.wav" });
    f.list.entries[4].facts = FACTS_NOT_SOUND;
    for (int row : { 0, 1, 4 }) {
        f.list.cursor = row;
        EXPECT_FALSE(toggleMark(&f.list)) << f.at(row);
    }
    f.list.cursor = 2;
    EXPECT_TRUE(toggleMark(&f.list));
    f.list.cursor = 3;
    EXPECT_TRUE(toggleMark(&f.list));
    EXPECT_EQ(f.list.marked, 2);
    EXPECT_TRUE(toggleMark(&f.list));  // unmarked again
    EXPECT_EQ(f.list.marked, 1);
    EXPECT_TRUE(f.list.entries[2].marked);
    EXPECT_FALSE(f.list.entries[3].marked);
}

struct ParentCase {
    const char *dir;
    bool ok;
    const char *parent, *child;
};

const ParentCase PARENT_CASES[] = {
    { "/home/me/snd", true, "/home/me", "snd" },
    { "/home/me/snd/", true, "/home/me", "snd" },
    { "/home", true, "/", "home" },
    { "/", false, "", "" },
    { "", false, "", "" },
};

TEST(PickerListTest, ParentFolder)
{
    for (const ParentCase &c : PARENT_CASES) {
        char parent[64] = "";
        char child[64] = "";
        EXPECT_EQ(parentFolder(c.dir, parent, sizeof parent, child, sizeof child), c.ok) << c.dir;
        if (c.ok) {
            EXPECT_STREQ(parent, c.parent) << c.dir;
            EXPECT_STREQ(child, c.child) << c.dir;
        }
    }
}

TEST(PickerListTest, ReadsAFolderOfFoldersAndSoundFiles)
{
    support::TempDir dir("tk-picker");
    mkdir((dir / "snd").c_str(), 0755);
    mkdir((dir / ".hidden").c_str(), 0755);
    ASSERT_TRUE(writeSound(dir / "growl.wav", 22050, 1, 11025));
    ASSERT_TRUE(writeSound(dir / "Stereo.WAV", 44100, 2, 44100));
    support::writeFile(dir / "fake.wav", std::string("not a sound"));
    support::writeFile(dir / "notes.txt", std::string("text"));
    support::writeFile(dir / ".secret.wav", std::string("hidden"));
    mkfifo((dir / "pipe.wav").c_str(), 0644);
    symlink((dir / "snd").c_str(), (dir / "link").c_str());

    PickerList list;
    initPickerList(&list, PICKER_ROWS);
    ASSERT_TRUE(loadPickerList(&list, (dir.path + "/").c_str()));
    EXPECT_EQ(std::string(list.folder), dir.path);
    EXPECT_EQ(namesOf(list),
              (std::vector<std::string>{ "../", "link/", "snd/", "fake.wav", "growl.wav", "Stereo.WAV" }));
    EXPECT_EQ(list.cursor, 1);  // past ".."
    // The facts come from the headers, once each.
    for (int i = 0; i < list.count; i++)
        readPickerFacts(&list, i);
    EXPECT_EQ(list.entries[0].facts, FACTS_UNREAD);  // a folder has none
    EXPECT_EQ(list.entries[3].facts, FACTS_NOT_SOUND);
    ASSERT_EQ(list.entries[4].facts, FACTS_SOUND);
    EXPECT_EQ(list.entries[4].info.rate, 22050);
    EXPECT_EQ(list.entries[4].info.channels, 1);
    EXPECT_DOUBLE_EQ(list.entries[4].info.seconds, 0.5);
    ASSERT_EQ(list.entries[5].facts, FACTS_SOUND);
    EXPECT_EQ(list.entries[5].info.channels, 2);

    // A folder that cannot be read leaves the list as it was.
    EXPECT_FALSE(loadPickerList(&list, (dir / "missing").c_str()));
    EXPECT_EQ(list.count, 6);
    EXPECT_EQ(std::string(list.folder), dir.path);
    freePickerList(&list);

    initPickerList(&list, PICKER_ROWS);
    ASSERT_TRUE(loadPickerList(&list, "/"));
    EXPECT_EQ(findPickerName(&list, ".."), -1);  // the root has no parent
    EXPECT_EQ(list.cursor, 0);
    freePickerList(&list);
}

// The picker over a patterned screen: it opens on the folder given, Esc
// leaves the screen exactly as it was and takes nothing, and the folder
// it was left in comes back for the next time.
TEST(PickerListTest, PickerEscLeavesTheScreenAsItWas)
{
    support::TempDir dir("tk-picker");
    mkdir((dir / "snd").c_str(), 0755);
    ASSERT_TRUE(writeSound(dir / "snd/growl.wav", 22050, 1, 2205));
    startSnapshotConsole();
    patternScreen();
    ScreenCopy before = copyScreen();
    char folder[HOST_PATH_SIZE];
    snprintf(folder, sizeof folder, "%s", dir.path.c_str());
    scriptKey(KEY_ENTER);  // into snd/
    scriptKey(KEY_ESC);
    PickedFiles picked;
    EXPECT_FALSE(pickSoundFiles(folder, sizeof folder, &picked));
    EXPECT_EQ(picked.count, 0);
    EXPECT_TRUE(sameScreen(copyScreen(), before));
    EXPECT_EQ(std::string(folder), dir / "snd");
    ASSERT_EQ(waitCount, 2);
    EXPECT_NE(copyPicture(waitScreens[1], 1, 1, 80, 25).find("growl.wav"), std::string::npos);
    EXPECT_NE(copyPicture(waitScreens[1], 1, 1, 80, 25).find("0.1 s  22050 Hz  mono"), std::string::npos);
}

// Space marks and moves on; Enter takes the marked files in list order.
TEST(PickerListTest, PickerTakesTheMarkedFiles)
{
    support::TempDir dir("tk-picker");
    for (const char *name : { "a.wav", "b.wav", "c.wav" })
        ASSERT_TRUE(writeSound(dir / name, 11025, 1, 1000));
    startSnapshotConsole();
    char folder[HOST_PATH_SIZE];
    snprintf(folder, sizeof folder, "%s", dir.path.c_str());
    // The cursor starts on a.wav: mark it and c.wav, then Enter.
    scriptKey(' ');
    scriptKey(KEY_EXTENDED + SCAN_DOWN);
    scriptKey(KEY_EXTENDED + SCAN_INS);
    scriptKey(KEY_ENTER);
    PickedFiles picked;
    ASSERT_TRUE(pickSoundFiles(folder, sizeof folder, &picked));
    ASSERT_EQ(picked.count, 2);
    EXPECT_STREQ(picked.files[0].name, "a.wav");
    EXPECT_STREQ(picked.files[1].name, "c.wav");
    EXPECT_EQ(std::string(picked.folder), dir.path);
    freePickedFiles(&picked);
}

}  // namespace
