// The settings file tkl.ini: read as DOS text, written as 80 raw bytes.
#include "doom/settings.h"

#include "db/data_line.h"
#include "platform/dos.h"

#include <stdio.h>
#include <string.h>

bool readSettingsLine(const char *dosPath, char *line)
{
    line[0] = '\0';
    DataFile in;
    in.file = openDosFile(dosPath, "rb");
    in.ended = false;
    if (in.file == nullptr)
        return false;
    readDataLine(&in, line, DOOM_PATH_SIZE - 1);
    fclose(in.file);
    // Blanks behind the path (an editor's, or a typed path's) are ignored.
    size_t length = strlen(line);
    while (length > 0 && line[length - 1] == ' ')
        line[--length] = '\0';
    return true;
}

void buildSettingsPath(int drive, const char *dir, char *path)
{
    snprintf(path, SETTINGS_PATH_SIZE, "%c:\\%s%s%s", 'a' + drive, dir, dir[0] != '\0' ? "\\" : "",
             SETTINGS_NAME);
}

bool writeSettings(const char *dosPath, const char *doomPath, char *why, size_t whySize)
{
    return writeFileAtomically(dosPath, doomPath, DOOM_PATH_SIZE, why, whySize);
}
