// Test fixture of the DOOM directory's tests, the locator's and the
// dialogs' that ask for it: C: with a start directory HOME and
// DOOM\DOOM.WAD, C:\HOME current; and the 80 bytes tkl.ini holds.
#ifndef TK_TESTS_DOOM_DOOM_DRIVES_H
#define TK_TESTS_DOOM_DOOM_DRIVES_H

#include "doom/locator.h"
#include "tests/support/temp_drives.h"

#include <string>

// The 80 bytes tkl.ini must hold: path, NUL, then tail (bytes behind the
// NUL as the buffer kept them) and blanks to 80.
inline std::string settingsBytes(const std::string &path, const std::string &tail = "")
{
    std::string bytes = path + '\0' + tail;
    bytes.resize(DOOM_PATH_SIZE, ' ');
    return bytes;
}

class DoomDrives : public TempDrives {
protected:
    void SetUp() override
    {
        TempDrives::SetUp();
        mount('C', "c");
        makeDir("c/HOME");
        writeFile("c/DOOM/DOOM.WAD", "IWAD");
        enter('C', "\\HOME");
    }

    // The current directory of the current drive.
    std::string currentDir()
    {
        char dir[DOS_PATH_SIZE];
        return currentDirectory(dir);
    }

    // The current directory of another drive, leaving the current drive.
    std::string currentDirOf(char letter)
    {
        int was = currentDrive();
        selectDrive(letter - 'A');
        std::string dir = currentDir();
        selectDrive(was);
        return dir;
    }
};

#endif
