// The terminal backend's keyboard on a pseudo-terminal: bytes typed on the terminal
// come out as PC keys, Ctrl+S and Ctrl+Q are keys while the program runs and flow
// control is back afterwards, and a terminal that goes away is a hang-up. Each case
// runs as a program of its own, with the pseudo-terminal as its standard input and output.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/console.h"
#include "platform/runtime.h"
#include "platform/terminal.h"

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

}  // namespace
