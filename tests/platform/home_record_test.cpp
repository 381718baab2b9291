// The home record, tkhome.ini: what the reader takes and refuses, as a
// table of files, and the text tkins writes read back.
#include "platform/home_record.h"

#include "tests/support/host_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

// Runs the home record reader and formatter against real files in a temporary directory. The table
// test writes each row's bytes under HOME_RECORD_NAME, then compares the reader's answer, IWAD and
// reason with the row. The other tests cover a record that is absent or a directory, and a path
// that is formatted, written out and read again. Each test makes its own TempDir, so no record
// carries over.
struct RecordCase {
    const char *what;
    std::string text;     // the file's bytes
    HomeRecordRead read;  // what the reader answers
    const char *iwad;     // the IWAD it names when read
    const char *why;      // part of the reason when refused
};

// The NUL row gives its length, since a plain literal would be cut at the NUL: 11 bytes before it,
// the NUL, 6 for "/b.wad" and the line end make 19. The last row opens with a valid 12-byte iwad
// line, so only its size, HOME_RECORD_MAX_BYTES + 12, can get it refused.
const RecordCase RECORD_CASES[] = {
    { "one line", "iwad=/usr/share/games/doom/freedoom1.wad\n", HOME_RECORD_READ,
      "/usr/share/games/doom/freedoom1.wad", "" },
    { "no line end", "iwad=/x/doom.wad", HOME_RECORD_READ, "/x/doom.wad", "" },
    { "CR LF, comments, blank lines, another key",
      "# mine\r\n; too\r\n\r\nlater=1\r\niwad=/a b/DOOM 2.WAD\r\n", HOME_RECORD_READ, "/a b/DOOM 2.WAD", "" },
    { "the last iwad line counts", "iwad=/old.wad\niwad=/new.wad\n", HOME_RECORD_READ, "/new.wad", "" },
    { "no iwad line", "# iwad=/commented.wad\n", HOME_RECORD_BAD, "", "no iwad= line" },
    { "a key that only begins alike", "iwadx=/x.wad\n", HOME_RECORD_BAD, "", "no iwad= line" },
    { "a relative path", "iwad=doom.wad\n", HOME_RECORD_BAD, "", "not absolute" },
    { "an empty path", "iwad=\n", HOME_RECORD_BAD, "", "not absolute" },
    { "a NUL inside", std::string("iwad=/a.wad\0/b.wad\n", 19), HOME_RECORD_BAD, "", "not a text file" },
    { "larger than a record", "iwad=/x.wad\n" + std::string(HOME_RECORD_MAX_BYTES, '#'), HOME_RECORD_BAD, "",
      "larger than a home record" },
};

TEST(HomeRecord, ReadsWhatItShouldAndRefusesTheRest)
{
    support::TempDir dir;
    for (const RecordCase &c : RECORD_CASES) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(support::writeFile(dir / HOME_RECORD_NAME, c.text));
        HomeRecord record;
        // Preset so that strstr has a terminated string even if why is left alone; "x" matches
        // none of the refusal reasons.
        char why[256] = "x";
        EXPECT_EQ(readHomeRecord(dir.path.c_str(), &record, why, sizeof why), c.read);
        // Refused rows expect "", so a refusal must leave no path in the record.
        EXPECT_STREQ(record.iwad, c.iwad);
        EXPECT_NE(strstr(why, c.why), nullptr) << why;
    }
}

TEST(HomeRecord, NoneIsNoneAndADirectoryIsRefused)
{
    support::TempDir dir;
    HomeRecord record;
    char why[256];
    EXPECT_EQ(readHomeRecord(dir.path.c_str(), &record, why, sizeof why), HOME_RECORD_NONE);
    ASSERT_EQ(mkdir((dir / HOME_RECORD_NAME).c_str(), 0755), 0);
    EXPECT_EQ(readHomeRecord(dir.path.c_str(), &record, why, sizeof why), HOME_RECORD_BAD);
    EXPECT_STREQ(why, "tkhome.ini is not a regular file");
}

TEST(HomeRecord, WhatTkinsWritesReadsBack)
{
    support::TempDir dir;
    char text[HOST_PATH_SIZE + 512];
    char why[256];
    ASSERT_TRUE(formatHomeRecord("/games/My IWADs/doom2.wad", text, sizeof text, why, sizeof why)) << why;
    ASSERT_TRUE(support::writeFile(dir / HOME_RECORD_NAME, text));
    HomeRecord record;
    ASSERT_EQ(readHomeRecord(dir.path.c_str(), &record, why, sizeof why), HOME_RECORD_READ) << why;
    EXPECT_STREQ(record.iwad, "/games/My IWADs/doom2.wad");
    // What cannot be read back is not written.
    EXPECT_FALSE(formatHomeRecord("relative.wad", text, sizeof text, why, sizeof why));
    // Written out, this path would break over two lines and read back as "/a".
    EXPECT_FALSE(formatHomeRecord("/a\nb.wad", text, sizeof text, why, sizeof why));
    // The slash and sizeof text more characters overrun the buffer before the key or terminator is
    // counted.
    std::string huge = "/" + std::string(sizeof text, 'x');
    EXPECT_FALSE(formatHomeRecord(huge.c_str(), text, sizeof text, why, sizeof why));
}

}  // namespace
