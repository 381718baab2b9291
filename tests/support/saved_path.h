// The PATH variable kept for a test that changes it: saved when the
// guard is made, put back (or unset again) when it goes.
#ifndef TK_TESTS_SUPPORT_SAVED_PATH_H
#define TK_TESTS_SUPPORT_SAVED_PATH_H

#include <stdlib.h>

#include <string>

namespace support {

// PATH as it was; a member of a fixture keeps it for the whole test.
struct SavedPath {
    bool had;           // PATH was set
    std::string value;  // and held this

    SavedPath() : had(getenv("PATH") != nullptr), value(had ? getenv("PATH") : "") {}
    ~SavedPath()
    {
        if (had)
            setenv("PATH", value.c_str(), 1);
        else
            unsetenv("PATH");
    }
};

}  // namespace support

#endif
