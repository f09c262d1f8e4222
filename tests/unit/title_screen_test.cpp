// The title box, the colour scheme it applies and the closing sequence.
#include <gtest/gtest.h>

#include "menu/menu.h"
#include "platform/headless/headless_console.h"
#include "screen_fixture.h"
#include "shell/colour_scheme.h"
#include "shell/main_screen.h"
#include "state/program_state.h"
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

// A window's frame in a picture: its top-left and bottom-right corners with their glyphs.
struct Frame {
    int Left, Top, Right, Bottom;
    const char* TopLeft;
    const char* BottomRight;
};

// Checks that the picture shows the frame; the cell just outside each corner is
// background or blank, so a larger or shifted frame does not pass.
void ExpectFrame(const ScreenImage& picture, const Frame& f) {
    EXPECT_EQ(ImageTextAt(picture, f.Left, f.Top, 1), f.TopLeft);
    EXPECT_EQ(ImageTextAt(picture, f.Right, f.Bottom, 1), f.BottomRight);
    EXPECT_NE(ImageTextAt(picture, f.Left - 1, f.Top - 1, 1), f.TopLeft);
    EXPECT_NE(ImageTextAt(picture, f.Right + 1, f.Bottom + 1, 1), f.BottomRight);
}

TEST_F(TitleTest, TitleBoxGrowthIsShownPictureByPicture) {
    ScriptKeys({'x'});
    ShowTitle();
    // The one-cell box, then each of the six growth steps, each held 40 ms.
    ASSERT_EQ(Headless.Pictures.size(), 7u);
    EXPECT_EQ(Headless.PausedMs, 7 * 40);
    for (int k = 0; k < 7; ++k) {
        SCOPED_TRACE("picture " + std::to_string(k));
        const ScreenImage& picture = Headless.Pictures[k];
        ExpectFrame(picture, {39 - 3 * k, 11 - k, 41 + 3 * k, 13 + k, "┌", "┘"});
        // The text comes only once the box has its full size.
        EXPECT_EQ(ImageTextAt(picture, 22, 8, 37).find("Tolwen-Soft"), std::string::npos);
    }
}

TEST_F(TitleTest, ClosingSequenceIsShownPictureByPictureInTheOrderOfItsSteps) {
    Catalogue.Count = 8;  // window 2: interior columns 26 to 51, rows 6 to 22
    for (int i = 1; i <= 8; ++i) Catalogue.Entries[i].Title = "A       ";
    ApplyColourScheme();
    FillBackground('-');
    OpenMainScreen();
    ScriptKeys({'x'});
    PlayClosingSequence();
    const auto& pictures = Headless.Pictures;
    ASSERT_EQ(pictures.size(), 39u);
    EXPECT_EQ(Headless.PausedMs, 39 * 40);
    std::size_t next = 0;

    // The Esc hint is gone; window 2 still has its full size.
    EXPECT_EQ(ImageTextAt(pictures[next], 5, 23, 15), "---------------");
    ExpectFrame(pictures[next], {25, 5, 52, 23, "┌", "┘"});
    ++next;
    // Window 2 shrinks by a cell on every side per step.
    for (int k = 1; k <= 8; ++k, ++next) {
        SCOPED_TRACE("shrink step " + std::to_string(k));
        ExpectFrame(pictures[next], {25 + k, 5 + k, 52 - k, 23 - k, "┌", "┘"});
    }
    // Window 2 is closed: the background shows where it stood.
    EXPECT_EQ(ImageTextAt(pictures[next], 25, 5, 28), std::string(28, '-'));
    EXPECT_EQ(ImageTextAt(pictures[next], 33, 14, 12), std::string(12, '-'));
    ++next;
    // Window 1 slides down a row per step; the row it left shows the background.
    for (int m = 1; m <= 21; ++m, ++next) {
        SCOPED_TRACE("slide step " + std::to_string(m));
        EXPECT_EQ(ImageTextAt(pictures[next], 4, 1 + m, 1), "╔");
        EXPECT_EQ(ImageTextAt(pictures[next], 77, 3 + m, 1), "╝");
        EXPECT_EQ(ImageTextAt(pictures[next], 4, m, 74), std::string(74, '-'));
    }
    // The credits window opens as one cell and grows by 4 columns and a row per side.
    for (int g = 0; g <= 7; ++g, ++next) {
        SCOPED_TRACE("credits step " + std::to_string(g));
        ExpectFrame(pictures[next], {39 - 4 * g, 11 - g, 41 + 4 * g, 13 + g, "┌", "┘"});
        EXPECT_EQ(ImageTextAt(pictures[next], 4, 23, 1), "║");  // window 1 stays below
    }
    EXPECT_EQ(next, pictures.size());
    // The credits text comes after the last picture, and the key wait after the text.
    EXPECT_EQ(ImageTextAt(pictures.back(), 12, 6, 12), std::string(12, ' '));
    ASSERT_EQ(Headless.Snapshots.size(), 1u);
    EXPECT_EQ(ImageTextAt(Headless.Snapshots[0], 12, 6, 12), " Tolwen-Soft");
}

}  // namespace
