// The program-wide state the shell owns and the catalogue and viewer share: the
// menu's item list and title, the selected entry and the menu spacing.
#pragma once

#include <cstdint>

#include "platform/short_string.h"

extern String255 MenuItemList;
extern String255 MenuTitle;
extern std::uint8_t SelectedIndex;
extern std::uint8_t MenuSpacing;
extern std::uint8_t MenuExitCode;

// Sets the shell's state back to its start values.
void ResetShellState();
