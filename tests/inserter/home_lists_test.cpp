// The home's lists given more slots, in process: the user's own lines and
// blocks come out byte for byte, whatever their line ends; a list with
// fewer blocks than sounds.dat has lines gets wav.bak's block or the
// default file's; what follows the last block stays behind the new last
// one; a second run changes nothing; files Tonekiln would not take are
// refused.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "inserter/home_lists.h"
#include "tests/inserter/inserter_fixture.h"

namespace {

const std::string E = fixture::LIST_END;  // a list's line end

using fixture::shipped;

// The line of sound index i and the block of its default file.
std::string datLine(int i)
{
    char line[SOUNDS_DAT_LINE_SIZE];
    formatSoundsDatLine(i, line, sizeof line);
    return std::string(line) + "\r\n";
}
std::string defaultBlock(int i)
{
    return "*" + std::string(SOUNDS[i].lump) + ".WAV" + E + E + "DOOM default sound" + E + "]" + E;
}

// The index of the sound of lump.
int soundOf(const char *lump) { return findSoundByLump(lump); }

struct Extended {
    bool ok;
    std::string files[DATA_FILE_COUNT];  // sounds.dat, wavlist.dat, wav.bak
    int slots;
    int added;
    bool backupKept;
    std::string why;
};

// extendHomeLists on the three texts with the sounds named wanted.
Extended extend(const std::string &dat, const std::string &list, const std::string &bak,
                const std::vector<const char *> &wanted)
{
    const unsigned char *data[DATA_FILE_COUNT] = { (const unsigned char *)dat.data(),
                                                   (const unsigned char *)list.data(),
                                                   (const unsigned char *)bak.data() };
    size_t sizes[DATA_FILE_COUNT] = { dat.size(), list.size(), bak.size() };
    bool want[SOUND_COUNT] = {};
    for (const char *lump : wanted)
        want[soundOf(lump)] = true;
    unsigned char *out[DATA_FILE_COUNT];
    size_t outSizes[DATA_FILE_COUNT];
    char why[256] = "";
    Extended e = {};
    e.ok =
        extendHomeLists(data, sizes, want, out, outSizes, &e.slots, &e.added, &e.backupKept, why, sizeof why);
    e.why = why;
    for (int f = 0; e.ok && f < DATA_FILE_COUNT; f++) {
        e.files[f] = std::string((const char *)out[f], outSizes[f]);
        free(out[f]);
    }
    return e;
}

// A list of today with the user's own entries: an added one in slot 2 with
// its description, the mark moved off the default, and LF line ends in the
// last block but one.
std::string handMadeList()
{
    std::string list = fixture::listWithOwnEntry();
    size_t last = list.rfind("*DSITMBK.WAV");
    std::string block = list.substr(last, list.find("]" + E, last) + 4 - last);
    std::string lf = "*DSITMBK.WAV\n\nmine too\n]\n";
    return list.replace(last, block.size(), lf);
}

TEST(HomeLists, AHandMadeListKeepsEveryByteAndGetsTheNewSlotsBehind)
{
    const std::string dat = shipped("sounds.dat"), list = handMadeList(), bak = shipped("wav.bak");
    Extended e = extend(dat, list, bak, { "DSDSHTGN", "DSCYBSIT", "DSRADIO" });
    ASSERT_TRUE(e.ok) << e.why;
    EXPECT_EQ(e.slots, 64);
    EXPECT_EQ(e.added, 3);
    EXPECT_FALSE(e.backupKept);
    const int news[] = { soundOf("DSDSHTGN"), soundOf("DSCYBSIT"), soundOf("DSRADIO") };
    std::string wantDat = dat, wantList = list, wantBak = bak;
    for (int i : news) {
        wantDat += datLine(i);
        wantList += defaultBlock(i);
        wantBak += defaultBlock(i);
    }
    EXPECT_EQ(e.files[0], wantDat);
    EXPECT_EQ(e.files[1], wantList);
    EXPECT_EQ(e.files[2], wantBak);
    // Run again: nothing to add, nothing changes.
    Extended again = extend(e.files[0], e.files[1], e.files[2], { "DSDSHTGN", "DSCYBSIT", "DSRADIO" });
    ASSERT_TRUE(again.ok) << again.why;
    EXPECT_EQ(again.added, 0);
    for (int f = 0; f < DATA_FILE_COUNT; f++)
        EXPECT_EQ(again.files[f], e.files[f]) << f;
}

// A home of 67 slots (freedoom1's) given DOOM II's: the new slots go to
// their places by number, the old ones beyond 61 move with their blocks
// unchanged; the first 61 stay where they were.
TEST(HomeLists, NewSlotsTakeTheirPlacesByNumber)
{
    std::string dat = shipped("sounds.dat"), list = shipped("wavlist.dat"), bak = shipped("wav.bak");
    const std::string cyber = " CYBER.WAV" + E + "C:\\CYBER.WAV" + E + "roar" + E;
    int cybsit = soundOf("DSCYBSIT");
    dat += datLine(cybsit);
    list += "*DSCYBSIT.WAV" + E + E + "DOOM default sound" + E + cyber + "]" + E;
    bak += defaultBlock(cybsit);
    Extended e = extend(dat, list, bak, { "DSCYBSIT", "DSDSHTGN", "DSMNPAIN" });
    ASSERT_TRUE(e.ok) << e.why;
    EXPECT_EQ(e.slots, 64);
    EXPECT_EQ(e.added, 2);
    std::string head = shipped("sounds.dat");
    EXPECT_EQ(e.files[0],
              head + datLine(soundOf("DSDSHTGN")) + datLine(soundOf("DSMNPAIN")) + datLine(cybsit));
    EXPECT_EQ(e.files[1], shipped("wavlist.dat") + defaultBlock(soundOf("DSDSHTGN")) +
                              defaultBlock(soundOf("DSMNPAIN")) + "*DSCYBSIT.WAV" + E + E +
                              "DOOM default sound" + E + cyber + "]" + E);
}

// A list with fewer blocks than sounds.dat has lines (a 61-slot list
// beside a longer sounds.dat): the slots it lacks get wav.bak's block when
// wav.bak has one, else the default file's.
TEST(HomeLists, SlotsTheListLacksComeFromWavBakOrTheDefault)
{
    std::string dat = shipped("sounds.dat");
    for (const char *lump : { "DSDSHTGN", "DSDBOPN" })
        dat += datLine(soundOf(lump));
    const std::string list = shipped("wavlist.dat");
    const std::string backupBlock = "*DSDSHTGN.WAV" + E + E + "kept in wav.bak" + E + "]" + E;
    const std::string bak = shipped("wav.bak") + backupBlock;
    Extended e = extend(dat, list, bak, {});
    ASSERT_TRUE(e.ok) << e.why;
    EXPECT_EQ(e.slots, 63);
    EXPECT_EQ(e.added, 0);
    EXPECT_EQ(e.files[0], dat);
    EXPECT_EQ(e.files[1], list + backupBlock + defaultBlock(soundOf("DSDBOPN")));
    EXPECT_EQ(e.files[2], bak + defaultBlock(soundOf("DSDBOPN")));
}

// What follows the last block a slot has (the blocks of slots sounds.dat
// no longer names, a Ctrl-Z and what is behind it) stays behind the new
// last block; a last line without its line end gets one when more follows.
TEST(HomeLists, WhatFollowsTheLastBlockStaysBehindIt)
{
    const std::string hidden =
        "*DSVIPAIN.WAV" + E + E + "a slot sounds.dat lost" + E + "]" + E + "\x1a" + "junk";
    std::string dat = shipped("sounds.dat");
    dat.resize(dat.size() - 2);  // no line end after the 61st line
    Extended e = extend(dat, shipped("wavlist.dat") + hidden, shipped("wav.bak"), { "DSDSHTGN" });
    ASSERT_TRUE(e.ok) << e.why;
    EXPECT_EQ(e.files[0], shipped("sounds.dat") + datLine(soundOf("DSDSHTGN")));
    EXPECT_EQ(e.files[1], shipped("wavlist.dat") + defaultBlock(soundOf("DSDSHTGN")) + hidden);
    std::string list = shipped("wavlist.dat");
    list.resize(list.size() - 3);  // "]" without its line end
    e = extend(shipped("sounds.dat"), list, shipped("wav.bak"), { "DSDSHTGN" });
    ASSERT_TRUE(e.ok) << e.why;
    EXPECT_EQ(e.files[1], shipped("wavlist.dat") + defaultBlock(soundOf("DSDSHTGN")));
}

// Files Tonekiln would not take as a home's are refused, and a wav.bak it
// would not read stays as it was.
TEST(HomeLists, RefusesWhatTonekilnWouldNotTake)
{
    const std::string dat = shipped("sounds.dat"), list = shipped("wavlist.dat"), bak = shipped("wav.bak");
    std::string badMark = list;
    badMark[badMark.find("*DSPLASMA")] = 'X';
    std::string longLine = dat;
    longLine.insert(longLine.find("Pistol") + 6, std::string(30, '!'));
    const struct {
        const char *name;
        std::string dat;
        std::string list;
        const char *why;
    } cases[] = {
        { "60 lines", dat.substr(0, dat.rfind("61. ")), list, "sounds.dat: 60 lines" },
        { "line 62 not a sound's", dat + "62. Super shotgun\r\n", list, "sounds.dat: line 62 is not" },
        { "line 62 with another lump", dat + "62. Super shotgun          DSDBOPN\r\n", list,
          "sounds.dat: line 62 is not" },
        { "a number twice", dat + datLine(61) + datLine(61), list, "names sound 62 a second time" },
        { "a line Tonekiln cuts in two", longLine, list, "line 1 is longer than the 55" },
        { "a first line without a mark", dat, badMark, "wavlist.dat: slot 4, entry 0: no mark" },
        { "a list that ends in slot 30", dat, list.substr(0, list.find("*DSPOSIT2")),
          "wavlist.dat: slot 30" },
        { "a block of no entry", dat,
          list.substr(0, list.find("*DSBFG")) + "]" + E + list.substr(list.find("*DSBFG")),
          "slot 5, entry 0: a list of no entry" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Extended e = extend(c.dat, c.list, bak, { "DSDSHTGN" });
        EXPECT_FALSE(e.ok);
        EXPECT_NE(e.why.find(c.why), std::string::npos) << e.why;
    }
    Extended e = extend(dat, list, "not a list", { "DSDSHTGN" });
    ASSERT_TRUE(e.ok) << e.why;
    EXPECT_TRUE(e.backupKept);
    EXPECT_EQ(e.files[2], "not a list");
    EXPECT_EQ(e.files[1], list + defaultBlock(soundOf("DSDSHTGN")));
}

}  // namespace
