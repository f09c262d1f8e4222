// Background pattern, the three fixed windows and the menu item list.
#include "shell/main_screen.h"

#include "catalogue/catalogue.h"
#include "menu/menu.h"
#include "platform/console/console.h"
#include "shell/colour_scheme.h"
#include "state/program_state.h"
#include "windows/window_ids.h"
#include "windows/window_manager.h"

namespace {

// Number of menu rows the main screen is laid out for: an empty catalogue still
// shows its one placeholder row.
int ShownEntries() { return Catalogue.Count > 0 ? Catalogue.Count : 1; }

}  // namespace

void FillBackground(char ch) {
    // In monochrome mode the text colour in force stays as it is.
    if (ColourScheme.MonochromeMode == 0) SetTextColour(9);
    for (int column = 1; column <= ScreenColumns; ++column)
        for (int row = 1; row <= ScreenRows; ++row) PutChar(MainWindows, column, row, static_cast<std::uint8_t>(ch));
}

std::string FormatMenuItem(std::string_view title) {
    std::size_t length = title.size();
    // The length test keeps the unsigned subtraction from wrapping for titles over 24 characters,
    // which get no padding.
    std::size_t n = length < 24 ? (24 - length) / 2 : 0;
    std::string item(n, ' ');
    item += title;
    item.append(n, ' ');
    // An odd remainder goes to the right: "Infos" (5) gets 9 blanks on each side, 23 in all, and
    // one more here.
    if (item.size() < 24) item += ' ';
    return item;
}

void BuildMenuItemList() {
    MenuItemList = "";
    if (Catalogue.Count == 0) {
        // No entry at all: one placeholder item, which names no file.
        MenuItemList = FormatMenuItem("- keine -") + "|";
        return;
    }
    for (int i = 1; i <= Catalogue.Count; ++i) {
        std::string next(MenuItemList.View());
        next += FormatMenuItem(Catalogue.Entries[i].Title.View());
        next += '|';
        // The cut to 255 happens here: at 25 characters per padded item with its "|", ten items
        // take 250, and an eleventh keeps only 5.
        MenuItemList = next;
    }
}

void BuildMenuItems(MenuItemTable& table) {
    // Clears what an earlier build left, so that Longest starts afresh.
    table = MenuItemTable{};
    const int count = Catalogue.Count > 0 ? Catalogue.Count : 1;
    for (int i = 1; i <= count && i <= MenuItemLimit; ++i) {
        table.Items[i] = FormatMenuItem(Catalogue.Count > 0 ? Catalogue.Entries[i].Title.View() : "- keine -");
        // Measured on the stored item, so the centring blanks count too.
        if (table.Items[i].Size() > table.Longest) table.Longest = table.Items[i].Length;
        table.Count = static_cast<std::uint8_t>(i);
    }
}

void OpenMainScreen() {
    OpenWindow(MainWindows, 5, 2, 76, 2, 0x4F, "", HeaderWindowId);
    // \x81 is the u umlaut in code page 437.
    WriteText("  Tolwen-Soft   Software f\x81r Lehrer ");
    WriteText("  Lindenallee 12  34567 Wiesenfeld");
    OpenWindow(MainWindows, 4, 23, 19, 23, 0x00, "", ExitHintWindowId);
    WriteText(" EXIT mit <Esc>");
    // The frame's height follows the catalogue, which must be filled before this call: with
    // spacing 2, three entries put the bottom at row 12, an empty catalogue at row 8.
    OpenWindow(MainWindows, 26, 6, 51, 6 + MenuSpacing * ShownEntries(), 0xE0, MenuTitle.View(),
               MenuFrameWindowId);
}
