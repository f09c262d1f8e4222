// Reading the terminal's bytes: poll on standard input and the signal pipe, with a
// time-out only while the key reader waits on the clock (an unfinished sequence, a paste
// without its end), reads no larger than the reader has room for, and the answers to
// stop, continue and resize.
#define NCURSES_WIDECHAR 1
#include "platform/terminal/terminal_input.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <curses.h>
#include <term.h>

#include "platform/console/console.h"
#include "platform/terminal/key_reader.h"
#include "platform/runtime/event_log.h"
#include "platform/runtime/memory.h"
#include "platform/runtime/runtime.h"

namespace {

// The bytes read and the keys decoded, and whether the terminal has gone (end of input,
// hang-up, I/O error).
KeyReader Reader;
bool Lost = false;
// The screen side's answers to a stop, a continue and a resize (StartTerminalInput).
TerminalScreenHooks Screen{};
// For the log: the bytes read since the last key was handed out (the first 64).
std::array<char, 64> LogBytes;
std::size_t LogByteCount = 0;

// Logs a key handed out with the bytes read since the key before; gives the key back.
int LoggedKey(int key) {
    if (key == KeyNone || !EventLogOn()) return key;
    char hex[200] = "none new";
    if (LogByteCount > 0)
        HexBytes(std::string_view(LogBytes.data(), std::min(LogByteCount, LogBytes.size())), hex, sizeof hex);
    if (key >= ExtendedKeyFlag)
        LogEvent("key", "extended %02Xh from bytes %s%s", key & 0xFF, hex, LogByteCount > LogBytes.size() ? " ..." : "");
    else
        LogEvent("key", "character %d from bytes %s%s", key, hex, LogByteCount > LogBytes.size() ? " ..." : "");
    LogByteCount = 0;
    return key;
}

InputTime Now() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Reads what standard input holds (poll said it is readable), as much as the reader has
// room for: while the program is behind, the rest waits in the terminal.
void ReadAvailable() {
    std::array<char, 1024> buffer;
    std::size_t room = std::min(KeyReaderRoom(Reader), buffer.size());
    if (room == 0) return;
    ssize_t n = read(STDIN_FILENO, buffer.data(), room);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
        Lost = true;
        return;
    }
    if (n > 0 && EventLogOn())
        for (ssize_t i = 0; i < n; ++i, ++LogByteCount)
            if (LogByteCount < LogBytes.size()) LogBytes[LogByteCount] = buffer[static_cast<std::size_t>(i)];
    if (n > 0) FeedKeyReader(Reader, std::string_view(buffer.data(), static_cast<std::size_t>(n)), Now());
}

// True when standard input has bytes now (or has gone).
bool InputPending() {
    pollfd fd = {STDIN_FILENO, POLLIN, 0};
    return poll(&fd, 1, 0) > 0 && fd.revents != 0;
}

// Stop: the terminal goes back to its normal mode, the program stops; when it goes on,
// the whole screen is drawn again.
void Stop() {
    if (Screen.Suspend != nullptr) Screen.Suspend();
    struct sigaction stop {}, kept {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, &kept);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(SIGTSTP);  // stops here until SIGCONT
    sigaction(SIGTSTP, &kept, nullptr);
    ContinueSignal = 1;
}

// Answers stop, continue and resize (a safe point's hook and the key wait's).
void HandleTerminalEvents() {
    if (StopSignal != 0) {
        StopSignal = 0;
        LogEvent("signal", "stop (SIGTSTP)");
        Stop();
    }
    bool redraw = false;
    if (ContinueSignal != 0) {
        ContinueSignal = 0;
        LogEvent("signal", "continue (SIGCONT)");
        // Whoever had the terminal meanwhile may have changed its modes and its screen.
        if (!isendwin()) reset_prog_mode();
        SetTerminalModes(true);
        redraw = true;
    }
    if (ResizeSignal != 0) {
        ResizeSignal = 0;
        winsize size{};
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
            resizeterm(size.ws_row, size.ws_col);
        LogEvent("signal", "resize (SIGWINCH) to %d x %d", size.ws_col, size.ws_row);
        redraw = true;
    }
    if (redraw && Screen.Redraw != nullptr) Screen.Redraw();
}

// True when terminfo has the string capability.
bool HasCapability(const char* name) {
    char* value = tigetstr(name);
    return value != nullptr && value != reinterpret_cast<char*>(-1) && value[0] != '\0';
}

// What one wait on the terminal came to.
enum class WaitOutcome : std::uint8_t {
    Looked,       // the wait ended (input read, time up, or the terminal gone)
    Again,        // poll failed: the loop looks again
    Interrupted,  // a signal broke off a waiting read
};

// Waits on standard input until due (microseconds, -1 for no end; no wait at all without
// wait) and reads what came. Only a waiting read listens for signals; a look without
// waiting leaves their wake-up to the wait that follows.
WaitOutcome WaitForInput(InputTime due, bool wait) {
    int timeout = due < 0 ? -1 : static_cast<int>((due + 999) / 1000);
    if (!wait) timeout = 0;
    std::array<pollfd, 2> fds = {{{STDIN_FILENO, POLLIN, 0}, {SignalWakeFd(), POLLIN, 0}}};
    nfds_t count = wait && fds[1].fd >= 0 ? 2 : 1;
    if (wait) KeyWaitActive = 1;
    int ready = poll(fds.data(), count, timeout);
    KeyWaitActive = 0;
    if (ready < 0) {
        if (errno != EINTR) Lost = true;
        else if (wait) return WaitOutcome::Interrupted;
        return WaitOutcome::Again;
    }
    if (count == 2 && (fds[1].revents & POLLIN)) {
        ClearWakeups();
        return WaitOutcome::Interrupted;  // the console looks at the flags
    }
    if (fds[0].revents & POLLNVAL) Lost = true;
    else if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) ReadAvailable();
    return WaitOutcome::Looked;
}

// The key of a read whose terminal has gone: that is a hang-up.
int LostTerminalKey(bool wait) {
    if (TerminateSignal == 0) TerminateSignal = SIGHUP;
    return wait ? KeyInterrupted : KeyNone;
}

// The reader's clock has run out: bytes that have come meanwhile may finish the
// sequence, so they count first.
void TakeDueInput() {
    if (InputPending()) ReadAvailable();
    else AdvanceKeyReader(Reader, Now());
}

}  // namespace

void RequireTerminal() {
    const char* which = !isatty(STDIN_FILENO) ? "input" : !isatty(STDOUT_FILENO) ? "output" : nullptr;
    if (which == nullptr) return;
    std::fprintf(stderr, "tolwen: standard %s is not a terminal\n", which);
    std::exit(1);
}

void CheckTerminalCapabilities() {
    // TERM as it may be shown: its control bytes as "?".
    std::string term = std::getenv("TERM") != nullptr ? std::getenv("TERM") : "";
    for (char& ch : term)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = '?';
    int error = 0;
    errno = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &error) != OK) {
        CheckMemoryAfterFailedStart(errno);
        std::fprintf(stderr, "tolwen: cannot use the terminal (TERM=%s)\n", term.c_str());
        EndProgram(1);
    }
    bool usable = HasCapability("cup") && HasCapability("clear");
    del_curterm(cur_term);
    if (!usable) {
        std::fprintf(stderr, "tolwen: the terminal cannot place the cursor or clear the screen (TERM=%s)\n",
                     term.c_str());
        EndProgram(1);
    }
}

void StartTerminalInput(bool utf8, TerminalScreenHooks screen) {
    Screen = screen;
    StartKeyReader(Reader, utf8);
    Lost = false;
    // ncurses must not look at the input (it would break off a screen update for it).
    typeahead(-1);
    termios modes{};
    if (tcgetattr(STDIN_FILENO, &modes) == 0) {
        modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
        tcsetattr(STDIN_FILENO, TCSANOW, &modes);
        def_prog_mode();  // the modes ncurses restores after a stop
    }
    TerminalEvents = HandleTerminalEvents;
    SetTerminalModes(true);
}

std::string_view TerminalModesOff() { return "\x1b[?2004l\x1b[?1007l\x1b[?1007r"; }

void SetTerminalModes(bool on) {
    // Pasted text then comes between two markers, and the decoder drops all of it. The
    // alternate scroll mode is saved first (XTSAVE), for the way back.
    std::string_view mode = on ? "\x1b[?2004h\x1b[?1007s\x1b[?1007h" : TerminalModesOff();
    std::fflush(stdout);
    ssize_t written = write(STDOUT_FILENO, mode.data(), mode.size());
    (void)written;
}

int TerminalReadKey(bool wait) {
    for (;;) {
        HandleTerminalEvents();
        int key = NextReaderKey(Reader);
        if (key != KeyNone) return LoggedKey(key);
        if (Lost) return LostTerminalKey(wait);
        InputTime due = KeyReaderWait(Reader, Now());
        if (due == 0) {
            TakeDueInput();
            continue;
        }
        WaitOutcome outcome = WaitForInput(due, wait);
        if (outcome == WaitOutcome::Interrupted) return KeyInterrupted;
        if (outcome == WaitOutcome::Again || wait || Lost) continue;
        // A look without waiting gives what is there now.
        if (KeyReaderWait(Reader, Now()) == 0) AdvanceKeyReader(Reader, Now());
        return LoggedKey(NextReaderKey(Reader));
    }
}
