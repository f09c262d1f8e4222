// The viewer's command loop: line scrolling, paging, jumps, the bell switch, search,
// print and the end of the view.
#pragma once

#include <cstdint>

#include "viewer/viewer_state.h"

// Shows the first page and the legend and runs the commands until Esc. Needs both
// viewer windows open, the document window on top, and the store loaded.
void CommandLoop(ViewerState& state);

// Shows the first page of the store from Head and the legend below it; the document
// window is current afterwards.
void ShowFirstPage(ViewerState& state);

// Moves the page forward by one page (the old bottom row becomes the top row, or the
// last page when the end is near) and draws it.
void PageForward(ViewerState& state);
// Moves the page back so that the old top line becomes the bottom row, or to the
// beginning, and draws it.
void PageBackward(ViewerState& state);

// Carries out the command of an extended key's scan code (after upper-casing).
void ExtendedKeyCommand(ViewerState& state, std::uint8_t scanCode);

// A key code upper-cased like a character: a to z become A to Z.
constexpr std::uint8_t UpperCaseKey(int code) {
    auto c = static_cast<std::uint8_t>(code);
    return (c >= 'a' && c <= 'z') ? static_cast<std::uint8_t>(c - 32) : c;
}
