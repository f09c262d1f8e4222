// Screen update over terminfo strings: a model of what the terminal shows, a scroll of
// the band of rows that moved, and a cell by cell write of what still differs.
// Longer than most files here: the model, the scroll and the cell writer share the one
// writer state and its terminfo strings, and are read best side by side.
#define NCURSES_WIDECHAR 1
#include "platform/terminal/terminal_writer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include <curses.h>

#include "platform/text/cp437.h"

namespace {

// What a cell of the terminal holds, as far as the writer knows.
enum class CellState : std::uint8_t {
    Exact,    // the buffer's code and attribute, as written
    Erased,   // blank, in the background colour ErasedBackground, no attribute
    Unknown,  // anything: written at the next update
};

struct ShownCell {
    std::uint8_t Code = ' ';
    std::uint8_t Attribute = 0x07;
    CellState State = CellState::Unknown;
    int ErasedBackground = -1;
};

// Colours (curses numbers, -1 the terminal's own) and video attributes of a cell.
struct Look {
    int Foreground = -1;
    int Background = -1;
    unsigned Flags = 0;
    bool operator==(const Look&) const = default;
};

// The terminal's row and column (0-based) of the picture's top left cell.
struct PictureOrigin {
    int Row = 0;
    int Column = 0;
};

// Where the picture stands on a terminal of lines x columns: centred, the odd row and
// column of the rest below and to the right; in the corner on a terminal no larger.
PictureOrigin OriginOf(Placement placement, int lines, int columns) {
    PictureOrigin origin;
    if (placement == Placement::Centred) {
        origin.Row = std::max(0, lines - ScreenRows) / 2;
        origin.Column = std::max(0, columns - ScreenColumns) / 2;
    }
    return origin;
}

// A terminal string without its padding marks ("$<5>", "$<2.5*/>"): delays that
// no terminal of today needs, and that only tputs would turn into waits.
std::string WithoutPadding(const char* text) {
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* q = p + 2;
            bool digits = false;
            while ((*q >= '0' && *q <= '9') || *q == '.') digits = digits || *q != '.', ++q;
            while (*q == '*' || *q == '/') ++q;
            if (digits && *q == '>') {
                p = q;
                continue;
            }
        }
        out += *p;
    }
    return out;
}

// A terminfo string capability, or "" where the terminal has none.
std::string Capability(const char* name) {
    char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
    return value;
}

// A capability without parameters, as sent.
std::string Plain(const char* name) { return WithoutPadding(Capability(name).c_str()); }

struct Writer {
    ColourKind Kind = ColourKind::Monochrome;
    bool Utf8 = false;
    bool BackColourErase = false;
    bool SkipLastCell = false;  // auto margins without the deferred wrap: the last cell scrolls
    std::string Cup, Hpa, Vpa, Cuf, Cuf1, Cr, Csr, Ind, Indn, Ri, Rin;
    std::string Sgr, Sgr0, Bold, Blink, Reverse, Underline, Setaf, Setab, OrigPair;
    std::vector<int> PairForeground, PairBackground;
    // Each attribute's look and whether its cells show only their background, worked
    // out once: every cell of an update asks for them several times.
    std::array<Look, 256> Looks{};
    std::array<bool, 256> Blanks{};

    std::array<ShownCell, ScreenRows * ScreenColumns> Shown{};
    // The terminal's size and the picture's place on it, for the update under way.
    Placement Place = Placement::Centred;
    int Columns = ScreenColumns;
    PictureOrigin Origin;
    bool CursorKnown = false;
    int Row = 0, Column = 0;  // the cursor, in the picture's cells (Column may be one past its last)
    bool LookKnown = false;
    Look Current;
    int RegionTop = -1, RegionBottom = -1;  // -1: the whole screen
};

Writer W;

std::string Param(const std::string& format, int a) {
    return format.empty() ? std::string() : WithoutPadding(tiparm(format.c_str(), a));
}

std::string Param(const std::string& format, int a, int b) {
    return format.empty() ? std::string() : WithoutPadding(tiparm(format.c_str(), a, b));
}

// True when terminal columns lie beside the picture: a band's scroll then moves them too.
bool NarrowerThanTerminal() { return W.Origin.Column > 0 || W.Origin.Column + ScreenColumns < W.Columns; }

ShownCell& Cell(int row, int column) { return W.Shown[static_cast<std::size_t>(row * ScreenColumns + column)]; }

Look LookOf(std::uint8_t attribute) { return W.Looks[attribute]; }

// The look of an attribute from the colour pairs.
Look ComputeLook(std::uint8_t attribute) {
    CellStyle style = StyleOf(attribute, W.Kind);
    Look look;
    look.Flags = style.Flags;
    if (style.Pair > 0 && static_cast<std::size_t>(style.Pair) < W.PairForeground.size()) {
        look.Foreground = W.PairForeground[static_cast<std::size_t>(style.Pair)];
        look.Background = W.PairBackground[static_cast<std::size_t>(style.Pair)];
    }
    return look;
}

// The glyph a buffer cell shows, as the bytes sent for it.
void AppendGlyph(std::string& out, std::uint8_t code, std::uint8_t attribute) {
    if (W.Blanks[attribute]) code = ' ';
    char32_t glyph = GlyphOf(code, W.Utf8);
    if (W.Utf8) AppendUtf8(out, glyph);
    else out += static_cast<char>(glyph);
}

bool ShowsBlank(std::uint8_t code, std::uint8_t attribute) {
    return code == ' ' || W.Blanks[attribute];
}

// True when the terminal's cell already shows what the buffer's cell holds.
bool Matches(const ShownCell& shown, std::uint8_t code, std::uint8_t attribute) {
    switch (shown.State) {
    case CellState::Exact:
        return shown.Code == code && shown.Attribute == attribute;
    case CellState::Erased: {
        Look look = LookOf(attribute);
        return ShowsBlank(code, attribute) && (look.Flags & (StyleReverse | StyleUnderline)) == 0 &&
               look.Background == shown.ErasedBackground;
    }
    case CellState::Unknown:
        return false;
    }
    return false;
}

// A colour change, two "ESC [ n m" joined into one "ESC [ n ; m m" where both have that form.
void AppendColours(std::string& out, const std::string& foreground, const std::string& background) {
    auto plain = [](const std::string& s) {
        if (s.size() < 4 || s[0] != '\x1b' || s[1] != '[' || s.back() != 'm') return false;
        return std::all_of(s.begin() + 2, s.end() - 1, [](char c) { return (c >= '0' && c <= '9') || c == ';'; });
    };
    if (!foreground.empty() && !background.empty() && plain(foreground) && plain(background)) {
        out += foreground.substr(0, foreground.size() - 1);
        out += ';';
        out += background.substr(2);
    } else {
        out += foreground;
        out += background;
    }
}

// Sets the terminal's attributes to a look.
void SetLook(std::string& out, const Look& look) {
    if (W.LookKnown && W.Current == look) return;
    bool needReset = !W.LookKnown || (W.Current.Flags & ~look.Flags) != 0 ||
                     (look.Foreground < 0 && W.Current.Foreground >= 0) ||
                     (look.Background < 0 && W.Current.Background >= 0);
    if (needReset) {
        // Both colours to the terminal's own with the original pair where only they
        // change; else everything off and the wanted attributes on.
        if (W.LookKnown && !W.OrigPair.empty() && W.Current.Flags == look.Flags && look.Foreground < 0 &&
            look.Background < 0) {
            out += W.OrigPair;
            W.Current.Foreground = W.Current.Background = -1;
        } else {
            if (!W.Sgr.empty()) {
                unsigned f = look.Flags;
                out += WithoutPadding(tiparm(W.Sgr.c_str(), 0, (f & StyleUnderline) ? 1 : 0, (f & StyleReverse) ? 1 : 0,
                              (f & StyleBlink) ? 1 : 0, 0, (f & StyleBold) ? 1 : 0, 0, 0, 0));
                W.Current = Look{-1, -1, f};
            } else {
                out += W.Sgr0;
                W.Current = Look{};
            }
            W.LookKnown = true;
        }
    }
    unsigned add = look.Flags & ~W.Current.Flags;
    if (add & StyleBold) out += W.Bold;
    if (add & StyleBlink) out += W.Blink;
    if (add & StyleReverse) out += W.Reverse;
    if (add & StyleUnderline) out += W.Underline;
    W.Current.Flags = look.Flags;
    std::string foreground, background;
    if (look.Foreground >= 0 && look.Foreground != W.Current.Foreground) foreground = Param(W.Setaf, look.Foreground);
    if (look.Background >= 0 && look.Background != W.Current.Background) background = Param(W.Setab, look.Background);
    AppendColours(out, foreground, background);
    W.Current = look;
}

// The shortest way from the known cursor position to the picture's (row, column). A
// carriage return is used only where the picture starts at the terminal's first column:
// elsewhere it would take the cursor out of the picture.
std::string MoveBytes(int row, int column) {
    if (W.CursorKnown && W.Row == row && W.Column == column) return {};
    int top = W.Origin.Row, left = W.Origin.Column;
    std::string cr = left == 0 ? W.Cr : std::string();
    std::string best = Param(W.Cup, top + row, left + column);
    auto consider = [&](const std::string& candidate) {
        if (!candidate.empty() && candidate.size() < best.size()) best = candidate;
    };
    if (W.CursorKnown && W.Row == row) {
        if (column == 0 && !cr.empty()) consider(cr);
        if (column == W.Column + 1) consider(W.Cuf1);
        if (column > W.Column) consider(Param(W.Cuf, column - W.Column));
        consider(Param(W.Hpa, left + column));
        if (!cr.empty() && column > 0) {
            std::string crThen = cr + (column == 1 ? W.Cuf1 : Param(W.Cuf, column));
            if (crThen.size() > cr.size()) consider(crThen);
        }
    }
    if (W.CursorKnown && W.Column == column && W.Row != row) consider(Param(W.Vpa, top + row));
    return best;
}

void MoveTo(std::string& out, int row, int column) {
    out += MoveBytes(row, column);
    W.CursorKnown = true;
    W.Row = row;
    W.Column = column;
}

// Writes one cell at the cursor and moves the model on.
void PutCell(std::string& out, int row, int column, std::uint8_t code, std::uint8_t attribute) {
    SetLook(out, LookOf(attribute));
    AppendGlyph(out, code, attribute);
    ShownCell& shown = Cell(row, column);
    shown.Code = code;
    shown.Attribute = attribute;
    shown.State = CellState::Exact;
    // After the terminal's last column the cursor's place differs between terminals
    // (wrap pending).
    if (W.Origin.Column + column + 1 >= W.Columns) W.CursorKnown = false;
    else W.Column = column + 1;
}

// Writes the cells between the cursor and column again, when they already show what
// they hold in the look of the cell at column (set for it anyway) and that is shorter
// than a cursor move; false otherwise.
bool RewriteGap(std::string& out, int row, int column, const ScreenImage& image) {
    if (!W.CursorKnown || W.Row != row || W.Column >= column) return false;
    Look next = LookOf(image[CellOffset(column + 1, row + 1) + 1]);
    std::string gap;
    for (int x = W.Column; x < column; ++x) {
        std::uint8_t code = image[CellOffset(x + 1, row + 1)], attribute = image[CellOffset(x + 1, row + 1) + 1];
        if (!Matches(Cell(row, x), code, attribute) || !(LookOf(attribute) == next)) return false;
        AppendGlyph(gap, code, attribute);
        if (gap.size() > 8) return false;
    }
    if (gap.size() > MoveBytes(row, column).size()) return false;
    SetLook(out, next);
    out += gap;
    for (int x = W.Column; x < column; ++x) {
        ShownCell& shown = Cell(row, x);
        shown.Code = image[CellOffset(x + 1, row + 1)];
        shown.Attribute = image[CellOffset(x + 1, row + 1) + 1];
        shown.State = CellState::Exact;
    }
    W.Column = column;
    return true;
}

// Scrolls the rows top..bottom (0-based) by shift rows: up (content moves up) when
// shift > 0, down when < 0; the model follows, the new rows erased.
void Scroll(std::string& out, int top, int bottom, int shift, const ScreenImage& image) {
    if (W.RegionTop != top || W.RegionBottom != bottom) {
        out += Param(W.Csr, W.Origin.Row + top, W.Origin.Row + bottom);
        W.RegionTop = top;
        W.RegionBottom = bottom;
        W.CursorKnown = false;  // the region's setting moves the cursor on most terminals
    }
    // The rows that come in are erased in the current background where the terminal
    // erases so; that background is then the first new cell's, saving a colour change.
    // Elsewhere they come in the terminal's own colours, which only a screen without
    // colours uses; with colours they are written whole anyway, and whatever a
    // terminal erases them with does not matter.
    int firstNew = shift > 0 ? bottom - shift + 1 : top;
    std::uint8_t attribute = image[CellOffset(1, firstNew + 1) + 1];
    Look first = LookOf(attribute);
    Look erase = Look{};
    // Where the terminal is wider than the picture, the new rows' cells beside it must
    // come in in the terminal's own colours, whether the terminal erases in the current
    // background or not: so they are erased so, everywhere.
    CellState erased = CellState::Erased;
    if (NarrowerThanTerminal()) SetLook(out, erase);
    else {
        if (W.BackColourErase && (first.Flags & (StyleReverse | StyleUnderline)) == 0) erase = first;
        if (W.BackColourErase || W.Kind == ColourKind::Monochrome) SetLook(out, erase);
        else erased = CellState::Unknown;
    }
    int count = shift > 0 ? shift : -shift;
    MoveTo(out, shift > 0 ? bottom : top, 0);
    if (shift > 0) {
        if (count > 1 && !W.Indn.empty()) out += Param(W.Indn, count);
        else
            for (int i = 0; i < count; ++i) out += W.Ind;
    } else {
        if (count > 1 && !W.Rin.empty()) out += Param(W.Rin, count);
        else
            for (int i = 0; i < count; ++i) out += W.Ri;
    }
    int erasedBackground = erase.Background;
    if (shift > 0) {
        for (int y = top; y <= bottom; ++y)
            for (int x = 0; x < ScreenColumns; ++x) {
                ShownCell& cell = Cell(y, x);
                if (y + shift <= bottom) cell = Cell(y + shift, x);
                else cell = ShownCell{' ', 0, erased, erasedBackground};
            }
    } else {
        for (int y = bottom; y >= top; --y)
            for (int x = 0; x < ScreenColumns; ++x) {
                ShownCell& cell = Cell(y, x);
                if (y - count >= top) cell = Cell(y - count, x);
                else cell = ShownCell{' ', 0, erased, erasedBackground};
            }
    }
}

bool RowMatches(const ScreenImage& image, int row, int shownRow, int columns) {
    for (int x = 0; x < columns; ++x)
        if (!Matches(Cell(shownRow, x), image[CellOffset(x + 1, row + 1)], image[CellOffset(x + 1, row + 1) + 1]))
            return false;
    return true;
}

// Finds the band of rows whose content moved by the same number of rows and scrolls
// it, when that spares writing at least three rows again.
void ScrollMovedBand(std::string& out, const ScreenImage& image, int rows, int columns) {
    if (W.Csr.empty() || columns < ScreenColumns) return;  // a band scrolls across the whole width
    std::array<bool, ScreenRows> same{};
    for (int y = 0; y < rows; ++y) same[y] = RowMatches(image, y, y, columns);
    int bestGain = 2, bestTop = 0, bestBottom = 0, bestShift = 0;
    for (int shift = -(rows / 2); shift <= rows / 2; ++shift) {
        if (shift == 0) continue;
        if (shift > 0 ? (W.Ind.empty() && W.Indn.empty()) : (W.Ri.empty() && W.Rin.empty())) continue;
        int runStart = -1, gain = 0;
        for (int y = 0; y <= rows; ++y) {
            int from = y + shift;
            bool moved = y < rows && from >= 0 && from < rows && RowMatches(image, y, from, columns);
            if (moved) {
                if (runStart < 0) runStart = y, gain = 0;
                if (!same[y]) ++gain;
                continue;
            }
            if (runStart >= 0 && gain > bestGain) {
                bestGain = gain;
                int runEnd = y - 1;
                bestTop = shift > 0 ? runStart : runStart + shift;
                bestBottom = shift > 0 ? runEnd + shift : runEnd;
                bestShift = shift;
            }
            runStart = -1;
        }
    }
    if (bestShift != 0) Scroll(out, bestTop, bestBottom, bestShift, image);
}

}  // namespace

void StartTerminalWriter(ColourKind kind, bool utf8, Placement placement) {
    W = Writer{};
    W.Place = placement;
    W.Kind = kind;
    W.Utf8 = utf8;
    W.BackColourErase = tigetflag("bce") > 0;
    W.SkipLastCell = tigetflag("am") > 0 && tigetflag("xenl") <= 0;
    W.Cup = Capability("cup");
    W.Hpa = Capability("hpa");
    W.Vpa = Capability("vpa");
    W.Cuf = Capability("cuf");
    W.Cuf1 = Plain("cuf1");
    W.Cr = Plain("cr");
    W.Csr = Capability("csr");
    W.Ind = Plain("ind");
    W.Indn = Capability("indn");
    W.Ri = Plain("ri");
    W.Rin = Capability("rin");
    W.Sgr = Capability("sgr");
    W.Sgr0 = Plain("sgr0");
    W.Bold = Plain("bold");
    W.Blink = Plain("blink");
    W.Reverse = Plain("rev");
    W.Underline = Plain("smul");
    W.Setaf = Capability("setaf");
    W.Setab = Capability("setab");
    W.OrigPair = Plain("op");
    for (const ColourPair& pair : ColourPairs(kind)) {
        auto index = static_cast<std::size_t>(pair.Pair);
        if (index >= W.PairForeground.size()) {
            W.PairForeground.resize(index + 1, -1);
            W.PairBackground.resize(index + 1, -1);
        }
        W.PairForeground[index] = pair.Foreground;
        W.PairBackground[index] = pair.Background;
    }
    for (int attribute = 0; attribute < 256; ++attribute) {
        auto a = static_cast<std::uint8_t>(attribute);
        W.Looks[a] = ComputeLook(a);
        W.Blanks[a] = StyleOf(a, W.Kind).Blank;
    }
}

void ForgetTerminalPicture() {
    for (ShownCell& cell : W.Shown) cell = ShownCell{' ', 0, CellState::Erased, -1};
    W.CursorKnown = false;
    W.LookKnown = false;
    W.RegionTop = W.RegionBottom = -1;
}

std::string UpdateTerminalPicture(const ScreenImage& image, int lines, int columns, int cursorRow, int cursorColumn) {
    std::string out;
    W.Columns = columns;
    W.Origin = OriginOf(W.Place, lines, columns);
    int rows = std::min(ScreenRows, lines);
    int width = std::min(ScreenColumns, columns);
    ScrollMovedBand(out, image, rows, width);
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t code = image[CellOffset(x + 1, y + 1)], attribute = image[CellOffset(x + 1, y + 1) + 1];
            if (Matches(Cell(y, x), code, attribute)) continue;
            if (W.SkipLastCell && W.Origin.Row + y == lines - 1 && W.Origin.Column + x == columns - 1) continue;
            if (!RewriteGap(out, y, x, image)) MoveTo(out, y, x);
            PutCell(out, y, x, code, attribute);
        }
    }
    if (cursorRow >= 0) MoveTo(out, cursorRow, cursorColumn);
    return out;
}

std::string LeaveTerminalPicture(int lines) {
    std::string out;
    if (W.RegionTop >= 0) {
        out += Param(W.Csr, 0, lines - 1);
        W.RegionTop = W.RegionBottom = -1;
    }
    out += W.Sgr0;
    W.LookKnown = false;
    out += Param(W.Cup, 0, 0);
    W.CursorKnown = true;
    W.Row = W.Column = 0;
    return out;
}
