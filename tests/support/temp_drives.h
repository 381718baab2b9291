// Test fixture: a temporary host directory for DOS drives to be mounted at,
// the scripted console, and helpers for files in it. Shared by the locator
// and the command tests.
#ifndef TK_TESTS_SUPPORT_TEMP_DRIVES_H
#define TK_TESTS_SUPPORT_TEMP_DRIVES_H

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/scripted.h"
#include "tests/support/file_faults.h"
#include "tests/support/host_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

// A script that runs out of keys would otherwise end the test program with
// status 0, as if every test had passed.
inline void failOnInputClosed()
{
    fprintf(stderr, "FATAL: the program waited for a key the test did not script\n");
    fflush(stderr);
    _exit(3);
}

class TempDrives : public ::testing::Test {
protected:
    std::string root;    // the temporary directory, real path
    std::string oldCwd;  // the host's current directory before the test

    void SetUp() override
    {
        char cwd[PATH_MAX];
        oldCwd = getcwd(cwd, sizeof cwd) != nullptr ? cwd : "/";
        root = support::makeTempDir("tk_doom");
        ASSERT_FALSE(root.empty());
        startScriptedConsole();
        setInputClosedHandler(failOnInputClosed);
        unmountAllDrives();
    }

    void TearDown() override
    {
        support::clearFileFaults();
        if (chdir(oldCwd.c_str()) != 0)
            ADD_FAILURE() << "cannot return to " << oldCwd;
        resetDrives();
        support::removeTree(root);
    }

    // The host path of relative below root; root itself for "".
    std::string host(const std::string &relative) const
    {
        return relative.empty() ? root : root + "/" + relative;
    }

    void makeDir(const std::string &relative) { std::filesystem::create_directories(host(relative)); }

    void writeFile(const std::string &relative, const std::string &data)
    {
        std::filesystem::path path(host(relative));
        std::filesystem::create_directories(path.parent_path());
        ASSERT_TRUE(support::writeFile(path.string(), data)) << relative;
    }

    bool exists(const std::string &relative) const { return std::filesystem::exists(host(relative)); }

    // The bytes of the file at relative; empty when there is none (a log
    // that was never written holds no lines).
    std::string readFile(const std::string &relative) const
    {
        support::Bytes bytes = support::readFileBytes(host(relative));
        return std::string(bytes.begin(), bytes.end());
    }

    // Mount drive letter at the directory relative (created when missing).
    void mount(char letter, const std::string &relative)
    {
        makeDir(relative);
        ASSERT_TRUE(mountDrive(letter - 'A', host(relative).c_str()));
    }

    // Make drive letter current and enter dir on it.
    void enter(char letter, const char *dir)
    {
        selectDrive(letter - 'A');
        ASSERT_EQ(currentDrive(), letter - 'A');
        ASSERT_EQ(changeDirectory(dir), 0) << dir;
    }

    // The host's current directory, which follows the DOS one.
    static std::string hostCwd()
    {
        char cwd[PATH_MAX];
        return getcwd(cwd, sizeof cwd) != nullptr ? cwd : "";
    }
};

#endif
