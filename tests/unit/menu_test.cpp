// The pop-up menu: item splitting, keys, wrap-around, results and the screen it restores.
#include <gtest/gtest.h>

#include "menu/menu.h"
#include "platform/headless/headless_console.h"
#include "screen_fixture.h"
#include "windows/window_manager.h"

namespace {

TEST(SplitMenuItemsTest, BarsSeparateItemsAndATrailingBarAddsNothing) {
    struct Case {
        const char* text;
        int count;
        int longest;
        const char* second;
    };
    const Case cases[] = {
        {"a|bb|ccc|", 3, 3, "bb"},
        {"a||b", 3, 1, ""},
        {"|a", 2, 1, "a"},
        {"abc", 1, 3, nullptr},
        {"", 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        MenuItemTable table;
        SplitMenuItems(c.text, table);
        EXPECT_EQ(table.Count, c.count) << c.text;
        EXPECT_EQ(table.Longest, c.longest) << c.text;
        if (c.second != nullptr) {
            EXPECT_EQ(table.Items[2].View(), c.second) << c.text;
        }
    }
}

class MenuTest : public ScreenTest {
protected:
    // Runs the three-item menu of the shell's shape on the scripted keys.
    void Run(std::initializer_list<int> keys, std::uint8_t initial = 1, std::string_view exitKeys = "") {
        ScriptKeys(keys);
        MenuSelect(26, 7, 0x33, "", items, initial, 2, exitKeys, selected, code);
        EXPECT_EQ(Headless.ExhaustedReads, 0);
    }

    std::string items = "       Eins             |       Zwei             |       Drei             |";
    std::uint8_t selected = 0, code = 0;
};

TEST_F(MenuTest, KeysMoveTheBarWithWrapAround) {
    struct Case {
        std::initializer_list<int> keys;
        int selected;
        int code;
    };
    const Case cases[] = {
        {{KeyDown, KeyEnter}, 2, MenuEnter},
        {{KeyDown, KeyDown, KeyDown, KeyEnter}, 1, MenuEnter},  // Down on the last item goes to the first
        {{KeyUp, KeyEnter}, 3, MenuEnter},                      // Up on the first goes to the last
        {{KeyEnd, KeyHome, KeyDown, KeyEnter}, 2, MenuEnter},
        {{KeyEnd, KeyEsc}, 0, MenuEsc},
        {{KeyDown, KeySpace}, 2, MenuSpaceOrF1},
        {{KeyDown, KeyF1}, 2, MenuSpaceOrF1},
        {{KeyDown, KeyLeft}, 2, MenuLeft},
        {{KeyRight}, 1, MenuRight},
        {{'x', KeyF2, KeyPgDn, KeyEnter}, 1, MenuEnter},  // other keys are ignored
    };
    for (const Case& c : cases) {
        Run(c.keys);
        EXPECT_EQ(selected, c.selected);
        EXPECT_EQ(code, c.code);
    }
}

TEST_F(MenuTest, InitialItemWrapsAndExitKeysMatchScanCodes) {
    Run({KeyEnter}, 4);
    EXPECT_EQ(selected, 1);  // (4 - 1) mod 3 + 1
    Run({KeyUp}, 2, "QH");   // Up's scan code 48h is "H"
    EXPECT_EQ(code, MenuExitKey);
    EXPECT_EQ(selected, 2);  // position of "H" in the exit keys
}

TEST_F(MenuTest, DrawsItemsWithTheBarAndRestoresTheScreen) {
    for (int x = 1; x <= 80; ++x) PutChar(MainWindows, x, 9, '-');
    std::string before = ScreenText();
    Run({KeyDown, KeyEnter});
    ASSERT_EQ(Headless.Snapshots.size(), 2u);
    const ScreenImage& first = Headless.Snapshots[0];
    const ScreenImage& second = Headless.Snapshots[1];
    // Items from column 27 of rows 7, 9 and 11 in a frameless window of columns 26 to 51.
    EXPECT_EQ(ImageTextAt(first, 26, 7, 26), " " + items.substr(0, 24) + " ");
    EXPECT_EQ(ImageTextAt(first, 26, 9, 26), " " + items.substr(25, 24) + " ");
    EXPECT_EQ(ImageTextAt(first, 26, 8, 26), std::string(26, ' '));  // the row between
    EXPECT_EQ(ImageTextAt(first, 1, 9, 25), std::string(25, '-'));   // outside stays
    auto attr = [](const ScreenImage& image, int x, int y) { return image[CellOffset(x, y) + 1]; };
    EXPECT_EQ(attr(first, 27, 7), 0x70);   // the bar covers the item's characters
    EXPECT_EQ(attr(first, 50, 7), 0x70);
    EXPECT_EQ(attr(first, 26, 7), 0x07);   // not the empty column beside it, cleared by the window
    EXPECT_EQ(attr(first, 27, 9), 0x0E);
    EXPECT_EQ(attr(second, 27, 7), 0x0E);  // the bar moved down
    EXPECT_EQ(attr(second, 27, 9), 0x70);
    EXPECT_EQ(selected, 2);
    EXPECT_EQ(ScreenText(), before);
    EXPECT_EQ(MenuWindows.WindowCount, 0);
    EXPECT_EQ(MenuWindows.HideCount, 0);
}

TEST_F(MenuTest, SingleItemStaysSelectedAndAnEmptyItemCanBeChosen) {
    items = "Nur|";
    Run({KeyUp, KeyDown, KeyHome, KeyEnd, KeyEnter});
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(code, MenuEnter);
    items = "||";
    Run({KeyDown, KeyEnter});
    EXPECT_EQ(selected, 2);
    EXPECT_EQ(code, MenuEnter);
}

}  // namespace
