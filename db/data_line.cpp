// The line reader of the text data files, DOS text read by hand: CR is
// ignored wherever it stands, LF ends a line, Ctrl-Z ends the data.
#include "db/data_line.h"

static const int CTRL_Z = 0x1A;

// Next byte of the data that is not a CR, or EOF once the data has ended
// (end of file or Ctrl-Z); the end is remembered in in->ended.
static int nextDataByte(DataFile *in)
{
    for (;;) {
        int c = getc(in->file);
        if (c == '\r')
            continue;
        if (c == EOF || c == CTRL_Z) {
            in->ended = true;
            return EOF;
        }
        return c;
    }
}

void readDataLine(DataFile *in, char *field, int capacity)
{
    int stored = 0;
    if (in->file == nullptr || in->ended) {
        field[0] = '\0';
        return;
    }
    for (;;) {
        if (stored == capacity) {
            // A full field: the LF right behind it still belongs to this
            // line, so a line of exactly capacity characters reads whole.
            int c = nextDataByte(in);
            if (c != '\n' && c != EOF)
                ungetc(c, in->file);
            break;
        }
        int c = nextDataByte(in);
        if (c == '\n' || c == EOF)
            break;
        field[stored++] = (char)c;
    }
    field[stored] = '\0';
}
