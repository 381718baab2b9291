// The save after every change as the user sees it: a failed write told in
// a box with its reason, and odd marks told at the cursor.
#include <dirent.h>
#include <errno.h>

#include "commands/commands.h"
#include "tests/db/db_support.h"
#include "ui/geometry.h"

namespace {

class Save : public TempHome {
protected:
    void SetUp() override
    {
        TempHome::SetUp();
        writeHostFile("wavlist.dat", wavListFile());
        ASSERT_EQ(loadWavList(), LIST_TAKEN);
    }

    // Where a captured screen shows text, or -1.
    static int rowShowing(const ConsoleState &screen, const std::string &text)
    {
        for (int y = 1; y <= SCREEN_H; y++) {
            if (capturedRow(screen, y, 1, SCREEN_W).find(text) != std::string::npos)
                return y;
        }
        return -1;
    }
};

TEST_F(Save, FailedSaveIsToldInABoxAndKeepsTheOldFile)
{
    slotTable[0].description[0] = 'X';  // a change that must not reach the disk
    const std::string old = readHostFile("wavlist.dat");
    for (int step = 1; step <= 4; step++) {
        SCOPED_TRACE("failing step " + std::to_string(step));
        presentedScreens().clear();
        support::failNextFileOp(support::REPLACE_STEPS[step - 1], step == 2 ? ENOSPC : EACCES);
        scriptKey('k');
        EXPECT_FALSE(saveWavList());
        EXPECT_EQ(scriptedKeysLeft(), 0);
        EXPECT_EQ(readHostFile("wavlist.dat"), old);

        ASSERT_EQ(presentedScreens().size(), 1u);
        const ConsoleState &shown = presentedScreens()[0];
        int row = rowShowing(shown, "The sound database could not be saved:");
        ASSERT_GT(row, 0);
        // The reason, over as many rows as it takes, names the file in its
        // host form.
        int last = rowShowing(shown, "wavlist.dat was left as it was");
        ASSERT_GT(last, row + 1);
        std::string reason;
        for (int y = row + 1; y < last; y++) {
            std::string line = capturedRow(shown, y, MESSAGE_BOX.left + 2, MESSAGE_BOX.right - 1);
            reason += (reason.empty() ? "" : " ") + line.substr(0, line.find_last_not_of(' ') + 1);
        }
        EXPECT_NE(reason.find(strerror(step == 2 ? ENOSPC : EACCES)), std::string::npos) << reason;
        EXPECT_EQ(reason.find("C:\\"), std::string::npos) << reason;
    }
    presentedScreens().clear();
    EXPECT_TRUE(saveWavList());
    EXPECT_EQ(presentedScreens().size(), 0u);
    EXPECT_NE(readHostFile("wavlist.dat"), old);
}

TEST_F(Save, OddMarksAreToldAtTheCursorOnceEach)
{
    slotTable[2].markName[0] = 'x';
    slotTable[4].markName[0] = '\0';  // an empty first line from wav.bak
    setWindow(3, 20, 76, 22);
    moveCursor(5, 2);
    ASSERT_TRUE(saveWavList());
    EXPECT_EQ(liveRow(21, 7, 56), "Error writing wavlist.datError writing wavlist.dat");
    EXPECT_EQ(liveRow(21, 57, 76), std::string(20, ' '));
    EXPECT_EQ(presentedScreens().size(), 0u);
}

}  // namespace
