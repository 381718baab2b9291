// The marks against tkins --marks: each slot's line names the entry the
// WAD holds (its index and name), "changed" (none of them) or "unknown",
// found by the sound's number (two digits, or three from 100 on), which
// beyond the 61 is the number of the slot's sounds.dat line, not its
// place. The corrected marks are saved and the status bar says how many.
#include "commands/commands.h"

#include "tests/commands/command_fixture.h"

namespace {

class Marks : public Commands {};

TEST_F(Marks, EachLineSetsItsSlotsMarks)
{
    useSlotsBeyond61({ "69. Cyberdemon sight       DSCYBSIT", "100. Wolfenstein SS sight  DSSSSIT" });
    // 01: the original, its entry 0 not marked. 02: the WAD holds entry 2.
    // 03: none of its entries. 04: cannot tell. 05: an entry 1 of another
    // name (the list on disk is not this one). 06: right already.
    for (int slot : { 0, 61, 62 })
        slotTable[slot].markName[0] = ' ';
    addEntry(1, " LASER.WAV", "C:\\SND\\LASER.WAV");
    addEntry(1, " A-LONG-NAME.W", "C:\\SND\\A-LONG-NAME.WAVE");
    addEntry(2, "*TONE.WAV", "C:\\SND\\TONE.WAV");
    addEntry(3, "*TONE.WAV", "C:\\SND\\TONE.WAV");
    slotTable[3].markName[0] = ' ';
    addEntry(4, "*TONE.WAV", "C:\\SND\\TONE.WAV");
    slotTable[4].markName[0] = ' ';
    answerMarks(
        "01 0 DS01.WAV\n"
        "02 2 A-LONG-NAME.WAVE\n"  // the list keeps 13 characters of the name
        "03 changed\n"
        "04 unknown\n"
        "05 1 OTHER.WAV\n"
        "06 0 DS06.WAV\n"
        "62 1 SHOTGUN.WAV\n"  // no slot of this home
        "69 0 DSCYBSIT.WAV\r\n"
        "100 0 DSSSSIT.WAV\n"
        "tkins: C:\\SND\\GONE.WAV: no such file\n");

    EXPECT_EQ(correctMarks(-1), 5);

    EXPECT_EQ(marks(0), "*");
    EXPECT_EQ(marks(1), "  *");
    EXPECT_EQ(marks(2), "  ") << "changed: no entry is current";
    EXPECT_EQ(marks(3), " *") << "unknown: as it was";
    EXPECT_EQ(marks(4), " *") << "another name: as it was";
    EXPECT_EQ(marks(5), "*");
    EXPECT_EQ(marks(61), "*") << "sound 69 is slot 62 of this home";
    EXPECT_EQ(marks(62), "*") << "three digits";
    EXPECT_EQ(runs(), std::vector<std::string>{ doomDirRun("--marks C:\\HOME\\") });
    EXPECT_EQ(statusBar().substr(1, 51), "5 sounds of DOOM.WAD were not as marked: marked so.");
    // Saved as they are now.
    std::string saved = readFile("c/HOME/wavlist.dat");
    EXPECT_NE(saved.find(" DS02.WAV\r\r\n\r\r\nDOOM default sound\r\r\n LASER.WAV"), std::string::npos)
        << saved;
    EXPECT_NE(saved.find("*A-LONG-NAME.W\r\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find(" DS03.WAV\r\r\n\r\r\nDOOM default sound\r\r\n TONE.WAV"), std::string::npos)
        << saved;
}

TEST_F(Marks, OneSlotIsAskedAlone)
{
    slotTable[4].markName[0] = ' ';
    slotTable[6].markName[0] = ' ';
    answerMarks(
        "05 0 DS05.WAV\n"
        "07 0 DS07.WAV\n");  // not asked: left as it is

    EXPECT_EQ(correctMarks(4), 1);

    EXPECT_EQ(marks(4), "*");
    EXPECT_EQ(marks(6), " ");
    EXPECT_EQ(runs(), std::vector<std::string>{ doomDirRun("--marks C:\\HOME\\ 05") });
    EXPECT_EQ(statusBar().substr(1, 51), "1 sound of DOOM.WAD is DOOM's own again: marked so.");
}

TEST_F(Marks, NothingChangesWhenTheMarksAreRightOrTheInserterFails)
{
    answerMarks("01 0 DS01.WAV\n");
    EXPECT_EQ(correctMarks(-1), 0);
    EXPECT_FALSE(exists("c/HOME/wavlist.dat")) << "nothing to save";
    EXPECT_EQ(statusBar().find("marked so"), std::string::npos);

    slotTable[0].markName[0] = ' ';
    failSounds("--marks\n");
    EXPECT_EQ(correctMarks(-1), -1);
    EXPECT_EQ(marks(0), " ");
}

}  // namespace
