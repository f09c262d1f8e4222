// The pop-up list menu.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/runtime/short_string.h"

extern std::uint8_t MenuBarAttribute;
extern std::uint8_t MenuTextAttribute;

struct MenuItemTable {
    String255 Items[24];  // 1-based: Items[1..23]
    std::uint8_t Longest = 0;
    std::uint8_t Count = 0;
};

constexpr int MenuItemLimit = 23;

void SetMenuBarColour(int foreground, int background);
void SetMenuTextColour(int foreground, int background);

// Splits "a|b|c|" into its items (at most 23 are kept).
void SplitMenuItems(std::string_view items, MenuItemTable& table);

// Shows the menu of a table of items made by the caller (so an item may hold "|") and
// returns when a key ends it; selected and code are the results.
void MenuSelectTable(int left, int top, std::uint8_t style, std::string_view title, MenuItemTable table,
                     std::uint8_t initial, std::uint8_t spacing, std::string_view exitKeys,
                     std::uint8_t& selected, std::uint8_t& code);

// Shows the menu and returns when a key ends it; selected and code are the results.
void MenuSelect(int left, int top, std::uint8_t style, std::string_view title, std::string_view items,
                std::uint8_t initial, std::uint8_t spacing, std::string_view exitKeys,
                std::uint8_t& selected, std::uint8_t& code);
