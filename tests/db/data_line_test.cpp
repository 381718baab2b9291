// readDataLine: DOS text read by hand, line by line into fixed fields.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/data_line.h"

namespace {

struct Read {
    const char *text;  // what the field holds
    bool ended;        // DataFile.ended after the read
};

struct LineCase {
    const char *name;
    std::string bytes;
    int capacity;
    std::vector<Read> reads;
};

// clang-format off
const LineCase LINE_CASES[] = {
    // Line ends: LF, CR LF and CR CR LF read alike; no end on the last line.
    { "lf", "abc\ndef\n", 10, { { "abc", false }, { "def", false }, { "", true }, { "", true } } },
    { "crlf", "abc\r\ndef\r\n", 10, { { "abc", false }, { "def", false }, { "", true } } },
    { "crcrlf", "abc\r\r\ndef\r\r\n", 10, { { "abc", false }, { "def", false }, { "", true } } },
    { "no last line end", "abc\ndef", 10, { { "abc", false }, { "def", true }, { "", true } } },
    { "cr inside a line", "a\rb\r\rc\n\rd\n", 10, { { "abc", false }, { "d", false } } },
    { "lone cr is no line end", "ab\rcd", 10, { { "abcd", true } } },
    { "empty lines", "\n\r\n\r\r\nx", 10, { { "", false }, { "", false }, { "", false }, { "x", true } } },
    { "empty file", "", 10, { { "", true }, { "", true } } },

    // Capacity: a full line is read whole with its LF; a longer one is cut
    // and its rest is the next read.
    { "exactly full", "abcdef\nxy\n", 6, { { "abcdef", false }, { "xy", false } } },
    { "exactly full crcrlf", "abcdef\r\r\nxy\n", 6, { { "abcdef", false }, { "xy", false } } },
    { "longer by two", "abcdefgh\nxy\n", 6, { { "abcdef", false }, { "gh", false }, { "xy", false } } },
    { "twice as long", "abcdefabcdef\n", 6, { { "abcdef", false }, { "abcdef", false }, { "", true } } },
    { "full at the end", "abcdef", 6, { { "abcdef", true }, { "", true } } },
    { "capacity zero", "a\n", 0, { { "", false }, { "", false } } },

    // Ctrl-Z ends the data: it and everything behind it are not read.
    { "ctrl-z mid line", "ab\x1a" "cd\nef\n", 10, { { "ab", true }, { "", true } } },
    { "ctrl-z first", "\x1a" "abc\n", 10, { { "", true }, { "", true } } },
    { "ctrl-z after lf", "ab\n\x1a" "cd\n", 10, { { "ab", false }, { "", true } } },
    { "ctrl-z behind full field", "abcdef\x1a" "gh", 6, { { "abcdef", true }, { "", true } } },
    { "ctrl-z behind cr", "ab\r\x1a\n", 10, { { "ab", true } } },
};
// clang-format on

FILE *streamOf(const std::string &bytes)
{
    FILE *f = tmpfile();
    if (f == nullptr)
        return nullptr;
    fwrite(bytes.data(), 1, bytes.size(), f);
    rewind(f);
    return f;
}

TEST(ReadDataLine, CasesOfLineEndsCapacityAndDataEnd)
{
    for (const LineCase &c : LINE_CASES) {
        DataFile in = { streamOf(c.bytes), false };
        ASSERT_NE(in.file, nullptr);
        for (size_t i = 0; i < c.reads.size(); i++) {
            char field[32];
            memset(field, '#', sizeof field);
            readDataLine(&in, field, c.capacity);
            EXPECT_STREQ(field, c.reads[i].text) << c.name << ", read " << i;
            EXPECT_EQ(in.ended, c.reads[i].ended) << c.name << ", read " << i;
            // Nothing is written behind the terminator's place.
            EXPECT_EQ(field[c.capacity + 1], '#') << c.name << ", read " << i;
        }
        fclose(in.file);
    }
}

TEST(ReadDataLine, FailedStreamGivesEmptyText)
{
    DataFile in = { nullptr, false };
    char field[8] = "stale";
    readDataLine(&in, field, 7);
    EXPECT_STREQ(field, "");
}

TEST(ReadDataLine, NulBytesAreStoredAsTheyCome)
{
    DataFile in = { streamOf(std::string("a\0b\nc\n", 6)), false };
    char field[8];
    readDataLine(&in, field, 7);
    EXPECT_EQ(std::string(field, 4), std::string("a\0b\0", 4));
    readDataLine(&in, field, 7);
    EXPECT_STREQ(field, "c");
    fclose(in.file);
}

}  // namespace
