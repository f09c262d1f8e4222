// Console writing, wrapping, scrolling, line operations and keys on the headless screen.
#include <gtest/gtest.h>

#include "platform/console/console.h"
#include "platform/headless/headless_console.h"

namespace {

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override { UseHeadlessConsole(); }
};

TEST_F(ConsoleTest, WritesWrapsAndScrollsInsideTheTextWindow) {
    SetTextWindow(10, 5, 14, 6);  // 5 columns, 2 rows
    TextConsole.CurrentAttribute = 0x1E;
    WriteText("abcdefgh");
    EXPECT_EQ(RowText(5).substr(9, 5), "abcde");
    EXPECT_EQ(RowText(6).substr(9, 5), "fgh  ");
    EXPECT_EQ(CursorColumn(), 4);
    EXPECT_EQ(CursorRow(), 2);
    WriteText("ij");  // fills the last cell of the last row: the window scrolls up
    EXPECT_EQ(RowText(5).substr(9, 5), "fghij");
    EXPECT_EQ(RowText(6).substr(9, 5), "     ");
    EXPECT_EQ(CellAttr(10, 6), 0x1E);
    EXPECT_EQ(RowText(5).substr(8, 1), " ");  // nothing outside the window
    EXPECT_EQ(RowText(5).substr(14, 1), " ");
}

TEST_F(ConsoleTest, ControlCodesMoveTheCursorOrRing) {
    SetTextWindow(1, 1, 80, 3);
    WriteText("ab\bX");
    EXPECT_EQ(RowText(1).substr(0, 3), "aX ");
    WriteText("\rZ");
    EXPECT_EQ(RowText(1).substr(0, 3), "ZX ");
    WriteText("\b\b\bQ");  // not past column 1
    EXPECT_EQ(RowText(1).substr(0, 2), "QX");
    WriteText("\nY");
    EXPECT_EQ(RowText(2).substr(0, 3), " Y ");
    WriteChar(7);
    EXPECT_EQ(Headless.BellCount, 1);
    WriteLineEnd();
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(CursorRow(), 3);
    WriteChar(27);  // other control codes are glyphs
    EXPECT_EQ(CellChar(1, 3), 27);
}

TEST_F(ConsoleTest, OutsideTextShowsControlCodesAsGlyphs) {
    SetTextWindow(1, 1, 4, 2);
    WriteGlyphs(std::string("a\x07\b\r\n\x1b", 6));
    EXPECT_EQ(RowCodes(1).substr(0, 4), std::string("a\x07\b\r", 4));
    EXPECT_EQ(RowCodes(2).substr(0, 2), std::string("\n\x1b", 2));
    EXPECT_EQ(Headless.BellCount, 0);
    EXPECT_EQ(CursorColumn(), 3);  // wrapped after the fourth column
}

TEST_F(ConsoleTest, InsertAndDeleteLineShiftRowsFromTheCursor) {
    SetTextWindow(1, 1, 3, 3);
    WriteText("aaabbbcc");
    MoveCursor(1, 2);
    DeleteLine();
    EXPECT_EQ(RowText(1).substr(0, 3), "aaa");
    EXPECT_EQ(RowText(2).substr(0, 3), "cc ");
    EXPECT_EQ(RowText(3).substr(0, 3), "   ");
    MoveCursor(1, 1);
    InsertLine();
    EXPECT_EQ(RowText(1).substr(0, 3), "   ");
    EXPECT_EQ(RowText(2).substr(0, 3), "aaa");
    EXPECT_EQ(RowText(3).substr(0, 3), "cc ");
    MoveCursor(1, 3);
    InsertLine();  // on the last row it only blanks the row
    EXPECT_EQ(RowText(3).substr(0, 3), "   ");
}

TEST_F(ConsoleTest, WindowAndCursorArgumentsOutsideRangeAreIgnored) {
    SetTextWindow(5, 5, 10, 10);
    SetTextWindow(0, 1, 10, 10);
    SetTextWindow(5, 5, 4, 10);
    SetTextWindow(1, 1, 81, 25);
    EXPECT_EQ(TextConsole.WindowLeft, 5);
    EXPECT_EQ(TextConsole.WindowRight, 10);
    MoveCursor(3, 2);
    MoveCursor(7, 1);
    MoveCursor(0, 1);
    EXPECT_EQ(CursorColumn(), 3);
    EXPECT_EQ(CursorRow(), 2);
}

TEST_F(ConsoleTest, AttributeSetters) {
    TextConsole.CurrentAttribute = 0x07;
    SetBackColour(0);
    SetTextColour(31);
    EXPECT_EQ(TextConsole.CurrentAttribute, 0x8F);  // blinking bright white on black
    SetBackColour(7);
    SetTextColour(0);
    EXPECT_EQ(TextConsole.CurrentAttribute, 0x70);
    SetHighIntensity();
    EXPECT_EQ(TextConsole.CurrentAttribute, 0x78);
    TextConsole.StartAttribute = 0x07;
    RestoreStartAttribute();
    EXPECT_EQ(TextConsole.CurrentAttribute, 0x07);
}

TEST_F(ConsoleTest, ExtendedKeysHoldTheirScanCodeBack) {
    ScriptKeys({'a', KeyDown, KeyEnter});
    EXPECT_EQ(ReadKeyChar(), 'a');
    EXPECT_EQ(ReadKeyChar(), 0);
    EXPECT_TRUE(KeyWaiting());
    EXPECT_EQ(ReadKeyChar(), 0x50);
    EXPECT_TRUE(KeyWaiting());  // a peek keeps the key
    EXPECT_EQ(ReadKeyChar(), KeyEnter);
    EXPECT_FALSE(KeyWaiting());
    EXPECT_EQ(Headless.ExhaustedReads, 0);
}

// The named keys against the PC's codes: what ReadKeyChar hands out (the character, or
// 0 and the scan code), and ReadKeyCode giving the same key back from those reads.
TEST_F(ConsoleTest, NamedKeysReadAsThePcCodes) {
    struct Case {
        const char* Name;
        KeyCode Key;
        int Character, Scan;  // Scan -1: a character key
    };
    const Case cases[] = {
        {"Backspace", KeyBackspace, 8, -1}, {"Tab", KeyTab, 9, -1},      {"Enter", KeyEnter, 13, -1},
        {"Esc", KeyEsc, 27, -1},            {"Space", KeySpace, 32, -1}, {"Shift+Tab", KeyShiftTab, 0, 0x0F},
        {"F1", KeyF1, 0, 0x3B},             {"F2", KeyF2, 0, 0x3C},      {"F3", KeyF3, 0, 0x3D},
        {"F4", KeyF4, 0, 0x3E},             {"F5", KeyF5, 0, 0x3F},      {"F6", KeyF6, 0, 0x40},
        {"F7", KeyF7, 0, 0x41},             {"F8", KeyF8, 0, 0x42},      {"F9", KeyF9, 0, 0x43},
        {"F10", KeyF10, 0, 0x44},           {"F11", KeyF11, 0, 0x85},    {"F12", KeyF12, 0, 0x86},
        {"Home", KeyHome, 0, 0x47},         {"Up", KeyUp, 0, 0x48},      {"PgUp", KeyPgUp, 0, 0x49},
        {"Left", KeyLeft, 0, 0x4B},         {"Right", KeyRight, 0, 0x4D}, {"End", KeyEnd, 0, 0x4F},
        {"Down", KeyDown, 0, 0x50},         {"PgDn", KeyPgDn, 0, 0x51},  {"Ins", KeyInsert, 0, 0x52},
        {"Del", KeyDelete, 0, 0x53},
    };
    for (const Case& c : cases) {
        ScriptKeys({c.Key, c.Key});
        EXPECT_EQ(ReadKeyChar(), c.Character) << c.Name;
        if (c.Scan >= 0) {
            EXPECT_EQ(ReadKeyChar(), c.Scan) << c.Name;
        }
        EXPECT_EQ(ReadKeyCode(), c.Key) << c.Name;
        EXPECT_FALSE(KeyWaiting()) << c.Name;
    }
    EXPECT_EQ(Headless.ExhaustedReads, 0);
}

// Ctrl-L never reaches a caller: each one repaints the whole screen, also one read
// ahead by KeyWaiting, and the wait goes on to the next key.
TEST_F(ConsoleTest, CtrlLRepaintsTheScreenAndTheWaitGoesOn) {
    ScriptKeys({RepaintKey, RepaintKey, 'a', RepaintKey, KeyF1});
    EXPECT_EQ(ReadKeyChar(), 'a');
    EXPECT_EQ(Headless.RepaintCount, 2);
    EXPECT_TRUE(KeyWaiting());
    EXPECT_EQ(ReadKeyChar(), 0);
    EXPECT_EQ(ReadKeyChar(), 0x3B);
    EXPECT_EQ(Headless.RepaintCount, 3);
    EXPECT_EQ(ScriptRemaining(), 0);
}

TEST_F(ConsoleTest, AHeldScreenIsShownOnceWhenReleasedAndAlwaysBeforeAKeyWait) {
    HoldScreen();
    HoldScreen();
    ShowScreen();
    ShowScreen();
    ReleaseScreen();
    EXPECT_EQ(Headless.ShowCount, 0);  // still held once
    ReleaseScreen();
    EXPECT_EQ(Headless.ShowCount, 1);
    ReleaseScreen();  // not held: nothing happens
    HoldScreen();
    ReleaseScreen();  // nothing changed meanwhile: nothing to show
    EXPECT_EQ(Headless.ShowCount, 1);
    HoldScreen();
    ScriptKeys({'a'});
    EXPECT_EQ(ReadKeyChar(), 'a');
    EXPECT_EQ(Headless.ShowCount, 2);  // the wait shows the screen even while held
    ReleaseScreen();
}

TEST_F(ConsoleTest, BreakWithTheCheckOffIsCodeThree) {
    TextConsole.ConsoleBreakCheck = false;
    ScriptKeys({ScriptBreak, 'x'});
    EXPECT_EQ(ReadKeyChar(), 3);
    EXPECT_EQ(ReadKeyChar(), 'x');
}

TEST(ConsoleDeathTest, BreakWithTheCheckOnEndsWithCaretC) {
    EXPECT_EXIT(
        {
            UseHeadlessConsole();
            StartConsole(ActiveBackend);
            ScriptKeys({ScriptBreak, 'x'});
            ReadKeyChar();
        },
        ::testing::ExitedWithCode(255), "\\^C");
}

}  // namespace
