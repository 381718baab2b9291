"""Drive a real program in a real terminal: tmux at a fixed size, keys sent
with send-keys, the screen read back with capture-pane, colours included.

A screen is read as 25 rows of cells; each cell is (character, fg, bg) with
the colours given back as PC colour numbers (0-15 foreground, 0-7 background)
so tests can compare with what the program painted.
"""
import os
import re
import shutil
import subprocess
import tempfile
import time

SOURCE_DIR = os.environ.get("TK_SOURCE_DIR", os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
BINARY_DIR = os.environ.get("TK_BINARY_DIR", os.path.join(SOURCE_DIR, "build", "gcc"))
TONEKILN = os.path.join(BINARY_DIR, "app", "tonekiln")
TKINS = os.path.join(BINARY_DIR, "inserter", "tkins")
FREEDOOM1 = "/usr/share/games/doom/freedoom1.wad"

# ANSI colour -> PC colour: the PC keeps blue in bit 0, ANSI keeps red.
PC_OF_ANSI = [0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15]

# Unicode glyphs the tests name by their CP437 code.
CP437 = {0xB0: "\u2591", 0xC9: "\u2554", 0xBB: "\u2557", 0xC8: "\u255a", 0xBC: "\u255d",
         0xCD: "\u2550", 0xBA: "\u2551"}


class Tmux:
    """One tmux server (its own socket) with one session running a command."""

    def __init__(self, width=80, height=25, term="xterm-256color"):
        self.dir = tempfile.mkdtemp(prefix="tk-tmux-")
        self.socket = os.path.join(self.dir, "sock")
        self.width = width
        self.height = height
        self.term = term

    def tmux(self, *args, check=True):
        result = subprocess.run(["tmux", "-S", self.socket, "-f", "/dev/null"] + list(args),
                                capture_output=True, text=True)
        if check and result.returncode != 0:
            raise RuntimeError("tmux %s: %s" % (" ".join(args), result.stderr.strip()))
        return result.stdout

    def start(self, command, cwd, env=None):
        """Start command (a list) in a shell in cwd. The shell stays after the
        program ends so the screen it left and the terminal state can be read."""
        full_env = {"TERM": self.term, "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}
        if env:
            full_env.update(env)
        exports = " ".join("%s=%s" % (k, shell_quote(v)) for k, v in full_env.items())
        line = "cd %s && env %s %s; echo TK-EXIT=$?" % (
            shell_quote(cwd), exports, " ".join(shell_quote(c) for c in command))
        self.tmux("new-session", "-d", "-s", "t", "-x", str(self.width), "-y", str(self.height),
                  "sh")
        self.tmux("set-option", "-t", "t", "status", "off")
        self.tmux("set-option", "-g", "default-terminal", self.term)
        self.tmux("set-option", "-t", "t", "escape-time", "0")
        self.tmux("resize-window", "-t", "t", "-x", str(self.width), "-y", str(self.height), check=False)
        self.tmux("send-keys", "-t", "t", "clear; " + line, "Enter")

    def keys(self, *keys):
        """Send tmux key names (Up, F1, M-x, C-F4, ...) or literal text with lit()."""
        for key in keys:
            if isinstance(key, Literal):
                self.tmux("send-keys", "-t", "t", "-l", key.text)
            else:
                self.tmux("send-keys", "-t", "t", key)

    def raw(self, data):
        """Send bytes exactly as a terminal would (hex through send-keys -H)."""
        self.tmux("send-keys", "-t", "t", "-H", *["%02x" % b for b in data])

    def text(self):
        """The screen as 25 lines of text, trailing blanks kept to the width."""
        out = self.tmux("capture-pane", "-t", "t", "-p", "-N")
        lines = out.split("\n")[: self.height]
        return [l.ljust(self.width) for l in lines] + [" " * self.width] * (self.height - len(lines))

    def cells(self):
        """The screen as rows of (char, fg, bg) in PC colours."""
        out = self.tmux("capture-pane", "-t", "t", "-p", "-e", "-N")
        rows = []
        state = (7, 0, False)  # capture-pane carries colours on from line to line
        for line in out.split("\n")[: self.height]:
            row, state = parse_sgr_line(line, self.width, state)
            rows.append(row)
        while len(rows) < self.height:
            rows.append([(" ", 7, 0)] * self.width)
        return rows

    def wait_for(self, predicate, timeout=10.0, what="screen"):
        """Wait until predicate(lines of text) holds; returns those lines."""
        screen, held = poll(self.text, predicate, timeout, 0.05)
        if not held:
            raise AssertionError("timed out waiting for %s; screen:\n%s" % (what, "\n".join(screen)))
        return screen

    def wait_text(self, needle, timeout=10.0):
        return self.wait_for(lambda s: any(needle in l for l in s), timeout, repr(needle))

    def wait_exit(self, timeout=10.0):
        """Wait for the program to end; returns its exit status."""
        screen = self.wait_for(lambda s: any(re.search(r"TK-EXIT=\d", l) for l in s), timeout,
                               "program exit")
        for l in screen:
            m = re.search(r"TK-EXIT=(\d+)", l)
            if m:
                return int(m.group(1))
        return None

    def pane_pid(self):
        return int(self.tmux("display-message", "-p", "-t", "t", "#{pane_pid}").strip())

    def terminal_sane(self):
        """After the program ended: the pane is out of the alternate screen and
        the tty is back in canonical mode with echo."""
        alternate = self.tmux("display-message", "-p", "-t", "t", "#{alternate_on}").strip()
        # The marker is computed by the shell, so the command line as typed
        # (echoed before it runs) does not match it.
        self.tmux("send-keys", "-t", "t", "clear; stty -a | tr ' ;' '\\n\\n' | grep -x -e icanon -e echo -e -icanon -e -echo; echo STTY-$((6*7))-DONE", "Enter")
        screen = self.wait_text("STTY-42-DONE")
        flags = [l.strip() for l in screen if l.strip() in ("icanon", "echo", "-icanon", "-echo")]
        return alternate == "0" and "icanon" in flags and "echo" in flags, (alternate, flags)

    def exit_tonekiln(self, answer="y", sane=False):
        """Esc and answer the exit question: Tonekiln must end with status 0
        (and, with sane, leave the terminal as terminal_sane wants it)."""
        self.keys("Escape")
        self.wait_text("Exit Tonekiln?")
        self.keys(answer)
        status = self.wait_exit()
        assert status == 0, status
        if sane:
            ok, why = self.terminal_sane()
            assert ok, why

    def close(self):
        """End the server, then wait (up to 5 s) for what ran in its panes:
        a program that saves as it leaves on the hang-up would otherwise
        still write in a home the test is removing."""
        panes = self.tmux("list-panes", "-a", "-F", "#{pane_pid}", check=False).split()
        sessions = set(int(p) for p in panes if p.isdigit())
        self.tmux("kill-server", check=False)
        deadline = time.time() + 5
        while sessions and time.time() < deadline and processes_where(
                lambda st: st[2] in sessions and st[0] not in "ZX"):
            time.sleep(0.02)
        shutil.rmtree(self.dir, ignore_errors=True)

    # A with block closes the tmux however it ends.
    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


class Literal:
    def __init__(self, text):
        self.text = text


def lit(text):
    return Literal(text)


def shell_quote(s):
    return "'" + str(s).replace("'", "'\\''") + "'"


SGR = re.compile(r"\x1b\[([0-9;:]*)m")


def parse_sgr_line(line, width, state=(7, 0, False)):
    """Turn one line of capture-pane -e output into cells of (char, fg, bg),
    starting from the colour state the line before left; returns the cells
    and the state at the line's end."""
    fg, bg, bold = state
    cells = []
    pos = 0
    while pos < len(line):
        m = SGR.match(line, pos)
        if m:
            fg, bg, bold = apply_sgr(m.group(1), fg, bg, bold)
            pos = m.end()
            continue
        if line[pos] == "\x1b":  # some other escape: skip it
            end = re.match(r"\x1b(\[[0-9;?]*[A-Za-z]|\][^\x07]*\x07|.)", line[pos:])
            pos += len(end.group(0)) if end else 1
            continue
        shown = fg + 8 if bold and fg < 8 else fg
        cells.append((line[pos], shown, bg))
        pos += 1
    # tmux leaves out cells cleared by erase-to-end-of-line; they hold the
    # background that was current when the line was cleared.
    while len(cells) < width:
        cells.append((" ", fg, bg))
    return cells[:width], (fg, bg, bold)


def apply_sgr(params, fg, bg, bold):
    codes = [int(p) if p else 0 for p in params.replace(":", ";").split(";")] if params else [0]
    i = 0
    while i < len(codes):
        c = codes[i]
        if c == 0:
            fg, bg, bold = 7, 0, False
        elif c == 1:
            bold = True
        elif c == 22:
            bold = False
        elif 30 <= c <= 37:
            fg = PC_OF_ANSI[c - 30]
        elif c == 39:
            fg = 7
        elif 90 <= c <= 97:
            fg = PC_OF_ANSI[c - 90 + 8]
        elif 40 <= c <= 47:
            bg = PC_OF_ANSI[c - 40]
        elif c == 49:
            bg = 0
        elif 100 <= c <= 107:
            bg = PC_OF_ANSI[c - 100 + 8] & 7
        elif c in (38, 48) and i + 2 < len(codes) and codes[i + 1] == 5:
            n = codes[i + 2]
            value = PC_OF_ANSI[n] if n < 16 else 7
            if c == 38:
                fg = value
            else:
                bg = value & 7
            i += 2
        i += 1
    return fg, bg, bold


def make_home(root, wad=FREEDOOM1, defaults=True):
    """A Tonekiln home directory: data files, tkins, DOOM.WAD (a copy), and
    the 61 default sounds when defaults is set and tkins can write them."""
    os.makedirs(root, exist_ok=True)
    for name in ("sounds.dat", "wavlist.dat", "wav.bak"):
        shutil.copy(os.path.join(SOURCE_DIR, "data", name), os.path.join(root, name))
    os.symlink(TKINS, os.path.join(root, "tkins"))
    if wad:
        shutil.copy(wad, os.path.join(root, "DOOM.WAD"))
        if defaults:
            subprocess.run([TKINS, "--wad", os.path.join(root, "DOOM.WAD"), "--defaults", root],
                           check=False, capture_output=True)
    return root


# ---- Reading the main view ---------------------------------------------
# Columns and rows are 1-based screen coordinates, as the program paints.

SOUND_ROWS = range(4, 17)      # the 13 rows of both lists
SOUND_LEFT, SOUND_RIGHT = 9, 45
WAV_LEFT, WAV_RIGHT = 59, 71
DESCRIPTION_ROW, DESCRIPTION_LEFT, DESCRIPTION_RIGHT = 21, 5, 74
PANE_BOXES = {0: (7, 3, 46, 17), 1: (57, 3, 72, 17)}  # left, top, right, bottom
RED_BG, CYAN_BG, MAGENTA_BG = 4, 3, 5
BLUE_FG, WHITE_FG, DARK_GREY_FG, LIGHT_CYAN_FG = 1, 15, 8, 11


def cell(cells, x, y):
    return cells[y - 1][x - 1]


def cells_text(cells, y, left, right):
    return "".join(c[0] for c in cells[y - 1][left - 1:right])


def selected_sound_row(cells):
    """The screen row of the sound list whose line carries the red highlight
    (from the line's fifth character, column 13), or None."""
    for y in SOUND_ROWS:
        if cell(cells, SOUND_LEFT + 4, y)[2] == RED_BG:
            return y
    return None


def selected_sound(cells):
    """(row, number) of the highlighted sound line, number as its "NN." text
    gives it (1-61), or (None, None)."""
    y = selected_sound_row(cells)
    if y is None:
        return None, None
    text = cells_text(cells, y, SOUND_LEFT, SOUND_RIGHT)
    m = re.match(r" ?(\d\d)\.", text)
    return y, (int(m.group(1)) if m else None)


def wav_rows(cells):
    """The 13 rows of the wav list as (name, fg, bg) with name stripped;
    fg and bg are those of the row's first cell."""
    rows = []
    for y in SOUND_ROWS:
        first = cell(cells, WAV_LEFT, y)
        rows.append((cells_text(cells, y, WAV_LEFT, WAV_RIGHT).strip(), first[1], first[2]))
    return rows


def selected_wav(cells):
    """(row index 0-12, name) of the wav list entry on cyan, or (None, None)."""
    for i, (name, _, bg) in enumerate(wav_rows(cells)):
        if bg == CYAN_BG and name:
            return i, name
    return None, None


# What the file is, right-aligned after the description: "1.2 s  44100 Hz stereo".
SOUND_INFO = re.compile(r"  +([0-9]+\.[0-9]+ s  [0-9]+ Hz (?:mono|stereo|[0-9]+ ch))$")


def description_and_info(cells):
    """(description, sound info or None) of the description line. The
    description is in light cyan; the file's long name (and folder) and its
    facts follow in grey at the right end."""
    row = cells[DESCRIPTION_ROW - 1][DESCRIPTION_LEFT - 1:DESCRIPTION_RIGHT]
    grey = next((i for i, c in enumerate(row) if c[0] != " " and c[1] != LIGHT_CYAN_FG), None)
    text = "".join(c[0] for c in row).rstrip()
    if grey is None:
        return text, None
    m = SOUND_INFO.search(text)
    if m is None:
        return text, None
    return text[:grey].rstrip(), m.group(1)


def description_name(cells):
    """The long name (with its folder when shown) before the facts, or None."""
    row = cells[DESCRIPTION_ROW - 1][DESCRIPTION_LEFT - 1:DESCRIPTION_RIGHT]
    grey = next((i for i, c in enumerate(row) if c[0] != " " and c[1] != LIGHT_CYAN_FG), None)
    text = "".join(c[0] for c in row).rstrip()
    m = SOUND_INFO.search(text)
    if grey is None or m is None or m.start() <= grey:
        return None
    return text[grey:m.start()].strip()


def description(cells):
    """The description line without the sound info at its right end."""
    return description_and_info(cells)[0]


def marquee_pane(cells):
    """Which pane's top border carries the two-colour marquee: 0 (sound list),
    1 (wav list), or None when neither (or both) does."""
    found = []
    for pane, (left, top, right, _) in PANE_BOXES.items():
        colours = {cell(cells, x, top)[1] for x in range(left, right + 1)}
        if DARK_GREY_FG in colours:
            found.append(pane)
    return found[0] if len(found) == 1 else None


def poll(read, holds, timeout, pause):
    """Call read() every pause seconds until holds(what it read) or timeout
    seconds have passed; returns the last reading and whether it held."""
    deadline = time.time() + timeout
    while True:
        reading = read()
        if holds(reading):
            return reading, True
        if time.time() > deadline:
            return reading, False
        time.sleep(pause)


def cells_picture(cells):
    """The characters of a screen of cells, a line a row, for a message."""
    return "\n".join("".join(c[0] for c in row) for row in cells)


def wait_cells(tmux, predicate, timeout=10.0, what="screen"):
    """Wait until predicate(cells) holds; returns those cells."""
    cells, held = poll(tmux.cells, predicate, timeout, 0.02)
    if not held:
        raise AssertionError("timed out waiting for %s; screen:\n%s" % (what, cells_picture(cells)))
    return cells


def wait_check(tmux, check, timeout=10.0, what="screen"):
    """Wait until check(cells) passes (returns without an AssertionError);
    returns those cells. On timeout the last failure is raised. tmux can
    show an update half done, so every look at a screen that is about to
    change should go through here rather than through a single capture."""
    failure = []

    def passes(cells):
        try:
            check(cells)
            return True
        except AssertionError as e:
            failure[:] = [e]
            return False

    cells, held = poll(tmux.cells, passes, timeout, 0.02)
    if not held:
        raise AssertionError("%s: %s\nscreen:\n%s" % (what, failure[0], cells_picture(cells)))
    return cells


def wait_gone(tmux, needle, timeout=10.0):
    return tmux.wait_for(lambda s: not any(needle in l for l in s), timeout, "%r gone" % needle)


# ---- Driving the main view -----------------------------------------------

ADD_PROMPT = "Enter complete path/filename of .wav file:"


def start_main_view(home, env=None):
    """Tonekiln started in home in a tmux of its own (80x25), once its main
    view shows the first sound's default; close the tmux when done (or
    use it as a with block's). A start that fails closes it."""
    tmux = Tmux()
    try:
        tmux.start([TONEKILN], home, env)
        tmux.wait_text("DSPISTOL.WAV")
    except BaseException:
        tmux.close()
        raise
    return tmux


def add_by_keys(tmux, name, text):
    """Add the file name to the selected sound with A, as a user types it,
    with the description text; returns once the description prompt is gone."""
    tmux.keys("A")
    tmux.wait_text(ADD_PROMPT)
    tmux.keys(lit(name), "Enter")
    tmux.wait_text("Enter a description for")
    tmux.keys(*([lit(text)] if text else []), "Enter")
    wait_gone(tmux, "Enter a description")


def add_and_apply(tmux, name, text):
    """add_by_keys, then apply the entry below the default: Tab to the
    file list, Down, Enter. The caller waits for the note it expects."""
    add_by_keys(tmux, name, text)
    tmux.keys("Tab", "Down", "Enter")


# ---- Data files ----------------------------------------------------------

def sound_lumps(home=None):
    """The lump names in sounds.dat order (the last word of each line): the
    shipped file's 61, or those of the sounds.dat of home."""
    with open(os.path.join(home or os.path.join(SOURCE_DIR, "data"), "sounds.dat"), "rb") as f:
        return [line.split()[-1].decode("ascii") for line in f.read().splitlines() if line.strip()]


def add_candidate(home, slot, name, text, path=b""):
    """Put an entry (not current) with the file name, the path and the
    description text at the end of the wav list of slot (1-based) in
    home's wavlist.dat, before the slot's closing ']'; each line ends in
    CR CR LF, as the program writes them."""
    listing = os.path.join(home, "wavlist.dat")
    with open(listing, "rb") as f:
        lines = f.read().split(b"\n")
    out, seen = [], 0
    for line in lines:
        if line.rstrip(b"\r") == b"]":
            seen += 1
            if seen == slot:
                out += [field + b"\r\r" for field in (b" " + name, path, text)]
        out.append(line)
    with open(listing, "wb") as f:
        f.write(b"\n".join(out))


def read_wavlist(home):
    with open(os.path.join(home, "wavlist.dat"), "rb") as f:
        return f.read()


def wavlist_bytes(slots):
    """wavlist.dat as the program writes it: slots is a list of 61 lists of
    (mark-and-name, path, description) byte strings; CR CR LF after each
    line, "]" after each slot."""
    out = b""
    for entries in slots:
        for entry in entries:
            out += b"".join(field + b"\r\r\n" for field in entry)
        out += b"]\r\r\n"
    return out


def default_slots(home_dir, home=None):
    """The default database as the program writes it: every default's path
    is home_dir + its name, which is written as the empty path line the
    shipped files hold (so a home can be moved). A slot each line of the
    shipped sounds.dat, or of home's."""
    del home_dir
    return [[(b"*" + name, b"", b"DOOM default sound")]
            for name in (lump.encode("ascii") + b".WAV" for lump in sound_lumps(home))]


def home_dir_of(home):
    """The program's DOS form of the host directory home: C: is the root,
    the long names as the host has them, a closing backslash."""
    return b"C:" + os.path.realpath(home).encode().replace(b"/", b"\\") + b"\\"


def terminfo_string(term, capability):
    """The bytes terminfo gives for capability under term (tput), or None."""
    result = subprocess.run(["tput", "-T", term, capability], capture_output=True)
    return result.stdout if result.returncode == 0 and result.stdout else None


def run_tests(tests):
    """Run test functions (name, fn) and print a closing line."""
    passed = failed = 0
    for name, fn in tests:
        try:
            fn()
            passed += 1
            print("PASS", name)
        except Exception as e:  # report every failure, go on with the rest
            failed += 1
            print("FAIL", name)
            print("   ", str(e).replace("\n", "\n    "))
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


# ---- The program as the pane shell's job --------------------------------

def start_job(tmux, command, cwd, env=None, stdin=None):
    """Start command (a list) in cwd as the pane shell's foreground job with
    nothing after it on the line, so Ctrl-Z, fg and signals act on it alone
    (read its status with job_status once it ended). The terminal modes
    before it ran are kept for terminal_modes(tmux, 0). stdin, when given,
    is a path the program's standard input is read from."""
    full_env = {"TERM": tmux.term, "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}
    if env:
        full_env.update(env)
    exports = " ".join("%s=%s" % (k, shell_quote(v)) for k, v in full_env.items())
    line = "clear; stty -g > %s; cd %s && env %s %s" % (
        shell_quote(os.path.join(tmux.dir, "modes-0")), shell_quote(cwd), exports,
        " ".join(shell_quote(c) for c in command))
    if stdin:
        line += " < " + shell_quote(stdin)
    tmux.tmux("new-session", "-d", "-s", "t", "-x", str(tmux.width), "-y", str(tmux.height), "sh")
    tmux.tmux("set-option", "-t", "t", "status", "off")
    tmux.tmux("set-option", "-g", "default-terminal", tmux.term)
    tmux.tmux("set-option", "-t", "t", "escape-time", "0")
    tmux.tmux("resize-window", "-t", "t", "-x", str(tmux.width), "-y", str(tmux.height), check=False)
    tmux.tmux("send-keys", "-t", "t", line, "Enter")


def next_mark(tmux):
    tmux.marks = getattr(tmux, "marks", 0) + 1
    return tmux.marks


def shell_command(tmux, command, timeout=10.0):
    """Type command at the pane's shell prompt and wait until it has run."""
    mark = next_mark(tmux)
    # The shell computes the marker, so the echoed command line cannot match it.
    tmux.tmux("send-keys", "-t", "t", "%s; echo TK-DONE-$((%d+0))" % (command, mark), "Enter")
    tmux.wait_for(lambda s: any(("TK-DONE-%d" % mark) in l for l in s), timeout,
                  "shell command %r" % command)


def terminal_modes(tmux, which=None):
    """The pane's terminal modes as `stty -g` gives them: which=0 those
    start_job saw before the program ran; None reads them now at the shell
    prompt (the program must have ended or be stopped)."""
    if which is None:
        which = next_mark(tmux)
        shell_command(tmux, "stty -g > %s" % shell_quote(os.path.join(tmux.dir, "modes-%d" % which)))
    with open(os.path.join(tmux.dir, "modes-%d" % which)) as f:
        return f.read().strip()


def pane_modes(tmux):
    """The pane's terminal modes as `stty -g` gives them, read from outside
    the pane (works whatever state the pane's shell is in)."""
    tty = tmux.tmux("display-message", "-p", "-t", "t", "#{pane_tty}").strip()
    result = subprocess.run(["stty", "-g", "-F", tty], capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError("stty -F %s: %s" % (tty, result.stderr.strip()))
    return result.stdout.strip()


def job_status(tmux):
    """After the job ended: its exit status as the shell's $? has it (128 + n
    for a job ended by signal n)."""
    mark = next_mark(tmux)
    tmux.tmux("send-keys", "-t", "t", "echo TK-STATUS-%d=$?" % mark, "Enter")
    pattern = re.compile(r"TK-STATUS-%d=(\d+)" % mark)
    screen = tmux.wait_for(lambda s: any(pattern.search(l) for l in s), what="the job's status")
    for l in screen:
        m = pattern.search(l)
        if m:
            return int(m.group(1))
    return None


# ---- Processes -------------------------------------------------------------

def process_stat(pid):
    """(state letter, parent pid, session id, CPU ticks used) of pid from
    /proc, or None when there is no such process."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            text = f.read()
    except OSError:
        return None
    fields = text[text.rindex(")") + 2:].split()
    return fields[0], int(fields[1]), int(fields[3]), int(fields[11]) + int(fields[12])


def process_name(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return None


def processes_where(predicate):
    """The pids whose process_stat satisfies predicate(stat)."""
    pids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            stat = process_stat(int(entry))
            if stat and predicate(stat):
                pids.append(int(entry))
    return pids


def job_pid(tmux, name="tonekiln", timeout=10.0):
    """The pid of the pane shell's child once it runs name."""
    shell = tmux.pane_pid()
    deadline = time.time() + timeout
    while True:
        for pid in processes_where(lambda stat: stat[1] == shell):
            if process_name(pid) == name:
                return pid
        if time.time() > deadline:
            raise AssertionError("no %s under the pane's shell" % name)
        time.sleep(0.02)


def wait_process_state(pid, letters, gone=False, timeout=10.0):
    """Wait until pid is in a state named in letters (/proc's state field,
    e.g. "T" stopped, "Z" zombie), or has gone when gone is set. Returns
    the letter ("" for gone). A timeout names the state and CPU time it had."""
    deadline = time.time() + timeout
    while True:
        stat = process_stat(pid)
        if stat is None and gone:
            return ""
        if stat is not None and stat[0] in letters:
            return stat[0]
        if time.time() > deadline:
            raise AssertionError("process %d in state %r after %.1f s (%d CPU ticks used)" % (
                pid, stat[0] if stat else "gone", timeout, stat[3] if stat else 0))
        time.sleep(0.02)


def wait_process_end(pid, timeout=10.0):
    """Wait until pid has ended (gone, or a zombie not yet reaped)."""
    wait_process_state(pid, "ZX", gone=True, timeout=timeout)
