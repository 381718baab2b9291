// The record of a home that keeps its IWAD: reading tkhome.ini and the
// text tkins writes into it.
#include "platform/home_record.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/text.h"

static const char IWAD_KEY[] = "iwad=";

bool homeFilePath(const char *dir, const char *name, char *path, size_t size)
{
    if (!dir || dir[0] == '\0')
        return copyText(path, size, name);
    return joinPath(dir, name, path, size);
}

// The file's bytes (at most HOME_RECORD_MAX_BYTES) into text, NUL-terminated.
// -1 with errno when it cannot be read, NOT_A_REGULAR_FILE, or the length.
static long readRecordText(const char *path, char *text, size_t size)
{
    struct stat st;
    int fd = openRegularFile(path, O_RDONLY, &st);
    if (fd < 0)
        return fd;
    size_t used = 0;
    for (;;) {
        if (used + 1 >= size) {
            close(fd);
            errno = EFBIG;
            return -1;
        }
        ssize_t n = read(fd, text + used, size - 1 - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int err = errno;
            close(fd);
            errno = err;
            return -1;
        }
        if (n == 0)
            break;
        used += (size_t)n;
    }
    close(fd);
    text[used] = '\0';
    return (long)used;
}

// The value of the iwad line in text, into iwad. False when there is none
// or it is not an absolute path that fits, with a reason in why.
static bool findIwadLine(const char *text, size_t length, char *iwad, size_t size, char *why, size_t whySize)
{
    bool found = false;
    const char *end = text + length;
    for (const char *line = text; line < end;) {
        const char *next = (const char *)memchr(line, '\n', (size_t)(end - line));
        const char *lineEnd = next ? next : end;
        size_t n = (size_t)(lineEnd - line);
        if (n > 0 && line[n - 1] == '\r')
            n--;
        // The last iwad line counts, as a later line overrides in such files.
        if (n >= sizeof IWAD_KEY - 1 && memcmp(line, IWAD_KEY, sizeof IWAD_KEY - 1) == 0) {
            size_t valueLength = n - (sizeof IWAD_KEY - 1);
            if (valueLength >= size) {
                snprintf(why, whySize, HOME_RECORD_NAME ": the iwad path is too long");
                return false;
            }
            memcpy(iwad, line + sizeof IWAD_KEY - 1, valueLength);
            iwad[valueLength] = '\0';
            found = true;
        }
        line = next ? next + 1 : end;
    }
    if (!found) {
        snprintf(why, whySize, HOME_RECORD_NAME " names no IWAD (no iwad= line)");
        return false;
    }
    if (iwad[0] != '/') {
        snprintf(why, whySize, HOME_RECORD_NAME ": the iwad path is not absolute: %.200s", iwad);
        return false;
    }
    return true;
}

HomeRecordRead readHomeRecord(const char *dir, HomeRecord *record, char *why, size_t whySize)
{
    if (whySize > 0)
        why[0] = '\0';
    record->iwad[0] = '\0';
    char path[HOST_PATH_SIZE];
    if (!homeFilePath(dir, HOME_RECORD_NAME, path, sizeof path)) {
        snprintf(why, whySize, HOME_RECORD_NAME ": %s", strerror(ENAMETOOLONG));
        return HOME_RECORD_BAD;
    }
    static char text[HOME_RECORD_MAX_BYTES + 1];
    long length = readRecordText(path, text, sizeof text);
    if (length == NOT_A_REGULAR_FILE) {
        snprintf(why, whySize, HOME_RECORD_NAME " is not a regular file");
        return HOME_RECORD_BAD;
    }
    if (length < 0 && errno == ENOENT)
        return HOME_RECORD_NONE;
    if (length < 0) {
        snprintf(why, whySize, "cannot read " HOME_RECORD_NAME ": %s",
                 errno == EFBIG ? "larger than a home record" : strerror(errno));
        return HOME_RECORD_BAD;
    }
    // A NUL inside would cut the path short: such a file is no record.
    if (memchr(text, '\0', (size_t)length)) {
        snprintf(why, whySize, HOME_RECORD_NAME " is not a text file");
        return HOME_RECORD_BAD;
    }
    if (!findIwadLine(text, (size_t)length, record->iwad, sizeof record->iwad, why, whySize)) {
        record->iwad[0] = '\0';
        return HOME_RECORD_BAD;
    }
    return HOME_RECORD_READ;
}

bool formatHomeRecord(const char *iwad, char *text, size_t size, char *why, size_t whySize)
{
    if (iwad[0] != '/') {
        snprintf(why, whySize, "the IWAD's path is not absolute: %.200s", iwad);
        return false;
    }
    if (strpbrk(iwad, "\r\n")) {
        snprintf(why, whySize, "the IWAD's path holds a line end; it cannot be recorded");
        return false;
    }
    int n = snprintf(text, size,
                     "# Tonekiln home that keeps its IWAD: applies and restores change only\n"
                     "# " HOME_PWAD_NAME
                     " here; the IWAD below is only read. Play with\n"
                     "#   ENGINE -iwad IWAD -file " HOME_PWAD_NAME
                     "\n"
                     "%s%s\n",
                     IWAD_KEY, iwad);
    if (n < 0 || (size_t)n >= size) {
        snprintf(why, whySize, "the IWAD's path is too long to record");
        return false;
    }
    return true;
}
