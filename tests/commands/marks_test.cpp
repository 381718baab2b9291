// The marks against tkins -l at start-up: a slot whose sound the list says
// is the original gets its entry 0 as current, found by the sound's number
// (two digits, or three from 100 on), which beyond the 61 is the number of
// the slot's sounds.dat line, not its place.
#include "commands/commands.h"

#include "tests/commands/command_fixture.h"

namespace {

class Marks : public Commands {};

TEST_F(Marks, OriginalSoundsAreFoundByTheirNumbers)
{
    useSlotsBeyond61({ "69. Cyberdemon sight       DSCYBSIT", "100. Wolfenstein SS sight  DSSSSIT" });
    for (int slot : { 0, 1, 61, 62 })
        slotTable[slot].markName[0] = ' ';
    // What tkins -l prints for such a home: a row a sound, a sound the
    // home has no slot for (62: the place of sound 69 here) and a lump of no
    // number (--) among them.
    writeFile("c/HOME/tkins",
              "#!/bin/sh\n"
              "echo 'C:/DOOM/DOOM.WAD'\n"
              "echo 'NN   Sound                  Lump       Rate  Samples  Seconds  State'\n"
              "echo '01   Pistol                 DSPISTOL  11025     4000     0.36  original'\n"
              "echo '02   Shotgun                DSSHOTGN  11025     4000     0.36  changed'\n"
              "echo '62   Super shotgun          DSDSHTGN  11025     4000     0.36  changed'\n"
              "echo '69   Cyberdemon sight       DSCYBSIT  11025     4000     0.36  original'\n"
              "echo '100  Wolfenstein SS sight   DSSSSIT   11025     4000     0.36  original'\n"
              "echo '--                          DSSECRET  11025     4000     0.36  original'\n");
    chmod(host("c/HOME/tkins").c_str(), 0755);

    EXPECT_EQ(markOriginalSoundsCurrent(), 3);

    EXPECT_EQ(marks(0), "*");
    EXPECT_EQ(marks(1), " ") << "changed: DOOM.WAD holds another sound";
    EXPECT_EQ(marks(61), "*") << "sound 69 is slot 62 of this home";
    EXPECT_EQ(marks(62), "*") << "three digits";
}

}  // namespace
