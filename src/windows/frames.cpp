// Frame lines, corners and the title on a window's top edge.
#include <algorithm>

#include "windows/window_internal.h"

namespace {

// Edge pieces, single then double.
constexpr std::uint8_t HorizontalEdge[2] = {0xC4, 0xCD};
constexpr std::uint8_t VerticalEdge[2] = {0xB3, 0xBA};
// Corners indexed by [horizontal edge double][vertical edge double].
constexpr std::uint8_t TopLeft[2][2] = {{0xDA, 0xD6}, {0xD5, 0xC9}};
constexpr std::uint8_t TopRight[2][2] = {{0xBF, 0xB7}, {0xB8, 0xBB}};
constexpr std::uint8_t BottomLeft[2][2] = {{0xC0, 0xD3}, {0xD4, 0xC8}};
constexpr std::uint8_t BottomRight[2][2] = {{0xD9, 0xBD}, {0xBE, 0xBC}};
// Title brackets (left, right) for a single and a double top edge.
constexpr std::uint8_t LeftBracket[2] = {0xB4, 0xB5};
constexpr std::uint8_t RightBracket[2] = {0xC3, 0xC6};

// 1 when the style bit asks for a double line, else 0.
int Double(std::uint8_t style, std::uint8_t bit) { return (style & bit) != 0 ? 1 : 0; }

}  // namespace

// Draws the frame with corners (x1, y1) and (x2, y2) and its title on the draw target.
void DrawFrame(WindowManager& wm, int x1, int y1, int x2, int y2, std::uint8_t style, std::string_view title) {
    if ((style & StyleFrameless) != 0) return;
    int top = Double(style, StyleDoubleTop), bottom = Double(style, StyleDoubleBottom);
    int left = Double(style, StyleDoubleLeft), right = Double(style, StyleDoubleRight);

    TextConsole.CurrentAttribute = wm.FrameColour;
    for (int x = x1 + 1; x <= x2 - 1; ++x) {
        PutChar(wm, x, y1, HorizontalEdge[top]);
        PutChar(wm, x, y2, HorizontalEdge[bottom]);
    }
    for (int y = y1 + 1; y <= y2 - 1; ++y) {
        PutChar(wm, x1, y, VerticalEdge[left]);
        PutChar(wm, x2, y, VerticalEdge[right]);
    }
    PutChar(wm, x1, y1, TopLeft[top][left]);
    PutChar(wm, x1, y2, BottomLeft[bottom][left]);
    PutChar(wm, x2, y1, TopRight[top][right]);
    PutChar(wm, x2, y2, BottomRight[bottom][right]);

    if (title.empty()) return;
    bool brackets = (style & StyleNoBrackets) == 0;
    int start = brackets ? x1 + 2 : x1 + 1;
    int room = brackets ? x2 - x1 - 3 : x2 - x1 - 1;
    // A frame too narrow for any title character shows none, and no brackets or bar,
    // so that nothing lands on the corners or beyond them.
    if (room <= 0) return;
    int length = std::min(static_cast<int>(title.size()), room);
    title = title.substr(0, length);
    if ((style & StyleTitleCentred) != 0) start = (x1 + x2 + 1 - length) / 2;

    int leftColumn = start - 1, rightColumn = start + length;
    if ((style & StyleTitleBar) != 0) {
        TextConsole.CurrentAttribute = wm.TitleColour;
        for (int x = x1 + 1; x <= x2 - 1; ++x) PutChar(wm, x, y1, ' ');
        TextConsole.CurrentAttribute = wm.FrameColour;
        leftColumn = x1 + 1;
        rightColumn = x2 - 1;
    }
    if (brackets) {
        PutChar(wm, leftColumn, y1, LeftBracket[top]);
        PutChar(wm, rightColumn, y1, RightBracket[top]);
    }
    TextConsole.CurrentAttribute = wm.TitleColour;
    PutString(wm, start, y1, title);
}
