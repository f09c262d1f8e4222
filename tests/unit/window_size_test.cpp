// The window-size request against a stand-in terminal (a pseudo-terminal whose other
// side answers, or does not): asked only when the window is too small, given back only
// while the window still has the size asked for.
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/terminal/window_size.h"

namespace {

struct StandInTerminal {
    int Master = -1, Slave = -1;
    StandInTerminal(int rows, int columns) {
        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(columns);
        if (openpty(&Master, &Slave, nullptr, nullptr, &size) != 0) Master = Slave = -1;
        // The program's bytes arrive as written.
        termios modes{};
        tcgetattr(Slave, &modes);
        cfmakeraw(&modes);
        tcsetattr(Slave, TCSANOW, &modes);
    }
    ~StandInTerminal() {
        close(Master);
        close(Slave);
    }
    void Resize(int rows, int columns) const {
        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(columns);
        ioctl(Master, TIOCSWINSZ, &size);
    }
    // What the program has written so far.
    std::string Written() const {
        std::string out;
        char buffer[256];
        int flags = fcntl(Master, F_GETFL);
        fcntl(Master, F_SETFL, flags | O_NONBLOCK);
        for (ssize_t n; (n = read(Master, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
        fcntl(Master, F_SETFL, flags);
        return out;
    }
};

TEST(WindowSizeTest, AWindowLargeEnoughIsNotAsked) {
    StandInTerminal terminal(25, 80);
    SizeRequest request;
    EXPECT_TRUE(GrowTerminal(terminal.Slave, 25, 80, 200, request));
    EXPECT_FALSE(request.Asked);
    GiveSizeBack(terminal.Slave, request);
    EXPECT_EQ(terminal.Written(), "");
}

// A terminal that answers: it grows to the size asked for, and is given its old size
// back at the end.
TEST(WindowSizeTest, AnAnsweringTerminalGrowsAndGetsItsSizeBack) {
    StandInTerminal terminal(24, 80);
    std::thread answer([&] {
        std::string asked;
        char c;
        while (asked.find('t') == std::string::npos && read(terminal.Master, &c, 1) == 1) asked += c;
        if (asked == "\x1b[8;25;80t") terminal.Resize(25, 80);
    });
    SizeRequest request;
    EXPECT_TRUE(GrowTerminal(terminal.Slave, 25, 80, 2000, request));
    answer.join();
    EXPECT_TRUE(request.Asked);
    GiveSizeBack(terminal.Slave, request);
    EXPECT_EQ(terminal.Written(), "\x1b[8;24;80t");
}

// The start waits half a second for the new size: a terminal that grows within it is
// used, one that grows only later is not waited for (the delays are this test's own).
TEST(WindowSizeTest, TheStartWaitsHalfASecondForTheNewSize) {
    for (int delayMs : {250, 750}) {
        SCOPED_TRACE("grows after " + std::to_string(delayMs) + " ms");
        StandInTerminal terminal(24, 80);
        std::thread answer([&] {
            std::string asked;
            char c;
            while (asked.find('t') == std::string::npos && read(terminal.Master, &c, 1) == 1) asked += c;
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            terminal.Resize(25, 80);
        });
        SizeRequest request;
        const auto start = std::chrono::steady_clock::now();
        const bool grown = GrowTerminal(terminal.Slave, 25, 80, GrowWaitMs, request);
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        answer.join();
        EXPECT_EQ(grown, delayMs < 500);
        if (!grown) {
            EXPECT_GE(waited.count(), 500);
            EXPECT_LT(waited.count(), 750);
        }
    }
}

// Only the short side grows: a wide window of 23 rows is asked for 25 rows of its width.
TEST(WindowSizeTest, TheLargerSideIsKept) {
    StandInTerminal terminal(23, 132);
    SizeRequest request;
    EXPECT_FALSE(GrowTerminal(terminal.Slave, 25, 80, 30, request));
    EXPECT_EQ(terminal.Written(), "\x1b[8;25;132t");
}

// A terminal that does not answer keeps its size: nothing is given back. Nor is it when
// the user resized the window after it grew.
TEST(WindowSizeTest, NothingIsGivenBackToAWindowThatDidNotGrowOrWasResizedSince) {
    {
        StandInTerminal silent(24, 80);
        SizeRequest request;
        EXPECT_FALSE(GrowTerminal(silent.Slave, 25, 80, 50, request));
        EXPECT_TRUE(request.Asked);
        EXPECT_EQ(silent.Written(), "\x1b[8;25;80t");
        GiveSizeBack(silent.Slave, request);
        EXPECT_EQ(silent.Written(), "");
    }
    {
        StandInTerminal late(24, 80);
        SizeRequest request;
        EXPECT_FALSE(GrowTerminal(late.Slave, 25, 80, 30, request));
        late.Resize(40, 100);  // the user's own choice
        late.Written();
        GiveSizeBack(late.Slave, request);
        EXPECT_EQ(late.Written(), "");
    }
}

}  // namespace
