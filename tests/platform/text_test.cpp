// Fixed texts: a copy or an append that fits, fits exactly, or is cut
// always leaves a terminated text and says whether src fitted.
#include "platform/text.h"

#include <gtest/gtest.h>

#include <string.h>

namespace {

struct TextCase {
    const char *start;  // dest's text before the call
    const char *src;
    bool append;      // appendText, else copyText
    bool fits;        // the result
    const char *end;  // dest's text afterwards
};

// dest holds 5 bytes: 4 characters and the NUL.
// clang-format off
const TextCase TEXT_CASES[] = {
    { "", "abc", false, true, "abc" },
    { "", "abcd", false, true, "abcd" },
    { "", "abcde", false, false, "abcd" },
    { "xy", "", false, true, "" },
    { "ab", "c", true, true, "abc" },
    { "ab", "cd", true, true, "abcd" },
    { "ab", "cde", true, false, "abcd" },
    { "abcd", "e", true, false, "abcd" },
    { "abcd", "", true, true, "abcd" },
};
// clang-format on

TEST(Text, CopyAndAppendTerminateAndTellACut)
{
    for (const TextCase &c : TEXT_CASES) {
        SCOPED_TRACE(std::string(c.start) + (c.append ? " + " : " = ") + c.src);
        char dest[8];
        memset(dest, '#', sizeof dest);
        memcpy(dest, c.start, strlen(c.start) + 1);
        bool fits = c.append ? appendText(dest, 5, c.src) : copyText(dest, 5, c.src);
        EXPECT_EQ(fits, c.fits);
        EXPECT_STREQ(dest, c.end);
        EXPECT_EQ(dest[5], '#') << "written past destSize";
    }
}

TEST(Text, NothingFitsNoBytes)
{
    char dest[2] = { '#', '#' };
    EXPECT_FALSE(copyText(dest, 0, "a"));
    EXPECT_EQ(dest[0], '#');
    // An unterminated dest: nothing is appended and the cut is told.
    char full[3] = { 'a', 'b', 'c' };
    EXPECT_FALSE(appendText(full, sizeof full, "d"));
    EXPECT_EQ(memcmp(full, "abc", 3), 0);
}

}  // namespace
