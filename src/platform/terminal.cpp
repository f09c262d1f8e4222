// Terminal backend over ncursesw: rows of cells through the glyph table, colour pairs,
// key reading with Esc and Alt+letter, the picture left behind after the end, and a
// crash handler that puts the terminal back.
#define NCURSES_WIDECHAR 1
#include "platform/terminal.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <langinfo.h>
#include <poll.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <curses.h>

#include "platform/keyboard.h"
#include "platform/runtime.h"
#include "platform/terminal_cells.h"

namespace {

// Everything the backend knows about the terminal between start and shutdown.
struct TerminalState {
    bool Active = false;
    bool Utf8 = false;
    bool AlternateScreen = false;  // smcup: the picture must be printed again after endwin
    bool WrapsAtLastColumn = false;  // auto margins without the deferred wrap
    ColourKind Colours = ColourKind::Monochrome;
    ScreenImage Shown{};           // what the last Show sent, to skip unchanged rows
    bool ShownValid = false;
    int CursorVisible = -1;        // curs_set state last set
    bool HasPending = false;       // a key read after Esc that was not Alt+letter
    CursesKey Pending;
    termios SavedModes{};
    bool HaveSavedModes = false;
    std::array<char, 256> Reset{};  // terminal reset string for the crash handler
    std::size_t ResetLength = 0;
};

TerminalState Terminal;

constexpr std::array<int, 5> CrashSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Puts the terminal back from inside a crash (async-signal-safe calls only) and dies
// of the signal.
void OnCrash(int sig) {
    if (Terminal.ResetLength > 0) {
        ssize_t written = write(STDOUT_FILENO, Terminal.Reset.data(), Terminal.ResetLength);
        (void)written;
    }
    if (Terminal.HaveSavedModes) tcsetattr(STDIN_FILENO, TCSANOW, &Terminal.SavedModes);
    signal(sig, SIG_DFL);
    raise(sig);
}

// Appends a terminfo string capability to the reset string, when the terminal has it.
void AddResetCapability(const char* name) {
    char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<char*>(-1)) return;
    std::size_t length = std::strlen(value);
    if (Terminal.ResetLength + length >= Terminal.Reset.size()) return;
    std::memcpy(Terminal.Reset.data() + Terminal.ResetLength, value, length);
    Terminal.ResetLength += length;
}

// Installs the crash handlers with the reset string they write.
void InstallCrashHandlers() {
    AddResetCapability("sgr0");
    AddResetCapability("cnorm");
    AddResetCapability("rmkx");
    AddResetCapability("rmcup");
    struct sigaction action {};
    action.sa_handler = OnCrash;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (int sig : CrashSignals) sigaction(sig, &action, nullptr);
}

// Registers the xterm forms of Shift/Ctrl/Alt with F1..F12 where terminfo lacks them.
void DefineModifiedFunctionKeys() {
    static constexpr std::array<const char*, 12> Finals = {"1;%dP", "1;%dQ", "1;%dR", "1;%dS",
                                                           "15;%d~", "17;%d~", "18;%d~", "19;%d~",
                                                           "20;%d~", "21;%d~", "23;%d~", "24;%d~"};
    struct Modifier {
        int Parameter;  // xterm's modifier parameter
        int Offset;     // ncurses's KEY_F offset for it
    };
    static constexpr std::array<Modifier, 3> Modifiers = {{{2, 12}, {5, 24}, {3, 48}}};
    for (const auto& modifier : Modifiers)
        for (int n = 1; n <= 12; ++n) {
            char sequence[24] = "\x1b[";
            std::snprintf(sequence + 2, sizeof sequence - 2, Finals[n - 1], modifier.Parameter);
            if (key_defined(sequence) == 0) define_key(sequence, KEY_F(n + modifier.Offset));
        }
}

// Sets up the colour pairs the screen needs and returns what the terminal can show.
ColourKind StartColours() {
    const char* noColour = std::getenv("NO_COLOR");
    bool colourOff = noColour != nullptr && noColour[0] != '\0';
    if (colourOff || !has_colors()) return ColourKind::Monochrome;
    start_color();  // COLORS and COLOR_PAIRS are known only after this
    // Every cell is drawn in a pair of its own, so pair 0 may be the terminal's own
    // colours: ncurses's return to its normal attribute after each update is then short.
    use_default_colors();
    ColourKind kind = ChooseColourKind(true, false, COLORS, COLOR_PAIRS);
    for (const auto& pair : ColourPairs(kind))
        init_pair(static_cast<short>(pair.Pair), static_cast<short>(pair.Foreground),
                  static_cast<short>(pair.Background));
    return kind;
}

// The curses attribute bits of a cell style.
attr_t CursesAttributes(unsigned flags) {
    attr_t attributes = A_NORMAL;
    if (flags & StyleBold) attributes |= A_BOLD;
    if (flags & StyleBlink) attributes |= A_BLINK;
    if (flags & StyleReverse) attributes |= A_REVERSE;
    if (flags & StyleUnderline) attributes |= A_UNDERLINE;
    return attributes;
}

// Writes the changed rows of the buffer and places or hides the cursor.
void TerminalShow() {
    if (!Terminal.Active) return;
    const ScreenImage& image = TextConsole.VideoImage;
    int rows = std::min(ScreenRows, LINES);
    int columns = std::min(ScreenColumns, COLS);
    for (int y = 1; y <= rows; ++y) {
        int offset = CellOffset(1, y);
        if (Terminal.ShownValid &&
            std::memcmp(image.data() + offset, Terminal.Shown.data() + offset, 2 * ScreenColumns) == 0)
            continue;
        std::array<cchar_t, ScreenColumns> line{};
        for (int x = 1; x <= columns; ++x) {
            std::uint8_t code = image[CellOffset(x, y)];
            CellStyle style = StyleOf(image[CellOffset(x, y) + 1], Terminal.Colours);
            wchar_t glyph[2] = {static_cast<wchar_t>(GlyphOf(style.Blank ? ' ' : code, Terminal.Utf8)), 0};
            setcchar(&line[x - 1], glyph, CursesAttributes(style.Flags), static_cast<short>(style.Pair), nullptr);
        }
        mvadd_wchnstr(y - 1, 0, line.data(), columns);
    }
    Terminal.Shown = image;
    Terminal.ShownValid = true;
    int cx = TextConsole.CursorX, cy = TextConsole.CursorY;
    int visible = (TextConsole.CursorStart < 16 && cx >= 1 && cx <= columns && cy >= 1 && cy <= rows) ? 1 : 0;
    if (visible) move(cy - 1, cx - 1);
    if (visible != Terminal.CursorVisible) {
        curs_set(visible);
        Terminal.CursorVisible = visible;
    }
    refresh();
}

// True when standard input can give no more keys (end of file or hang-up).
bool InputEnded() {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, 0) < 0) return false;
    if (input.revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
    if (!(input.revents & POLLIN)) return false;
    // Readable with nothing to read is the end of the input.
    int available = 0;
    return ioctl(STDIN_FILENO, FIONREAD, &available) != 0 || available == 0;
}

// How long one waiting key read blocks before the console looks at the signal flags again.
constexpr int WaitSliceMs = 200;

// Reads one ncurses key: blocking (delay -1) or with a timeout in milliseconds.
// False when nothing came (timeout, or a signal interrupted the wait).
bool ReadCursesKey(int delay, CursesKey& key) {
    if (Terminal.HasPending) {
        Terminal.HasPending = false;
        key = Terminal.Pending;
        return true;
    }
    timeout(delay);
    wint_t value = 0;
    errno = 0;
    int result = get_wch(&value);
    if (result == ERR) {
        // A waiting read that fails without a signal and with the input at its end has
        // lost its input for good; that is a hang-up, and it ends the program as one
        // instead of spinning.
        if (delay != 0 && errno != EINTR && InputEnded()) raise(SIGHUP);
        return false;
    }
    key.IsKeyCode = result == KEY_CODE_YES;
    key.Value = static_cast<int>(value);
    return true;
}

// Reads the next key as a PC code; a resize redraws the screen and reading goes on.
int TerminalReadKey(bool wait) {
    if (!Terminal.Active) return wait ? 27 : KeyNone;
    for (;;) {
        CursesKey key;
        // A waiting read wakes up now and then, so that a signal that came just before
        // the wait began is still seen within a fraction of a second.
        if (!ReadCursesKey(wait ? WaitSliceMs : 0, key)) return wait ? KeyInterrupted : KeyNone;
        if (key.IsKeyCode && key.Value == KEY_RESIZE) {
            Terminal.ShownValid = false;
            clearok(curscr, TRUE);
            TerminalShow();
            continue;
        }
        std::optional<CursesKey> giveBack;
        int code = DecodeKeyPress(key, [](CursesKey& next) { return ReadCursesKey(0, next); }, giveBack);
        if (giveBack) {
            Terminal.Pending = *giveBack;
            Terminal.HasPending = true;
        }
        if (code != KeyNone) return code;
    }
}

// Sounds the terminal's bell.
void TerminalBell() {
    if (Terminal.Active) beep();
}

// Holds the shown picture: sleeps without reading, so typed keys stay in the
// terminal's input for the next read. A signal that ends the program cuts it short;
// any other (a resize) lets the sleep go on.
void TerminalPause(int milliseconds) {
    if (milliseconds <= 0) return;
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        ++deadline.tv_sec;
        deadline.tv_nsec -= 1000000000L;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR)
        if (BreakSignal != 0 || TerminateSignal != 0) return;
}

// Gives the terminal back; with keepPicture the last screen stays readable on the
// normal screen. A second call does nothing.
void TerminalShutdown(bool keepPicture) {
    if (!Terminal.Active) return;
    Terminal.Active = false;
    int columns = COLS;
    if (Terminal.WrapsAtLastColumn) --columns;
    endwin();
    if (keepPicture && Terminal.AlternateScreen) {
        std::string picture = PictureText(TextConsole.VideoImage, columns, Terminal.Colours, Terminal.Utf8);
        std::fwrite(picture.data(), 1, picture.size(), stdout);
    }
    std::fflush(stdout);
}

const ConsoleBackend TerminalBackend = {TerminalShow, TerminalReadKey, TerminalBell, TerminalShutdown,
                                         TerminalPause};

// True when the locale's character set is UTF-8.
bool LocaleIsUtf8() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
}

}  // namespace

const ConsoleBackend* StartTerminal() {
    std::setlocale(LC_ALL, "");
    Terminal = TerminalState{};
    Terminal.HaveSavedModes = tcgetattr(STDIN_FILENO, &Terminal.SavedModes) == 0;
    if (newterm(nullptr, stdout, stdin) == nullptr) {
        const char* term = std::getenv("TERM");
        std::fprintf(stderr, "tolwen: cannot use the terminal (TERM=%s)\n", term != nullptr ? term : "");
        EndProgram(1);
    }
    Terminal.Active = true;
    cbreak();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    // Lets ncurses scroll rows that moved (one line on in the viewer) instead of
    // writing them again.
    idlok(stdscr, TRUE);
    set_escdelay(25);
    Terminal.Utf8 = LocaleIsUtf8();
    Terminal.Colours = StartColours();
    char* smcup = tigetstr("smcup");
    Terminal.AlternateScreen = smcup != nullptr && smcup != reinterpret_cast<char*>(-1) && smcup[0] != '\0';
    Terminal.WrapsAtLastColumn = tigetflag("am") > 0 && tigetflag("xenl") <= 0;
    DefineModifiedFunctionKeys();
    InstallCrashHandlers();

    if (LINES < ScreenRows || COLS < ScreenColumns) TextConsole.VideoMode = VideoModeUnsupported;
    else if (Terminal.Colours == ColourKind::Monochrome) TextConsole.VideoMode = VideoModeMonochrome;
    else TextConsole.VideoMode = VideoModeColour;
    TextConsole.StartAttribute = 0x07;
    // The terminal starts blank; the buffer says so.
    for (int i = 0; i < ScreenBytes; i += 2) {
        TextConsole.VideoImage[i] = ' ';
        TextConsole.VideoImage[i + 1] = 0x07;
    }
    return &TerminalBackend;
}
