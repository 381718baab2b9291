// Completing typed paths: "~" for the home, a name's completion from a
// table of names, and completePath on a real folder by host and DOS paths.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "platform/dos.h"
#include "platform/dos_complete.h"
#include "tests/support/host_files.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(ExpandHome, TildeAloneOrBeforeASlashIsTheHome)
{
    // Text with nothing to expand still counts as success and must arrive in out unchanged. A home
    // of "/" joins to "/x", not "//x".
    struct Case {
        const char *typed, *home, *expected;
    } cases[] = {
        { "~", "/home/ann", "/home/ann" },
        { "~/snd/gr", "/home/ann", "/home/ann/snd/gr" },
        { "~/x", "/", "/x" },
        { "~ann/x", "/home/ann", "~ann/x" },  // another user's home is not guessed
        { "a~/b", "/home/ann", "a~/b" },
        { "C:\\DOOM", "/home/ann", "C:\\DOOM" },
        { "~/x", "", "~/x" },  // no home: as typed
    };
    for (const Case &c : cases) {
        char out[64];
        ASSERT_TRUE(expandHome(c.typed, c.home, out, sizeof out)) << c.typed;
        EXPECT_STREQ(c.expected, out) << c.typed;
    }
    // The expansion "/home/ann/abcdef" has 16 characters and needs 17 bytes with its NUL, so 8
    // must give false.
    char small[8];
    EXPECT_FALSE(expandHome("~/abcdef", "/home/ann", small, sizeof small));
}

// The offset is where the last name starts: in "C:\\DOOM\\SO" the second backslash is at index 7,
// so the name starts at 8. For "/tmp/" it equals the length, which means an empty last name.
TEST(LastNameOffset, AfterTheLastSeparatorOrDrive)
{
    EXPECT_EQ(0u, lastNameOffset("gr"));
    EXPECT_EQ(6u, lastNameOffset("~/snd/gr"));
    EXPECT_EQ(8u, lastNameOffset("C:\\DOOM\\SO"));
    EXPECT_EQ(2u, lastNameOffset("C:SO"));
    EXPECT_EQ(5u, lastNameOffset("/tmp/"));
}

// A folder's names, as completePath reads them (sorted, code page 437:
// "\x81" is u with diaeresis).
const CompletionName NAMES[] = {
    { "growl.wav", false }, { "grunt one.wav", false }, { "grunt two.wav", false }, { "br\x81ll.wav", false },
    { "bruise", true },     { "Roar.flac", false },     { ".hidden.wav", false },   { "sounds", true },
};
// The count follows the table, but the expected matches below do not: the empty word gives 7, the
// eight names less the hidden one, so a new name may change several cases.
const int NAME_COUNT = sizeof NAMES / sizeof NAMES[0];

// With several matches the word grows to their longest shared beginning: "gru" fits "grunt
// one.wav" and "grunt two.wav" and becomes "grunt ", while "br" stays because its two names differ
// in the next byte.
TEST(CompleteWord, TableOfCases)
{
    struct Case {
        const char *word;
        CompletionAnswer answer;
        const char *completed;  // when the answer completes
        int matches;
    } cases[] = {
        { "gro", COMPLETION_UNIQUE, "growl.wav", 1 },
        { "gr", COMPLETION_SEVERAL, "gr", 3 },       // nothing shared beyond the word
        { "gru", COMPLETION_SEVERAL, "grunt ", 2 },  // blanks are part of a name
        { "grunt t", COMPLETION_UNIQUE, "grunt two.wav", 1 },
        { "so", COMPLETION_UNIQUE, "sounds/", 1 },           // a folder gets its separator
        { "br\x81", COMPLETION_UNIQUE, "br\x81ll.wav", 1 },  // non-ASCII letters
        { "bru", COMPLETION_UNIQUE, "bruise/", 1 },
        { "br", COMPLETION_SEVERAL, "br", 2 },
        { "roar", COMPLETION_UNIQUE, "Roar.flac", 1 },  // no exact match: any case
        { "x", COMPLETION_NO_MATCH, nullptr, 0 },
        { ".h", COMPLETION_UNIQUE, ".hidden.wav", 1 },  // hidden names only for a '.'
        { "", COMPLETION_SEVERAL, "", 7 },
    };
    for (const Case &c : cases) {
        // Both outputs start with values no case expects, so a call that fails to set them is
        // noticed.
        char completed[64] = "unchanged";
        int matches = -1;
        EXPECT_EQ(c.answer,
                  completeWord(c.word, NAMES, NAME_COUNT, '/', completed, sizeof completed, &matches))
            << c.word;
        EXPECT_EQ(c.matches, matches) << c.word;
        // Where completed is null, the case says nothing about what the buffer holds.
        if (c.completed) {
            EXPECT_STREQ(c.completed, completed) << c.word;
        }
    }
}

TEST(CompleteWord, DosSeparatorAndTooLong)
{
    char completed[64];
    int matches = 0;
    EXPECT_EQ(COMPLETION_UNIQUE,
              completeWord("so", NAMES, NAME_COUNT, '\\', completed, sizeof completed, &matches));
    EXPECT_STREQ("sounds\\", completed);
    // "growl.wav" needs 10 bytes with its NUL, so even a single match must be reported as too long
    // for 8.
    char small[8];
    EXPECT_EQ(COMPLETION_TOO_LONG,
              completeWord("gro", NAMES, NAME_COUNT, '/', small, sizeof small, &matches));
}

// A home with a folder of recordings; C: is mounted on the home.
struct CompletePathTest : testing::Test {
    support::TempDir home{ "tk-complete" };

    // The folders come first, parent before child, because mkdir makes one level only and the
    // files need them. A failed assertion here keeps the test body from running.
    void SetUp() override
    {
        ASSERT_FALSE(home.path.empty());
        ASSERT_EQ(0, mkdir((home / "snd").c_str(), 0755));
        ASSERT_EQ(0, mkdir((home / "snd/old takes").c_str(), 0755));
        for (const char *name : { "snd/growl.wav", "snd/grunt.wav", "snd/br\xc3\xbcll.wav", "snd/roar.flac" })
            ASSERT_TRUE(support::writeFile(home / name, std::string("x")));
        resetDrives();
    }
    // Drive mounts outlast a single test, so they are reset here too, even when an assertion ends
    // the body early.
    void TearDown() override { resetDrives(); }
};

// The home is used to find the folder, yet the text keeps its "~" as typed. A lone "~" only gains
// its separator and lists nothing, hence a count of 0.
TEST_F(CompletePathTest, HostPathsWithTheHome)
{
    struct Case {
        const char *typed;
        CompletionAnswer answer;
        const char *after;
        int listed;
    } cases[] = {
        { "~/snd/gro", COMPLETION_UNIQUE, "~/snd/growl.wav", 1 },
        { "~/snd/gr", COMPLETION_SEVERAL, "~/snd/gr", 2 },
        { "~/snd/gru", COMPLETION_UNIQUE, "~/snd/grunt.wav", 1 },
        { "~/sn", COMPLETION_UNIQUE, "~/snd/", 1 },
        { "~/snd/o", COMPLETION_UNIQUE, "~/snd/old takes/", 1 },
        { "~/snd/br\x81", COMPLETION_UNIQUE, "~/snd/br\x81ll.wav", 1 },  // the UTF-8 name in CP437
        { "~/snd/zz", COMPLETION_NO_MATCH, "~/snd/zz", 0 },
        { "~/nothere/x", COMPLETION_NO_FOLDER, "~/nothere/x", 0 },
        { "~", COMPLETION_UNIQUE, "~/", 0 },
    };
    for (const Case &c : cases) {
        // completePath edits the text in place, so each case works on a writable copy.
        char text[80];
        snprintf(text, sizeof text, "%s", c.typed);
        CompletionList list;
        EXPECT_EQ(c.answer, completePath(text, sizeof text, home.path.c_str(), &list)) << c.typed;
        EXPECT_STREQ(c.after, text) << c.typed;
        EXPECT_EQ(c.listed, list.count) << c.typed;
    }
    char text[80];
    // The buffer leaves 72 characters for the temporary folder's path; a longer one would be cut
    // and the wrong path completed.
    snprintf(text, sizeof text, "%s/snd/gr", home.path.c_str());
    CompletionList list;
    ASSERT_EQ(COMPLETION_SEVERAL, completePath(text, sizeof text, "/nowhere", &list));
    // This must stop the test on failure, since the next lines read the first two entries.
    ASSERT_EQ(2, list.count);
    EXPECT_STREQ("growl.wav", list.names[0].name);
    EXPECT_STREQ("grunt.wav", list.names[1].name);
}

TEST_F(CompletePathTest, DosPathsKeepTheirSeparator)
{
    // Drive numbers count from A: as 0, so 3 is D:.
    ASSERT_TRUE(mountDrive(3, home.path.c_str()));
    char text[80] = "D:\\SN";
    EXPECT_EQ(COMPLETION_UNIQUE, completePath(text, sizeof text, "", nullptr));
    EXPECT_STREQ("D:\\snd\\", text);
    // Only the last name takes the host's spelling: "SND" stays as typed, while "ro" becomes
    // "roar.flac". In the case above, "SN" was itself the last name and so became "snd".
    snprintf(text, sizeof text, "D:\\SND\\ro");
    EXPECT_EQ(COMPLETION_UNIQUE, completePath(text, sizeof text, "", nullptr));
    EXPECT_STREQ("D:\\SND\\roar.flac", text);
}

TEST_F(CompletePathTest, ACompletionThatDoesNotFitTheFieldLeavesTheText)
{
    // The typed text takes 10 of the 12 bytes, but "~/snd/growl.wav" would need 16. The limit
    // applies to the whole text, not just to the completed name.
    char text[12] = "~/snd/gro";
    EXPECT_EQ(COMPLETION_TOO_LONG, completePath(text, sizeof text, home.path.c_str(), nullptr));
    EXPECT_STREQ("~/snd/gro", text);
}

}  // namespace
