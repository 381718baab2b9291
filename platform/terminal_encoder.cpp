// The terminal output encoder: a shadow of what the terminal shows and,
// for each frame, the changed cells in screen order, each run of them
// reached by the cheapest move and written with only the attribute fields
// that differ from the pen. Costs are the lengths tputs gives for the
// capability with its parameters, kept once computed.
#include "platform/terminal_encoder.h"

#include <string.h>

#include <curses.h>
#include <term.h>  // last: it defines short macros of its own

// The capabilities the encoder uses; null where the entry lacks one.
struct Capabilities {
    const char *cup, *home, *cr, *hpa, *vpa;            // absolute moves
    const char *cuf, *cuf1, *cub, *cub1;                // along the row
    const char *cud, *cud1, *cuu, *cuu1;                // down and up
    const char *rep;                                    // repeat a character
    const char *sgr0, *bold, *rev;                      // attributes
    const char *setaf, *setab, *setf, *setb;            // colours
    const char *smacs, *rmacs, *enacs, *acsc;           // line drawing
    const char *civis, *cnorm, *clear, *smcup, *rmcup;  // the screen
    const char *smam, *rmam;                            // automatic margins
    bool autoMargin;                                    // am: writing the last column wraps
    bool eatNewline;                                    // xenl: it wraps only with the next character
    bool moveInStandout;                                // msgr: moves are safe with bold or reverse on
    int colourCount;                                    // 0, 8 or 16, as terminalColourCount tells
};

static Capabilities caps;

// Each string capability and where it goes.
struct StringCapability {
    const char *name;   // terminfo name
    const char **slot;  // its field in caps
};

// clang-format off
static const StringCapability STRING_CAPABILITIES[] = {
    { "cup", &caps.cup }, { "home", &caps.home }, { "cr", &caps.cr },
    { "hpa", &caps.hpa }, { "vpa", &caps.vpa },
    { "cuf", &caps.cuf }, { "cuf1", &caps.cuf1 }, { "cub", &caps.cub }, { "cub1", &caps.cub1 },
    { "cud", &caps.cud }, { "cud1", &caps.cud1 }, { "cuu", &caps.cuu }, { "cuu1", &caps.cuu1 },
    { "rep", &caps.rep },
    { "sgr0", &caps.sgr0 }, { "bold", &caps.bold }, { "rev", &caps.rev },
    { "setaf", &caps.setaf }, { "setab", &caps.setab }, { "setf", &caps.setf }, { "setb", &caps.setb },
    { "smacs", &caps.smacs }, { "rmacs", &caps.rmacs }, { "enacs", &caps.enacs }, { "acsc", &caps.acsc },
    { "civis", &caps.civis }, { "cnorm", &caps.cnorm }, { "clear", &caps.clear },
    { "smcup", &caps.smcup }, { "rmcup", &caps.rmcup },
    { "smam", &caps.smam }, { "rmam", &caps.rmam },
};
// clang-format on

static const int NO_MOVE = 1 << 20;  // the cost of a move the terminal cannot make
static const TermPen DEFAULT_PEN = { PEN_DEFAULT, PEN_DEFAULT, false, false };

// A capability as it goes out: its parameters filled in, its padding
// applied (tputs), made once and kept.
static const int SEQUENCE_SIZE = 12;  // longer ones are made again when sent
struct Sequence {
    int length;                 // bytes; -1 not made yet, NO_MOVE the terminal lacks it
    char bytes[SEQUENCE_SIZE];  // all of them when length <= SEQUENCE_SIZE
};

// The capabilities without parameters the frames use.
// clang-format off
enum FixedCapability {
    F_CUF1, F_CUB1, F_CUD1, F_CUU1, F_CR, F_HOME, F_SGR0,
    F_BOLD, F_REV, F_SMACS, F_RMACS, F_CIVIS, F_CNORM, F_COUNT,
};
// Their texts, in the order of the enum.
static const char *const *const FIXED_TEXT[F_COUNT] = {
    &caps.cuf1, &caps.cub1, &caps.cud1, &caps.cuu1, &caps.cr, &caps.home, &caps.sgr0, &caps.bold, &caps.rev,
    &caps.smacs, &caps.rmacs, &caps.civis, &caps.cnorm,
};
// clang-format on

// The capabilities with one parameter: a distance, a row or column of the
// terminal, a count, a colour. Sequences are kept for parameters below
// MEMO_SIZE (rep's for 'x': for its length only).
enum ParamCapability { P_CUF, P_CUB, P_CUD, P_CUU, P_HPA, P_VPA, P_REP, P_FG, P_BG, P_COUNT };
static const int MEMO_SIZE = 256;
static Sequence fixedSequences[F_COUNT];
static Sequence paramSequences[P_COUNT][MEMO_SIZE];
static Sequence cupSequences[FRAME_H][FRAME_W];  // cup to each cell of the frame's area
static Sequence scratch;                         // a sequence not kept
// Their lengths once more, a byte each, for the move planner to weigh
// many moves in little memory.
static const unsigned char COST_UNKNOWN = 255;  // not made yet
static const unsigned char COST_NONE = 254;     // the terminal lacks it (or it is that long)
static unsigned char paramCosts[P_COUNT][MEMO_SIZE];
static unsigned char cupCosts[FRAME_H][FRAME_W];
static char lineDrawingOf[128];  // acsc: the terminal's character for each VT100 one

// What the terminal shows, as far as the bytes sent so far tell.
static const TermGlyph *glyphTable = 0;
static const TermPen *penTable = 0;
static TermPen defaultPens[256];           // the pen table until setEncoderPens
static int defaultPenIndex = 0;            // a pen index of the terminal's own colours, or -1
static TermCell shadow[FRAME_H][FRAME_W];  // the frame's area
static bool cellsKnown = false;            // false: clear and paint everything
static int frameTop = 0, frameLeft = 0, frameRows = FRAME_H;
static int termRows = FRAME_H, termCols = FRAME_W;
static TermPen pen = DEFAULT_PEN;  // attributes the next character gets
static bool penKnown = false;
static bool lineDrawingOn = false;  // the alternate character set is selected
static bool charsetKnown = false;
static int cursorRow = -1, cursorCol = -1;  // terminal coordinates; -1: not known
static int cursorShown = -1;                // 1 shown, 0 hidden, -1 not known

// ---- Output -------------------------------------------------------------

static char out[1 << 18];  // room for several full repaints
static size_t outLength = 0;
static bool outOverflow = false;  // bytes were lost: nothing can be trusted
static Sequence *making = 0;      // the sequence keepByte fills

static int appendByte(int byte)
{
    if (outLength < sizeof out) {
        out[outLength++] = (char)byte;
    } else {
        outOverflow = true;
    }
    return byte;
}

static int keepByte(int byte)
{
    if (making->length < SEQUENCE_SIZE) {
        making->bytes[making->length] = (char)byte;
    }
    making->length++;
    return byte;
}

static void appendRaw(const char *bytes, size_t length)
{
    if (outLength + length > sizeof out) {
        outOverflow = true;
        return;
    }
    memcpy(out + outLength, bytes, length);
    outLength += length;
}

// Send a capability's text (parameters already in) with its padding.
static void put(const char *text)
{
    if (text) {
        tputs(text, 1, appendByte);
    }
}

static void makeSequence(Sequence *s, const char *text)
{
    if (!text) {
        s->length = NO_MOVE;
        return;
    }
    s->length = 0;
    making = s;
    tputs(text, 1, keepByte);
}

// Send a kept sequence; false when it was too long to keep (the caller
// makes it again) or the terminal lacks it.
static bool putKept(const Sequence *s)
{
    if (s->length > SEQUENCE_SIZE) {
        return false;
    }
    appendRaw(s->bytes, (size_t)s->length);
    return true;
}

static void putFixed(int which)
{
    if (!putKept(&fixedSequences[which])) {
        put(*FIXED_TEXT[which]);
    }
}

static void putFixedTimes(int which, int n)
{
    for (int i = 0; i < n; i++) {
        putFixed(which);
    }
}

const char *encodedBytes(size_t *length)
{
    *length = outLength;
    return out;
}

void clearEncoded()
{
    outLength = 0;
    outOverflow = false;
}

// ---- Loading ------------------------------------------------------------

static bool samePen(TermPen a, TermPen b)
{
    return a.fg == b.fg && a.bg == b.bg && a.bold == b.bold && a.reverse == b.reverse;
}

static const char *stringCapability(const char *name)
{
    char *text = tigetstr(name);
    return text == (char *)-1 ? 0 : text;
}

static void forgetEverything()
{
    cellsKnown = false;
    penKnown = false;
    charsetKnown = false;
    cursorRow = cursorCol = -1;
    cursorShown = -1;
}

static void forgetCupSequences()
{
    for (int y = 0; y < FRAME_H; y++) {
        for (int x = 0; x < FRAME_W; x++) {
            cupSequences[y][x].length = -1;
            cupCosts[y][x] = COST_UNKNOWN;
        }
    }
}

void setEncoderPens(const TermPen *pens)
{
    penTable = pens;
    defaultPenIndex = -1;
    for (int i = 0; i < 256 && defaultPenIndex < 0; i++) {
        if (samePen(pens[i], DEFAULT_PEN)) {
            defaultPenIndex = i;
        }
    }
    cellsKnown = false;
}

void loadTerminalEncoder(const TermGlyph *glyphs)
{
    glyphTable = glyphs;
    for (TermPen &p : defaultPens) {
        p = DEFAULT_PEN;
    }
    setEncoderPens(defaultPens);
    memset(&caps, 0, sizeof caps);
    for (const StringCapability &c : STRING_CAPABILITIES) {
        *c.slot = stringCapability(c.name);
    }
    caps.autoMargin = tigetflag("am") > 0;
    caps.eatNewline = tigetflag("xenl") > 0;
    caps.moveInStandout = tigetflag("msgr") > 0;
    int colours = tigetnum("colors");
    bool setsColours = (caps.setaf && caps.setab) || (caps.setf && caps.setb);
    caps.colourCount = !setsColours || colours < 8 ? 0 : colours >= 16 ? 16 : 8;

    memset(lineDrawingOf, 0, sizeof lineDrawingOf);
    if (caps.smacs && caps.acsc) {
        for (const char *p = caps.acsc; p[0] && p[1]; p += 2) {
            if ((unsigned char)p[0] < 128) {
                lineDrawingOf[(unsigned char)p[0]] = p[1];
            }
        }
    }
    for (int f = 0; f < F_COUNT; f++) {
        makeSequence(&fixedSequences[f], *FIXED_TEXT[f]);
    }
    for (int p = 0; p < P_COUNT; p++) {
        for (int n = 0; n < MEMO_SIZE; n++) {
            paramSequences[p][n].length = -1;
            paramCosts[p][n] = COST_UNKNOWN;
        }
    }
    forgetCupSequences();
    frameTop = frameLeft = 0;
    frameRows = FRAME_H;
    termRows = FRAME_H;
    termCols = FRAME_W;
    pen = DEFAULT_PEN;
    lineDrawingOn = false;
    forgetEverything();
    clearEncoded();
}

int terminalColourCount() { return caps.colourCount; }

char terminalLineDrawing(char vt100)
{
    return (unsigned char)vt100 < 128 ? lineDrawingOf[(unsigned char)vt100] : 0;
}

// Where the frame or the size changes, the shadow's cells are elsewhere.
static void moveArea()
{
    cellsKnown = false;
    cursorRow = cursorCol = -1;
    forgetCupSequences();
}

void resizeEncoder(int rows, int cols)
{
    if (rows != termRows || cols != termCols) {
        moveArea();
    }
    termRows = rows;
    termCols = cols;
}

void placeFrame(int top, int left, int rows)
{
    if (rows > FRAME_H) {
        rows = FRAME_H;
    }
    if (top != frameTop || left != frameLeft || rows != frameRows) {
        moveArea();
    }
    frameTop = top;
    frameLeft = left;
    frameRows = rows;
}

void forgetShadow() { forgetEverything(); }

// ---- Costs ----------------------------------------------------------------

// setf and setb number the colours the PC's way (blue 1, red 4).
static int pcColourOf(int ansi) { return (ansi & 10) | ((ansi & 1) << 2) | ((ansi & 4) >> 2); }

// The capability with its parameter filled in, null when the terminal
// lacks it.
static const char *withParam(int which, int n)
{
    switch (which) {
    case P_CUF:
        return caps.cuf ? tiparm(caps.cuf, n) : 0;
    case P_CUB:
        return caps.cub ? tiparm(caps.cub, n) : 0;
    case P_CUD:
        return caps.cud ? tiparm(caps.cud, n) : 0;
    case P_CUU:
        return caps.cuu ? tiparm(caps.cuu, n) : 0;
    case P_HPA:
        return caps.hpa ? tiparm(caps.hpa, n) : 0;
    case P_VPA:
        return caps.vpa ? tiparm(caps.vpa, n) : 0;
    case P_REP:
        return caps.rep ? tiparm(caps.rep, 'x', n) : 0;
    case P_FG:
        return caps.setaf ? tiparm(caps.setaf, n) : caps.setf ? tiparm(caps.setf, pcColourOf(n)) : 0;
    default:
        return caps.setab ? tiparm(caps.setab, n) : caps.setb ? tiparm(caps.setb, pcColourOf(n)) : 0;
    }
}

static unsigned char costByte(int length) { return length >= COST_NONE ? COST_NONE : (unsigned char)length; }

static int costOfByte(unsigned char cost) { return cost == COST_NONE ? NO_MOVE : cost; }

static const Sequence *paramSequence(int which, int n)
{
    if (n < 0) {
        scratch.length = NO_MOVE;
        return &scratch;
    }
    if (n >= MEMO_SIZE) {
        makeSequence(&scratch, withParam(which, n));
        return &scratch;
    }
    Sequence *s = &paramSequences[which][n];
    if (s->length < 0) {
        makeSequence(s, withParam(which, n));
        paramCosts[which][n] = costByte(s->length);
    }
    return s;
}

static int paramCost(int which, int n)
{
    if (n >= 0 && n < MEMO_SIZE && paramCosts[which][n] != COST_UNKNOWN) {
        return costOfByte(paramCosts[which][n]);
    }
    return paramSequence(which, n)->length;
}

static void putParam(int which, int n)
{
    if (!putKept(paramSequence(which, n))) {
        put(withParam(which, n));
    }
}

// cup to (row, col) of the terminal, kept for the cells of the frame's area.
static const Sequence *cupSequence(int row, int col)
{
    int y = row - frameTop, x = col - frameLeft;
    if (y < 0 || y >= FRAME_H || x < 0 || x >= FRAME_W) {
        makeSequence(&scratch, caps.cup ? tiparm(caps.cup, row, col) : 0);
        return &scratch;
    }
    Sequence *s = &cupSequences[y][x];
    if (s->length < 0) {
        makeSequence(s, caps.cup ? tiparm(caps.cup, row, col) : 0);
        cupCosts[y][x] = costByte(s->length);
    }
    return s;
}

static int cupCost(int row, int col)
{
    int y = row - frameTop, x = col - frameLeft;
    if (y >= 0 && y < FRAME_H && x >= 0 && x < FRAME_W && cupCosts[y][x] != COST_UNKNOWN) {
        return costOfByte(cupCosts[y][x]);
    }
    return cupSequence(row, col)->length;
}

static void putCup(int row, int col)
{
    if (!putKept(cupSequence(row, col)) && caps.cup) {
        put(tiparm(caps.cup, row, col));
    }
}

// n of one move: the capability with a count or n of its single step,
// whichever is shorter. *single tells which was chosen.
static int stepsCost(int which, int unit, int n, bool *single)
{
    int counted = paramCost(which, n);
    int step = fixedSequences[unit].length;
    int singles = step >= NO_MOVE ? NO_MOVE : n * step;
    *single = singles < counted;
    return *single ? singles : counted;
}

// Cells and rows are compared as bytes (memcmp): a cell has no padding.
static_assert(sizeof(TermCell) == 2, "TermCell is two bytes");

static bool sameCell(const TermCell &a, const TermCell &b) { return memcmp(&a, &b, sizeof a) == 0; }

// The first column from x on where rows a and b differ, FRAME_W when none:
// four cells at a time where they agree.
static int firstDifference(const TermCell *a, const TermCell *b, int x)
{
    while (x + 4 <= FRAME_W && memcmp(a + x, b + x, 4 * sizeof *a) == 0) {
        x += 4;
    }
    while (x < FRAME_W && sameCell(a[x], b[x])) {
        x++;
    }
    return x;
}

// The bytes that write the shadow's cells from terminal column from up to
// (not including) to again on frame row y, or NO_MOVE when they are not
// all in the frame's area with the pen and character set now selected.
static int rewriteCost(int y, int from, int to)
{
    int x0 = from - frameLeft, x1 = to - frameLeft;
    if (!cellsKnown || !penKnown || !charsetKnown || x0 < 0 || x1 > FRAME_W) {
        return NO_MOVE;
    }
    int cost = 0;
    for (int x = x0; x < x1; x++) {
        const TermGlyph &g = glyphTable[shadow[y][x].glyph];
        if (!samePen(penTable[shadow[y][x].pen], pen) || g.lineDrawing != lineDrawingOn) {
            return NO_MOVE;
        }
        cost += g.length;
    }
    return cost;
}

// ---- Moves ----------------------------------------------------------------

// The parts a move is made of: a vertical part, then a horizontal one; or
// one absolute move.
enum VerticalMove { V_NONE, V_CUD, V_CUD1, V_CUU, V_CUU1, V_VPA };
enum HorizontalMove { H_NONE, H_CUF, H_CUF1, H_CUB, H_CUB1, H_HPA, H_CR, H_CR_CUF, H_CR_CUF1, H_REWRITE };
enum WholeMove { W_PARTS, W_CUP, W_HOME };

struct MovePlan {
    int cost;               // bytes
    WholeMove whole;        // W_PARTS: vertical then horizontal
    VerticalMove vertical;  // from the cursor's row to the target's
    HorizontalMove horizontal;
};

static int verticalCost(int from, int to, VerticalMove *how)
{
    bool single = false;
    int best = 0;
    *how = V_NONE;
    if (to > from) {
        best = stepsCost(P_CUD, F_CUD1, to - from, &single);
        *how = single ? V_CUD1 : V_CUD;
    } else if (to < from) {
        best = stepsCost(P_CUU, F_CUU1, from - to, &single);
        *how = single ? V_CUU1 : V_CUU;
    } else {
        return 0;
    }
    int vpa = paramCost(P_VPA, to);
    if (vpa < best) {
        best = vpa;
        *how = V_VPA;
    }
    return best;
}

static int horizontalCost(int from, int to, int rewriteRow, HorizontalMove *how)
{
    bool single = false;
    int best = NO_MOVE;
    *how = H_NONE;
    if (to == from) {
        return 0;
    }
    if (to > from) {
        best = stepsCost(P_CUF, F_CUF1, to - from, &single);
        *how = single ? H_CUF1 : H_CUF;
        // Every glyph is a byte at least: a long gap is never cheaper.
        if (rewriteRow >= 0 && to - from < best) {
            int rewrite = rewriteCost(rewriteRow, from, to);
            if (rewrite < best) {
                best = rewrite;
                *how = H_REWRITE;
            }
        }
    } else {
        best = stepsCost(P_CUB, F_CUB1, from - to, &single);
        *how = single ? H_CUB1 : H_CUB;
    }
    int hpa = paramCost(P_HPA, to);
    if (hpa < best) {
        best = hpa;
        *how = H_HPA;
    }
    int cr = fixedSequences[F_CR].length;
    if (to > 0 && cr < NO_MOVE) {
        int forward = stepsCost(P_CUF, F_CUF1, to, &single);
        cr = forward >= NO_MOVE ? NO_MOVE : cr + forward;
    }
    if (cr < best) {
        best = cr;
        *how = to == 0 ? H_CR : single ? H_CR_CUF1 : H_CR_CUF;
    }
    return best;
}

// The cheapest way from the cursor to (row, col); y is the frame row the
// target is on, for writing cells again.
static MovePlan planMove(int row, int col, int y)
{
    MovePlan plan = { cupCost(row, col), W_CUP, V_NONE, H_NONE };
    int home = fixedSequences[F_HOME].length;
    if (row == 0 && col == 0 && home < plan.cost) {
        plan.cost = home;
        plan.whole = W_HOME;
    }
    if (cursorRow < 0) {
        return plan;
    }
    VerticalMove vertical = V_NONE;
    HorizontalMove horizontal = H_NONE;
    int cost = verticalCost(cursorRow, row, &vertical);
    if (cost < NO_MOVE) {
        cost += horizontalCost(cursorCol, col, row == cursorRow ? y : -1, &horizontal);
    }
    if (cost < plan.cost) {
        plan = { cost, W_PARTS, vertical, horizontal };
    }
    return plan;
}

static void setPen(TermPen want);

static void moveTo(int row, int col, int y)
{
    if (row == cursorRow && col == cursorCol) {
        return;
    }
    if (!caps.moveInStandout && penKnown && (pen.bold || pen.reverse)) {
        setPen(DEFAULT_PEN);
    }
    MovePlan plan = planMove(row, col, y);
    if (plan.whole == W_CUP) {
        putCup(row, col);
    } else if (plan.whole == W_HOME) {
        putFixed(F_HOME);
    } else {
        int dy = row > cursorRow ? row - cursorRow : cursorRow - row;
        int dx = col > cursorCol ? col - cursorCol : cursorCol - col;
        switch (plan.vertical) {
        case V_NONE:
            break;
        case V_CUD:
            putParam(P_CUD, dy);
            break;
        case V_CUD1:
            putFixedTimes(F_CUD1, dy);
            break;
        case V_CUU:
            putParam(P_CUU, dy);
            break;
        case V_CUU1:
            putFixedTimes(F_CUU1, dy);
            break;
        case V_VPA:
            putParam(P_VPA, row);
            break;
        }
        switch (plan.horizontal) {
        case H_NONE:
            break;
        case H_CUF:
            putParam(P_CUF, dx);
            break;
        case H_CUF1:
            putFixedTimes(F_CUF1, dx);
            break;
        case H_CUB:
            putParam(P_CUB, dx);
            break;
        case H_CUB1:
            putFixedTimes(F_CUB1, dx);
            break;
        case H_HPA:
            putParam(P_HPA, col);
            break;
        case H_CR:
            putFixed(F_CR);
            break;
        case H_CR_CUF:
            putFixed(F_CR);
            putParam(P_CUF, col);
            break;
        case H_CR_CUF1:
            putFixed(F_CR);
            putFixedTimes(F_CUF1, col);
            break;
        case H_REWRITE:
            for (int x = cursorCol - frameLeft; x < col - frameLeft; x++) {
                const TermGlyph &g = glyphTable[shadow[y][x].glyph];
                appendRaw(g.bytes, g.length);
            }
            break;
        }
    }
    cursorRow = row;
    cursorCol = col;
}

// ---- Attributes -------------------------------------------------------

static void setPen(TermPen want)
{
    // Bold and reverse go off only with everything (sgr0), and so do the
    // terminal's own colours come back.
    bool reset = !penKnown || (pen.bold && !want.bold) || (pen.reverse && !want.reverse) ||
                 (want.fg == PEN_DEFAULT && pen.fg != PEN_DEFAULT) ||
                 (want.bg == PEN_DEFAULT && pen.bg != PEN_DEFAULT);
    if (reset) {
        putFixed(F_SGR0);
        pen = DEFAULT_PEN;
        penKnown = true;
        // Where sgr0 also selects the normal character set, it is known.
        if (caps.rmacs && caps.sgr0 && strstr(caps.sgr0, caps.rmacs)) {
            lineDrawingOn = false;
            charsetKnown = true;
        } else if (caps.smacs) {
            charsetKnown = false;
        }
    }
    if (want.bold && !pen.bold && caps.bold) {
        putFixed(F_BOLD);
        pen.bold = true;
    }
    if (want.reverse && !pen.reverse && caps.rev) {
        putFixed(F_REV);
        pen.reverse = true;
    }
    if (want.fg != pen.fg && want.fg != PEN_DEFAULT) {
        putParam(P_FG, want.fg);
        pen.fg = want.fg;
    }
    if (want.bg != pen.bg && want.bg != PEN_DEFAULT) {
        putParam(P_BG, want.bg);
        pen.bg = want.bg;
    }
}

static void setLineDrawing(bool on)
{
    if (!caps.smacs) {
        return;  // nothing is written in it, and nothing can select it
    }
    if (!charsetKnown || lineDrawingOn != on) {
        putFixed(on ? F_SMACS : F_RMACS);
        lineDrawingOn = on;
        charsetKnown = true;
    }
}

static void setCursorShown(int shown)
{
    if (cursorShown != shown) {
        putFixed(shown ? F_CNORM : F_CIVIS);
        cursorShown = shown;
    }
}

// ---- Frames ---------------------------------------------------------------

// n cells of one glyph and pen from (row, col) of the terminal, frame
// row y and column x.
static void writeRun(int y, int x, const TermCell &cell, int n)
{
    int row = frameTop + y, col = frameLeft + x;
    // On a terminal that scrolls as soon as its last cell is written, the
    // last cell goes in with the margins off, or not at all.
    bool marginsOff = false;
    if (row == termRows - 1 && col + n >= termCols && caps.autoMargin && !caps.eatNewline) {
        if (caps.rmam && caps.smam) {
            marginsOff = true;
        } else if (--n == 0) {
            return;
        }
    }
    const TermGlyph &g = glyphTable[cell.glyph];
    moveTo(row, col, y);
    setPen(penTable[cell.pen]);
    setLineDrawing(g.lineDrawing);
    if (marginsOff) {
        put(caps.rmam);
    }
    if (g.length == 1 && n >= 2 && paramCost(P_REP, n) < n) {
        put(tiparm(caps.rep, (unsigned char)g.bytes[0], n));
    } else {
        for (int i = 0; i < n; i++) {
            appendRaw(g.bytes, g.length);
        }
    }
    if (marginsOff) {
        put(caps.smam);
    }
    for (int i = 0; i < n; i++) {
        shadow[y][x + i] = cell;
    }
    cursorCol = col + n;
    // Past the last column the cursor waits to wrap (or has wrapped):
    // only an absolute move is sure to land.
    if (cursorCol >= termCols || marginsOff) {
        cursorRow = cursorCol = -1;
    }
}

// The screen blank in the terminal's own colours, the shadow with it;
// false when the shadow cannot say so (no clear, or no pen index of those
// colours: every cell is to be painted).
static bool clearScreen()
{
    if (!caps.clear) {
        return false;
    }
    setPen(DEFAULT_PEN);
    put(caps.clear);
    cursorRow = cursorCol = 0;
    if (defaultPenIndex < 0) {
        return false;
    }
    TermCell blank = { (unsigned char)BLANK_GLYPH, (unsigned char)defaultPenIndex };
    for (int y = 0; y < FRAME_H; y++) {
        for (int x = 0; x < FRAME_W; x++) {
            shadow[y][x] = blank;
        }
    }
    return true;
}

// When bytes were lost the terminal shows something else than the shadow.
static void checkOverflow()
{
    if (outOverflow) {
        forgetEverything();
    }
}

void encodeFrame(const TermCell frame[][FRAME_W], int wantRow, int wantCol)
{
    if (wantRow < 0) {
        setCursorShown(0);
    }
    bool paintAll = false;
    if (!cellsKnown) {
        paintAll = !clearScreen();
        cellsKnown = true;
    }
    for (int y = 0; y < frameRows; y++) {
        const TermCell *want = frame[y];
        if (!paintAll && memcmp(want, shadow[y], sizeof shadow[y]) == 0) {
            continue;
        }
        for (int x = 0; x < FRAME_W;) {
            if (!paintAll) {
                x = firstDifference(want, shadow[y], x);
                if (x == FRAME_W) {
                    break;
                }
            }
            // The run of changed cells that show the same.
            int n = 1;
            while (x + n < FRAME_W && sameCell(want[x + n], want[x]) &&
                   (paintAll || !sameCell(want[x + n], shadow[y][x + n]))) {
                n++;
            }
            writeRun(y, x, want[x], n);
            x += n;
        }
    }
    if (wantRow >= 0) {
        moveTo(frameTop + wantRow, frameLeft + wantCol, wantRow);
        setCursorShown(1);
    }
    checkOverflow();
}

void encodeNotice(const char *text)
{
    penKnown = false;
    if (!clearScreen()) {
        setPen(DEFAULT_PEN);
        put(caps.cup ? tiparm(caps.cup, 0, 0) : caps.home);
    }
    setLineDrawing(false);
    size_t length = strlen(text);
    appendRaw(text, length < (size_t)termCols ? length : (size_t)termCols);
    setCursorShown(0);
    forgetEverything();
    cursorShown = 0;
    checkOverflow();
}

void encodeLeave()
{
    put(caps.sgr0);
    if (caps.cup) {
        put(tiparm(caps.cup, termRows - 1, 0));
    }
    put(caps.cnorm);
    put(caps.rmcup);
    forgetEverything();
    checkOverflow();
}

void encodeEnter()
{
    put(caps.smcup);
    put(caps.enacs);
    forgetEverything();
    checkOverflow();
}

void encodeTextPen(TermPen want)
{
    penKnown = false;
    setPen(want);
    checkOverflow();
}

void encodeText(const char *bytes, size_t length)
{
    appendRaw(bytes, length);
    checkOverflow();
}

bool encodeCapability(const char *name)
{
    const char *text = stringCapability(name);
    if (!text) {
        return false;
    }
    put(text);
    checkOverflow();
    return true;
}
