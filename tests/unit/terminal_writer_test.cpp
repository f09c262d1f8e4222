// The terminal writer against a small reference terminal: for each TERM, a run of
// screens like the program's (a framed window whose text scrolls by one or more rows,
// a legend, pop-ups, random cells) is sent through the writer, and the reference
// terminal, fed only those bytes, must show every cell as the buffer holds it. On a
// larger terminal the picture stands centred (or in the corner), and nothing the writer
// sends may write, erase or place the cursor outside it.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <curses.h>
#include <term.h>
#undef columns
#undef lines

#include <gtest/gtest.h>

#include "platform/text/cp437.h"
#include "platform/terminal/terminal_cells.h"
#include "platform/terminal/terminal_writer.h"

namespace {

constexpr int Rows = 25, Columns = 80;  // the picture

// Colours are in curses numbering, and -1 stands for the terminal's default colour. The same
// record serves as the pen, whose glyph is replaced whenever a character is printed.
struct TermCell {
    char32_t Glyph = ' ';
    int Foreground = -1, Background = -1;
    bool Bold = false, Blink = false, Reverse = false, Underline = false;
};

// A VT100/ANSI terminal of Lines x Width as far as the writer may use it, which notes
// everything the writer does outside the picture's cells at (PictureTop, PictureLeft).
struct ReferenceTerminal {
    int Lines = Rows, Width = Columns, PictureTop = 0, PictureLeft = 0;
    std::vector<TermCell> Cells = std::vector<TermCell>(static_cast<std::size_t>(Lines * Width));
    TermCell Pen;
    int Row = 0, Column = 0, Top = 0, Bottom = Lines - 1, SavedRow = 0, SavedColumn = 0;
    bool Pending = false, BackColourErase = false;
    std::vector<std::string> Outside;  // what the writer did beyond the picture

    ReferenceTerminal() = default;
    ReferenceTerminal(int lines, int width, int pictureTop, int pictureLeft)
        : Lines(lines), Width(width), PictureTop(pictureTop), PictureLeft(pictureLeft),
          Cells(static_cast<std::size_t>(lines * width)), Bottom(lines - 1) {}

    TermCell& At(int r, int c) { return Cells[static_cast<std::size_t>(r * Width + c)]; }
    // The picture's cell at its own row and column.
    TermCell& InPicture(int r, int c) { return At(PictureTop + r, PictureLeft + c); }
    bool InsidePicture(int r, int c) const {
        return r >= PictureTop && r < PictureTop + Rows && c >= PictureLeft && c < PictureLeft + Columns;
    }
    void NoteOutside(const std::string& what) {
        Outside.push_back(what + " at row " + std::to_string(Row + 1) + ", column " + std::to_string(Column + 1));
    }
    // A cursor placed by a command must stand inside the picture.
    void CheckCursor(const char* command) {
        if (!InsidePicture(Row, Column)) NoteOutside(command);
    }
    TermCell Blank() const {
        TermCell blank;
        if (BackColourErase) blank.Background = Pen.Background;
        return blank;
    }
    // A row that scrolls in beside the picture must come in in the terminal's own colours.
    void CheckScrolledIn() {
        bool narrower = PictureLeft > 0 || PictureLeft + Columns < Width;
        if (narrower && Blank().Background != -1) NoteOutside("a row scrolled in in colours beside the picture");
    }
    void ScrollUp(int n) {
        if (Top < PictureTop || Bottom >= PictureTop + Rows) NoteOutside("scroll up of a region beyond the picture");
        CheckScrolledIn();
        for (int i = 0; i < n; ++i) {
            for (int r = Top; r < Bottom; ++r)
                for (int c = 0; c < Width; ++c) At(r, c) = At(r + 1, c);
            for (int c = 0; c < Width; ++c) At(Bottom, c) = Blank();
        }
    }
    void ScrollDown(int n) {
        if (Top < PictureTop || Bottom >= PictureTop + Rows) NoteOutside("scroll down of a region beyond the picture");
        CheckScrolledIn();
        for (int i = 0; i < n; ++i) {
            for (int r = Bottom; r > Top; --r)
                for (int c = 0; c < Width; ++c) At(r, c) = At(r - 1, c);
            for (int c = 0; c < Width; ++c) At(Top, c) = Blank();
        }
    }
    void LineFeed() {
        Pending = false;
        if (Row == Bottom) ScrollUp(1);
        else if (Row < Lines - 1) ++Row;
    }
    void ReverseFeed() {
        Pending = false;
        if (Row == Top) ScrollDown(1);
        else if (Row > 0) --Row;
    }
    void Print(char32_t glyph) {
        if (Pending) {
            Column = 0;
            LineFeed();
        }
        if (!InsidePicture(Row, Column)) NoteOutside("a character written");
        TermCell cell = Pen;
        cell.Glyph = glyph;
        At(Row, Column) = cell;
        if (Column == Width - 1) Pending = true;
        else ++Column;
    }
    void Sgr(const std::vector<int>& p) {
        for (std::size_t i = 0; i < p.size(); ++i) {
            int n = p[i];
            if (n == 0 || n == 10) {
                if (n == 0) Pen = TermCell{};
            } else if (n == 1) Pen.Bold = true;
            else if (n == 4) Pen.Underline = true;
            else if (n == 5) Pen.Blink = true;
            else if (n == 7) Pen.Reverse = true;
            else if (n >= 30 && n <= 37) Pen.Foreground = n - 30;
            else if (n >= 40 && n <= 47) Pen.Background = n - 40;
            else if (n >= 90 && n <= 97) Pen.Foreground = n - 90 + 8;
            else if (n >= 100 && n <= 107) Pen.Background = n - 100 + 8;
            else if (n == 39) Pen.Foreground = -1;
            else if (n == 49) Pen.Background = -1;
            else if ((n == 38 || n == 48) && i + 2 < p.size() && p[i + 1] == 5) {
                (n == 38 ? Pen.Foreground : Pen.Background) = p[i + 2];
                i += 2;
            } else ADD_FAILURE() << "SGR " << n;
        }
    }
    void Csi(const std::string& params, char final) {
        bool privateMode = !params.empty() && params[0] == '?';
        std::vector<int> p;
        std::string digits;
        for (char ch : privateMode ? params.substr(1) : params) {
            if (ch == ';') {
                p.push_back(digits.empty() ? 0 : std::stoi(digits));
                digits.clear();
            } else digits += ch;
        }
        p.push_back(digits.empty() ? 0 : std::stoi(digits));
        auto arg = [&](std::size_t i, int fallback) { return i < p.size() && p[i] > 0 ? p[i] : fallback; };
        if (privateMode) return;  // modes: cursor visibility, keypad
        if (final != 'm') Pending = false;
        switch (final) {
        case 'H': Row = arg(0, 1) - 1, Column = arg(1, 1) - 1, CheckCursor("cursor address"); break;
        case 'd': Row = arg(0, 1) - 1, CheckCursor("row address"); break;
        case 'G': Column = arg(0, 1) - 1, CheckCursor("column address"); break;
        case 'C': Column = std::min(Width - 1, Column + arg(0, 1)), CheckCursor("cursor forward"); break;
        case 'r':
            // The whole screen again is how the writer leaves the terminal to ncurses;
            // any other region must lie within the picture's rows. Setting it homes the
            // cursor, a side effect the writer cannot avoid.
            Top = arg(0, 1) - 1, Bottom = arg(1, Lines) - 1, Row = 0, Column = 0;
            if (!(Top == 0 && Bottom == Lines - 1) && (Top < PictureTop || Bottom >= PictureTop + Rows))
                NoteOutside("scroll region " + params);
            break;
        case 'S': ScrollUp(arg(0, 1)); break;
        case 'T': ScrollDown(arg(0, 1)); break;
        case 'X':
            if (!InsidePicture(Row, Column) || !InsidePicture(Row, Column + arg(0, 1) - 1)) NoteOutside("erase");
            for (int c = Column; c < std::min(Width, Column + arg(0, 1)); ++c) At(Row, c) = Blank();
            break;
        case 'm': Sgr(p); break;
        default: ADD_FAILURE() << "CSI " << params << final;
        }
    }
    void Feed(const std::string& bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            auto b = static_cast<unsigned char>(bytes[i]);
            if (b == 0x1B) {
                ASSERT_LT(i + 1, bytes.size());
                char kind = bytes[++i];
                if (kind == '[') {
                    std::string params;
                    while (i + 1 < bytes.size() && bytes[i + 1] >= 0x20 && bytes[i + 1] <= 0x3F) params += bytes[++i];
                    ASSERT_LT(i + 1, bytes.size());
                    Csi(params, bytes[++i]);
                } else if (kind == '(' || kind == ')') ++i;
                else if (kind == 'D') LineFeed(), CheckCursor("index");
                else if (kind == 'M') ReverseFeed(), CheckCursor("reverse index");
                else if (kind == '7') SavedRow = Row, SavedColumn = Column;
                else if (kind == '8') Row = SavedRow, Column = SavedColumn, Pending = false;
                else ADD_FAILURE() << "ESC " << kind;
            } else if (b == '\r') Column = 0, Pending = false, CheckCursor("carriage return");
            else if (b == '\n') LineFeed(), CheckCursor("line feed");
            else if (b == 0x0E || b == 0x0F) continue;
            else if (b < 0x20 || b == 0x7F) ADD_FAILURE() << "control " << int(b);
            else {
                char32_t ch = b;
                int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
                if (more > 0) ch = b & (0x3F >> more);
                for (int k = 0; k < more && i + 1 < bytes.size(); ++k)
                    ch = (ch << 6) | (static_cast<unsigned char>(bytes[++i]) & 0x3F);
                Print(ch);
            }
        }
    }
};

// A screen like the viewer's: header, background, a framed window of text, a legend.
ScreenImage ViewerScreen(int firstLine, const std::string& key) {
    ScreenImage image{};
    auto put = [&](int x, int y, std::uint8_t code, std::uint8_t attribute) {
        image[CellOffset(x, y)] = code;
        image[CellOffset(x, y) + 1] = attribute;
    };
    for (int y = 1; y <= Rows; ++y)
        for (int x = 1; x <= Columns; ++x) put(x, y, '-', 0x09);
    for (int x = 3; x <= 78; ++x) put(x, 5, 0xC4, 0x04), put(x, 23, 0xC4, 0x04);
    for (int y = 6; y <= 22; ++y) {
        put(3, y, 0xB3, 0x04);
        put(78, y, 0xB3, 0x04);
        std::string text = " Zeile " + std::to_string(firstLine + y - 6) + std::string(static_cast<std::size_t>((firstLine + y) % 50), 'x');
        for (int x = 4; x <= 77; ++x)
            put(x, y, x - 4 < static_cast<int>(text.size()) ? static_cast<std::uint8_t>(text[x - 4]) : ' ', 0x0E);
    }
    for (int x = 1; x <= Columns; ++x) put(x, 24, ' ', 0x70);
    for (std::size_t i = 0; i < key.size(); ++i) put(7 + static_cast<int>(i), 24, static_cast<std::uint8_t>(key[i]), 0x70);
    return image;
}

// How each attribute byte must look on the terminal: its style and the colours of its pair.
struct AttributeLook {
    CellStyle Style;
    int Foreground = -1, Background = -1;
};
using AttributeLooks = std::array<AttributeLook, 256>;

AttributeLooks LooksOf(ColourKind kind) {
    AttributeLooks looks{};
    std::vector<ColourPair> pairs = ColourPairs(kind);
    for (int attribute = 0; attribute < 256; ++attribute) {
        AttributeLook& look = looks[static_cast<std::size_t>(attribute)];
        look.Style = StyleOf(static_cast<std::uint8_t>(attribute), kind);
        for (const ColourPair& pair : pairs)
            if (pair.Pair == look.Style.Pair) look.Foreground = pair.Foreground, look.Background = pair.Background;
    }
    return looks;
}

bool SameCell(const TermCell& shown, char32_t glyph, const AttributeLook& look) {
    const CellStyle& style = look.Style;
    int foreground = look.Foreground, background = look.Background;
    bool reverse = (style.Flags & StyleReverse) != 0, underline = (style.Flags & StyleUnderline) != 0;
    if (shown.Glyph == ' ' && glyph == ' ')  // a blank shows only its background
        return shown.Background == background && shown.Reverse == reverse && shown.Underline == underline;
    return shown.Glyph == glyph && shown.Foreground == foreground && shown.Background == background &&
           shown.Bold == ((style.Flags & StyleBold) != 0) && shown.Blink == ((style.Flags & StyleBlink) != 0) &&
           shown.Reverse == reverse && shown.Underline == underline;
}

// Compares every cell of the picture; the first few differences go into the failure,
// with all the writer did outside the picture.
void ExpectShows(ReferenceTerminal& terminal, const ScreenImage& image, const AttributeLooks& looks,
                 const std::string& step) {
    int reported = 0;
    for (int y = 0; y < Rows; ++y)
        for (int x = 0; x < Columns; ++x) {
            std::uint8_t code = image[CellOffset(x + 1, y + 1)], attribute = image[CellOffset(x + 1, y + 1) + 1];
            if (looks[attribute].Style.Blank) code = ' ';
            if (!SameCell(terminal.InPicture(y, x), Cp437ToUnicode(code), looks[attribute]) && reported++ < 3)
                ADD_FAILURE() << step << ": cell " << x + 1 << "," << y + 1 << " code " << int(code) << " attribute "
                              << int(attribute) << " shows " << static_cast<std::uint32_t>(terminal.InPicture(y, x).Glyph);
        }
    for (std::size_t i = 0; i < terminal.Outside.size() && i < 3; ++i) ADD_FAILURE() << step << ": " << terminal.Outside[i];
    terminal.Outside.clear();
}

// Every cell around the picture must be blank in the terminal's own colours.
void ExpectBlankAround(ReferenceTerminal& terminal) {
    int reported = 0;
    for (int r = 0; r < terminal.Lines; ++r)
        for (int c = 0; c < terminal.Width; ++c) {
            if (terminal.InsidePicture(r, c)) continue;
            const TermCell& cell = terminal.At(r, c);
            TermCell blank;
            if ((cell.Glyph != blank.Glyph || cell.Foreground != blank.Foreground || cell.Background != blank.Background ||
                 cell.Bold || cell.Blink || cell.Reverse || cell.Underline) &&
                reported++ < 3)
                ADD_FAILURE() << "terminal cell " << c + 1 << "," << r + 1 << " outside the picture shows "
                              << static_cast<std::uint32_t>(cell.Glyph) << " background " << cell.Background;
        }
}

// One run of screens through the writer on a terminal of lines x width, the picture
// expected at (top, left). With alwaysBce the reference terminal erases in the current
// background whatever terminfo says, as tmux does. The cells around the picture are
// looked at once at the end; meanwhile the terminal notes each write, erase, cursor
// placement, scroll region and coloured scroll outside the picture.
void RunScreens(const char* term, int lines, int width, Placement placement, int top, int left, bool alwaysBce) {
    int null = open("/dev/null", O_WRONLY);
    ASSERT_GE(null, 0);
    int error = 0;
    ASSERT_EQ(setupterm(const_cast<char*>(term), null, &error), OK);
    ColourKind kind = ChooseColourKind(tigetnum("colors") >= 8, false, tigetnum("colors"), tigetnum("pairs"));
    const AttributeLooks looks = LooksOf(kind);
    ReferenceTerminal terminal(lines, width, top, left);
    terminal.BackColourErase = alwaysBce || tigetflag("bce") > 0;
    StartTerminalWriter(kind, true, placement);
    ForgetTerminalPicture();
    std::mt19937 random(7);
    int line = 1;
    ScreenImage image = ViewerScreen(line, "Page Down");
    for (int step = 0; step < 300; ++step) {
        int what = static_cast<int>(random() % 8);
        if (what <= 3) {
            // The text moves by one to three rows on or back.
            int shift = static_cast<int>(random() % 3) + 1;
            line = std::max(1, line + (what % 2 == 0 ? shift : -shift));
            image = ViewerScreen(line, what % 2 == 0 ? "Zeile Down" : "Zeile Up");
        } else if (what == 4) {
            // A pop-up over the window, in colours of its own.
            for (int y = 8; y <= 12; ++y)
                for (int x = 20; x <= 50; ++x) {
                    image[CellOffset(x, y)] = static_cast<std::uint8_t>(random());
                    image[CellOffset(x, y) + 1] = static_cast<std::uint8_t>(random());
                }
        } else if (what == 5) {
            // A few random cells anywhere.
            for (int i = 0; i < 12; ++i) {
                int at = static_cast<int>(random() % (Rows * Columns));
                image[static_cast<std::size_t>(2 * at)] = static_cast<std::uint8_t>(random());
                image[static_cast<std::size_t>(2 * at + 1)] = static_cast<std::uint8_t>(random());
            }
        } else if (what == 6) {
            // Rows of random cells moved on by a row.
            for (int y = 24; y > 2; --y)
                for (int x = 1; x <= Columns; ++x) {
                    image[CellOffset(x, y)] = image[CellOffset(x, y - 1)];
                    image[CellOffset(x, y) + 1] = image[CellOffset(x, y - 1) + 1];
                }
            for (int x = 1; x <= Columns; ++x) {
                image[CellOffset(x, 2)] = static_cast<std::uint8_t>(random());
                image[CellOffset(x, 2) + 1] = static_cast<std::uint8_t>(random() & 0x7F);
            }
        }
        int cursorRow = what == 7 ? static_cast<int>(random() % Rows) : -1;
        terminal.Feed(UpdateTerminalPicture(image, lines, width, cursorRow, 5));
        ExpectShows(terminal, image, looks, "step " + std::to_string(step));
        if (cursorRow >= 0) {
            EXPECT_EQ(terminal.Row, top + cursorRow);
            EXPECT_EQ(terminal.Column, left + 5);
        }
        if (::testing::Test::HasFailure()) break;
    }
    ExpectBlankAround(terminal);
    // What is left for ncurses: the whole screen scrolls, normal attributes, top left.
    terminal.Feed(LeaveTerminalPicture(lines));
    EXPECT_EQ(terminal.Top, 0);
    EXPECT_EQ(terminal.Bottom, lines - 1);
    EXPECT_EQ(terminal.Row, 0);
    EXPECT_EQ(terminal.Column, 0);
    EXPECT_EQ(terminal.Pen.Foreground, -1);
    EXPECT_FALSE(terminal.Pen.Bold || terminal.Pen.Reverse);
    del_curterm(cur_term);
    close(null);
}

const char* const Terms[] = {"xterm-256color", "tmux-256color", "screen", "linux", "vt220"};

TEST(TerminalWriter, TheTerminalShowsEveryCellAfterEachUpdate) {
    for (const char* term : Terms) {
        SCOPED_TRACE(term);
        RunScreens(term, Rows, Columns, Placement::Centred, 0, 0, false);
        if (HasFailure()) break;
    }
}

// On a larger terminal the picture stands centred, the odd column and row of the rest
// to the right and bottom (or in the corner, when asked), and the writer touches no
// cell around it: its scrolls of a band of rows bring the rows in blank in the
// terminal's own colours, also on a terminal that erases in the current background.
TEST(TerminalWriter, OnALargerTerminalNothingIsWrittenAroundThePicture) {
    struct SizeCase {
        int Lines, Width;
        Placement Place;
        int Top, Left;
    };
    const SizeCase sizes[] = {
        {31, 100, Placement::Centred, 3, 10}, {60, 201, Placement::Centred, 17, 60},
        {26, 81, Placement::Centred, 0, 0},   {40, 120, Placement::TopLeft, 0, 0},
        {40, 80, Placement::Centred, 7, 0},
    };
    // The reference terminal erases in the current background under every TERM, as tmux
    // does without saying so: the strictest test of the cells around the picture.
    for (const SizeCase& size : sizes)
        for (const char* term : Terms) {
            SCOPED_TRACE(std::string(term) + " " + std::to_string(size.Width) + "x" + std::to_string(size.Lines) +
                         (size.Place == Placement::TopLeft ? " top-left" : " centred"));
            RunScreens(term, size.Lines, size.Width, size.Place, size.Top, size.Left, true);
            if (HasFailure()) return;
        }
}

// The bytes of one line's scroll in the viewer, on a terminal of lines x width.
std::size_t DownBytes(const char* term, int lines, int width) {
    int null = open("/dev/null", O_WRONLY);
    int error = 0;
    if (setupterm(const_cast<char*>(term), null, &error) != OK) return 0;
    ColourKind kind = ChooseColourKind(tigetnum("colors") >= 8, false, tigetnum("colors"), tigetnum("pairs"));
    StartTerminalWriter(kind, true, Placement::Centred);
    ForgetTerminalPicture();
    UpdateTerminalPicture(ViewerScreen(10, "Page Down"), lines, width, -1, 0);
    std::size_t bytes = UpdateTerminalPicture(ViewerScreen(11, "Zeile Down"), lines, width, -1, 0).size();
    del_curterm(cur_term);
    close(null);
    return bytes;
}

// A Down under an offset still scrolls the band of rows instead of writing them again:
// its bytes stay near those of an 80 x 25 terminal (a full row more at most, for the
// blanks that a scroll in the window's background would have brought).
TEST(TerminalWriter, ADownScrollsAlsoUnderAnOffset) {
    for (const char* term : Terms) {
        SCOPED_TRACE(term);
        std::size_t corner = DownBytes(term, Rows, Columns), centred = DownBytes(term, 40, 120);
        EXPECT_GT(corner, 0u);
        EXPECT_LE(centred, corner + Columns) << "80 x 25: " << corner << " bytes";
    }
}

}  // namespace
