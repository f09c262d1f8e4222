// The window stack: opening with ordering and clamping, the full table, closing and
// raising any slot, finding by id and restoring the desktop.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "window_test_support.h"
#include "address_limit.h"

namespace {

// Two corners and a style as passed to OpenWindow, then the interior expected in the window's slot
// afterwards.
struct OpenCase {
    int X1, Y1, X2, Y2;
    std::uint8_t Style;
    int Left, Top, Right, Bottom;
};

// The frame takes one cell on every side of the interior, so on the 80 by 25 screen the interior
// is held to columns 2 to 79 and rows 2 to 24. Ordering and clamping combine: 40,12 to 30,5
// becomes 30,5 to 40,12, while columns 90 and 95 both land on 79 and leave a window one column
// wide. The console's text window has to agree with the stored record.
TEST_F(WindowTest, OpenOrdersAndClampsTheInteriorAndKeepsTheFrameOnScreen) {
    const OpenCase cases[] = {
        {40, 12, 30, 5, 0, 30, 5, 40, 12},       // corners swapped
        {1, 1, 80, 25, 0, 2, 2, 79, 24},         // frame on the screen's border
        {1, 1, 80, 25, 16, 2, 2, 79, 24},        // frameless windows are clamped alike
        {90, 3, 95, 10, 0, 79, 3, 79, 10},       // both columns beyond the right bound
        {0, 0, 0, 0, 16, 2, 2, 2, 2},            // both corners beyond the top-left bounds
        {250, 200, 255, 230, 0, 79, 24, 79, 24}, // beyond both bounds on both axes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.X1 << "," << c.Y1 << "," << c.X2 << "," << c.Y2 << " style " << int(c.Style));
        OpenWindow(wm, c.X1, c.Y1, c.X2, c.Y2, c.Style, "T", 5);
        // Slots count from 1 and the newest window is the top one, so WindowCount is its slot.
        const WindowRecord& w = wm.WindowTable[wm.WindowCount];
        EXPECT_EQ((ConsoleWindow{w.Left, w.Top, w.Right, w.Bottom}), (ConsoleWindow{c.Left, c.Top, c.Right, c.Bottom}));
        EXPECT_EQ(TextWindow(), (ConsoleWindow{c.Left, c.Top, c.Right, c.Bottom}));
        CloseWindow(wm, wm.WindowCount);
    }
}

TEST_F(WindowTest, OpenDrawsFrameClearsInteriorAndLeavesTheRestAlone) {
    ScreenImage before = TextConsole.VideoImage;
    wm.InteriorColour = 0x1E;
    // Only an increase is required further down, since the number of times opening shows the
    // screen is not part of this test.
    int shows = Headless.ShowCount;
    OpenWindow(wm, 10, 5, 14, 6, 0, "", 3);
    EXPECT_EQ(Cols(4, 9, 15), "┌─────┐");
    EXPECT_EQ(Cols(5, 9, 15), "│     │");
    EXPECT_EQ(Cols(7, 9, 15), "└─────┘");
    EXPECT_EQ(CellAttr(10, 5), 0x1E);
    EXPECT_EQ(CellAttr(9, 4), 0x07);  // FrameColour
    EXPECT_EQ(TextConsole.CurrentAttribute, 0x1E);
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(CursorRow(), 1);
    EXPECT_GT(Headless.ShowCount, shows);
    // The interior 10..14 by 5..6 with its frame covers columns 9 to 15 and rows 4 to 7. Every
    // other cell must keep both its character and the attribute byte that follows it. Differences
    // are counted so that a bad repaint gives one failure rather than one for each cell.
    int changedOutside = 0;
    for (int y = 1; y <= ScreenRows; ++y)
        for (int x = 1; x <= ScreenColumns; ++x)
            if ((x < 9 || x > 15 || y < 4 || y > 7) &&
                (CellChar(x, y) != before[CellOffset(x, y)] || CellAttr(x, y) != before[CellOffset(x, y) + 1]))
                ++changedOutside;
    EXPECT_EQ(changedOutside, 0);
    WriteText("Hallo");
    EXPECT_EQ(Cols(5, 10, 14), "Hallo");
    CloseWindow(wm, wm.WindowCount);
}

TEST_F(WindowTest, TwentyFirstWindowIsRefusedWithoutAnyEffect) {
    // Each window lies one cell right of and below the one before. With twenty slots the last has
    // columns 21 to 49 and rows 21 to 22, still within the bounds, so none is clamped. The ids run
    // from 0 to MaxWindows - 1, which leaves 99 free for the refused window.
    for (int i = 0; i < MaxWindows; ++i) OpenWindow(wm, 2 + i, 2 + i, 30 + i, 3 + i, 0, "W", static_cast<std::uint16_t>(i));
    ASSERT_EQ(wm.WindowCount, MaxWindows);
    // Text and a changed attribute take the console away from the state a fresh window has, so a
    // refused call that still reset the cursor or colour would show.
    WriteText("xy");
    TextConsole.CurrentAttribute = 0x4F;
    ScreenImage before = TextConsole.VideoImage;
    ConsoleWindow window = TextWindow();
    int shows = Headless.ShowCount, column = CursorColumn(), row = CursorRow();
    // Equal held memory after the call shows that the refusal kept no image block.
    std::int64_t held = HeldMemory();

    OpenWindow(wm, 40, 10, 60, 20, 0, "Zuviel", 99);
    EXPECT_EQ(wm.WindowCount, MaxWindows);
    EXPECT_EQ(FindWindow(wm, 99), 0);
    EXPECT_TRUE(TextConsole.VideoImage == before);
    EXPECT_EQ(TextWindow(), window);
    EXPECT_EQ(TextConsole.CurrentAttribute, 0x4F);
    EXPECT_EQ(CursorColumn(), column);
    EXPECT_EQ(CursorRow(), row);
    EXPECT_EQ(Headless.ShowCount, shows);
    EXPECT_EQ(HeldMemory(), held);
    while (wm.WindowCount > 0) CloseWindow(wm, wm.WindowCount);
}

TEST_F(WindowTest, ClosingAMiddleSlotKeepsTheUpperWindowsPictureAttributeAndCursor) {
    OpenWindow(wm, 5, 3, 20, 8, 0, "Eins", 1);
    WriteText("unten");
    OpenWindow(wm, 30, 3, 45, 8, 0, "Zwei", 2);
    WriteText("mitte");
    OpenWindow(wm, 50, 10, 70, 15, 0, "Drei", 3);
    // Attribute and cursor change after the window was opened, so the close must carry over the
    // console's present state, not the one from opening. Position 3,4 also differs from 5,1, where
    // writing "oben" leaves the cursor.
    TextConsole.CurrentAttribute = 0x2A;
    WriteText("oben");
    MoveCursor(3, 4);

    CloseWindow(wm, 2);
    EXPECT_EQ(wm.WindowCount, 2);
    // The window above the closed slot moves down by one, so id 3 goes from slot 3 to slot 2.
    EXPECT_EQ(wm.WindowTable[2].Id, 3);
    EXPECT_EQ(Cols(10, 50, 53), "oben");
    EXPECT_EQ(Cols(3, 5, 9), "unten");
    EXPECT_EQ(TextWindow(), (ConsoleWindow{50, 10, 70, 15}));
    EXPECT_EQ(TextConsole.CurrentAttribute, 0x2A);
    EXPECT_EQ(CursorColumn(), 3);
    EXPECT_EQ(CursorRow(), 4);
    // The closed window's area shows the desktop again.
    EXPECT_EQ(Cols(3, 30, 45), PatternText(3, 30, 45));
    CloseWindow(wm, 2);
    CloseWindow(wm, 1);
}

TEST_F(WindowTest, InvalidSlotsChangeNothingAndDoNotRepaint) {
    OpenWindow(wm, 10, 5, 30, 10, 0, "A", 1);
    OpenWindow(wm, 20, 8, 40, 15, 0, "B", 2);
    WriteText("text");
    PutChar(wm, 1, 1, '#');  // outside the top window: a repaint would wipe it
    TextConsole.CurrentAttribute = 0x5A;  // a SaveTopWindow would record it
    const std::uint8_t savedAttr = wm.WindowTable[2].Attr;
    // Slot 0 and slot 3, one past the top, are the nearest invalid values on either side of the
    // two open windows; 65535 stands for a far one.
    const std::function<void()> calls[] = {
        [&] { CloseWindow(wm, 0); },          [&] { CloseWindow(wm, 3); },
        [&] { RaiseWindow(wm, 0); },          [&] { RaiseWindow(wm, 3); },
        [&] { MoveWindowBy(wm, 0, 1, 1); },   [&] { MoveWindowBy(wm, 3, 1, 1); },
        [&] { ResizeWindow(wm, 0, 5, 5, 9, 9); }, [&] { ResizeWindow(wm, 3, 5, 5, 9, 9); },
        [&] { ResizeWindowBy(wm, 0, -1, -1, 1, 1); }, [&] { ResizeWindowBy(wm, 65535, -1, -1, 1, 1); },
    };
    for (std::size_t i = 0; i < std::size(calls); ++i) {
        SCOPED_TRACE(i);
        // A fresh picture and count for each call pin a failure on the call named in the trace.
        ScreenImage before = TextConsole.VideoImage;
        int shows = Headless.ShowCount;
        calls[i]();
        EXPECT_TRUE(TextConsole.VideoImage == before);
        EXPECT_EQ(Headless.ShowCount, shows);
        EXPECT_EQ(wm.WindowCount, 2);
        EXPECT_EQ(wm.WindowTable[2].Attr, savedAttr);
        EXPECT_EQ(wm.WindowTable[1].Left, 10);
    }
    CloseWindow(wm, 2);
    CloseWindow(wm, 1);
}

// Id 7 is used twice, in slots 1 and 3, and the upper one wins. The result 0 means not found, even
// when id 0 is asked for, with windows open or with none. Closing, raising, moving and resizing
// ignore slot 0, so a failed search can be passed straight on to them.
TEST_F(WindowTest, FindWindowReturnsTheHighestSlotAndNeverTheDesktop) {
    OpenWindow(wm, 5, 5, 10, 10, 0, "", 7);
    OpenWindow(wm, 15, 5, 20, 10, 0, "", 8);
    OpenWindow(wm, 25, 5, 30, 10, 0, "", 7);
    EXPECT_EQ(FindWindow(wm, 7), 3);
    EXPECT_EQ(FindWindow(wm, 8), 2);
    EXPECT_EQ(FindWindow(wm, 9), 0);
    EXPECT_EQ(FindWindow(wm, 0), 0);
    while (wm.WindowCount > 0) CloseWindow(wm, wm.WindowCount);
    EXPECT_EQ(FindWindow(wm, 0), 0);
}

TEST_F(WindowTest, RaisingTheTopWindowOnlyRepaints) {
    OpenWindow(wm, 5, 5, 30, 10, 0, "A", 1);
    OpenWindow(wm, 10, 7, 40, 12, 0, "B", 2);
    // Set after opening, this attribute survives only if the raise records the console's state
    // before it sets that state again from the slot.
    TextConsole.CurrentAttribute = 0x3B;
    WriteText("abc");
    int shows = Headless.ShowCount;
    RaiseWindow(wm, wm.WindowCount);
    EXPECT_EQ(Headless.ShowCount, shows + 1);
    EXPECT_EQ(wm.WindowTable[2].Id, 2);
    EXPECT_EQ(TextConsole.CurrentAttribute, 0x3B);
    EXPECT_EQ(CursorColumn(), 4);
    EXPECT_EQ(CursorRow(), 1);
    EXPECT_EQ(Cols(7, 10, 12), "abc");
    CloseWindow(wm, 2);
    CloseWindow(wm, 1);
}

TEST_F(WindowTest, RaisingALowerWindowBringsItsPictureAndConsoleStateBack) {
    OpenWindow(wm, 5, 5, 30, 10, 0, "A", 1);
    TextConsole.CurrentAttribute = 0x1F;
    WriteText("AAAAAAAAAAAA");
    OpenWindow(wm, 10, 5, 40, 12, 0, "B", 2);
    WriteText("BBB");
    // B's interior starts at column 10, so its frame covers column 9 and leaves four cells of A's
    // text visible.
    EXPECT_EQ(Cols(5, 5, 9), "AAAA│");

    RaiseWindow(wm, FindWindow(wm, 1));
    EXPECT_EQ(wm.WindowTable[2].Id, 1);
    EXPECT_EQ(wm.WindowTable[1].Id, 2);
    EXPECT_EQ(Cols(5, 5, 16), "AAAAAAAAAAAA");
    EXPECT_EQ(TextWindow(), (ConsoleWindow{5, 5, 30, 10}));
    EXPECT_EQ(TextConsole.CurrentAttribute, 0x1F);
    // Twelve letters written from column 1 leave the cursor in column 13, which has to come back
    // with A.
    EXPECT_EQ(CursorColumn(), 13);
    // B's part outside A still shows B's picture.
    EXPECT_EQ(Cols(5, 32, 40), "         ");
    // A's right frame edge is in column 31, so column 32 is the first that still belongs to B
    // alone.
    EXPECT_EQ(Cols(4, 32, 33), "──");
    CloseWindow(wm, 2);
    CloseWindow(wm, 1);
}

TEST_F(WindowTest, ClosingTheLastWindowRestoresScreenTextWindowAttributeAndCursor) {
    // Attribute and cursor are set before the first window opens, because the state found then is
    // what closing the last window brings back.
    TextConsole.CurrentAttribute = 0x4E;
    MoveCursor(10, 5);
    ScreenImage before = TextConsole.VideoImage;
    OpenWindow(wm, 5, 5, 30, 10, 0, "A", 1);
    WriteText("eins");
    OpenWindow(wm, 20, 3, 60, 20, 79, "B", 2);
    WriteText("zwei");
    // Slot 1 is closed twice: first A from beneath B, then B, which has moved down into slot 1.
    CloseWindow(wm, 1);
    CloseWindow(wm, 1);
    EXPECT_EQ(wm.WindowCount, 0);
    EXPECT_TRUE(TextConsole.VideoImage == before);
    EXPECT_EQ(TextWindow(), (ConsoleWindow{1, 1, 80, 25}));
    EXPECT_EQ(TextConsole.CurrentAttribute, 0x4E);
    EXPECT_EQ(CursorColumn(), 10);
    EXPECT_EQ(CursorRow(), 5);
}

// Lowers the address-space limit to what the process uses now plus a little, and
// then takes all that is left, so that the next allocation fails.
void ExhaustMemory() {
    LimitAddressSpace(4 << 20);
    // Large blocks first, then every small size, so that no free block of any size is
    // left in the allocator's caches from earlier tests; nothing is freed afterwards.
    // Each block escapes through an empty asm, so the optimiser cannot drop the allocations.
    auto takeAll = [](std::size_t size) {
        // Ends at the first refusal for this size. Smaller blocks may still be available then,
        // which is why the callers go from large sizes to small.
        for (;;) {
            void* block = std::malloc(size);
            if (block == nullptr) return;
            asm volatile("" : : "r"(block) : "memory");
        }
    };
    for (std::size_t size : {std::size_t{1} << 20, std::size_t{65536}, std::size_t{4096}}) takeAll(size);
    // Steps of 8 from 1040 down to 16. The unsigned counter stops at 8, well before it could wrap
    // below zero.
    for (std::size_t size = 1040; size >= 16; size -= 8) takeAll(size);
}

// EXPECT_EXIT runs its block in a child process, so the lowered limit and the used-up memory end
// with the child. The parent opens only window 1 and leaves it to TearDown, which shuts the
// manager down and checks that its image block was given back.
TEST_F(WindowTest, FailedImageAllocationEndsWith203AfterClosingTheWindows) {
    if (UnderAddressSanitizer) GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
    OpenWindow(wm, 10, 5, 30, 10, 0x00, "", 1);
    // The failing window's slot has no picture yet; the exit chain closes it all the same.
    EXPECT_EXIT(
        {
            ExhaustMemory();
            OpenWindow(wm, 20, 8, 40, 12, 0x00, "", 2);
        },
        testing::ExitedWithCode(203), "Runtime error 203");
}

}  // namespace
