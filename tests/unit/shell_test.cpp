// The shell: menu texts, the item list cut at 255, the main screen and the menu loop.
#include <gtest/gtest.h>

#include "catalogue/catalogue.h"
#include "menu/menu.h"
#include "platform/headless/headless_console.h"
#include "shell/colour_scheme.h"
#include "shell/main_screen.h"
#include "shell/shell.h"
#include "state/program_state.h"
#include "screen_fixture.h"
#include "windows/window_ids.h"
#include "windows/window_manager.h"

namespace {

TEST(FormatMenuItemTest, CentresInTwentyFourColumnsWithTheOddBlankRight) {
    struct Case {
        std::string title;
        std::string expected;
    };
    const Case cases[] = {
        {"", std::string(24, ' ')},
        {"abc", std::string(10, ' ') + "abc" + std::string(11, ' ')},
        {"README  ", std::string(8, ' ') + "README  " + std::string(8, ' ')},
        {std::string(23, 'x'), std::string(23, 'x') + " "},
        {std::string(24, 'y'), std::string(24, 'y')},
        {std::string(30, 'z'), std::string(30, 'z')},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatMenuItem(c.title), c.expected) << '"' << c.title << '"';
}

class ShellTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        ResetShellState();
        ResetCatalogue();
        ColourScheme = ColourSchemeRecord{};
    }

    void Fill(int count, std::size_t titleLength) {
        Catalogue.Count = static_cast<std::uint8_t>(count);
        for (int i = 1; i <= count; ++i) {
            std::string title(titleLength, static_cast<char>('A' + i - 1));
            Catalogue.Entries[i].Title = title;
            Catalogue.Entries[i].FileName = title.substr(0, 8);
            Catalogue.Entries[i].Extension = ".TXT";
        }
    }
};

TEST_F(ShellTest, ItemListKeepsItsFirst255Characters) {
    Fill(10, 30);
    BuildMenuItemList();
    std::string list(MenuItemList.View());
    ASSERT_EQ(list.size(), 255u);
    EXPECT_EQ(list.substr(0, 31), std::string(30, 'A') + "|");
    EXPECT_EQ(list.substr(248), std::string(7, 'I'));  // the ninth title cut, no closing bar
    MenuItemTable table;
    SplitMenuItems(list, table);
    EXPECT_EQ(table.Count, 9);
}

TEST_F(ShellTest, MenuWindowGrowsWithTheEntries) {
    struct Case {
        int count;
        int spacing;
        int bottom;
    };
    const Case cases[] = {{1, 2, 8}, {8, 2, 22}, {9, 1, 15}, {10, 1, 16}, {0, 2, 8}};
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        Fill(c.count, 8);
        MenuSpacing = static_cast<std::uint8_t>(c.spacing);
        OpenMainScreen();
        const WindowRecord& w = MainWindows.WindowTable[FindWindow(MainWindows, MenuFrameWindowId)];
        EXPECT_EQ(w.Top, 6) << c.count;
        EXPECT_EQ(w.Bottom, c.bottom) << c.count;
        EXPECT_EQ(w.Left, 26);
        EXPECT_EQ(w.Right, 51);
    }
}

TEST_F(ShellTest, MainScreenShowsPatternHeaderHintAndMenuFrame) {
    ApplyColourScheme();
    Fill(2, 8);
    FillBackground('-');
    OpenMainScreen();
    EXPECT_EQ(RowText(25), std::string(80, '-'));
    EXPECT_EQ(CellAttr(1, 25), 0x09);  // light blue on black
    EXPECT_EQ(TextAt(4, 1, 74), "╔" + [] {
        std::string s;
        for (int i = 0; i < 72; ++i) s += "═";
        return s;
    }() + "╗");
    EXPECT_EQ(TextAt(4, 2, 74), "║  Tolwen-Soft   Software für Lehrer   Lindenallee 12  34567 Wiesenfeld  ║");
    EXPECT_EQ(CellAttr(4, 1), 0x04);   // frame in red on black
    EXPECT_EQ(CellAttr(6, 2), 0x0E);   // text in the interior colour
    EXPECT_EQ(TextAt(3, 23, 18), "│ EXIT mit <Esc> │");
    // Window 2: title centred on a title bar over columns 25 to 52.
    EXPECT_EQ(TextAt(25, 5, 28), "┌          Infos           ┐");
    EXPECT_EQ(CellAttr(26, 5), 0x2E);  // the title bar in the title colour
    EXPECT_EQ(TextAt(25, 11, 28), "└──────────────────────────┘");
}

TEST_F(ShellTest, MenuLoopShowsTheMenuAgainUntilEsc) {
    Fill(3, 8);
    OpenMainScreen();
    BuildMenuItemList();
    ScriptKeys({KeyDown, KeySpace, KeyF1, KeyLeft, KeyRight, KeyEsc});
    MenuLoop();
    EXPECT_EQ(Headless.ExhaustedReads, 0);
    EXPECT_EQ(MenuExitCode, 5);
    // Each showing of the menu starts on the entry where the last one was left.
    ASSERT_EQ(Headless.Snapshots.size(), 6u);
    for (std::size_t i = 1; i < 6; ++i)
        EXPECT_EQ(Headless.Snapshots[i][CellOffset(27, 9) + 1], 0x70) << i;
    EXPECT_EQ(MenuWindows.WindowCount, 0);
}

TEST_F(ShellTest, EveryEntryIsOneItemWhateverItsTitleHolds) {
    // Bars in titles are shown as they are: nine titles give nine items, no more.
    Fill(9, 8);
    for (int i = 1; i <= 9; ++i) {
        std::string title(Catalogue.Entries[i].Title.View());
        title += "|a|b|c";
        Catalogue.Entries[i].Title = title;
    }
    Catalogue.Entries[9].Title = "|";
    MenuSpacing = 1;
    OpenMainScreen();
    BuildMenuItemList();
    ScriptKeys({KeyEnd, KeyDown, KeyEsc});
    MenuLoop();
    EXPECT_EQ(SelectedIndex, 0);
    EXPECT_EQ(Headless.ExhaustedReads, 0);
    ASSERT_GE(Headless.Snapshots.size(), 3u);
    // Item 1 on row 7 shows its whole title; End puts the bar on item 9 ("|" alone, row
    // 15), and Down from there comes back to item 1: there is no tenth item.
    EXPECT_EQ(ImageTextAt(Headless.Snapshots[0], 27, 7, 24), "     AAAAAAAA|a|b|c     ");
    EXPECT_EQ(ImageTextAt(Headless.Snapshots[1], 27, 15, 24).find('|'), 11u);
    EXPECT_EQ(Headless.Snapshots[1][CellOffset(38, 15) + 1], 0x70);
    EXPECT_EQ(Headless.Snapshots[2][CellOffset(30, 7) + 1], 0x70);
    EXPECT_EQ(MainWindows.WindowCount, 3);
}

}  // namespace
