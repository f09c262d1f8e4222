// The window stack: opening, closing, finding, raising and repainting windows.
#include <algorithm>
#include <cstring>

#include "platform/runtime/memory.h"
#include "windows/window_internal.h"

namespace {

// Exchanges a and b when b < a, so that afterwards a <= b.
void OrderBytes(std::uint8_t& a, std::uint8_t& b) {
    if (b < a) std::swap(a, b);
}

// Clamps one axis: strictly inside the bounds, then onto the screen. A pair that lay
// beyond one bound on both sides collapses to a one-cell span at that bound.
void ClampAxis(std::uint8_t& low, std::uint8_t& high, std::uint8_t minBound, std::uint8_t maxBound,
               int screenLow, int screenHigh) {
    if (low <= minBound) low = static_cast<std::uint8_t>(minBound + 1);
    if (high >= maxBound) high = static_cast<std::uint8_t>(maxBound - 1);
    if (low > high) {
        if (high <= minBound) high = low;
        else low = high;
    }
    low = static_cast<std::uint8_t>(std::clamp<int>(low, screenLow, screenHigh));
    high = static_cast<std::uint8_t>(std::clamp<int>(high, screenLow, screenHigh));
}

// Makes the top window's interior the console's text window with its attribute and cursor.
void GiveConsoleToTop(const WindowManager& wm) {
    const WindowRecord& top = wm.WindowTable[wm.WindowCount];
    SetTextWindow(top.Left, top.Top, top.Right, top.Bottom);
    TextConsole.CurrentAttribute = top.Attr;
    MoveCursor(top.CursorX, top.CursorY);
}

// Moves the records above slot down by one, so that slot's record is overwritten.
void CloseGap(WindowManager& wm, std::uint16_t slot) {
    for (std::uint16_t s = slot; s < wm.WindowCount; ++s) wm.WindowTable[s] = wm.WindowTable[s + 1];
}

}  // namespace

// Orders the corners, then clamps them inside the bounds and onto the screen.
void OrderAndClamp(const WindowManager& wm, std::uint8_t style, std::uint8_t& x1, std::uint8_t& y1,
                   std::uint8_t& x2, std::uint8_t& y2) {
    OrderBytes(x1, x2);
    OrderBytes(y1, y2);
    int ring = (style & StyleFrameless) != 0 ? 0 : 1;
    ClampAxis(x1, x2, wm.MinX, wm.MaxX, 1 + ring, ScreenColumns - ring);
    ClampAxis(y1, y2, wm.MinY, wm.MaxY, 1 + ring, ScreenRows - ring);
}

// Copies the composed image to the screen in one move and shows it.
void ShowOffScreenImage(WindowManager& wm) {
    std::memcpy(wm.VideoImage, wm.OffScreenImage, ScreenBytes);
    wm.DrawTarget = wm.VideoImage;
    ShowScreen();
}

// Stores the console state and the top window's picture into its record.
void SaveTopWindow(WindowManager& wm) {
    WindowRecord& top = wm.WindowTable[wm.WindowCount];
    top.Attr = TextConsole.CurrentAttribute;
    top.CursorX = static_cast<std::uint8_t>(CursorColumn());
    top.CursorY = static_cast<std::uint8_t>(CursorRow());
    CellRect area = WindowArea(top);
    SaveRect(wm, area.Left, area.Top, area.Right, area.Bottom, top.Image);
}

// Opens a framed (or frameless) window on top of the stack and gives it the console.
void OpenWindow(WindowManager& wm, int x1, int y1, int x2, int y2, std::uint8_t style,
                std::string_view title, std::uint16_t id) {
    if (wm.WindowCount >= MaxWindows) return;
    SaveTopWindow(wm);
    ++wm.WindowCount;
    auto left = static_cast<std::uint8_t>(x1), top = static_cast<std::uint8_t>(y1);
    auto right = static_cast<std::uint8_t>(x2), bottom = static_cast<std::uint8_t>(y2);
    OrderAndClamp(wm, style, left, top, right, bottom);

    wm.DrawTarget = wm.OffScreenImage;
    std::memcpy(wm.OffScreenImage, wm.VideoImage, ScreenBytes);
    DrawFrame(wm, left - 1, top - 1, right + 1, bottom + 1, style, title);
    TextConsole.CurrentAttribute = wm.InteriorColour;
    std::memcpy(wm.VideoImage, wm.OffScreenImage, ScreenBytes);
    wm.DrawTarget = wm.VideoImage;
    SetTextWindow(left, top, right, bottom);
    ClearWindow();
    // Shown once the interior is blank too, so the window appears whole.
    ShowScreen();

    WindowRecord& w = wm.WindowTable[wm.WindowCount];
    w.Left = left;
    w.Top = top;
    w.Right = right;
    w.Bottom = bottom;
    w.Style = style;
    w.Title = title;
    w.Id = id;
    CellRect area = WindowArea(w);
    w.ImageSize = RectSize(area.Left, area.Top, area.Right, area.Bottom);
    w.Image = static_cast<std::uint8_t*>(AllocateBlock(w.ImageSize));
}

// Repaints every window from its saved picture, bottom to top, and gives the console
// back to the top window.
void RedrawStack(WindowManager& wm) {
    if (wm.Compose) wm.DrawTarget = wm.OffScreenImage;
    for (std::uint16_t s = 0; s <= wm.WindowCount; ++s) {
        const WindowRecord& w = wm.WindowTable[s];
        CellRect area = WindowArea(w);
        RestoreRect(wm, area.Left, area.Top, area.Right, area.Bottom, w.Image);
    }
    GiveConsoleToTop(wm);
    if (wm.Compose) ShowOffScreenImage(wm);
}

// Closes the window in the slot; the windows above it move down one slot.
void CloseWindow(WindowManager& wm, std::uint16_t slot) {
    if (slot == 0 || slot > wm.WindowCount) return;
    SaveTopWindow(wm);
    ReleaseBlock(wm.WindowTable[slot].Image, wm.WindowTable[slot].ImageSize);
    CloseGap(wm, slot);
    // The vacated slot keeps no second reference to a block now owned by the slot below.
    wm.WindowTable[wm.WindowCount].Image = nullptr;
    --wm.WindowCount;
    RedrawStack(wm);
}

// The highest slot whose window has the id; 0 when none has.
std::uint16_t FindWindow(const WindowManager& wm, std::uint16_t id) {
    for (std::uint16_t s = wm.WindowCount; s >= 1; --s)
        if (wm.WindowTable[s].Id == id) return s;
    return 0;
}

// Moves the window in the slot to the top of the stack.
void RaiseWindow(WindowManager& wm, std::uint16_t slot) {
    if (slot == 0 || slot > wm.WindowCount) return;
    SaveTopWindow(wm);
    WindowRecord raised = wm.WindowTable[slot];
    CloseGap(wm, slot);
    wm.WindowTable[wm.WindowCount] = raised;
    RedrawStack(wm);
}
