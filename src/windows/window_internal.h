// Helpers shared by the window manager's source files: window areas, the ordering
// and clamping of rectangles, and showing the composed image.
#pragma once

#include <cstdint>

#include "windows/window_manager.h"

// A rectangle of screen cells, corners inclusive.
struct CellRect {
    int Left, Top, Right, Bottom;
};

// True when the window has a frame ring around its interior.
inline bool IsFramed(const WindowRecord& w) { return (w.Style & StyleFrameless) == 0; }

// The window's area: its interior, widened by the frame ring when it has one.
inline CellRect WindowArea(const WindowRecord& w) {
    int ring = IsFramed(w) ? 1 : 0;
    return {w.Left - ring, w.Top - ring, w.Right + ring, w.Bottom + ring};
}

// Orders the two corners and clamps them inside the bounds; the result always lies on
// the screen with room for the frame ring when the style has one.
void OrderAndClamp(const WindowManager& wm, std::uint8_t style, std::uint8_t& x1, std::uint8_t& y1,
                   std::uint8_t& x2, std::uint8_t& y2);

// Copies the off-screen image to the screen in one move and shows it.
void ShowOffScreenImage(WindowManager& wm);
