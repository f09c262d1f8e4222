// Moving windows by steps and giving them new edges.
#include "window_test_support.h"

namespace {

// The interior of the window in a slot.
ConsoleWindow Interior(const WindowManager& wm, int slot) {
    const WindowRecord& w = wm.WindowTable[slot];
    return {w.Left, w.Top, w.Right, w.Bottom};
}

struct MoveCase {
    int Left, Right, Dx, Dy;
    ConsoleWindow After;
};

TEST_F(WindowTest, MoveIsDroppedPerAxisWhenTheFrameWouldCrossABound) {
    const MoveCase cases[] = {
        {2, 10, -1, 1, {2, 6, 10, 8}},    // frame on column 1: only the row changes
        {2, 10, -1, 0, {2, 5, 10, 7}},    // nothing moves, yet the stack repaints
        {70, 79, 1, -3, {70, 2, 79, 4}},  // frame on column 80; rows up to the top bound
        {70, 79, -5, -4, {65, 5, 74, 7}}, // row move past the top bound dropped
        {5, 10, 3, 17, {8, 22, 13, 24}},  // down to the bottom bound
        {5, 10, 0, 18, {5, 5, 10, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Left << " by " << c.Dx << "," << c.Dy);
        OpenWindow(wm, c.Left, 5, c.Right, 7, 0, "M", 1);
        int shows = Headless.ShowCount;
        MoveWindowBy(wm, 1, c.Dx, c.Dy);
        EXPECT_EQ(Interior(wm, 1), c.After);
        EXPECT_EQ(Headless.ShowCount, shows + 1);
        CloseWindow(wm, 1);
    }
}

TEST_F(WindowTest, MovedTopWindowTakesItsPictureAndCursorAlong) {
    OpenWindow(wm, 10, 5, 20, 8, 0, "Z", 1);
    WriteText("abc");
    MoveWindowBy(wm, 1, 5, 2);
    EXPECT_EQ(Cols(7, 15, 17), "abc");
    EXPECT_EQ(Cols(4, 9, 21), PatternText(4, 9, 21));  // vacated cells show the desktop
    EXPECT_EQ(Cols(5, 9, 13), PatternText(5, 9, 13));
    EXPECT_EQ(TextWindow(), (ConsoleWindow{15, 7, 25, 10}));
    EXPECT_EQ(CursorColumn(), 4);
    EXPECT_EQ(CursorRow(), 1);
    CloseWindow(wm, 1);
}

TEST_F(WindowTest, LowerWindowPassesBeneathTheUpperOne) {
    OpenWindow(wm, 10, 5, 20, 10, 0, "A", 1);
    WriteText("AAAAAAAAAAA");
    OpenWindow(wm, 30, 5, 40, 10, 0, "B", 2);
    WriteText("BBBBBBBBBBB");
    MoveWindowBy(wm, 1, 15, 0);  // A now 25..35, beneath B's frame from column 29
    EXPECT_EQ(wm.WindowTable[1].Id, 1);
    EXPECT_EQ(Cols(5, 25, 28), "AAAA");
    EXPECT_EQ(Cols(5, 29, 40), "│BBBBBBBBBBB");
    EXPECT_EQ(Cols(5, 9, 23), PatternText(5, 9, 23));
    EXPECT_EQ(TextWindow(), (ConsoleWindow{30, 5, 40, 10}));  // the console stays with B
    MoveWindowBy(wm, 1, 20, 0);  // A now 45..55, out from under B again
    EXPECT_EQ(Cols(5, 45, 55), "AAAAAAAAAAA");
    EXPECT_EQ(Cols(5, 29, 41), "│BBBBBBBBBBB│");
    CloseWindow(wm, 2);
    CloseWindow(wm, 1);
}

TEST_F(WindowTest, GrowingKeepsTheContentAtTheTopLeftAndBlanksNewSpace) {
    wm.InteriorColour = 0x1E;
    OpenWindow(wm, 40, 12, 40, 12, 0, "", 1);
    TextConsole.CurrentAttribute = 0x2F;
    PutChar(wm, 40, 12, 'X');
    ResizeWindowBy(wm, 1, -3, -1, 3, 1);
    EXPECT_EQ(Interior(wm, 1), (ConsoleWindow{37, 11, 43, 13}));
    EXPECT_EQ(Cols(10, 36, 44), "┌───────┐");
    EXPECT_EQ(Cols(11, 36, 44), "│X      │");
    EXPECT_EQ(Cols(12, 36, 44), "│       │");
    EXPECT_EQ(Cols(13, 36, 44), "│       │");
    EXPECT_EQ(Cols(14, 36, 44), "└───────┘");
    EXPECT_EQ(CellAttr(37, 11), 0x2F);
    EXPECT_EQ(CellAttr(38, 11), 0x1E);
    EXPECT_EQ(CellAttr(43, 13), 0x1E);
    EXPECT_EQ(Cols(9, 35, 45), PatternText(9, 35, 45));
    EXPECT_EQ(Cols(15, 35, 45), PatternText(15, 35, 45));
    EXPECT_EQ(TextWindow(), (ConsoleWindow{37, 11, 43, 13}));
    EXPECT_EQ(wm.WindowTable[1].ImageSize, 2 * 9 * 5);
    CloseWindow(wm, 1);
}

TEST_F(WindowTest, ShrinkingKeepsTheTopLeftCell) {
    OpenWindow(wm, 10, 5, 12, 7, 0, "", 1);
    WriteText("abcdefgh");
    ResizeWindowBy(wm, 1, 1, 1, -1, -1);
    EXPECT_EQ(Interior(wm, 1), (ConsoleWindow{11, 6, 11, 6}));
    EXPECT_EQ(Cols(5, 10, 12), "┌─┐");
    EXPECT_EQ(Cols(6, 10, 12), "│a│");
    EXPECT_EQ(Cols(7, 10, 12), "└─┘");
    EXPECT_EQ(Cols(4, 9, 13), PatternText(4, 9, 13));
    EXPECT_EQ(Cols(8, 9, 13), PatternText(8, 9, 13));
    CloseWindow(wm, 1);
}

struct CrossCase {
    ConsoleWindow Start;
    int DLeft, DTop, DRight, DBottom;
    ConsoleWindow After;
};

TEST_F(WindowTest, EdgesThatCrossAreOrderedAgain) {
    const CrossCase cases[] = {
        {{10, 10, 20, 11}, 0, 2, 0, -2, {10, 9, 20, 12}},    // top passes bottom: the rows swap
        {{10, 10, 20, 11}, 12, 0, -12, 0, {8, 10, 22, 11}},  // left passes right: the columns swap
        {{2, 10, 20, 11}, -10, 0, 0, 0, {20, 10, 79, 11}},   // left below 0 wraps to a large column
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.DLeft << "," << c.DTop << "," << c.DRight << "," << c.DBottom);
        OpenWindow(wm, c.Start.Left, c.Start.Top, c.Start.Right, c.Start.Bottom, 0, "K", 1);
        ResizeWindowBy(wm, 1, c.DLeft, c.DTop, c.DRight, c.DBottom);
        EXPECT_EQ(Interior(wm, 1), c.After);
        CloseWindow(wm, 1);
    }
}

TEST_F(WindowTest, ResizingReCentresTheTitleAndShowsMoreOfIt) {
    OpenWindow(wm, 40, 12, 40, 12, 160, "Mitte", 1);
    EXPECT_EQ(Cols(11, 39, 41), "┌M┐");
    ResizeWindowBy(wm, 1, -3, -1, 3, 1);
    EXPECT_EQ(Cols(10, 36, 44), "┌─Mitte─┐");
    CloseWindow(wm, 1);
}

TEST_F(WindowTest, ResizeToACornerPaintsOnlyWhatFitsOnTheScreen) {
    OpenWindow(wm, 1, 1, 80, 25, 0, "Gross", 1);
    WriteText("Zeile eins");
    OpenWindow(wm, 30, 10, 40, 12, 0, "Oben", 2);
    ResizeWindow(wm, 1, 75, 22, 79, 24);  // the old 80 x 25 picture at column 74, row 21
    EXPECT_EQ(Interior(wm, 1), (ConsoleWindow{75, 22, 79, 24}));
    EXPECT_EQ(Cols(22, 74, 80), "│Zeile│");
    EXPECT_EQ(Cols(21, 74, 80), "┌┤Gro├┐");
    EXPECT_EQ(Cols(25, 74, 80), "└─────┘");
    EXPECT_EQ(Cols(2, 2, 11), PatternText(2, 2, 11));
    // The console stays with the top window.
    EXPECT_EQ(TextWindow(), (ConsoleWindow{30, 10, 40, 12}));
    CloseWindow(wm, 2);
    CloseWindow(wm, 1);
}

}  // namespace
