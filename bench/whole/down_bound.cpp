// The bound for one Down: every way of sending the change is priced with the terminal's
// own strings, the cheapest taken. Each cell that must change is written once (its
// UTF-8 bytes); a gap between two such cells costs the cheaper of writing its blanks and
// a move over it (cuf, hpa or cup); a change of colours costs setaf and setab (one SGR
// for both where both are SGR sequences), op back to the terminal's own colours, sgr0
// for bold going off; the scroll costs csr, cup to the band's last row (at the column of
// its first cell to write, which ind keeps) and ind. Blanks
// that come in with the scroll in the right background (bce: the background set at the
// scroll) need not be written. Orders tried: the other rows (the legend) before or after
// the scroll, and each colour of the new row set before the scroll or none.
#include "down_bound.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

// ncurses' terminfo functions (declared here: its headers define a macro for every
// capability name).
extern "C" {
int setupterm(const char* term, int fd, int* error);
char* tigetstr(const char* name);
int tigetflag(const char* name);
char* tiparm(const char* format, ...);
}

namespace {

struct Terminfo {
    std::string Csr, Cup, Ind, Setaf, Setab, Cuf, Hpa, Bold, Sgr0, Op;
    bool Bce = false;
    std::string Missing;  // the strings the bound needs that the entry lacks

    std::string Get(const char* name, bool needed) {
        const char* s = tigetstr(name);
        if (s == nullptr || s == reinterpret_cast<char*>(-1)) {
            if (needed) Missing += std::string(Missing.empty() ? "" : ", ") + name;
            return "";
        }
        return s;
    }
};

const Terminfo& TerminfoOf(const std::string& term) {
    static std::map<std::string, Terminfo> known;
    auto found = known.find(term);
    if (found != known.end()) return found->second;
    Terminfo t;
    int error = 0;
    if (setupterm(term.c_str(), 2, &error) != 0) {
        t.Missing = "no terminfo entry for " + term;
    } else {
        t.Csr = t.Get("csr", true);
        t.Cup = t.Get("cup", true);
        t.Ind = t.Get("ind", true);
        t.Setaf = t.Get("setaf", false);
        t.Setab = t.Get("setab", false);
        t.Cuf = t.Get("cuf", false);
        t.Hpa = t.Get("hpa", false);
        t.Bold = t.Get("bold", false);
        t.Sgr0 = t.Get("sgr0", false);
        t.Op = t.Get("op", false);
        t.Bce = tigetflag("bce") > 0;
    }
    return known.emplace(term, t).first->second;
}

long Param(const std::string& format, int a, int b = 0) {
    if (format.empty()) return 1L << 20;  // not there: never the cheaper way
    const char* s = tiparm(format.c_str(), a, b);
    return s == nullptr ? 1L << 20 : static_cast<long>(std::strlen(s));
}

long Utf8Length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

bool IsSgr(const std::string& s) {
    return s.size() >= 3 && s.compare(0, 2, "\x1b[") == 0 && s.back() == 'm' && s.find('\x1b', 1) == std::string::npos;
}

// One cell to write: where, what, in which colours.
struct Cell {
    int Row, Column;
    char32_t Char, Colour;
};

struct Writer {
    const Terminfo& T;
    char32_t Current;
    int Row = -1, Column = 0;
    long Colours = 0, Moves = 0, Text = 0;

    // The bytes that set the colours of the cell (a blank keeps the foreground and bold).
    void SetColours(char32_t wanted, bool blank) {
        int fg = blank ? ForegroundOf(Current) : ForegroundOf(wanted), bg = BackgroundOf(wanted);
        bool bold = blank ? BoldOf(Current) : BoldOf(wanted);
        int curFg = ForegroundOf(Current), curBg = BackgroundOf(Current);
        bool curBold = BoldOf(Current);
        if (fg == curFg && bg == curBg && bold == curBold) return;
        std::vector<std::string> parts;
        if (curBold && !bold) {
            parts.push_back(T.Sgr0);
            curFg = curBg = DefaultColour;
            curBold = false;
        } else if ((fg == DefaultColour && curFg != DefaultColour) || (bg == DefaultColour && curBg != DefaultColour)) {
            parts.push_back(T.Op);
            curFg = curBg = DefaultColour;
        }
        if (blank) {  // a blank shows no foreground: whatever the resets left stays
            fg = curFg;
            bold = curBold;
        }
        if (fg != curFg && !T.Setaf.empty()) parts.push_back(tiparm(T.Setaf.c_str(), fg));
        if (bg != curBg && !T.Setab.empty()) parts.push_back(tiparm(T.Setab.c_str(), bg));
        if (bold && !curBold) parts.push_back(T.Bold);
        long bytes = 0, sgrs = 0;
        for (const auto& p : parts) {
            bytes += static_cast<long>(p.size());
            sgrs += IsSgr(p) ? 1 : 0;
        }
        if (sgrs > 1) bytes -= 2 * (sgrs - 1);  // "m\e[" joined as ";"
        Colours += bytes;
        Current = CellColour(fg, bg, bold);
    }
    void Write(const Cell& c) {
        if (c.Row != Row) {
            Moves += Param(T.Cup, c.Row, c.Column);
            Row = c.Row;
        } else if (c.Column > Column) {
            int gap = c.Column - Column;
            Moves += std::min({static_cast<long>(gap), Param(T.Cuf, gap), Param(T.Hpa, c.Column), Param(T.Cup, c.Row, c.Column)});
        }
        SetColours(c.Colour, c.Char == U' ');
        Text += Utf8Length(c.Char);
        Column = c.Column + 1;
    }
};

bool SameRow(const Picture& a, int ra, const Picture& b, int rb) {
    return a.Cells[ra] == b.Cells[rb] && a.Colours[ra] == b.Colours[rb];
}

}  // namespace

ScrollBound OneRowScrollBound(const std::string& term, const Picture& before, const Picture& after) {
    ScrollBound bound;
    const Terminfo& t = TerminfoOf(term);
    if (!t.Missing.empty()) {
        bound.Why = "terminfo lacks " + t.Missing;
        return bound;
    }
    const int rows = static_cast<int>(before.Cells.size());
    // The band: the run of rows that show what the row below them showed with the most
    // rows that changed (blank rows beside a centred picture show it too).
    int top = -1, length = 0, changed = 0;
    for (int r = 0; r + 1 < rows;) {
        int n = 0, moved = 0;
        for (; r + n + 1 < rows && SameRow(after, r + n, before, r + n + 1); ++n)
            if (!SameRow(after, r + n, before, r + n)) ++moved;
        if (moved > changed || (moved == changed && n > length)) top = r, length = n, changed = moved;
        r += std::max(n, 1);
    }
    if (length < 2) {
        bound.Why = "no band of rows moved up by one";
        return bound;
    }
    const int bottom = top + length;  // the row that comes in
    // The other rows' cells that changed (a blank only by its background).
    std::vector<Cell> others;
    for (int r = 0; r < rows; ++r) {
        if (r >= top && r <= bottom) continue;
        for (std::size_t c = 0; c < after.Cells[r].size(); ++c) {
            char32_t ch = after.Cells[r][c], colour = after.Colours[r][c];
            bool same = ch == before.Cells[r][c] &&
                        (ch == U' ' ? BackgroundOf(colour) == BackgroundOf(before.Colours[r][c]) : colour == before.Colours[r][c]);
            if (!same) others.push_back({r, static_cast<int>(c), ch, colour});
        }
    }
    std::set<char32_t> fills = {0};  // 0: no colour set before the scroll
    for (char32_t colour : after.Colours[bottom]) fills.insert(colour);
    for (bool othersFirst : {false, true})
        for (char32_t fill : fills) {
            Writer w{t, before.Colour};
            long othersOwn = 0;  // the other rows' moves and text
            auto writeOthers = [&] {
                long from = w.Moves + w.Text;
                for (const Cell& c : others) w.Write(c);
                othersOwn = w.Moves + w.Text - from;
            };
            if (othersFirst) writeOthers();
            if (fill != 0) w.SetColours(fill, true);
            const int fillBackground = t.Bce ? BackgroundOf(w.Current) : DefaultColour;
            std::vector<Cell> row;
            for (std::size_t c = 0; c < after.Cells[bottom].size(); ++c) {
                char32_t ch = after.Cells[bottom][c], colour = after.Colours[bottom][c];
                if (ch != U' ' || BackgroundOf(colour) != fillBackground) row.push_back({bottom, static_cast<int>(c), ch, colour});
            }
            // csr, cup to the band's last row at the first cell to write (ind keeps the column), ind.
            const int first = row.empty() ? 0 : row.front().Column;
            const long scroll = Param(t.Csr, top, bottom) + Param(t.Cup, bottom, first) + static_cast<long>(t.Ind.size());
            w.Row = bottom;
            w.Column = first;
            for (const Cell& c : row) w.Write(c);
            if (!othersFirst) writeOthers();
            long total = scroll + w.Colours + w.Moves + w.Text;
            if (bound.Bytes == 0 || total < bound.Bytes) {
                bound.Bytes = total;
                bound.Scroll = scroll;
                bound.Colours = w.Colours;
                bound.Others = othersOwn;
                bound.NewRow = w.Moves + w.Text - othersOwn;
            }
        }
    return bound;
}
