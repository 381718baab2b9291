// The slots both programs agree on: the shipped data files hold the 61 of
// the first DOOM release; a home tkins --init makes on freedoom2 has all
// 107, on freedoom1 67, and Tonekiln reads each slot with the number tkins
// knows its sound by and the lump of its default file. docs/hacking.md
// lists every place that depends on the count.
#include "db/data_files.h"
#include "db/slots.h"
#include "db/wav_list.h"
#include "inserter/sounds.h"
#include "platform/dos.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

static_assert(MAX_SLOT_COUNT == SOUND_COUNT, "Tonekiln's slots are at most tkins's sounds");
static_assert(ORIGINAL_SLOT_COUNT == ORIGINAL_SOUND_COUNT,
              "both start with the 61 of the first DOOM release");

std::string fileText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string shippedFile(const char *name) { return fileText(std::string(TK_SOURCE_DIR) + "/data/" + name); }

TEST(SlotCount, TheShippedDataFilesHoldOneLineOrBlockASlot)
{
    std::istringstream sounds(shippedFile("sounds.dat"));
    std::string line;
    int lines = 0;
    while (std::getline(sounds, line)) {
        std::string number = std::to_string(lines + 1) + ". ";
        if (number.size() < (size_t)SOUND_NUMBER_PREFIX)
            number = "0" + number;
        EXPECT_EQ(line.substr(0, SOUND_NUMBER_PREFIX), number) << "line " << lines + 1;
        lines++;
    }
    EXPECT_EQ(lines, ORIGINAL_SLOT_COUNT);
    for (const char *name : { "wavlist.dat", "wav.bak" }) {
        std::istringstream list(shippedFile(name));
        int blocks = 0;
        while (std::getline(list, line))
            blocks += line.compare(0, 1, "]") == 0;
        EXPECT_EQ(blocks, ORIGINAL_SLOT_COUNT) << name;
    }
}

// A home made by the real tkins, read by Tonekiln's own readers.
TEST(SlotCount, TonekilnReadsAHomeOfTkinsWithTheNumbersTkinsKnows)
{
    const struct {
        const char *wad;
        int slots;
    } homes[] = { { "/usr/share/games/doom/freedoom2.wad", SOUND_COUNT },
                  { "/usr/share/games/doom/freedoom1.wad", 67 } };
    for (const auto &h : homes) {
        SCOPED_TRACE(h.wad);
        if (access(h.wad, R_OK) != 0)
            GTEST_SKIP() << h.wad << " is missing (Debian package freedoom)";
        support::TempDir t;
        std::string wad = t / "game.wad";
        std::string copy = "cp '" + std::string(h.wad) + "' '" + wad + "'";
        ASSERT_EQ(system(copy.c_str()), 0);
        std::string init = std::string(TK_BINARY_DIR) + "/inserter/tkins --init '" + (t / "home") +
                           "' -q --wad '" + wad + "'";
        ASSERT_EQ(system(init.c_str()), 0) << init;
        // The home as the C: drive Tonekiln starts in. Selecting the drive
        // enters its directory, so the test's own is taken back before the
        // temporary home is removed: later tests need a working directory.
        char startDir[4096];
        ASSERT_NE(getcwd(startDir, sizeof startDir), nullptr);
        ASSERT_TRUE(mountDrive(2, (t / "home").c_str()));
        selectDrive(2);
        DataFilesLoad loaded = loadDataFiles();
        WavListLoad listed = loadWavList();
        resetDrives();
        ASSERT_EQ(chdir(startDir), 0);
        ASSERT_EQ(loaded, DATA_FILES_LOADED);
        ASSERT_EQ(listed, LIST_TAKEN);
        EXPECT_EQ(slotCount, h.slots);
        int previous = 0;
        for (int s = 0; s < slotCount; s++) {
            int n = slotSoundNumber(s);
            ASSERT_GT(n, previous) << "slot " << s;
            ASSERT_LE(n, SOUND_COUNT);
            previous = n;
            const DoomSound &sound = SOUNDS[n - 1];
            EXPECT_EQ(std::string(entryName(&slotTable[s])), std::string(sound.lump) + ".WAV") << s;
            EXPECT_EQ(std::string(soundNames[s]).substr(soundNumberPrefix(soundNames[s]), strlen(sound.name)),
                      sound.name);
            char name[MARK_NAME_SIZE];
            slotDefaultName(s, name);
            if (s >= ORIGINAL_SLOT_COUNT) {
                EXPECT_EQ(std::string(name), std::string(sound.lump) + ".WAV");
            }
        }
        // freedoom1's six beyond the 61 keep DOOM II's numbers.
        if (h.slots == 67) {
            EXPECT_EQ(slotSoundNumber(61), 69);
            EXPECT_EQ(slotSoundNumber(66), 90);
        }
    }
    slotCount = ORIGINAL_SLOT_COUNT;
    releaseAdditionalEntries();
}

}  // namespace
