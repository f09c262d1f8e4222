// Moving a window by a step and giving it new edges.
#include <algorithm>
#include <cstring>

#include "platform/runtime/memory.h"
#include "windows/window_internal.h"

// Shifts the window by dx columns and dy rows; an axis whose move would cross a bound
// does not move at all.
void MoveWindowBy(WindowManager& wm, std::uint16_t slot, int dx, int dy) {
    if (slot == 0 || slot > wm.WindowCount) return;
    SaveTopWindow(wm);
    WindowRecord& w = wm.WindowTable[slot];
    if (w.Left + dx <= wm.MinX || w.Right + dx >= wm.MaxX) dx = 0;
    if (w.Top + dy <= wm.MinY || w.Bottom + dy >= wm.MaxY) dy = 0;
    w.Left = static_cast<std::uint8_t>(w.Left + dx);
    w.Right = static_cast<std::uint8_t>(w.Right + dx);
    w.Top = static_cast<std::uint8_t>(w.Top + dy);
    w.Bottom = static_cast<std::uint8_t>(w.Bottom + dy);
    RedrawStack(wm);
}

// Gives the window a new interior; its picture stays anchored at the top-left corner,
// new space is blank and the frame and title are drawn anew around it.
void ResizeWindow(WindowManager& wm, std::uint16_t slot, int x1, int y1, int x2, int y2) {
    if (slot == 0 || slot > wm.WindowCount) return;
    SaveTopWindow(wm);
    wm.DrawTarget = wm.OffScreenImage;
    std::memset(wm.OffScreenImage, 0, ScreenBytes);

    WindowRecord& w = wm.WindowTable[slot];
    auto left = static_cast<std::uint8_t>(x1), top = static_cast<std::uint8_t>(y1);
    auto right = static_cast<std::uint8_t>(x2), bottom = static_cast<std::uint8_t>(y2);
    OrderAndClamp(wm, w.Style, left, top, right, bottom);
    int anchorColumn = left + (w.Right - w.Left) + 1;
    int anchorRow = top + (w.Bottom - w.Top) + 1;
    CellRect oldArea = WindowArea(w);
    w.Left = left;
    w.Top = top;
    w.Right = right;
    w.Bottom = bottom;
    CellRect newArea = WindowArea(w);

    // The old picture goes onto the new area's top-left corner; only the part that
    // falls inside the new area is copied, so nothing lands off the screen.
    int oldWidth = oldArea.Right - oldArea.Left + 1;
    int oldHeight = oldArea.Bottom - oldArea.Top + 1;
    int copyWidth = std::min(oldWidth, newArea.Right - newArea.Left + 1);
    int copyHeight = std::min(oldHeight, newArea.Bottom - newArea.Top + 1);
    for (int row = 0; row < copyHeight; ++row)
        std::memcpy(wm.OffScreenImage + CellOffset(newArea.Left, newArea.Top + row), w.Image + 2 * oldWidth * row,
                    2 * copyWidth);
    ReleaseBlock(w.Image, w.ImageSize);
    w.Image = nullptr;

    TextConsole.CurrentAttribute = wm.InteriorColour;
    for (int x = anchorColumn; x <= right; ++x)
        for (int y = top; y <= bottom; ++y) PutChar(wm, x, y, ' ');
    for (int x = left; x <= anchorColumn - 1; ++x)
        for (int y = anchorRow; y <= bottom; ++y) PutChar(wm, x, y, ' ');
    if (IsFramed(w)) DrawFrame(wm, left - 1, top - 1, right + 1, bottom + 1, w.Style, w.Title);

    w.ImageSize = RectSize(newArea.Left, newArea.Top, newArea.Right, newArea.Bottom);
    w.Image = static_cast<std::uint8_t*>(AllocateBlock(w.ImageSize));
    SaveRect(wm, newArea.Left, newArea.Top, newArea.Right, newArea.Bottom, w.Image);

    wm.Compose = false;
    RedrawStack(wm);
    wm.Compose = true;
    ShowOffScreenImage(wm);
}

// ResizeWindow with each edge of the current interior shifted by its delta, each
// edge kept in 8 bits.
void ResizeWindowBy(WindowManager& wm, std::uint16_t slot, int dLeft, int dTop, int dRight, int dBottom) {
    if (slot == 0 || slot > wm.WindowCount) return;
    const WindowRecord& w = wm.WindowTable[slot];
    ResizeWindow(wm, slot, static_cast<std::uint8_t>(w.Left + dLeft), static_cast<std::uint8_t>(w.Top + dTop),
                 static_cast<std::uint8_t>(w.Right + dRight), static_cast<std::uint8_t>(w.Bottom + dBottom));
}
