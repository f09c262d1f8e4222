// The terminal backend's keyboard on a pseudo-terminal: bytes typed on the terminal
// come out as PC keys, Ctrl+S and Ctrl+Q are keys while the program runs and flow
// control is back afterwards, Ctrl-C is read as a byte and acts outside a paste only, a terminal that goes away is a hang-up, and a crash gives
// the terminal back. Each case runs as a program of its own, with the pseudo-terminal as
// its standard input and output.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/console/console.h"
#include "platform/runtime/runtime.h"
#include "platform/terminal/terminal.h"

namespace {

// Puts standard input and output on a new 80 x 25 pseudo-terminal and starts the
// backend on it; returns the master side (what the terminal emulator holds).
int StartOnPty(const ConsoleBackend*& backend) {
    int master = -1, slave = -1;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) std::_Exit(90);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    close(slave);
    setenv("TERM", "xterm-256color", 1);
    StartRuntime();
    backend = StartTerminal();
    return master;
}

void Type(int master, const char* bytes) {
    if (write(master, bytes, std::strlen(bytes)) < 0) std::_Exit(91);
}

// Types keys on the terminal and reads them back (Ctrl+S and Ctrl+Q arrive only with
// flow control off); flow control is on again once the terminal is given back.
[[noreturn]] void TypeAndRead() {
    const ConsoleBackend* backend = nullptr;
    int master = StartOnPty(backend);
    Type(master, "a\x13\x11\x1b[4~\xC3\xBC\x1b[1;5D");
    const int expected[] = {'a', 19, 17, ExtendedKey(0x4F), 0x81, ExtendedKey(0x73)};
    for (int key : expected)
        if (backend->ReadKey(true) != key) std::_Exit(1);
    if (backend->ReadKey(false) != KeyNone) std::_Exit(2);
    backend->Shutdown(false);
    termios after{};
    tcgetattr(STDIN_FILENO, &after);
    std::_Exit((after.c_iflag & IXON) != 0 ? 0 : 3);
}

TEST(TerminalInputDeathTest, TypedBytesBecomePcKeysAndCtrlSAndCtrlQAreKeys) {
    EXPECT_EXIT(TypeAndRead(), ::testing::ExitedWithCode(0), "");
}

// The terminal's signal characters arrive as bytes (its signal generation is off while the
// program runs, on again afterwards): typed, Ctrl-C acts as SIGINT does (here the
// console's handler: held pending with its key), and the keys around it are kept; inside
// a paste it is dropped with the rest.
[[noreturn]] void TypeSignalCharacters() {
    // A process group of its own: the signal goes to the program's group, as the
    // terminal would send it, not to the test runner's.
    setpgid(0, 0);
    const ConsoleBackend* backend = nullptr;
    int master = StartOnPty(backend);
    termios during{};
    tcgetattr(STDIN_FILENO, &during);
    if (during.c_lflag & ISIG) std::_Exit(1);
    Type(master, "\x1b[200~see you\x03 later\x1c\x1a\x1b[201~a");
    if (backend->ReadKey(true) != 'a') std::_Exit(2);
    if (BreakSignal != 0) std::_Exit(3);  // the pasted one did not act
    // Typed, it comes first: the wait breaks off for it, the key after it waits.
    Type(master, "\x03" "b");
    if (backend->ReadKey(true) != KeyInterrupted) std::_Exit(4);
    if (BreakSignal != 1 || BreakKeyWaiting != 1) std::_Exit(5);
    if (backend->ReadKey(true) != 'b') std::_Exit(6);
    backend->Shutdown(false);
    termios after{};
    tcgetattr(STDIN_FILENO, &after);
    std::_Exit((after.c_lflag & ISIG) != 0 ? 0 : 7);
}

TEST(TerminalInputDeathTest, SignalCharactersAreReadAsBytes) {
    EXPECT_EXIT(TypeSignalCharacters(), ::testing::ExitedWithCode(0), "");
}

TEST(TerminalInputDeathTest, ALostTerminalIsAHangUp) {
    EXPECT_EXIT(
        {
            const ConsoleBackend* backend = nullptr;
            int master = StartOnPty(backend);
            close(master);
            if (backend->ReadKey(true) != KeyInterrupted) std::_Exit(1);
            std::_Exit(TerminateSignal == SIGHUP ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

// Starts the backend on a pseudo-terminal in a child that then crashes; exits with 0 when
// the child died of SIGSEGV after switching bracketed paste and alternate scroll off
// again and the terminal's modes are back (line editing and echo on).
[[noreturn]] void CrashOnPty() {
    int master = -1, slave = -1;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) std::_Exit(90);
    pid_t child = fork();
    if (child == 0) {
        close(master);
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        setenv("TERM", "xterm-256color", 1);
        rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        StartRuntime();
        const ConsoleBackend* backend = StartTerminal();
        backend->Show();
        raise(SIGSEGV);
        std::_Exit(1);
    }
    std::string output;
    char buffer[4096];
    for (;;) {
        pollfd fd = {master, POLLIN, 0};
        if (poll(&fd, 1, 3000) <= 0) break;
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        output.append(buffer, static_cast<std::size_t>(n));
        if (output.find("\x1b[?1007r") != std::string::npos) break;
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGSEGV) std::_Exit(1);
    std::size_t on = output.find("\x1b[?2004h"), off = output.find("\x1b[?2004l");
    if (on == std::string::npos || off == std::string::npos || off < on) std::_Exit(2);
    // The wheel's arrow keys: on at the start, off in the reset string, then back to
    // what the terminal had saved.
    std::size_t wheelOn = output.find("\x1b[?1007s\x1b[?1007h"), wheelOff = output.find("\x1b[?1007l\x1b[?1007r");
    if (wheelOn == std::string::npos || wheelOff == std::string::npos || wheelOff < wheelOn) std::_Exit(4);
    termios after{};
    tcgetattr(slave, &after);
    std::_Exit((after.c_lflag & ICANON) && (after.c_lflag & ECHO) ? 0 : 3);
}

// A crash puts the terminal back before the process dies of its signal.
TEST(TerminalInputDeathTest, ACrashPutsTheTerminalBack) {
    EXPECT_EXIT(CrashOnPty(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
