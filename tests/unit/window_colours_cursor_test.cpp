// The colour setters and the cursor: nested hiding, showing and the start-up shape.
#include "window_test_support.h"

namespace {

TEST_F(WindowTest, ColourSettersStoreForegroundPlusSixteenTimesBackgroundInEightBits) {
    SetFrameColour(wm, 14, 1);
    SetTitleColour(wm, 16, 0);
    SetInteriorColour(wm, 15, 20);
    EXPECT_EQ(wm.FrameColour, 0x1E);
    EXPECT_EQ(wm.TitleColour, 0x10);
    EXPECT_EQ(wm.InteriorColour, 0x4F);  // 15 + 320 kept in 8 bits
    OpenWindow(wm, 10, 5, 20, 6, 0, "T", 1);
    EXPECT_EQ(CellAttr(9, 4), 0x1E);
    EXPECT_EQ(CellAttr(11, 4), 0x10);
    EXPECT_EQ(CellAttr(10, 5), 0x4F);
    SetFrameColour(wm, 2, 0);  // a window already drawn keeps its colours
    RaiseWindow(wm, 1);
    EXPECT_EQ(CellAttr(9, 4), 0x1E);
    CloseWindow(wm, 1);
}

// The cursor shape as the console holds it.
std::pair<int, int> Shape() { return {TextConsole.CursorStart, TextConsole.CursorEnd}; }

TEST_F(WindowTest, HidingNestsAndShowingBringsBackTheShapeInForce) {
    SetCursorShape(0, 7);  // a block cursor, not the start-up shape
    HideCursor(wm);
    HideCursor(wm);
    EXPECT_EQ(Shape().first, 16);
    ShowCursor(wm);
    EXPECT_EQ(Shape().first, 16);
    ShowCursor(wm);
    EXPECT_EQ(Shape(), std::make_pair(0, 7));
    EXPECT_EQ(wm.HideCount, 0);
}

TEST_F(WindowTest, ShowWithoutHideMakesTheNextHideAnUndo) {
    ShowCursor(wm);
    EXPECT_EQ(wm.HideCount, 1);
    HideCursor(wm);
    EXPECT_EQ(Shape(), std::make_pair(6, 7));
    HideCursor(wm);
    EXPECT_EQ(Shape().first, 16);
}

TEST_F(WindowTest, RestoreCursorSetsTheStartupShapeWhileHidden) {
    SetCursorShape(2, 5);
    HideCursor(wm);
    RestoreCursor(wm);
    EXPECT_EQ(Shape(), std::make_pair(6, 7));
    EXPECT_EQ(wm.HideCount, -1);
    ShowCursor(wm);
    EXPECT_EQ(Shape(), std::make_pair(2, 5));
}

}  // namespace
