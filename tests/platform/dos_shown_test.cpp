// Paths as the user is shown them: DOS paths in their host form, the home
// as "~", alone and inside messages.
#include "platform/dos_shown.h"

#include "tests/support/temp_drives.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// C: at a temporary folder, the user's home below it, and a few files.
class DosShown : public TempDrives {
protected:
    std::string home;

    void SetUp() override
    {
        TempDrives::SetUp();
        mount('C', "c");
        writeFile("c/home/me/snd/growl.wav", "");
        writeFile("c/home/me/snd/grunt one.wav", "");
        writeFile("c/home/me/snd/br\xc3\xbcll.wav", "");  // brüll.wav, as the host spells it
        home = host("c/home/me");
    }

    std::string shown(const std::string &dosPath, bool *ok = nullptr)
    {
        char out[512];
        bool made = hostFormOf(dosPath.c_str(), home.c_str(), out, sizeof out);
        if (ok)
            *ok = made;
        return out;
    }
};

struct ShownCase {
    const char *dosPath;
    const char *shown;  // "@" stands for the drive's host folder
    bool ok;
};

const ShownCase SHOWN_CASES[] = {
    { "C:\\home\\me\\snd\\growl.wav", "~/snd/growl.wav", true },
    // Any case and the 8.3 alias give the host's own names, in code page 437.
    { "C:\\HOME\\ME\\SND\\GROWL.WAV", "~/snd/growl.wav", true },
    { "c:\\home\\me\\snd\\BR_LL~1.WAV", "~/snd/br\x81ll.wav", true },
    { "C:\\home\\me\\snd\\grunt one.wav", "~/snd/grunt one.wav", true },
    { "C:\\home\\me", "~", true },
    // Outside the home: the whole host path; a folder not there as written.
    { "C:\\home\\other.wav", "@/home/other.wav", true },
    { "C:\\gone\\Away\\x.wav", "@/gone/Away/x.wav", true },
    // A host path stays; a drive not mounted leaves the DOS path.
    { "/usr/share/x.wav", "/usr/share/x.wav", true },
    { "Q:\\x.wav", "Q:\\x.wav", false },
};

TEST_F(DosShown, HostFormOfADosPath)
{
    for (const ShownCase &c : SHOWN_CASES) {
        std::string want = c.shown;
        if (want[0] == '@')
            want = host("c") + want.substr(1);
        bool ok = false;
        EXPECT_EQ(shown(c.dosPath, &ok), want) << c.dosPath;
        EXPECT_EQ(ok, c.ok) << c.dosPath;
    }
    // Without a home nothing becomes "~".
    char out[512];
    ASSERT_TRUE(hostFormOf("C:\\home\\me\\snd\\growl.wav", nullptr, out, sizeof out));
    EXPECT_EQ(std::string(out), host("c/home/me/snd/growl.wav"));
    // Too long for out: the DOS path, cut.
    char small[8];
    EXPECT_FALSE(hostFormOf("C:\\home\\me\\snd\\growl.wav", nullptr, small, sizeof small));
    EXPECT_STREQ(small, "C:\\home");
}

TEST_F(DosShown, HostNameOfADosPath)
{
    char name[64];
    ASSERT_TRUE(hostNameOf("C:\\home\\me\\snd\\BR_LL~1.WAV", name, sizeof name));
    EXPECT_STREQ(name, "br\x81ll.wav");
    EXPECT_FALSE(hostNameOf("Q:\\x.wav", name, sizeof name));
    EXPECT_STREQ(name, "");
}

struct TextCase {
    const char *text;
    const char *shown;
};

const TextCase TEXT_CASES[] = {
    { "tkins: C:\\home\\me\\snd\\growl.wav: not a sound file: bad header",
      "tkins: ~/snd/growl.wav: not a sound file: bad header" },
    { "cannot write C:\\home\\me\\wavlist.dat: No space left on device",
      "cannot write ~/wavlist.dat: No space left on device" },
    // A path with blanks runs to the next ": " or the end.
    { "not found: C:\\home\\me\\snd\\grunt one.wav", "not found: ~/snd/grunt one.wav" },
    { "(C:\\home\\me\\snd\\growl.wav)", "(~/snd/growl.wav)" },
    // What is no path after a blank stays as it is.
    { "ratio 3:\\ and a:b", "ratio 3:\\ and a:b" },
    { "xC:\\home\\me", "xC:\\home\\me" },
    { "no path here", "no path here" },
};

TEST_F(DosShown, HostFormsInAMessage)
{
    for (const TextCase &c : TEXT_CASES) {
        char out[256];
        hostFormsInText(c.text, home.c_str(), out, sizeof out);
        EXPECT_STREQ(out, c.shown) << c.text;
    }
    // Cut at the end of out, terminated.
    char small[12];
    hostFormsInText("tkins: C:\\home\\me\\snd\\growl.wav: bad", home.c_str(), small, sizeof small);
    EXPECT_STREQ(small, "tkins: ~/sn");
}

}  // namespace
