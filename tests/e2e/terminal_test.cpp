// The real terminal under tmux: glyphs and colours on the screen, the terminal given
// back on every way out, keys from the terminal, and bytes that never reach it as
// control codes.
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.h"
#include "tmux_session.h"

namespace {

// Code page 437 bytes of the German sample texts.
const std::string Document = "Bitte zuerst lesen\r\n\x8E" "rger \x81" "ber \x99l und Spa\xE1\r\n";

// The shared fixture, with a title pass that waits for no colour, so that it also
// serves the monochrome and ASCII displays.
class Terminal : public E2eTest {
protected:
    void Start(const FixtureFiles& files, const SessionOptions& options = {}) { E2eTest::Start(files, {}, options); }
    // Goes from the title box to the menu.
    void PassTitle() {
        ASSERT_TRUE(WaitForText(Session, "Weiter mit beliebiger Taste")) << CapturePane(Session);
        SendKeys(Session, {"Space"});
        ASSERT_TRUE(WaitForText(Session, "EXIT mit <Esc>")) << CapturePane(Session);
    }
};

// The main screen's box pieces, umlauts and colours, with and without UTF-8 and colours.
TEST_F(Terminal, MainScreenGlyphsAndColours) {
    struct DisplayCase {
        const char* Name;
        std::vector<std::string> Environment;
        std::string Term;
        const char* HeaderCorner;  // top-left corner of the header window (double lines)
        const char* HeaderText;
        bool Colours;
        bool Bright16;  // bright foregrounds as colours 8..15 rather than bold
    };
    const DisplayCase cases[] = {
        {"UTF-8, 16 colours", {}, "tmux-256color", "\u2554", "Software f\u00FCr Lehrer", true, true},
        {"UTF-8, 8 colours and bold", {}, "screen", "\u2554", "Software f\u00FCr Lehrer", true, false},
        {"no UTF-8: ASCII stand-ins", {"LC_ALL=C"}, "tmux-256color", "+", "Software fuer Lehrer", true, true},
        {"NO_COLOR: monochrome", {"NO_COLOR=1"}, "tmux-256color", "\u2554", "Software f\u00FCr Lehrer", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        SessionOptions options;
        options.Environment = c.Environment;
        options.Term = c.Term;
        Start({{"LIESMICH.TXT", Document}}, options);
        PassTitle();
        auto cells = CaptureCells(Session);
        EXPECT_EQ(CellAt(cells, 1, 1).Text, "-");
        EXPECT_EQ(CellAt(cells, 4, 1).Text, c.HeaderCorner);
        EXPECT_NE(CapturePane(Session).find(c.HeaderText), std::string::npos) << CapturePane(Session);
        PaneCell background = CellAt(cells, 1, 1);  // 09h: light blue "-"
        PaneCell frame = CellAt(cells, 4, 1);       // 04h: red frame
        PaneCell interior = CellAt(cells, 7, 2);    // 0Eh: yellow text ("Tolwen-Soft")
        EXPECT_EQ(interior.Text, "T");
        if (c.Colours) {
            EXPECT_EQ(background.Foreground, c.Bright16 ? 12 : 4);
            EXPECT_EQ(background.Bold, !c.Bright16);
            EXPECT_EQ(background.Background, 0);
            EXPECT_EQ(frame.Foreground, 1);
            EXPECT_FALSE(frame.Bold);
            EXPECT_EQ(frame.Background, 0);
            EXPECT_EQ(interior.Foreground, c.Bright16 ? 11 : 3);
            EXPECT_EQ(interior.Background, 0);
        } else {
            // The monochrome scheme: 07h everywhere but the menu's title (70h, reverse).
            for (const PaneCell& cell : {background, frame, interior}) {
                EXPECT_EQ(cell.Foreground, -1);
                EXPECT_EQ(cell.Background, -1);
                EXPECT_FALSE(cell.Bold || cell.Reverse);
            }
        }
        LeaveProgram();
        EXPECT_EQ(WaitForExit(Session), 0);
        TearDown();
    }
}

// Below 80 x 25 (tmux does not answer the request to grow) the program says so, leaves
// the message readable, names both sizes on standard error and fails with 1.
TEST_F(Terminal, SmallTerminalGivesTheMessageAndExitCode1) {
    for (auto [width, height] : {std::pair{79, 25}, std::pair{80, 24}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        SessionOptions options;
        options.Width = width;
        options.Height = height;
        Start({{"LIESMICH.TXT", Document}}, options);
        EXPECT_EQ(WaitForExit(Session), 1);
        EXPECT_TRUE(WaitForText(Session, "nicht unterst\u00FCtzt.")) << CapturePane(Session);
        EXPECT_TRUE(WaitForText(Session, "tolwen: the terminal is " + std::to_string(width) + " x " +
                                             std::to_string(height) + "; it needs at least 80 x 25"))
            << CapturePane(Session);
        ExpectTerminalGivenBack();
        TearDown();
    }
}

// Esc ends the program with 0, and the shell it returns to works as before: it echoes
// what is typed, edits lines, and the cursor is visible.
TEST_F(Terminal, EscEndsWithExitCode0AndTheShellWorksAfterwards) {
    SessionOptions options;
    options.Command = "env PS1='prompt$ ' sh";
    Start({{"LIESMICH.TXT", Document}}, options);
    ASSERT_TRUE(WaitForText(Session, "prompt$"));
    SendText(Session, "\"$TOLWEN\"; echo \"EXIT=$?\"");
    SendKeys(Session, {"Enter"});
    PassTitle();
    EXPECT_EQ(PaneFormat(Session, "#{alternate_on}"), "1");
    LeaveProgram();
    ASSERT_TRUE(WaitForText(Session, "EXIT=0")) << CapturePane(Session);
    EXPECT_EQ(PaneFormat(Session, "#{alternate_on}"), "0");
    EXPECT_EQ(PaneFormat(Session, "#{cursor_flag}"), "1");
    // A typo corrected with Backspace works only in canonical mode; the echo shows the
    // typed line.
    SendText(Session, "stty -a | tr ' ' '\\n' | grep -x -e icanon -e -icanon -e echo -e -echo | tr '\\n' ,X");
    SendKeys(Session, {"BSpace", "Enter"});
    EXPECT_TRUE(WaitForText(Session, "icanon,echo,prompt$")) << CapturePane(Session);
    EXPECT_NE(CapturePane(Session).find("stty -a | tr"), std::string::npos);
}

// ESC, C1 and other control bytes of a document and of its menu title appear as glyphs;
// none of them changes the terminal (its title, screen, modes). BEL stands on the page
// as its glyph too.
TEST_F(Terminal, ControlBytesShowAsGlyphs) {
    const std::string title = "\xFA" "Titel\x1b]2;pwned\x1b[2J!\r\n";
    const std::string body = "Anfang \x1b[2J\x1b[?1049l\x1b]2;pwned\x07\x9B" "31m\x0E Ende\r\n";
    Start({{"BYTES.TXT", title + body}});
    PassTitle();
    std::string menu = CapturePane(Session);
    EXPECT_NE(menu.find("Titel\u2190]2;pwned\u2190[2J!"), std::string::npos) << menu;
    SendKeys(Session, {"Enter"});
    ASSERT_TRUE(WaitForText(Session, "31m")) << CapturePane(Session);
    std::string page = CapturePane(Session);
    EXPECT_NE(page.find("Anfang \u2190[2J\u2190[?1049l\u2190]2;pwned\u2022\u00A2" "31m\u266B Ende"), std::string::npos)
        << page;
    EXPECT_NE(page.find("Software f\u00FCr Lehrer"), std::string::npos) << "the screen was cleared";
    EXPECT_NE(PaneFormat(Session, "#{pane_title}"), "pwned");
    EXPECT_EQ(PaneFormat(Session, "#{alternate_on}"), "1");
    SendKeys(Session, {"Escape"});
    ASSERT_TRUE(WaitForTextGone(Session, "Anfang"));
    LeaveProgram();
    EXPECT_EQ(WaitForExit(Session), 0);
}

// Every way out by a signal gives the terminal back: SIGTERM and SIGHUP through the
// exit chain, a crash through the crash handler, Ctrl-C as the console's "^C".
TEST_F(Terminal, SignalsWhileTheMenuIsShownRestoreTheTerminal) {
    struct SignalCase {
        const char* Name;
        int Signal;  // sent with kill; 0: Ctrl-C typed
        int ExitCode;
    };
    const SignalCase cases[] = {
        {"SIGTERM", SIGTERM, 128 + SIGTERM},
        {"SIGHUP", SIGHUP, 128 + SIGHUP},
        {"SIGSEGV", SIGSEGV, 128 + SIGSEGV},
        {"Ctrl-C", 0, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Start({{"LIESMICH.TXT", Document}});
        PassTitle();
        if (c.Signal != 0) {
            int pid = ProgramPid(Session);
            ASSERT_GT(pid, 0);
            kill(pid, c.Signal);
        } else {
            SendKeys(Session, {"C-c"});
        }
        EXPECT_EQ(WaitForExit(Session), c.ExitCode);
        ExpectTerminalGivenBack();
        TearDown();
    }
}

// A terminal made smaller and larger again while the menu waits: the screen comes back
// whole and the program goes on.
TEST_F(Terminal, ResizeRedrawsTheScreen) {
    Start({{"LIESMICH.TXT", Document}});
    PassTitle();
    std::string before = CapturePane(Session);
    ResizeWindow(Session, 30, 10);
    ASSERT_TRUE(WaitForTextGone(Session, "EXIT mit <Esc>"));
    ResizeWindow(Session, 80, 25);
    EXPECT_TRUE(WaitForText(Session, "EXIT mit <Esc>"));
    EXPECT_EQ(CapturePane(Session), before);
    LeaveProgram();
    EXPECT_EQ(WaitForExit(Session), 0);
}

// Alt+D arrives as Esc and "d" and becomes the PC's Alt+D (scan code 20h), which
// ends a dialog's space prompt like the space bar: here the file error of a document
// that went away after the menu was shown.
TEST_F(Terminal, AltLetterEndsTheSpacePrompt) {
    Start({{"LIESMICH.TXT", Document}});
    PassTitle();
    RemoveDirectory(Dir + "/LIESMICH.TXT");
    SendKeys(Session, {"Enter"});
    ASSERT_TRUE(WaitForText(Session, "Leertaste")) << CapturePane(Session);
    SendKeys(Session, {"M-d"});
    EXPECT_TRUE(WaitForTextGone(Session, "Leertaste")) << CapturePane(Session);
    LeaveProgram();
    EXPECT_EQ(WaitForExit(Session), 0);
}

}  // namespace
