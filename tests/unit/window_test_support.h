// Shared fixture for the window manager tests: a headless console with MainWindows
// started, a patterned desktop, and screen slices as text.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/console/console.h"
#include "platform/text/cp437.h"
#include "platform/headless/headless_console.h"
#include "platform/runtime/memory.h"
#include "windows/window_manager.h"

// Columns x1..x2 of row y as UTF-8.
inline std::string Cols(int y, int x1, int x2) { return TextAt(x1, y, x2 - x1 + 1); }

// Fills the whole screen with a pattern of letters in varying attributes, so that any
// cell that is repainted from the wrong picture shows.
inline void FillDesktopPattern() {
    for (int y = 1; y <= ScreenRows; ++y)
        for (int x = 1; x <= ScreenColumns; ++x) {
            TextConsole.VideoImage[CellOffset(x, y)] = static_cast<std::uint8_t>('a' + (x + y) % 26);
            TextConsole.VideoImage[CellOffset(x, y) + 1] = static_cast<std::uint8_t>(0x10 + y % 7);
        }
}

// Columns x1..x2 of row y of the desktop pattern as UTF-8.
inline std::string PatternText(int y, int x1, int x2) {
    std::string letters;
    for (int x = x1; x <= x2; ++x) letters += static_cast<char>('a' + (x + y) % 26);
    return letters;
}

// The console's text window as a rectangle.
struct ConsoleWindow {
    int Left, Top, Right, Bottom;
    bool operator==(const ConsoleWindow&) const = default;
};
inline ConsoleWindow TextWindow() {
    return {TextConsole.WindowLeft, TextConsole.WindowTop, TextConsole.WindowRight, TextConsole.WindowBottom};
}
inline std::ostream& operator<<(std::ostream& os, const ConsoleWindow& w) {
    return os << w.Left << "," << w.Top << "," << w.Right << "," << w.Bottom;
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseHeadlessConsole();
        HeldAtStart = HeldMemory();
        StartMainWindows();
        FillDesktopPattern();
    }
    void TearDown() override {
        ShutDownWindowManager(MenuWindows);
        ShutDownWindowManager(MainWindows);
        // Every image block the manager took has been given back.
        EXPECT_EQ(HeldMemory(), HeldAtStart);
    }
    WindowManager& wm = MainWindows;
    std::int64_t HeldAtStart = 0;
};
