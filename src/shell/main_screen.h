// The main screen: the background pattern, the header, the Esc hint and the menu
// frame, and the menu texts of the catalogue titles.
#pragma once

#include <string>
#include <string_view>

// Puts the character into every cell of the screen (light blue in colour mode).
void FillBackground(char ch);

// The menu text of a title: centred in 24 characters, a longer title unchanged.
std::string FormatMenuItem(std::string_view title);

// Builds MenuItemList from the catalogue, each item followed by "|", cut to 255.
void BuildMenuItemList();
// The menu's items, one for each catalogue entry whatever its title holds ("|" too).
struct MenuItemTable;
void BuildMenuItems(MenuItemTable& table);


// Opens windows 1, 9 and 2 with their texts.
void OpenMainScreen();
