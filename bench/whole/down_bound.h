// The fewest bytes a terminal can be sent for a change of the picture that scrolls a
// band of rows by one (one Down): computed from the two pictures and the terminal's own
// terminfo strings, with no regard to how the program drew it.
#pragma once

#include <string>
#include <vector>

// A cell's colours in one code: foreground and background (0-255, or DefaultColour for
// the terminal's own), and bold.
constexpr int DefaultColour = 256;
constexpr char32_t CellColour(int foreground, int background, bool bold) {
    return static_cast<char32_t>(foreground) | static_cast<char32_t>(background) << 9 | (bold ? 1u << 18 : 0u);
}
constexpr int ForegroundOf(char32_t c) { return static_cast<int>(c & 0x1FF); }
constexpr int BackgroundOf(char32_t c) { return static_cast<int>(c >> 9 & 0x1FF); }
constexpr bool BoldOf(char32_t c) { return (c >> 18 & 1) != 0; }
constexpr char32_t DefaultColours = CellColour(DefaultColour, DefaultColour, false);

// What a terminal shows: each row's characters and colours, and the colours the next
// text would be written in.
struct Picture {
    std::vector<std::u32string> Cells, Colours;
    char32_t Colour = DefaultColours;
};

// The bound in bytes and its parts; Bytes is 0 (and Why says why) when the change is not
// one band scrolled up by a row or the terminal lacks a string it needs.
struct ScrollBound {
    long Bytes = 0;
    long Scroll = 0;   // the scroll region, the move to its last row, the scroll
    long NewRow = 0;   // the new row's cells that differ from what came in, and the moves over gaps
    long Others = 0;   // the other rows' changed cells (the legend), each row with one move
    long Colours = 0;  // the colour changes on the way
    std::string Why;
};

// The bound under the terminal type term (its terminfo entry) for before becoming after.
ScrollBound OneRowScrollBound(const std::string& term, const Picture& before, const Picture& after);
