// Frames and titles: corner pieces by style, cutting, placing and bracketing titles,
// the title bar, frameless windows and frames too narrow for a title.
#include "window_test_support.h"

namespace {

struct CornerCase {
    std::uint8_t Style;
    const char* Top;
    const char* Middle;
    const char* Bottom;
};

TEST_F(WindowTest, FramePiecesFollowTheDoubleEdgeBits) {
    const CornerCase cases[] = {
        {0, "┌─┐", "│ │", "└─┘"},  {15, "╔═╗", "║ ║", "╚═╝"}, {1, "╒═╕", "│ │", "└─┘"},
        {2, "┌─╖", "│ ║", "└─╜"},  {4, "┌─┐", "│ │", "╘═╛"}, {8, "╓─┐", "║ │", "╙─┘"},
        {5, "╒═╕", "│ │", "╘═╛"},  {10, "╓─╖", "║ ║", "╙─╜"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.Style));
        OpenWindow(wm, 10, 5, 10, 5, c.Style, "", 1);
        EXPECT_EQ(Cols(4, 9, 11), c.Top);
        EXPECT_EQ(Cols(5, 9, 11), c.Middle);
        EXPECT_EQ(Cols(6, 9, 11), c.Bottom);
        CloseWindow(wm, 1);
    }
}

TEST_F(WindowTest, LongTitlesAreCutToTheRoomBetweenTheCorners) {
    wm.FrameColour = 0x1E;
    wm.TitleColour = 0x4F;
    const char* title = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";  // 30 characters
    OpenWindow(wm, 11, 5, 30, 8, 0, title, 1);              // interior width 20
    EXPECT_EQ(Cols(4, 10, 31), "┌┤ABCDEFGHIJKLMNOPQR├┐");
    EXPECT_EQ(CellAttr(11, 4), 0x1E);
    EXPECT_EQ(CellAttr(12, 4), 0x4F);
    EXPECT_EQ(CellAttr(30, 4), 0x1E);
    EXPECT_EQ(wm.WindowTable[1].Title.View(), title);  // stored whole
    OpenWindow(wm, 11, 12, 30, 14, 128, title, 2);
    EXPECT_EQ(Cols(11, 10, 31), "┌ABCDEFGHIJKLMNOPQRST┐");
    CloseWindow(wm, 2);
    CloseWindow(wm, 1);
}

TEST_F(WindowTest, CentredTitlesAndTitleBars) {
    OpenWindow(wm, 1, 1, 80, 25, 32, "0123456789", 1);  // frame from column 1 to 80
    EXPECT_EQ(CellChar(36, 1), '0');
    EXPECT_EQ(Cols(1, 34, 47), "─┤0123456789├─");
    CloseWindow(wm, 1);

    wm.FrameColour = 0x1E;
    wm.TitleColour = 0x70;
    OpenWindow(wm, 10, 5, 20, 6, 79, "Titel", 2);  // double frame, bar, brackets
    EXPECT_EQ(Cols(4, 9, 21), "╔╡Titel    ╞╗");
    EXPECT_EQ(RowAttrs(4).substr(3 * 8, 3 * 13 - 1), "1E 1E 70 70 70 70 70 70 70 70 70 1E 1E");
    CloseWindow(wm, 1);

    OpenWindow(wm, 10, 5, 20, 6, 224, "Mitte", 3);  // centred on a bar, no brackets
    EXPECT_EQ(Cols(4, 9, 21), "┌   Mitte   ┐");
    EXPECT_EQ(RowAttrs(4).substr(3 * 9, 3 * 11 - 1), "70 70 70 70 70 70 70 70 70 70 70");
    CloseWindow(wm, 1);
}

TEST_F(WindowTest, FramelessAndEmptyTitles) {
    ScreenImage before = TextConsole.VideoImage;
    OpenWindow(wm, 10, 5, 20, 6, 16 | 64 | 32, "Versteckt", 1);
    EXPECT_EQ(wm.WindowTable[1].Title.View(), "Versteckt");
    for (int x = 9; x <= 21; ++x) EXPECT_EQ(CellChar(x, 4), before[CellOffset(x, 4)]) << x;
    EXPECT_EQ(Cols(5, 9, 9), PatternText(5, 9, 9));
    CloseWindow(wm, 1);

    wm.TitleColour = 0x70;
    OpenWindow(wm, 10, 5, 20, 6, 64, "", 2);  // a bar asked for, but no title
    EXPECT_EQ(Cols(4, 9, 21), "┌───────────┐");
    EXPECT_EQ(CellAttr(15, 4), wm.FrameColour);
    CloseWindow(wm, 1);
}

struct NarrowCase {
    int Width;
    std::uint8_t Style;
    const char* Top;
};

TEST_F(WindowTest, FramesTooNarrowForATitleShowNoneOfIt) {
    const NarrowCase cases[] = {
        {1, 0, "┌─┐"},     {2, 0, "┌──┐"},   {1, 96, "┌─┐"},  {2, 32, "┌──┐"},
        {3, 0, "┌┤T├┐"},  {1, 128, "┌T┐"},  {1, 160, "┌T┐"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Width << " style " << int(c.Style));
        // At the right edge of the screen, so a title run past the frame would leave it.
        OpenWindow(wm, 80 - c.Width, 5, 79, 6, c.Style, "Titel", 1);
        EXPECT_EQ(Cols(4, 79 - c.Width, 80), c.Top);
        EXPECT_EQ(Cols(4, 70, 78 - c.Width), PatternText(4, 70, 78 - c.Width));
        CloseWindow(wm, 1);
    }
}

}  // namespace
