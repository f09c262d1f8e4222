// The picture in a terminal larger than 80 x 25: centred (the odd column and row of the
// rest to the right and bottom) or, with TOLWEN_ALIGN=top-left, in the corner; the cells
// around it never written, also while the viewer scrolls; a resize that places it anew;
// and the terminal's alternate scroll mode on while the program runs, off again on
// every way out, with no mouse reporting.
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.h"
#include "tmux_session.h"

namespace {

constexpr int PictureRows = 25, PictureColumns = 80;

FixtureFiles Disk() {
    std::string handbook;
    for (int i = 1; i <= 80; ++i) handbook += "Zeile " + std::to_string(i) + " des Handbuchs\r\n";
    return {{"A.DOC", "Erste Schritte\r\n"}, {"HANDBUCH.TXT", handbook}};
}

// The 0-based terminal row and column of the picture's top left cell.
struct Origin {
    int Row = 0, Column = 0;
};

bool SameCell(const PaneCell& a, const PaneCell& b) {
    return a.Text == b.Text && a.Foreground == b.Foreground && a.Background == b.Background && a.Bold == b.Bold &&
           a.Blink == b.Blink && a.Reverse == b.Reverse && a.Underline == b.Underline;
}

// The picture's 25 x 80 cells of a capture, read at the origin.
std::vector<PaneRow> PictureAt(const std::vector<PaneRow>& cells, Origin at) {
    std::vector<PaneRow> picture(PictureRows);
    for (int y = 1; y <= PictureRows; ++y)
        for (int x = 1; x <= PictureColumns; ++x) picture[y - 1].push_back(CellAt(cells, at.Column + x, at.Row + y));
    return picture;
}

bool SamePicture(const std::vector<PaneRow>& a, const std::vector<PaneRow>& b) {
    for (int y = 0; y < PictureRows; ++y)
        for (int x = 0; x < PictureColumns; ++x)
            if (!SameCell(a[y][x], b[y][x])) return false;
    return true;
}

// Every cell of a width x height pane outside the picture: blank, in the terminal's own
// colours. The first few others, as "column,row".
std::string WrittenAround(const std::vector<PaneRow>& cells, Origin at, int width, int height) {
    std::string found;
    int count = 0;
    for (int y = 1; y <= height; ++y)
        for (int x = 1; x <= width; ++x) {
            bool inside = y > at.Row && y <= at.Row + PictureRows && x > at.Column && x <= at.Column + PictureColumns;
            if (inside || SameCell(CellAt(cells, x, y), PaneCell{" "})) continue;
            if (count++ < 5) found += std::to_string(x) + "," + std::to_string(y) + " ";
        }
    return found;
}

class PicturePlace : public E2eTest {
protected:
    // From the title box to the menu of a 100 x 31 terminal.
    void PassTitleCentred() {
        ASSERT_TRUE(WaitForText(Session, "Weiter mit beliebiger Taste")) << CapturePane(Session);
        SendKeys(Session, {"Space"});
        ASSERT_TRUE(WaitForCells(Session, [](const auto& cells) { return AttributeOf(CellAt(cells, 10 + 27, 3 + 7)) == 0x02; }))
            << CapturePane(Session);
    }

    // From the title box to the menu, and into the handbook with three Downs and a PgDn
    // (scrolls of the document window's rows), at the picture's origin.
    void ReadTheHandbook(Origin at) {
        auto barOn = [&](int row) {
            return [=](const std::vector<PaneRow>& cells) {
                return AttributeOf(CellAt(cells, at.Column + 27, at.Row + row)) == 0x02;
            };
        };
        ASSERT_TRUE(WaitForText(Session, "Weiter mit beliebiger Taste")) << CapturePane(Session);
        SendKeys(Session, {"Space"});
        ASSERT_TRUE(WaitForCells(Session, barOn(7))) << CapturePane(Session);
        SendKeys(Session, {"Down"});
        ASSERT_TRUE(WaitForCells(Session, barOn(9))) << CapturePane(Session);
        SendKeys(Session, {"Enter"});
        ASSERT_TRUE(WaitForText(Session, "Zeile 1 des Handbuchs")) << CapturePane(Session);
        for (int i = 0; i < 3; ++i) SendKeys(Session, {"Down"});
        ASSERT_TRUE(WaitForText(Session, "Zeile Down")) << CapturePane(Session);
        SendKeys(Session, {"PPage"});  // PgUp first: a band scrolled down
        ASSERT_TRUE(WaitForText(Session, "Page Up")) << CapturePane(Session);
        SendKeys(Session, {"Down", "NPage"});
        ASSERT_TRUE(WaitForText(Session, "Page Down")) << CapturePane(Session);
    }

    // The handbook's picture at 80 x 25, the one every other size must show moved.
    std::vector<PaneRow> ReferencePicture() {
        Start(Disk());
        ReadTheHandbook({});
        std::vector<PaneRow> picture;
        // Steady: two captures in a row agree.
        EXPECT_TRUE(WaitForCells(Session, [&](const std::vector<PaneRow>& cells) {
            std::vector<PaneRow> now = PictureAt(cells, {});
            bool steady = !picture.empty() && SamePicture(now, picture);
            picture = now;
            return steady;
        }));
        TearDown();
        return picture;
    }
};

// At 80 x 25, 100 x 31 and 201 x 60 the picture stands centred and shows exactly what it
// shows at 80 x 25; with TOLWEN_ALIGN=top-left it stays in the corner. Nothing around it
// is written, although the viewer's Downs and pages scrolled its rows.
TEST_F(PicturePlace, CentredInALargerTerminalAndNothingAroundIt) {
    const std::vector<PaneRow> reference = ReferencePicture();
    ASSERT_FALSE(HasFailure());
    struct SizeCase {
        int Width, Height;
        const char* Align;
        Origin At;
    };
    const SizeCase cases[] = {
        {80, 25, nullptr, {0, 0}},
        {100, 31, nullptr, {3, 10}},
        {201, 60, nullptr, {17, 60}},
        {100, 31, "top-left", {0, 0}},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height) + (c.Align ? " top-left" : ""));
        SessionOptions options;
        options.Width = c.Width;
        options.Height = c.Height;
        if (c.Align != nullptr) options.Environment = {std::string("TOLWEN_ALIGN=") + c.Align};
        Start(Disk(), {}, options);
        ReadTheHandbook(c.At);
        EXPECT_TRUE(WaitForCells(Session, [&](const auto& cells) { return SamePicture(PictureAt(cells, c.At), reference); }))
            << CapturePane(Session, true);
        std::vector<PaneRow> cells = CaptureCells(Session);
        EXPECT_EQ(WrittenAround(cells, c.At, c.Width, c.Height), "") << CapturePane(Session, true);
        SendKeys(Session, {"Escape"});
        ASSERT_TRUE(WaitForTextGone(Session, "des Handbuchs")) << CapturePane(Session);
        LeaveProgram();
        EXPECT_EQ(WaitForExit(Session), 0);
        TearDown();
    }
}

// A resize from 80 x 25 to 120 x 40 places the picture in the middle at once, the old
// place cleared; back at 80 x 25 the screen is as before.
TEST_F(PicturePlace, AResizePlacesThePictureAnew) {
    Start(Disk());
    PassTitle();
    const std::string before = CapturePane(Session, true);
    const std::vector<PaneRow> menu = PictureAt(ParseColourCapture(before), {});
    ResizeWindow(Session, 120, 40);
    const Origin middle = {7, 20};
    EXPECT_TRUE(WaitForCells(Session, [&](const auto& cells) { return SamePicture(PictureAt(cells, middle), menu); }))
        << CapturePane(Session, true);
    EXPECT_EQ(WrittenAround(CaptureCells(Session), middle, 120, 40), "") << CapturePane(Session, true);
    // The menu goes on in its new place.
    SendKeys(Session, {"Down"});
    EXPECT_TRUE(WaitForCells(Session, [&](const auto& cells) {
        return AttributeOf(CellAt(cells, middle.Column + 27, middle.Row + 9)) == 0x02;
    })) << CapturePane(Session, true);
    SendKeys(Session, {"Up"});
    ResizeWindow(Session, 80, 25);
    EXPECT_TRUE(WaitForCapture(Session, before, true)) << CapturePane(Session, true);
    LeaveProgram();
    EXPECT_EQ(WaitForExit(Session), 0);
}

// A resize while the program is stopped (Ctrl-Z) reaches only the shell; at fg the
// picture stands in the middle of the new size, and nothing around it is written.
TEST_F(PicturePlace, AResizeWhileStoppedPlacesThePictureAnewAtFg) {
    SessionOptions options;
    options.Command = "env PS1='prompt$ ' sh";
    Start(Disk(), {}, options);
    ASSERT_TRUE(WaitForText(Session, "prompt$"));
    SendText(Session, "\"$TOLWEN\"");
    SendKeys(Session, {"Enter"});
    PassTitle();
    const std::vector<PaneRow> menu = PictureAt(CaptureCells(Session), {});
    SendKeys(Session, {"C-z"});
    ASSERT_TRUE(WaitForTextGone(Session, "EXIT mit <Esc>")) << CapturePane(Session);
    ASSERT_TRUE(WaitForText(Session, "prompt$")) << CapturePane(Session);
    ResizeWindow(Session, 120, 40);
    SendText(Session, "clear; fg");
    SendKeys(Session, {"Enter"});
    const Origin middle = {7, 20};
    EXPECT_TRUE(WaitForCells(Session, [&](const auto& cells) { return SamePicture(PictureAt(cells, middle), menu); }))
        << CapturePane(Session, true);
    EXPECT_EQ(WrittenAround(CaptureCells(Session), middle, 120, 40), "") << CapturePane(Session, true);
    LeaveProgram();
    ASSERT_TRUE(WaitForTextGone(Session, "EXIT mit <Esc>")) << CapturePane(Session);
    SendText(Session, "echo \"EXIT=$?\"");
    SendKeys(Session, {"Enter"});
    EXPECT_TRUE(WaitForText(Session, "EXIT=0")) << CapturePane(Session);
}

// The last picture, printed again on the normal screen after the end, stands at the
// left edge as lines among the shell's: after SIGTERM in the menu of a 100 x 31
// terminal, the main screen's background from the first column on.
TEST_F(PicturePlace, TheLastPictureIsPrintedAtTheLeftAfterTheEnd) {
    SessionOptions options;
    options.Width = 100;
    options.Height = 31;
    Start(Disk(), {}, options);
    PassTitleCentred();
    int pid = ProgramPid(Session);
    ASSERT_GT(pid, 0);
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitForExit(Session), 128 + SIGTERM);
    ExpectTerminalGivenBack();
    std::string pane = CapturePane(Session);
    EXPECT_EQ(pane.rfind(std::string(PictureColumns, '-') + "\n", 0), 0u) << pane;
}

// Where the mode sequences of the wheel stand in the program's output: "h" for each
// switch-on, "l" for each switch-off (followed by the restore of the terminal's own
// setting), in order.
std::string WheelModeSwitches(const std::string& output) {
    std::string switches;
    for (std::size_t at = output.find("\x1b[?1007"); at != std::string::npos; at = output.find("\x1b[?1007", at + 1)) {
        char final = at + 7 < output.size() ? output[at + 7] : '?';
        if (final == 'h') switches += 'h';
        else if (final == 'l') {
            switches += 'l';
            EXPECT_EQ(output.compare(at + 8, 8, "\x1b[?1007r"), 0) << "no restore after a switch-off";
        } else EXPECT_TRUE(final == 's' || final == 'r') << "mode sequence ending in " << final;
    }
    return switches;
}

// The output's last bytes with ESC as "^[" and other control bytes as "^?".
std::string Printable(const std::string& output) {
    std::string text;
    for (char ch : output.substr(output.size() > 400 ? output.size() - 400 : 0)) {
        if (ch == 0x1B) text += "^[";
        else if (static_cast<unsigned char>(ch) < 0x20 && ch != '\n') text += "^?";
        else text += ch;
    }
    return text;
}

// No mouse reporting: text selection with the mouse keeps working.
void ExpectNoMouseReporting(const std::string& output) {
    for (const char* mode : {"\x1b[?9h", "\x1b[?1000h", "\x1b[?1001h", "\x1b[?1002h", "\x1b[?1003h", "\x1b[?1005h",
                             "\x1b[?1006h", "\x1b[?1015h"})
        EXPECT_EQ(output.find(mode), std::string::npos) << "mouse mode " << mode + 2;
}

// The wheel's alternate scroll mode is switched on at the start and off at the end, on
// a normal end, on SIGTERM and around a stop with Ctrl-Z and fg; the terminal never
// reports the mouse.
TEST_F(PicturePlace, TheWheelModeIsOnWhileTheProgramRuns) {
    SessionOptions options;
    options.Command = "env PS1='prompt$ ' sh";
    Start(Disk(), {}, options);
    ASSERT_TRUE(WaitForText(Session, "prompt$"));

    // A normal end, with a stop and fg on the way.
    SCOPED_TRACE("normal end");
    std::string output = PaneOutputDuring(
        Session,
        [&] {
            SendText(Session, "\"$TOLWEN\"");
            SendKeys(Session, {"Enter"});
            PassTitle();
            EXPECT_EQ(PaneFormat(Session, "#{mouse_any_flag}"), "0");
            SendKeys(Session, {"C-z"});
            ASSERT_TRUE(WaitForTextGone(Session, "EXIT mit <Esc>")) << CapturePane(Session);
            ASSERT_TRUE(WaitForText(Session, "prompt$")) << CapturePane(Session);
            SendText(Session, "fg");
            SendKeys(Session, {"Enter"});
            ASSERT_TRUE(WaitForText(Session, "EXIT mit <Esc>")) << CapturePane(Session);
            LeaveProgram();
        },
        [](const std::string& sent) {
            // The shell's prompt after the second switch-off.
            std::size_t first = sent.find("\x1b[?1007l");
            std::size_t second = first == std::string::npos ? first : sent.find("\x1b[?1007l", first + 1);
            return second != std::string::npos && sent.find("prompt$", second) != std::string::npos;
        });
    EXPECT_EQ(WheelModeSwitches(output), "hlhl") << Printable(output);
    ExpectNoMouseReporting(output);

    // SIGTERM.
    SCOPED_TRACE("SIGTERM");
    output = PaneOutputDuring(
        Session,
        [&] {
            SendText(Session, "\"$TOLWEN\"; echo \"EXIT=$?\"");
            SendKeys(Session, {"Enter"});
            PassTitle();
            int pid = ProgramPid(Session);
            ASSERT_GT(pid, 0);
            kill(pid, SIGTERM);
        },
        [](const std::string& sent) { return sent.find("EXIT=143") != std::string::npos; });
    EXPECT_EQ(WheelModeSwitches(output), "hl") << Printable(output);
    ExpectNoMouseReporting(output);
}

}  // namespace
