// Reading the terminal's bytes: poll on standard input and the signal pipe without a
// time-out, the short Esc delay for an unfinished sequence, and the answers to stop,
// continue and resize.
#define NCURSES_WIDECHAR 1
#include "platform/terminal_input.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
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

#include "platform/key_decoder.h"
#include "platform/runtime.h"
#include "platform/terminal.h"

namespace {

using Clock = std::chrono::steady_clock;

// Bytes read but not decoded yet, and keys decoded but not handed out yet.
struct InputState {
    KeyDecoder Decoder;
    std::array<char, 1024> Bytes{};
    std::size_t Count = 0;
    Clock::time_point Since{};  // when the held bytes began to wait for the rest
    std::array<int, 256> Keys{};
    std::size_t KeyHead = 0, KeyCount = 0;
    bool Lost = false;  // the terminal has gone (end of input, hang-up, I/O error)
};

InputState Input;

void PushKey(int key) {
    if (Input.KeyCount == Input.Keys.size()) return;  // a flood of keys: the excess is lost
    Input.Keys[(Input.KeyHead + Input.KeyCount) % Input.Keys.size()] = key;
    ++Input.KeyCount;
}

int PopKey() {
    int key = Input.Keys[Input.KeyHead];
    Input.KeyHead = (Input.KeyHead + 1) % Input.Keys.size();
    --Input.KeyCount;
    return key;
}

// Decodes the held bytes into keys; with timedOut an unfinished sequence is decided.
void DecodeHeld(bool timedOut) {
    std::size_t at = 0;
    while (at < Input.Count) {
        DecodedKey result = DecodeKey(Input.Decoder, std::string_view(Input.Bytes.data() + at, Input.Count - at), timedOut);
        if (result.Used == 0) break;
        at += result.Used;
        if (result.Key != KeyNone) PushKey(result.Key);
    }
    if (at == 0) return;
    std::memmove(Input.Bytes.data(), Input.Bytes.data() + at, Input.Count - at);
    Input.Count -= at;
    Input.Since = Clock::now();
}

// Reads what standard input holds (poll said it is readable) and decodes it.
void ReadAvailable() {
    if (Input.Count == 0) Input.Since = Clock::now();
    ssize_t n = read(STDIN_FILENO, Input.Bytes.data() + Input.Count, Input.Bytes.size() - Input.Count);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
        Input.Lost = true;
        return;
    }
    if (n < 0) return;
    Input.Count += static_cast<std::size_t>(n);
    DecodeHeld(false);
    if (Input.Count == Input.Bytes.size()) DecodeHeld(true);  // no sequence is that long
}

// Milliseconds the held bytes may still wait for the rest of their sequence.
int EscapeWaitLeft() {
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - Input.Since).count();
    return waited >= EscapeDelayMs ? 0 : EscapeDelayMs - static_cast<int>(waited);
}

// Stop: the terminal goes back to its normal mode, the program stops; when it goes on,
// the whole screen is drawn again.
void Stop() {
    TerminalSuspend();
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
        Stop();
    }
    bool redraw = false;
    if (ContinueSignal != 0) {
        ContinueSignal = 0;
        // Whoever had the terminal meanwhile may have changed its modes and its screen.
        if (!isendwin()) reset_prog_mode();
        redraw = true;
    }
    if (ResizeSignal != 0) {
        ResizeSignal = 0;
        winsize size{};
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
            resizeterm(size.ws_row, size.ws_col);
        redraw = true;
    }
    if (redraw) TerminalRedraw();
}

// True when terminfo has the string capability.
bool HasCapability(const char* name) {
    char* value = tigetstr(name);
    return value != nullptr && value != reinterpret_cast<char*>(-1) && value[0] != '\0';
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
    if (setupterm(nullptr, STDOUT_FILENO, &error) != OK) {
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

void StartTerminalInput(bool utf8) {
    Input = InputState{};
    Input.Decoder.Utf8 = utf8;
    // ncurses must not look at the input (it would break off a screen update for it).
    typeahead(-1);
    termios modes{};
    if (tcgetattr(STDIN_FILENO, &modes) == 0) {
        modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
        tcsetattr(STDIN_FILENO, TCSANOW, &modes);
        def_prog_mode();  // the modes ncurses restores after a stop
    }
    TerminalEvents = HandleTerminalEvents;
}

int TerminalReadKey(bool wait) {
    for (;;) {
        HandleTerminalEvents();
        if (Input.KeyCount > 0) return PopKey();
        if (Input.Lost) {
            // The terminal has gone: that is a hang-up.
            if (TerminateSignal == 0) TerminateSignal = SIGHUP;
            return wait ? KeyInterrupted : KeyNone;
        }
        int timeout = -1;
        if (Input.Count > 0) {
            timeout = EscapeWaitLeft();
            if (timeout == 0) {
                DecodeHeld(true);
                continue;
            }
        }
        if (!wait) timeout = 0;
        std::array<pollfd, 2> fds = {{{STDIN_FILENO, POLLIN, 0}, {SignalWakeFd(), POLLIN, 0}}};
        // Only a waiting read listens for signals; a look without waiting leaves their
        // wake-up to the wait that follows.
        nfds_t count = wait && fds[1].fd >= 0 ? 2 : 1;
        if (wait) KeyWaitActive = 1;
        int ready = poll(fds.data(), count, timeout);
        KeyWaitActive = 0;
        if (ready < 0) {
            if (errno != EINTR) Input.Lost = true;
            else if (wait) return KeyInterrupted;
            continue;
        }
        if (count == 2 && (fds[1].revents & POLLIN)) {
            ClearWakeups();
            return KeyInterrupted;  // the console looks at the flags
        }
        if (fds[0].revents & POLLNVAL) Input.Lost = true;
        else if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) ReadAvailable();
        else if (ready == 0 && !wait) {
            if (Input.Count > 0 && EscapeWaitLeft() == 0) DecodeHeld(true);
            return Input.KeyCount > 0 ? PopKey() : KeyNone;
        }
        if (!wait && Input.KeyCount == 0 && !Input.Lost) return KeyNone;
    }
}
