// The three window colours and the hardware cursor with its nesting hide count.
#include "windows/window_internal.h"

namespace {

// An attribute byte from a foreground and a background, kept in 8 bits.
std::uint8_t Attribute(int fg, int bg) { return static_cast<std::uint8_t>(fg + 16 * bg); }

}  // namespace

// Sets the colour that clears a new window's interior and resized space.
void SetInteriorColour(WindowManager& wm, int fg, int bg) { wm.InteriorColour = Attribute(fg, bg); }

// Sets the colour of frame lines and title brackets.
void SetFrameColour(WindowManager& wm, int fg, int bg) { wm.FrameColour = Attribute(fg, bg); }

// Sets the colour of title text and the title bar.
void SetTitleColour(WindowManager& wm, int fg, int bg) { wm.TitleColour = Attribute(fg, bg); }

// Sets the cursor's start and end scan lines; a start line of 16 or more hides it.
void SetCursorShape(std::uint8_t start, std::uint8_t end) { SetConsoleCursorShape(start, end); }

// Hides the cursor; only the first of nested calls keeps the shape in force and hides it.
void HideCursor(WindowManager& wm) {
    if (wm.HideCount == 0) {
        wm.HiddenCursorStart = TextConsole.CursorStart;
        wm.HiddenCursorEnd = TextConsole.CursorEnd;
        SetCursorShape(16, 16);
    }
    --wm.HideCount;
}

// Undoes one HideCursor; the last one brings back the shape kept when hiding began.
void ShowCursor(WindowManager& wm) {
    ++wm.HideCount;
    if (wm.HideCount == 0) SetCursorShape(wm.HiddenCursorStart, wm.HiddenCursorEnd);
}

// Sets the cursor shape found at start-up, whatever the hide count says.
void RestoreCursor(WindowManager& wm) { SetCursorShape(wm.StartupCursorStart, wm.StartupCursorEnd); }
