// Reading the terminal's bytes: poll on standard input and the signal pipe, with a
// time-out only while the key reader waits on the clock (an unfinished sequence, a paste
// without its end), reads no larger than the reader has room for, and the answers to
// stop, continue and resize. The terminal's signal characters are read as bytes and
// act here as the line discipline would have sent them; safe points and animations
// look at the input too, so they act at once while the program is busy.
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
#include <ctime>
#include <string>
#include <string_view>

#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <curses.h>
#include <term.h>

#include "platform/terminal/key_reader.h"
#include "platform/console/console.h"
#include "platform/runtime/event_log.h"
#include "platform/runtime/memory.h"
#include "platform/runtime/runtime.h"

namespace {

// The bytes read and the keys decoded, and whether the terminal has gone (end of input,
// hang-up, I/O error).
KeyReader Reader;
bool Lost = false;

// The screen side's answers (StartTerminalInput); before it, a terminal that is held,
// not suspended, and nothing to do.
TerminalScreenHooks Screen{};
void ScreenSuspend() {
    if (Screen.Suspend != nullptr) Screen.Suspend();
}
void ScreenResume() {
    if (Screen.Resume != nullptr) Screen.Resume();
}
void ScreenRedraw() {
    if (Screen.Redraw != nullptr) Screen.Redraw();
}
bool ScreenSuspended() { return Screen.Suspended != nullptr && Screen.Suspended(); }
bool ScreenHeld() { return Screen.Held == nullptr || Screen.Held(); }

// For the log: the bytes read since the last key was handed out (the first 64).
std::array<char, 64> LogBytes;
std::size_t LogByteCount = 0;

// Logs a key handed out with the bytes read since the key before; gives the key back.
KeyCode LoggedKey(KeyCode key) {
    if (key == KeyNone || !EventLogOn()) return key;
    char hex[200] = "none new";
    if (LogByteCount > 0)
        HexBytes(std::string_view(LogBytes.data(), std::min(LogByteCount, LogBytes.size())), hex, sizeof hex);
    if (IsExtendedKey(key))
        LogEvent("key", "extended %02Xh from bytes %s%s", ScanCodeOf(key), hex, LogByteCount > LogBytes.size() ? " ..." : "");
    else
        LogEvent("key", "character %d from bytes %s%s", key, hex, LogByteCount > LogBytes.size() ? " ..." : "");
    LogByteCount = 0;
    return key;
}

// The thread that reads keys (the program's own); loading threads never read them.
pthread_t InputThread{};
bool InputStarted = false;

// When the input was last looked at (read, or found empty): a safe point looks again
// only after LookEveryUs, so a busy loop costs a clock reading, and a key handled
// within that time after its wait is still counted as typed during the wait.
InputTime LastLook = 0;
constexpr InputTime LookEveryUs = 10'000;

InputTime Now() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Sends the signals of the signal characters read, as the terminal would have sent them:
// to the foreground process group, which is the program's own while it reads its
// terminal. Inside a wait for a key a Ctrl-C reaches the console, anywhere else the
// program's own code (the break guard tells them apart). True when one was sent.
bool SendTypedSignals(bool inKeyWait) {
    static constexpr int SignalOf[] = {SIGINT, SIGQUIT, SIGTSTP};
    bool sent = false;
    for (int key = NextSignalKey(Reader); key >= 0; key = NextSignalKey(Reader)) {
        // The handler runs on this thread before kill returns (the others may be
        // reading a document); it only sets flags.
        if (inKeyWait) KeyWaitActive = 1;
        kill(0, SignalOf[key]);
        KeyWaitActive = 0;
        sent = true;
    }
    return sent;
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
    LastLook = Now();
    if (n > 0 && EventLogOn())
        for (ssize_t i = 0; i < n; ++i, ++LogByteCount)
            if (LogByteCount < LogBytes.size()) LogBytes[LogByteCount] = buffer[static_cast<std::size_t>(i)];
    if (n > 0) FeedKeyReader(Reader, std::string_view(buffer.data(), static_cast<std::size_t>(n)), LastLook);
}

// True when standard input has bytes now (or has gone).
bool InputPending() {
    pollfd fd = {STDIN_FILENO, POLLIN, 0};
    return poll(&fd, 1, 0) > 0 && fd.revents != 0;
}

// Stops the process with the signal's default action until SIGCONT, whatever the
// caller made of that signal.
void StopSelf(int sig) {
    struct sigaction stop {}, kept {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(sig, &stop, &kept);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);  // stops here until SIGCONT
    sigaction(sig, &kept, nullptr);
}

// Stop: the terminal goes back to its normal mode, the program stops; when it goes on,
// the whole screen is drawn again.
void Stop() {
    ScreenSuspend();
    StopSelf(SIGTSTP);
    ContinueSignal = 1;
}

// An ending signal or a Ctrl-C that ends the program is waiting.
bool Ending() { return TerminateSignal != 0 || BreakFatal != 0; }

// Continued: a program in the background must not touch its terminal. It stops again,
// as a background job that needs its terminal does (SIGTTOU, "Stopped (tty output)"),
// until it goes on in the foreground. True once it holds the terminal; false when a
// signal that ends it came first: the end then leaves the terminal alone.
bool WaitForTheForeground() {
    while (!ScreenHeld()) {
        if (Ending()) return false;
        ScreenSuspend();
        StopSelf(SIGTTOU);
        ContinueSignal = 0;
        if (ScreenHeld() || Ending()) continue;
        // Not stopped after all (an orphaned job: no shell could continue it), or
        // continued in the background again: wait for a signal, looking now and then.
        pollfd wake = {SignalWakeFd(), POLLIN, 0};
        if (poll(&wake, wake.fd >= 0 ? 1 : 0, 100) > 0) ClearWakeups();
    }
    return true;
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
        if (!WaitForTheForeground()) return;
        // Whoever had the terminal meanwhile may have changed its modes, its screen and
        // its size (a resize while stopped signals only the foreground job).
        ScreenResume();
        ResizeSignal = 1;
        redraw = true;
    }
    if (ResizeSignal != 0 && !ScreenSuspended()) {
        ResizeSignal = 0;
        winsize size{};
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
            resizeterm(size.ws_row, size.ws_col);
        LogEvent("signal", "resize (SIGWINCH) to %d x %d", size.ws_col, size.ws_row);
        redraw = true;
    }
    if (redraw) ScreenRedraw();
}

// The look of a safe point: reads what the terminal has sent, as far as the reader has
// room, so that a typed Ctrl-C, Ctrl-\ or Ctrl-Z acts while the program is busy; the
// keys among it wait in the reader for the next key read. Only the input thread looks,
// at most every LookEveryUs unless forced, and never while the terminal is not the
// program's.
void LookAtTheInput(bool force) {
    if (!InputStarted || !pthread_equal(pthread_self(), InputThread) || ScreenSuspended()) return;
    InputTime now = Now();
    if (!force && now - LastLook < LookEveryUs) return;
    LastLook = now;
    if (Lost || KeyReaderRoom(Reader) == 0) return;
    pollfd fd = {STDIN_FILENO, POLLIN, 0};
    if (poll(&fd, 1, 0) > 0 && fd.revents != 0) ReadAvailable();
    if (KeyReaderWait(Reader, Now()) == 0) AdvanceKeyReader(Reader, Now());
    if (Lost && TerminateSignal == 0) TerminateSignal = SIGHUP;
    SendTypedSignals(false);
}

// What a wait outside the key wait watches so that typed bytes wake it: standard input
// while the reader has room for them, else none.
int InputToWatch() {
    if (!InputStarted || Lost || ScreenSuspended() || KeyReaderRoom(Reader) == 0) return -1;
    return STDIN_FILENO;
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
    // A signal character typed while the program waits acts as the signal would have.
    if (SendTypedSignals(wait)) return WaitOutcome::Interrupted;
    return WaitOutcome::Looked;
}

// The key of a read whose terminal has gone: that is a hang-up.
KeyCode LostTerminalKey(bool wait) {
    if (TerminateSignal == 0) TerminateSignal = SIGHUP;
    return wait ? KeyInterrupted : KeyNone;
}

// The reader's clock has run out: bytes that have come meanwhile may finish the
// sequence, so they count first.
bool TakeDueInput(bool wait) {
    if (InputPending()) ReadAvailable();
    else AdvanceKeyReader(Reader, Now());
    return SendTypedSignals(wait);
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
    InputThread = pthread_self();
    InputStarted = true;
    LastLook = Now();
    // ncurses must not look at the input (it would break off a screen update for it).
    typeahead(-1);
    termios modes{};
    if (tcgetattr(STDIN_FILENO, &modes) == 0) {
        modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
        // The signal characters come as bytes: the line discipline would act on them
        // inside a paste too, and flush the input queued with them. The program acts on
        // them itself, as the terminal's modes name them.
        if (modes.c_lflag & ISIG) {
            auto character = [&modes](int which) {
                cc_t ch = modes.c_cc[which];
                return ch == _POSIX_VDISABLE ? -1 : static_cast<int>(ch);
            };
            SetSignalCharacters(Reader, character(VINTR), character(VQUIT), character(VSUSP));
            modes.c_lflag &= ~static_cast<tcflag_t>(ISIG);
        }
        tcsetattr(STDIN_FILENO, TCSANOW, &modes);
        def_prog_mode();  // the modes ncurses restores after a stop
    }
    TerminalEvents = HandleTerminalEvents;
    InputLook = LookAtTheInput;
    InputWatch = InputToWatch;
    SetTerminalModes(true);
}

void TerminalPause(int milliseconds) {
    if (milliseconds <= 0) return;
    const InputTime due = Now() + InputTime{milliseconds} * 1000;
    auto stopping = [] { return BreakSignal != 0 || BreakFatal != 0 || TerminateSignal != 0 || StopSignal != 0; };
    for (InputTime now = Now(); now < due; now = Now()) {
        int watched = InputToWatch();
        std::array<pollfd, 2> fds = {{{SignalWakeFd(), POLLIN, 0}, {watched, POLLIN, 0}}};
        int ready = poll(fds.data(), fds.size(), static_cast<int>((due - now + 999) / 1000));
        if (ready < 0 && errno != EINTR) {
            // No poll: sleep the rest without looking.
            timespec rest = {static_cast<time_t>((due - now) / 1000000), static_cast<long>((due - now) % 1000000) * 1000};
            while (nanosleep(&rest, &rest) != 0 && errno == EINTR && !stopping()) {
            }
            return;
        }
        if (fds[0].revents & POLLIN) ClearWakeups();
        if (fds[1].revents != 0) {
            LastLook = Now();
            ReadAvailable();
            if (Lost && TerminateSignal == 0) TerminateSignal = SIGHUP;
            SendTypedSignals(false);
        }
        // A signal that ends or stops the program cuts the pause short; any other (a
        // resize) lets it go on.
        if (stopping()) return;
    }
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

KeyCode TerminalReadKey(bool wait) {
    for (;;) {
        HandleTerminalEvents();
        // Continued in the background with an ending signal: the end comes, no read.
        if (ScreenSuspended()) return wait ? KeyInterrupted : KeyNone;
        KeyCode key = NextReaderKey(Reader);
        if (key != KeyNone) return LoggedKey(key);
        if (Lost) return LostTerminalKey(wait);
        InputTime due = KeyReaderWait(Reader, Now());
        if (due == 0) {
            if (TakeDueInput(wait)) return wait ? KeyInterrupted : KeyNone;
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
