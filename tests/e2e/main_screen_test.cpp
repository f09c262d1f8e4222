// The main screen in a real terminal: its picture and colours after the title key, the
// menu's keys, and the way out through the closing credits.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_bytes.h"
#include "e2e_support.h"

namespace {

// Three documents, one excluded name and a subdirectory: the menu offers A, READ, README.
const FixtureFiles Disk = {
    {"README.TXT", "Bitte zuerst lesen\r\n"},
    {"A.DOC", "Erste Schritte\r\n"},
    {"READ.ME", "Kurz und knapp\r\n"},
    {"COMMAND.COM", "MZ"},
};

// Screen rows of the three menu items (spacing 2 below the first on row 7).
constexpr int ItemRows[] = {7, 9, 11};

// The item under the menu's bar (1 to 3), 0 when the bar is on none or on several.
int HighlightedItem(const std::vector<PaneRow>& cells) {
    int found = 0;
    for (int i = 0; i < 3; ++i) {
        int attribute = AttributeOf(CellAt(cells, 27, ItemRows[i]));
        if (attribute == 0x02) {
            if (found != 0) return 0;
            found = i + 1;
        } else if (attribute != 0x0E) {
            return 0;
        }
    }
    return found;
}

using MainScreen = E2eTest;

// After the title key: the whole 80 x 25 picture, the colours of its parts, and the
// catalogue file written from the scan.
TEST_F(MainScreen, PictureAndColoursAfterTheTitleKey) {
    Start(Disk, {"PROGS"});
    PassTitle();
    const std::string golden = Golden("main_screen.txt");
    ASSERT_TRUE(WaitForCapture(Session, golden, false)) << CapturePane(Session);
    EXPECT_EQ(CapturePane(Session), golden);

    auto cells = CaptureCells(Session);
    struct ColourCase {
        const char* Part;
        int X, Y;
        const char* Text;
        int Attribute;
    };
    const ColourCase colours[] = {
        {"background pattern", 1, 1, "-", 0x09},
        {"background pattern, bottom right", 80, 25, "-", 0x09},
        {"header frame", 4, 1, "\u2554", 0x04},
        {"header text", 7, 2, "T", 0x0E},
        {"menu frame", 25, 13, "\u2514", 0x04},
        {"menu title bar", 26, 5, " ", 0x2E},
        {"menu title", 36, 5, "I", 0x2E},
        {"menu bar on the first item", 35, 7, "A", 0x02},
        {"menu text", 35, 9, "R", 0x0E},
        {"menu text, last item", 39, 11, "M", 0x0E},
        {"Esc hint frame", 3, 22, "\u250C", 0x04},
        {"Esc hint text", 5, 23, "E", 0x0E},
    };
    for (const auto& c : colours) {
        SCOPED_TRACE(c.Part);
        EXPECT_EQ(CellAt(cells, c.X, c.Y).Text, c.Text);
        EXPECT_EQ(AttributeOf(CellAt(cells, c.X, c.Y)), c.Attribute);
    }
    // The bar spans the item's 24 columns, not just its text.
    EXPECT_EQ(AttributeOf(CellAt(cells, 50, 7)), 0x02);

    EXPECT_EQ(FileBytes(Dir + "/TOLWEN.INF"), "Infos\r\n3\r\nA       \r\nREAD    \r\nREADME  \r\n");
}

// Up, Down, Home and End move the bar with wrap-around; Space, F1, Left and Right show
// the menu again on the item it was left on (the next move starts from there).
TEST_F(MainScreen, MenuKeysMoveTheBar) {
    Start(Disk, {"PROGS"});
    PassTitle();
    struct Step {
        std::vector<std::string> Keys;
        int Item;  // highlighted afterwards
    };
    const Step steps[] = {
        {{"Down"}, 2},
        {{"Up"}, 1},
        {{"Up"}, 3},  // wraps to the last
        {{"Down"}, 1},  // wraps to the first
        {{"End"}, 3},
        {{"Home"}, 1},
        {{"Down", "Space", "Down"}, 3},
        {{"F1", "Up"}, 2},
        {{"Left", "Up"}, 1},
        {{"Down", "Right", "Down"}, 3},
    };
    int previous = 1;
    for (const auto& step : steps) {
        std::string keys;
        for (const auto& key : step.Keys) keys += key + " ";
        SCOPED_TRACE(keys + "from item " + std::to_string(previous));
        SendKeys(Session, step.Keys);
        EXPECT_TRUE(WaitForCells(Session, [&](const auto& cells) { return HighlightedItem(cells) == step.Item; }))
            << "highlighted: " << HighlightedItem(CaptureCells(Session));
        previous = step.Item;
    }
    // Moving the bar changes colours only: the text is the main screen's.
    EXPECT_EQ(CapturePane(Session), Golden("main_screen.txt"));
}

// Esc plays the closing sequence up to the credits, whose key ends the program with
// exit code 0, a cleared screen and the terminal given back.
TEST_F(MainScreen, EscEndsThroughTheClosingCredits) {
    Start(Disk, {"PROGS"});
    PassTitle();
    SendKeys(Session, {"Escape"});
    const std::string credits = Golden("closing_credits.txt");
    ASSERT_TRUE(WaitForCapture(Session, credits, false)) << CapturePane(Session);
    auto cells = CaptureCells(Session);
    EXPECT_EQ(AttributeOf(CellAt(cells, 11, 4)), 0x04);   // credits frame
    EXPECT_EQ(AttributeOf(CellAt(cells, 13, 6)), 0x0E);   // credits text
    EXPECT_EQ(AttributeOf(CellAt(cells, 7, 23)), 0x0E);   // header text, slid to row 23

    SendKeys(Session, {"Space"});
    EXPECT_EQ(WaitForExit(Session), 0);
    ExpectTerminalGivenBack();
    std::string after = CapturePane(Session);
    EXPECT_EQ(after.find_first_not_of(" \n"), std::string::npos) << after;
}

}  // namespace
