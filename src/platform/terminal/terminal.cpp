// Terminal backend: ncursesw sets the terminal up, clears it and gives it back; the
// cells go out from the screen writer (terminal_writer.cpp) as the terminal's own
// terminfo strings; the colours, the picture left behind after the end, and a crash
// handler that puts the terminal back. Keys are read by terminal_input.cpp.
#define NCURSES_WIDECHAR 1
#include "platform/terminal/terminal.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <langinfo.h>
#include <strings.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <curses.h>

#include "platform/runtime/event_log.h"
#include "platform/runtime/memory.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/write_all.h"
#include "platform/terminal/terminal_cells.h"
#include "platform/terminal/terminal_input.h"
#include "platform/terminal/terminal_writer.h"
#include "platform/terminal/window_size.h"

namespace {

// Everything the backend knows about the terminal between start and shutdown.
struct TerminalState {
    bool Active = false;
    bool Utf8 = false;
    bool AlternateScreen = false;  // smcup: the picture must be printed again after endwin
    bool WrapsAtLastColumn = false;  // auto margins without the deferred wrap
    ColourKind Colours = ColourKind::Monochrome;
    bool ShownValid = false;       // false: the screen is cleared and written anew
    int ShownLines = 0, ShownColumns = 0;  // the size the picture was placed for
    int CursorVisible = -1;        // curs_set state last set
    termios SavedModes{};
    bool HaveSavedModes = false;
    std::array<char, 256> Reset{};  // terminal reset string for the crash handler
    std::size_t ResetLength = 0;
    SizeRequest Size;              // a smaller window asked to grow, to be given back
};

TerminalState Terminal;

// Set while the program is stopped or waits for the foreground: the terminal is not its
// own, so nothing is written to it and its modes are left alone.
volatile std::sig_atomic_t Suspended = 0;

// True unless the terminal is known to be another process group's (async-signal-safe).
bool HoldsTerminalNow() {
    pid_t foreground = tcgetpgrp(STDIN_FILENO);
    return foreground < 0 || foreground == getpgrp();
}

constexpr std::array<int, 7> CrashSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

// Puts the terminal back from inside a crash (async-signal-safe calls only) and dies
// of the signal. A core file follows the system's settings: it is the only trace of the
// fault (the ending signals, which are no fault, never leave one).
void OnCrash(int sig) {
    // A terminal that is not the program's is left alone (touching it from the
    // background would stop the process before it could die).
    bool holds = Suspended == 0 && HoldsTerminalNow();
    if (holds && Terminal.ResetLength > 0) {
        ssize_t written = write(STDOUT_FILENO, Terminal.Reset.data(), Terminal.ResetLength);
        (void)written;
    }
    if (holds && Terminal.HaveSavedModes) tcsetattr(STDIN_FILENO, TCSANOW, &Terminal.SavedModes);
    if (holds) GiveSizeBack(STDOUT_FILENO, Terminal.Size);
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
    // Bracketed paste and the wheel's arrow keys off first: a shell must not get the
    // markers around its pastes.
    std::string_view modesOff = TerminalModesOff();
    std::memcpy(Terminal.Reset.data(), modesOff.data(), modesOff.size());
    Terminal.ResetLength = modesOff.size();
    // The whole screen as scroll region again (the update may leave a band set).
    char* csr = tigetstr("csr");
    if (csr != nullptr && csr != reinterpret_cast<char*>(-1)) {
        const char* whole = tiparm(csr, 0, LINES - 1);
        std::size_t length = std::strlen(whole);
        if (Terminal.ResetLength + length < Terminal.Reset.size()) {
            std::memcpy(Terminal.Reset.data() + Terminal.ResetLength, whole, length);
            Terminal.ResetLength += length;
        }
    }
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

// Starts the colours and returns what the terminal can show.
ColourKind StartColours() {
    const char* noColour = std::getenv("NO_COLOR");
    bool colourOff = noColour != nullptr && noColour[0] != '\0';
    // The colours are set by setaf and setab, which every colour terminal of today has.
    auto has = [](const char* name) {
        char* value = tigetstr(name);
        return value != nullptr && value != reinterpret_cast<char*>(-1) && value[0] != '\0';
    };
    if (colourOff || !has_colors() || !has("setaf") || !has("setab")) return ColourKind::Monochrome;
    start_color();  // COLORS and COLOR_PAIRS are known only after this
    // The screen is cleared in the terminal's own colours.
    use_default_colors();
    ColourKind kind = ChooseColourKind(true, false, COLORS, COLOR_PAIRS);
    return kind;
}

// Sends the bytes of a screen update, after anything the C library still holds.
void SendToTerminal(const std::string& bytes) {
    if (bytes.empty()) return;
    std::fflush(stdout);
    (void)WriteAll(STDOUT_FILENO, bytes.data(), bytes.size());
}

// Writes what changed in the buffer and places or hides the cursor. ncurses only
// clears the screen (its own window stays blank); the cells go out from the writer.
void TerminalShow() {
    // Never drawn from the background: the terminal is another job's.
    if (!Terminal.Active || Suspended != 0 || !HoldsTerminalNow()) return;
    // A new size places the picture anew: the old place is cleared.
    if (LINES != Terminal.ShownLines || COLS != Terminal.ShownColumns) Terminal.ShownValid = false;
    if (!Terminal.ShownValid) {
        clearok(curscr, TRUE);
        refresh();
        ForgetTerminalPicture();
        Terminal.ShownValid = true;
        Terminal.ShownLines = LINES;
        Terminal.ShownColumns = COLS;
    }
    int rows = std::min(ScreenRows, LINES);
    int columns = std::min(ScreenColumns, COLS);
    int cx = TextConsole.CursorX, cy = TextConsole.CursorY;
    int visible = (TextConsole.CursorStart < 16 && cx >= 1 && cx <= columns && cy >= 1 && cy <= rows) ? 1 : 0;
    // Without UTF-8 the cells show ASCII stand-ins, German letters in their two-letter form.
    const ScreenImage* picture = &TextConsole.VideoImage;
    ScreenImage ascii;
    if (!Terminal.Utf8) {
        ascii = AsciiPicture(TextConsole.VideoImage);
        picture = &ascii;
    }
    const std::string update = UpdateTerminalPicture(*picture, LINES, COLS, visible ? cy - 1 : -1, cx - 1);
    if (!update.empty()) LogEvent("screen", "%zu bytes sent", update.size());
    SendToTerminal(update);
    if (visible != Terminal.CursorVisible) {
        curs_set(visible);
        Terminal.CursorVisible = visible;
    }
}

// Leaves the terminal to ncurses as it left it: whole-screen scrolling, normal
// attributes, the cursor where ncurses last put it.
void LeaveToCurses() { SendToTerminal(LeaveTerminalPicture(LINES)); }

// Sounds the terminal's bell.
void TerminalBell() {
    if (Terminal.Active) beep();
}

// Gives the terminal back; with keepPicture the last screen stays readable on the
// normal screen. A second call does nothing.
void TerminalShutdown(bool keepPicture) {
    if (!Terminal.Active) return;
    Terminal.Active = false;
    if (Suspended != 0) {
        // Ending while stopped: the terminal is the shell's, in the modes it keeps (the
        // program gave its own back before it stopped). Nothing may touch it, and what
        // the end still writes to standard error must not stop it.
        signal(SIGTTOU, SIG_IGN);
        return;
    }
    // The terminal may be taken without a stop, before or during what follows (a bash
    // subshell of the pipeline, ended by Ctrl-C, hands it to the shell): nobody else
    // gives back the screen and modes the program set, so it does, also from the
    // background, without being stopped for it.
    signal(SIGTTOU, SIG_IGN);
    int columns = COLS;
    if (Terminal.WrapsAtLastColumn) --columns;
    LeaveToCurses();
    endwin();
    SetTerminalModes(false);
    GiveSizeBack(STDOUT_FILENO, Terminal.Size);
    if (keepPicture && Terminal.AlternateScreen) {
        std::string picture = PictureText(Terminal.Utf8 ? TextConsole.VideoImage : AsciiPicture(TextConsole.VideoImage),
                                          columns, Terminal.Colours, Terminal.Utf8);
        std::fwrite(picture.data(), 1, picture.size(), stdout);
    }
    std::fflush(stdout);
}

// Ctrl-L: every cell again, from the program's own picture.
void TerminalRepaint();

const ConsoleBackend TerminalBackend = {TerminalShow, TerminalReadKey, TerminalBell, TerminalShutdown,
                                         TerminalPause, TerminalRepaint};

// True when the locale's character set is UTF-8.
bool LocaleIsUtf8() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
}

// ncurses gives up with a message of its own and exit(1) when an allocation fails while
// it reads the terminal's description. While the terminal is being set up, such an exit
// becomes the program's own end for lack of memory (203), when memory is what failed.
bool SettingUpTerminal = false;

void ExitDuringTerminalSetup() {
    if (!SettingUpTerminal) return;
    SettingUpTerminal = false;
    CheckMemoryAfterFailedStart(errno);
}

void TerminalRepaint() { TerminalRedraw(); }

}  // namespace

bool HoldsTerminal() { return HoldsTerminalNow(); }

bool TerminalSuspended() { return Suspended != 0; }

void TerminalResume() {
    if (!Terminal.Active) return;
    Suspended = 0;
    if (!isendwin()) reset_prog_mode();
    SetTerminalModes(true);
}

void TerminalRedraw() {
    if (!Terminal.Active || Suspended != 0) return;
    if (!isendwin()) LeaveToCurses();
    Terminal.ShownValid = false;
    TerminalShow();
}

void TerminalSuspend() {
    if (!Terminal.Active || Suspended != 0) return;
    Suspended = 1;
    // In the background the terminal is the shell's already.
    if (!HoldsTerminalNow()) return;
    LeaveToCurses();
    endwin();
    SetTerminalModes(false);
    std::fflush(stdout);
}

const ConsoleBackend* StartTerminal() {
    // Only the categories the program uses: the character set (the screen's encoding, the
    // key decoder, the stand-ins) and the messages (the system's error texts). Loading
    // the other ten (numbers, time, collation, ...) takes a tenth of a millisecond at each
    // start, and nothing here formats by them.
    std::setlocale(LC_CTYPE, "");
    std::setlocale(LC_MESSAGES, "");
    Terminal = TerminalState{};
    Suspended = 0;
    Terminal.HaveSavedModes = tcgetattr(STDIN_FILENO, &Terminal.SavedModes) == 0;
    static const bool exitWatched = std::atexit(ExitDuringTerminalSetup) == 0;
    (void)exitWatched;
    SettingUpTerminal = true;
    CheckTerminalCapabilities();
    // A window too small for the screen (80 x 24, the usual new window) is asked to grow
    // before ncurses reads its size.
    GrowTerminal(STDOUT_FILENO, ScreenRows, ScreenColumns, GrowWaitMs, Terminal.Size);
    // The size is the terminal's own (TIOCGWINSZ), never LINES and COLUMNS of the
    // environment, which a shell may have exported for another terminal.
    use_env(FALSE);
    use_tioctl(TRUE);
    errno = 0;
    SCREEN* screen = newterm(nullptr, stdout, stdin);
    SettingUpTerminal = false;
    if (screen == nullptr) {
        // A terminal that cannot be set up for lack of memory is no question of TERM.
        CheckMemoryAfterFailedStart(errno);
        const char* term = std::getenv("TERM");
        std::fprintf(stderr, "tolwen: cannot use the terminal (TERM=%s)\n", term != nullptr ? term : "");
        EndProgram(1);
    }
    Terminal.Active = true;
    cbreak();
    noecho();
    nonl();
    Terminal.Utf8 = LocaleIsUtf8();
    StartTerminalInput(Terminal.Utf8, {TerminalSuspend, TerminalResume, TerminalRedraw, TerminalSuspended, HoldsTerminal});
    Terminal.Colours = StartColours();
    // TOLWEN_ALIGN=top-left keeps the picture in the corner of a larger terminal.
    const char* align = std::getenv("TOLWEN_ALIGN");
    bool topLeft = align != nullptr && strcasecmp(align, "top-left") == 0;
    StartTerminalWriter(Terminal.Colours, Terminal.Utf8, topLeft ? Placement::TopLeft : Placement::Centred);
    char* smcup = tigetstr("smcup");
    Terminal.AlternateScreen = smcup != nullptr && smcup != reinterpret_cast<char*>(-1) && smcup[0] != '\0';
    Terminal.WrapsAtLastColumn = tigetflag("am") > 0 && tigetflag("xenl") <= 0;
    InstallCrashHandlers();

    if (LINES < ScreenRows || COLS < ScreenColumns) {
        TextConsole.VideoMode = VideoModeUnsupported;
        // After the window manager's own message, the sizes in plain words.
        char line[96];
        std::snprintf(line, sizeof line, "tolwen: the terminal is %d x %d; it needs at least %d x %d", COLS, LINES,
                      ScreenColumns, ScreenRows);
        AddEndNotice(line);
    } else if (Terminal.Colours == ColourKind::Monochrome) TextConsole.VideoMode = VideoModeMonochrome;
    else TextConsole.VideoMode = VideoModeColour;
    TextConsole.StartAttribute = 0x07;
    // The terminal starts blank; the buffer says so.
    for (int i = 0; i < ScreenBytes; i += 2) {
        TextConsole.VideoImage[i] = ' ';
        TextConsole.VideoImage[i + 1] = 0x07;
    }
    return &TerminalBackend;
}
