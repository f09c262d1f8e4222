// Keys from the terminals users have, in tmux: Home and End, keys the program has no
// use for, the Linux console's function keys, Ctrl+S and Ctrl+Q, and a terminal that
// cannot be used at all.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.h"
#include "tmux_session.h"

namespace {

// 40 numbered lines: more than a page.
std::string Handbook() {
    std::string text;
    for (int i = 1; i <= 40; ++i) {
        char line[40];
        std::snprintf(line, sizeof line, "Zeile %02d: Text\r\n", i);
        text += line;
    }
    return text;
}

// Menu: A, HANDBUCH, README on rows 7, 9 and 11.
FixtureFiles Disk() {
    return {{"A.DOC", "Erste Schritte\r\n"}, {"HANDBUCH.TXT", Handbook()}, {"README.TXT", "Bitte lesen\r\n"}};
}

class Keys : public E2eTest {
protected:
    void Start(const std::string& term) {
        SessionOptions options;
        options.Term = term;
        E2eTest::Start(Disk(), {}, options);
    }
    // Waits until the menu's bar stands on the row.
    bool BarOn(int row) {
        return WaitForCells(Session, [row](const auto& cells) { return AttributeOf(CellAt(cells, 27, row)) == 0x02; });
    }
    // Opens the handbook (the bar on the first entry) and waits for its first page.
    void OpenHandbook() {
        SendKeys(Session, {"Down"});
        ASSERT_TRUE(BarOn(9)) << CapturePane(Session);
        SendKeys(Session, {"Enter"});
        ASSERT_TRUE(WaitForText(Session, "Zeile 01: Text")) << CapturePane(Session);
    }
    // Waits until the legend's key-name field says the text.
    bool KeyName(const std::string& text) {
        return WaitForCells(Session, [&text](const auto& cells) { return CellsText(cells, 24, 7, 16) == text; });
    }
    // Waits until the first row of the document window shows the line.
    bool TopLine(const std::string& text) {
        return WaitForCells(Session, [&text](const auto& cells) { return CellsText(cells, 6, 5, 4 + static_cast<int>(text.size())) == text; });
    }
};

// Under TERM=xterm-256color inside tmux, Home and End arrive as ESC [1~ and ESC [4~,
// which that TERM's terminfo does not list: they move the menu's bar, the page, and in
// the search input they are ignored.
TEST_F(Keys, HomeAndEndUnderXterm256color) {
    Start("xterm-256color");
    PassTitle();
    SendKeys(Session, {"End"});
    ASSERT_TRUE(BarOn(11)) << CapturePane(Session);
    SendKeys(Session, {"Home"});
    ASSERT_TRUE(BarOn(7)) << CapturePane(Session);

    OpenHandbook();
    SendKeys(Session, {"End"});
    EXPECT_TRUE(KeyName("Ende      ")) << CapturePane(Session);
    EXPECT_TRUE(TopLine("Zeile 26")) << CapturePane(Session);
    SendKeys(Session, {"Home"});
    EXPECT_TRUE(KeyName("Anfang    ")) << CapturePane(Session);
    EXPECT_TRUE(TopLine("Zeile 01")) << CapturePane(Session);

    SendKeys(Session, {"f"});
    ASSERT_TRUE(WaitForText(Session, "Finde:")) << CapturePane(Session);
    SendText(Session, "Zeile");
    ASSERT_TRUE(WaitForText(Session, "Finde:Zeile")) << CapturePane(Session);
    SendKeys(Session, {"Home", "End"});
    SendText(Session, " 30");
    ASSERT_TRUE(WaitForText(Session, "Finde:Zeile 30")) << CapturePane(Session);
    SendKeys(Session, {"Enter"});
    EXPECT_TRUE(KeyName("gefunden !")) << CapturePane(Session);
    EXPECT_TRUE(TopLine("Zeile 30")) << CapturePane(Session);
    SendKeys(Session, {"Escape"});
    ASSERT_TRUE(WaitForTextGone(Session, "Zeile 30")) << CapturePane(Session);
    LeaveProgram();
    EXPECT_EQ(WaitForExit(Session), 0);
}

// Under every common TERM the keys work as the terminal itself sends them (the bytes
// of each terminal's own forms, not tmux's): End and Home in the menu, Down, Enter,
// F2, PgDn and Esc in a document. No colour is looked at, so monochrome TERMs count too.
TEST_F(Keys, EveryTermWithItsOwnKeySequences) {
    struct TermCase {
        const char* Term;
        const char* Home;
        const char* End;
        const char* Down;
        const char* F2;
        const char* PageDown;
    };
    const TermCase cases[] = {
        {"xterm", "\x1b[H", "\x1b[F", "\x1b[B", "\x1bOQ", "\x1b[6~"},
        {"xterm-256color", "\x1bOH", "\x1bOF", "\x1bOB", "\x1b[1;2Q\x1bOQ", "\x1b[6~"},
        {"screen", "\x1b[1~", "\x1b[4~", "\x1bOB", "\x1bOQ", "\x1b[6~"},
        {"screen-256color", "\x1b[1~", "\x1b[4~", "\x1b[B", "\x1bOQ", "\x1b[6~"},
        {"tmux-256color", "\x1b[1~", "\x1b[4~", "\x1bOB", "\x1bOQ", "\x1b[6;1~"},
        {"linux", "\x1b[1~", "\x1b[4~", "\x1b[B", "\x1b[[B", "\x1b[6~"},
        {"vt220", "\x1b[1~", "\x1b[4~", "\x1b[B", "\x1bOQ", "\x1b[6~"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Term);
        Start(c.Term);
        ASSERT_TRUE(WaitForText(Session, "Weiter mit beliebiger Taste")) << CapturePane(Session);
        SendKeys(Session, {"Space"});
        ASSERT_TRUE(WaitForText(Session, "EXIT mit <Esc>")) << CapturePane(Session);
        SendBytes(Session, c.End);
        SendKeys(Session, {"Enter"});
        ASSERT_TRUE(WaitForText(Session, "Bitte lesen")) << "End did not reach README\n" << CapturePane(Session);
        SendBytes(Session, c.F2);
        EXPECT_TRUE(KeyName(" beep off ")) << CapturePane(Session);
        SendKeys(Session, {"Escape"});
        ASSERT_TRUE(WaitForTextGone(Session, "Bitte lesen")) << CapturePane(Session);
        SendBytes(Session, c.Home);
        SendBytes(Session, c.Down);
        SendKeys(Session, {"Enter"});
        ASSERT_TRUE(WaitForText(Session, "Zeile 01: Text")) << "Home, Down did not reach HANDBUCH\n" << CapturePane(Session);
        SendBytes(Session, c.PageDown);
        EXPECT_TRUE(KeyName("Page Down ")) << CapturePane(Session);
        EXPECT_TRUE(TopLine("Zeile 17")) << CapturePane(Session);
        SendKeys(Session, {"Escape"});
        ASSERT_TRUE(WaitForTextGone(Session, "Zeile 17")) << CapturePane(Session);
        LeaveProgram();
        EXPECT_EQ(WaitForExit(Session), 0);
        TearDown();
    }
}

// Keys and sequences the program has no use for leave the menu standing, under the
// TERMs whose terminfo lacks them: modified cursor keys (Shift+Up is Up, as on a PC),
// Alt with keys that have no Alt code, unknown CSI, SS3 and OSC sequences, focus reports
// and a bracketed paste.
TEST_F(Keys, UnknownKeysLeaveTheMenuStanding) {
    for (const char* term : {"screen", "tmux-256color"}) {
        SCOPED_TRACE(term);
        Start(term);
        PassTitle();
        SendKeys(Session, {"C-Left", "C-Up", "C-Home", "S-NPage", "C-IC", "C-Right", "C-End", "S-F12"});
        SendKeys(Session, {"M-1", "M-Enter", "M-Space", "M-BSpace", "M-Tab", "M-.", "M-["});
        SendBytes(Session, "\x1b[99~\x1bOz\x1b]11;?\x07\x1bP+q544e\x1b\\\x1b[I\x1b[O\x1b[200~x\r\x1b[201~");
        SendKeys(Session, {"S-Up"});
        EXPECT_TRUE(BarOn(11)) << CapturePane(Session);
        EXPECT_NE(CapturePane(Session).find("EXIT mit <Esc>"), std::string::npos) << CapturePane(Session);
        LeaveProgram();
        EXPECT_EQ(WaitForExit(Session), 0);
        TearDown();
    }
}

// Under TERM=linux F2 toggles the bell in a document, whether it comes as tmux sends it
// (ESC O Q) or as the Linux console does (ESC [[B); F5 (ESC [15~) does nothing.
TEST_F(Keys, F2UnderTermLinux) {
    Start("linux");
    PassTitle();
    OpenHandbook();
    SendKeys(Session, {"F2"});
    EXPECT_TRUE(KeyName(" beep off ")) << CapturePane(Session);
    SendBytes(Session, "\x1b[[B");
    EXPECT_TRUE(KeyName(" beep on  ")) << CapturePane(Session);
    SendBytes(Session, "\x1b[15~\x1b[[E");
    SendKeys(Session, {"Down"});
    EXPECT_TRUE(KeyName("Zeile Down")) << CapturePane(Session);
    SendKeys(Session, {"Escape"});
    ASSERT_TRUE(WaitForTextGone(Session, "Zeile 02")) << CapturePane(Session);
    LeaveProgram();
    EXPECT_EQ(WaitForExit(Session), 0);
}

// Ctrl+S does not freeze the terminal while the program runs; flow control is back on
// afterwards.
TEST_F(Keys, CtrlSThenDownMovesTheBar) {
    Start("tmux-256color");
    PassTitle();
    SendKeys(Session, {"C-s"});
    SendKeys(Session, {"Down"});
    EXPECT_TRUE(BarOn(9)) << CapturePane(Session);
    SendKeys(Session, {"C-q", "Down"});
    EXPECT_TRUE(BarOn(11)) << CapturePane(Session);
    LeaveProgram();
    EXPECT_EQ(WaitForExit(Session), 0);
    std::string modes = ModesAfterExit(Session);
    EXPECT_NE(modes.find(" ixon"), std::string::npos) << modes;
    ExpectTerminalGivenBack();
}

// A terminal that cannot place the cursor, and one ncurses does not know, are refused
// with a message and exit code 1 before anything is drawn.
TEST_F(Keys, UnusableTermIsRefused) {
    const std::pair<const char*, const char*> cases[] = {
        {"dumb", "tolwen: the terminal cannot place the cursor or clear the screen (TERM=dumb)"},
        {"no-such-terminal", "tolwen: cannot use the terminal (TERM=no-such-terminal)"},
    };
    for (const auto& [term, message] : cases) {
        SCOPED_TRACE(term);
        Start(term);
        EXPECT_EQ(WaitForExit(Session), 1);
        EXPECT_TRUE(WaitForText(Session, message)) << CapturePane(Session);
        EXPECT_EQ(CapturePane(Session).find("Tolwen-Soft"), std::string::npos) << CapturePane(Session);
        ExpectTerminalGivenBack();
        TearDown();
    }
}

}  // namespace
