// The pop-up list menu: items split from "a|b|c|", a highlight bar moved with the
// cursor keys, and the key that ended it.
#include "menu/menu.h"

#include "platform/console/console.h"
#include "platform/console/scan_codes.h"
#include "windows/window_manager.h"

// Runs a modal list menu: an item string is split into a table, a window sized to that table is
// opened, and a loop redraws the highlighted item around each key read until an ending key comes.
// Both entry points share one loop, the string form only building the table first. Colours are
// shared state read at drawing time, so they must be set before the menu is shown. The result is a
// pair: which item or exit key, and a code for how the menu ended.
std::uint8_t MenuBarAttribute = 0x70;
std::uint8_t MenuTextAttribute = 0x0E;

namespace {

// ReadKeyCode's codes of the keys the menu answers.
constexpr int KeyCodeHome = -ScanHome, KeyCodeUp = -ScanUp, KeyCodeLeft = -ScanLeft, KeyCodeRight = -ScanRight;
constexpr int KeyCodeEnd = -ScanEnd, KeyCodeDown = -ScanDown, KeyCodeF1 = -ScanF1;

// Writes item i at its place in the menu window in the current attribute.
void WriteItem(const MenuItemTable& table, int i, int spacing) {
    // With spacing 2, item 3 lands on row 2 * 2 + 1 = 5.
    MoveCursor(2, spacing * (i - 1) + 1);
    WriteGlyphs(table.Items[i].View());
}

// Position (from 1) of the character with this code in the exit keys, 0 when absent.
int ExitKeyPosition(std::string_view exitKeys, int key) {
    // The sign is dropped, so keys 30 and -30 both match an exit character of code 30.
    int code = key < 0 ? -key : key;
    for (std::size_t i = 0; i < exitKeys.size(); ++i)
        if (static_cast<std::uint8_t>(exitKeys[i]) == code) return static_cast<int>(i) + 1;
    return 0;
}

// Up, Down, Home and End end the menu only when the exit keys include them.
bool EndsMenu(int key, std::string_view exitKeys) {
    return key == 32 || key == 13 || key == 27 || key == KeyCodeLeft || key == KeyCodeRight ||
           key == KeyCodeF1 || ExitKeyPosition(exitKeys, key) != 0;
}

}  // namespace

// Foreground 14 on background 1 gives 14 + 16 = 30 (0x1E).
void SetMenuBarColour(int foreground, int background) {
    MenuBarAttribute = static_cast<std::uint8_t>(foreground + 16 * background);
}

void SetMenuTextColour(int foreground, int background) {
    MenuTextAttribute = static_cast<std::uint8_t>(foreground + 16 * background);
}

// A closing bar adds no item, but a doubled one does: "a||b|" gives "a", an empty item and "b".
void SplitMenuItems(std::string_view items, MenuItemTable& table) {
    table.Count = 0;
    table.Longest = 0;
    std::string_view rest = items;
    while (!rest.empty() && table.Count < MenuItemLimit) {
        std::size_t bar = rest.find('|');
        std::string_view item = bar == std::string_view::npos ? rest : rest.substr(0, bar);
        ++table.Count;
        table.Items[table.Count] = item;
        if (table.Items[table.Count].Size() > table.Longest) table.Longest = table.Items[table.Count].Length;
        rest = bar == std::string_view::npos ? std::string_view{} : rest.substr(bar + 1);
    }
}

void MenuSelect(int left, int top, std::uint8_t style, std::string_view title, std::string_view items,
                std::uint8_t initial, std::uint8_t spacing, std::string_view exitKeys,
                std::uint8_t& selected, std::uint8_t& code) {
    MenuItemTable table;
    SplitMenuItems(items, table);
    MenuSelectTable(left, top, style, title, table, initial, spacing, exitKeys, selected, code);
}

// The table is taken by value, so the limits applied here leave the caller's copy unchanged.
void MenuSelectTable(int left, int top, std::uint8_t style, std::string_view title, MenuItemTable table,
                     std::uint8_t initial, std::uint8_t spacing, std::string_view exitKeys,
                     std::uint8_t& selected, std::uint8_t& code) {
    if (table.Count > MenuItemLimit) table.Count = MenuItemLimit;
    WindowManager& wm = MenuWindows;
    // Out-of-range calls are made safe: at least one (empty) item, spacing at least 1,
    // and a window that fits the screen.
    if (table.Count == 0) table.Count = 1;
    // Spacing 0 would put all items on one row. With spacing 2 the loop below keeps at most 12
    // items, as 2 * 11 + 1 = 23.
    if (spacing < 1) spacing = 1;
    while (table.Count > 1 && spacing * (table.Count - 1) + 1 > 23) --table.Count;
    if (table.Longest > 76) table.Longest = 76;

    if (left <= wm.MinX) left = wm.MinX + 1;
    if (top <= wm.MinY) top = wm.MinY + 1;
    int right = left + table.Longest + 1;
    int bottom = top + spacing * (table.Count - 1);
    // Both edges move together, so the size is kept and the requested position gives way.
    while (right >= wm.MaxX) { --left; --right; }
    while (bottom >= wm.MaxY) { --top; --bottom; }

    HideCursor(wm);
    TextConsole.CurrentAttribute = MenuTextAttribute;
    OpenWindow(wm, left, top, right, bottom, style, title, 0xFFFF);
    for (int i = 1; i <= table.Count; ++i) {
        TextConsole.CurrentAttribute = MenuTextAttribute;
        WriteItem(table, i, spacing);
    }
    // A start beyond the end wraps round: 12 of 10 items starts at 2, and 0 counts as 1.
    int current = ((initial < 1 ? 1 : initial) - 1) % table.Count + 1;

    int key;
    for (;;) {
        TextConsole.CurrentAttribute = MenuBarAttribute;
        WriteItem(table, current, spacing);
        key = ReadKeyCode();
        // The bar is removed before current changes, while it still names the highlighted item.
        TextConsole.CurrentAttribute = MenuTextAttribute;
        WriteItem(table, current, spacing);
        if (key == KeyCodeDown) current = current == table.Count ? 1 : current + 1;
        else if (key == KeyCodeUp) current = current == 1 ? table.Count : current - 1;
        else if (key == KeyCodeHome) current = 1;
        else if (key == KeyCodeEnd) current = table.Count;
        if (EndsMenu(key, exitKeys)) break;
    }

    selected = key == 27 ? 0 : static_cast<std::uint8_t>(current);
    // Code 0 remains for the space bar and F1 unless they are exit keys.
    code = 0;
    if (key == KeyCodeLeft) code = 1;
    else if (key == KeyCodeRight) code = 2;
    else if (key == 13) code = 3;
    else if (key == 27) code = 5;
    // Tested last, so an exit key overrides even Enter or Esc, and selected then holds its
    // position in exitKeys, not an item number.
    if (int position = ExitKeyPosition(exitKeys, key); position != 0) {
        code = 4;
        selected = static_cast<std::uint8_t>(position);
    }
    CloseWindow(wm, wm.WindowCount);
    ShowCursor(wm);
}
