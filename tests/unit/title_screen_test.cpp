// The title box, the colour scheme it applies and the closing sequence.
#include <gtest/gtest.h>

#include "menu/menu.h"
#include "platform/headless_console.h"
#include "screen_fixture.h"
#include "shell/colour_scheme.h"
#include "shell/main_screen.h"
#include "windows/program_state.h"
#include "shell/title_screen.h"
#include "catalogue/catalogue.h"
#include "windows/window_manager.h"

namespace {

class TitleTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        ColourScheme = ColourSchemeRecord{};
        ResetShellState();
        ResetCatalogue();
    }
};

TEST_F(TitleTest, TitleBoxGrowsToItsSizeWaitsForOneKeyAndCloses) {
    ScriptKeys({KeyDown});
    ShowTitle();
    ASSERT_EQ(Headless.Snapshots.size(), 1u);
    const ScreenImage& box = Headless.Snapshots[0];
    // Interior columns 22 to 58, rows 6 to 18; the frame one cell outside.
    EXPECT_EQ(ImageTextAt(box, 21, 5, 39), "┌" + [] {
        std::string s;
        for (int i = 0; i < 37; ++i) s += "─";
        return s;
    }() + "┐");
    EXPECT_EQ(ImageTextAt(box, 21, 19, 1), "└");
    EXPECT_EQ(ImageTextAt(box, 22, 8, 37), "             Tolwen-Soft             ");
    EXPECT_EQ(ImageTextAt(box, 22, 16, 37), "   > Weiter mit beliebiger Taste <   ");
    EXPECT_EQ(box[CellOffset(21, 5) + 1], 0x04);  // frame red on black
    EXPECT_EQ(box[CellOffset(25, 8) + 1], 0x0E);  // text yellow on black
    // The box is gone, the cursor hidden; an extended key leaves its scan code waiting.
    EXPECT_EQ(MainWindows.WindowCount, 0);
    EXPECT_EQ(TextConsole.CursorStart, 16);
    EXPECT_EQ(ReadKeyChar(), 0x50);
    EXPECT_EQ(MainWindows.TitleColour, 0x2E);
    EXPECT_EQ(MenuBarAttribute, 0x02);
    EXPECT_EQ(MenuTextAttribute, 0x0E);
}

TEST_F(TitleTest, MonochromeKeepsTheWindowDefaults) {
    struct Case {
        bool MonochromeScreen;
        std::uint8_t PresetMode;
    };
    for (Case c : {Case{true, 0}, Case{false, 1}}) {
        TearDown();
        SetUp();
        MainWindows.Monochrome = c.MonochromeScreen;
        ColourScheme.MonochromeMode = c.PresetMode;
        ScriptKeys({'x'});
        ShowTitle();
        EXPECT_EQ(ColourScheme.MonochromeMode, 1);
        EXPECT_EQ(MainWindows.FrameColour, 0x07);
        EXPECT_EQ(MainWindows.InteriorColour, 0x07);
        EXPECT_EQ(MainWindows.TitleColour, 0x70);
        EXPECT_EQ(MenuBarAttribute, 0x70);
        EXPECT_EQ(MenuTextAttribute, 0x07);
        FillBackground('-');
        EXPECT_EQ(CellAttr(1, 1), 0x07);  // no light blue in monochrome
    }
}

TEST_F(TitleTest, ClosingSequenceLeavesNoWindowAndShowsTheCredits) {
    Catalogue.Count = 1;  // window 2 of rows 6 to 8: its edges cross while it shrinks
    Catalogue.Entries[1].Title = "A       ";
    ApplyColourScheme();
    FillBackground('-');
    OpenMainScreen();
    ScriptKeys({'x'});
    PlayClosingSequence();
    ASSERT_EQ(Headless.Snapshots.size(), 1u);
    const ScreenImage& credits = Headless.Snapshots[0];
    // Window 1 slid down to row 23; the credits frame covers rows 4 to 20, columns 11 to 69.
    EXPECT_EQ(ImageTextAt(credits, 4, 23, 74).substr(0, 3), "║");
    EXPECT_NE(ImageTextAt(credits, 4, 23, 74).find("Tolwen-Soft   Software für Lehrer"), std::string::npos);
    EXPECT_EQ(ImageTextAt(credits, 11, 4, 1), "┌");
    EXPECT_EQ(ImageTextAt(credits, 69, 20, 1), "┘");
    EXPECT_EQ(ImageTextAt(credits, 12, 6, 48), " Tolwen-Soft bietet Ihnen noch viele andere Pro-");
    EXPECT_EQ(ImageTextAt(credits, 12, 18, 51), "                             Tschüß, viel Spaß ...!");
    EXPECT_EQ(ImageTextAt(credits, 1, 2, 80), std::string(80, '-'));  // window 1 left row 2
    EXPECT_EQ(MainWindows.WindowCount, 0);
    EXPECT_EQ(RowText(23), std::string(80, '-'));
}

}  // namespace
