// The slot count both programs and the shipped data files agree on:
// Tonekiln's SLOT_COUNT, tkins's sound table, the lines of sounds.dat and
// the slot blocks of wavlist.dat and wav.bak. A new count that misses one
// of them fails here (docs/hacking.md lists the rest).
#include "db/data_files.h"
#include "db/slots.h"
#include "inserter/sounds.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

static_assert(SLOT_COUNT == SOUND_COUNT, "Tonekiln's slots and tkins's sounds are the same sounds");

std::string shippedFile(const char *name)
{
    std::ifstream in(std::string(TK_SOURCE_DIR) + "/data/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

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
    EXPECT_EQ(lines, SLOT_COUNT);
    for (const char *name : { "wavlist.dat", "wav.bak" }) {
        std::istringstream list(shippedFile(name));
        int blocks = 0;
        while (std::getline(list, line))
            blocks += line.compare(0, 1, "]") == 0;
        EXPECT_EQ(blocks, SLOT_COUNT) << name;
    }
}

}  // namespace
