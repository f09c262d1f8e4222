// The ids of the program's windows, by which a window is found on the stack again:
// one table, so no two kinds of window share an id.
#pragma once

#include <cstdint>

// The main screen.
constexpr std::uint16_t HeaderWindowId = 1;     // the top bar with the address
constexpr std::uint16_t MenuFrameWindowId = 2;  // the frame around the menu of documents
constexpr std::uint16_t ExitHintWindowId = 9;   // " EXIT mit <Esc>"
// The title box and the credits.
constexpr std::uint16_t TitleBoxWindowId = 10;
constexpr std::uint16_t CreditsWindowId = 77;
// A view: the legend row, the document, a dialog over them (file, device, overflow)
// and the printing notice.
constexpr std::uint16_t LegendWindowId = 44;
constexpr std::uint16_t DocumentWindowId = 49;
constexpr std::uint16_t DialogWindowId = 50;
constexpr std::uint16_t PrintWindowId = 51;
