// Fuzz target: the console's output of arbitrary bytes. A script of console operations
// (text window, cursor, attribute, writing text and glyphs, inserting and deleting
// lines) runs on the screen buffer: the cursor stays inside the text window and
// nothing outside it changes. The screen is then turned into what the terminal gets
// (glyphs, and the picture printed after the end): nothing there is a control code
// but the picture's own colour sequences and line feeds.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "platform/console/console.h"
#include "platform/headless/headless_console.h"
#include "platform/terminal/terminal_cells.h"

namespace {

// True when a cell lies inside the console's text window.
bool InsideWindow(int x, int y) {
    return x >= TextConsole.WindowLeft && x <= TextConsole.WindowRight && y >= TextConsole.WindowTop &&
           y <= TextConsole.WindowBottom;
}

// Checks that the cells outside the text window are those of before.
void CheckOutsideUnchanged(const ScreenImage& before) {
    for (int y = 1; y <= ScreenRows; ++y)
        for (int x = 1; x <= ScreenColumns; ++x)
            if (!InsideWindow(x, y)) {
                int at = CellOffset(x, y);
                FUZZ_CHECK(TextConsole.VideoImage[at] == before[at] && TextConsole.VideoImage[at + 1] == before[at + 1]);
            }
}

// True for a Unicode character that a terminal takes as a control code.
bool IsControl(char32_t ch) { return ch < 0x20 || (ch >= 0x7F && ch < 0xA0) || ch == 0x2028 || ch == 0x2029; }

// Checks the picture text: UTF-8 (or ASCII), no control code but line feeds and whole
// SGR sequences ESC [ digits and semicolons m.
void CheckPicture(const std::string& text, bool utf8) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    std::size_t i = 0;
    while (i < text.size()) {
        if (bytes[i] == 0x1B) {
            FUZZ_CHECK(i + 1 < text.size() && bytes[i + 1] == '[');
            std::size_t j = i + 2;
            while (j < text.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';')) ++j;
            FUZZ_CHECK(j < text.size() && bytes[j] == 'm');
            i = j + 1;
            continue;
        }
        if (bytes[i] == '\n') {
            ++i;
            continue;
        }
        char32_t ch = 0;
        int length = ReferenceDecodeUtf8(bytes + i, text.size() - i, ch);
        FUZZ_CHECK(length > 0);
        FUZZ_CHECK(!IsControl(ch));
        FUZZ_CHECK(utf8 || ch < 0x80);
        i += static_cast<std::size_t>(length);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    UseHeadlessConsole();
    std::size_t i = 0;
    auto take = [&]() -> std::uint8_t { return i < size ? data[i++] : 0; };
    while (i < size) {
        const ScreenImage before = TextConsole.VideoImage;
        const std::uint8_t op = take();
        switch (op % 8) {
        case 0: {
            int x1 = take() % 82, y1 = take() % 27, x2 = take() % 82, y2 = take() % 27;
            SetTextWindow(x1, y1, x2, y2);
            FUZZ_CHECK(TextConsole.WindowLeft >= 1 && TextConsole.WindowLeft <= TextConsole.WindowRight &&
                       TextConsole.WindowRight <= 80 && TextConsole.WindowTop >= 1 &&
                       TextConsole.WindowTop <= TextConsole.WindowBottom && TextConsole.WindowBottom <= 25);
            break;
        }
        case 1: {
            int column = take() % 82, row = take() % 27;
            MoveCursor(column, row);
            break;
        }
        case 2:
            TextConsole.CurrentAttribute = take();
            break;
        case 3:
        case 4: {
            std::size_t length = take();
            std::string text;
            while (text.size() < length && i < size) text += static_cast<char>(take());
            if (op % 8 == 3) WriteText(text);
            else WriteGlyphs(text);
            CheckOutsideUnchanged(before);
            break;
        }
        case 5:
            WriteChar(static_cast<char>(take()));
            CheckOutsideUnchanged(before);
            break;
        case 6:
            InsertLine();
            CheckOutsideUnchanged(before);
            break;
        case 7:
            DeleteLine();
            CheckOutsideUnchanged(before);
            break;
        }
        FUZZ_CHECK(InsideWindow(TextConsole.CursorX, TextConsole.CursorY));
    }
    for (int code = 0; code < 256; ++code)
        for (bool utf8 : {true, false}) {
            char32_t glyph = GlyphOf(static_cast<std::uint8_t>(code), utf8);
            FUZZ_CHECK(!IsControl(glyph));
            FUZZ_CHECK(utf8 || glyph < 0x80);
        }
    for (ColourKind kind : {ColourKind::Monochrome, ColourKind::Eight, ColourKind::Sixteen})
        for (bool utf8 : {true, false}) CheckPicture(PictureText(TextConsole.VideoImage, 80, kind, utf8), utf8);
    return 0;
}
