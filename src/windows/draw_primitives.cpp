// Character and rectangle primitives on an instance's draw target.
#include <cstring>

#include "windows/window_internal.h"

namespace {

// True when the byte range [offset, offset + length) lies inside the screen image.
bool InsideImage(int offset, int length) { return offset >= 0 && length >= 0 && offset + length <= ScreenBytes; }

}  // namespace

// Stores a character with the current attribute into one cell; a cell beyond the
// image is dropped so that no byte outside it is ever written.
void PutChar(WindowManager& wm, int x, int y, std::uint8_t ch) {
    int offset = CellOffset(x, y);
    if (!InsideImage(offset, 2)) return;
    wm.DrawTarget[offset] = ch;
    wm.DrawTarget[offset + 1] = TextConsole.CurrentAttribute;
}

// Writes the characters of s into consecutive cells of row y.
void PutString(WindowManager& wm, int x, int y, std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i)
        PutChar(wm, x + static_cast<int>(i), y, static_cast<std::uint8_t>(s[i]));
}

// Copies a rectangle of the draw target into buffer, row after row. A window whose
// picture could not be allocated (the program is ending) has no buffer: nothing is copied.
void SaveRect(const WindowManager& wm, int x1, int y1, int x2, int y2, std::uint8_t* buffer) {
    int rowBytes = 2 * (x2 - x1 + 1);
    if (rowBytes <= 0 || buffer == nullptr) return;
    for (int y = y1; y <= y2; ++y, buffer += rowBytes) {
        int offset = CellOffset(x1, y);
        if (InsideImage(offset, rowBytes)) std::memcpy(buffer, wm.DrawTarget + offset, rowBytes);
    }
}

// Copies buffer into a rectangle of the draw target, row after row.
void RestoreRect(WindowManager& wm, int x1, int y1, int x2, int y2, const std::uint8_t* buffer) {
    int rowBytes = 2 * (x2 - x1 + 1);
    if (rowBytes <= 0 || buffer == nullptr) return;
    for (int y = y1; y <= y2; ++y, buffer += rowBytes) {
        int offset = CellOffset(x1, y);
        if (InsideImage(offset, rowBytes)) std::memcpy(wm.DrawTarget + offset, buffer, rowBytes);
    }
}

// Bytes a saved image of the rectangle takes: two per cell.
std::uint16_t RectSize(int x1, int y1, int x2, int y2) {
    return static_cast<std::uint16_t>(2 * (x2 - x1 + 1) * (y2 - y1 + 1));
}
