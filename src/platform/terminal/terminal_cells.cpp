// Glyphs, colour pairs and SGR codes for the terminal backend.
#include "platform/terminal/terminal_cells.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/text/cp437.h"

namespace {

// CGA colour order to ANSI/curses order.
constexpr std::array<int, 8> CgaToCurses = {0, 4, 2, 6, 1, 5, 3, 7};

// With exactly 64 pairs one of the 64 fg/bg combinations has no pair: magenta on
// magenta, whose text is invisible anyway; it borrows the pair of white on magenta.
constexpr int MissingSlot = 5 * 8 + 5;
// Slots count background * 8 + foreground in CGA order, so this one is 47 and the missing one 45.
constexpr int BorrowedSlot = 5 * 8 + 7;

// ASCII stand-ins for 00h..1Fh and for 80h..FFh.
constexpr std::string_view LowStandIns = " ******.#o#????*><|!PS_|^v><L-^v";
constexpr std::string_view HighStandIns =
    "CueaaaaceeeiiiAAEaAooouuyOUcLYPf"  // 80h..9Fh: letters without their accents
    "aiounNao?--?\?!<>"                  // A0h..AFh
    "###|++++++|+++++"                  // B0h..BFh: shades and box pieces
    "++++-++++++++-++"                  // C0h..CFh
    "+++++++++++#####"                  // D0h..DFh
    "as????????????e?"                  // E0h..EFh
    "=+><?\?/~o..vn2# ";                 // F0h..FFh
// GlyphOf indexes both tables without a bounds check, so their lengths must match the code ranges
// exactly.
static_assert(LowStandIns.size() == 32 && HighStandIns.size() == 128);

// Slot of a combination in the 8-colour modes: background and foreground 0..7.
int Slot(std::uint8_t attribute) { return ((attribute >> 4) & 7) * 8 + (attribute & 7); }

// Pair of an 8-colour slot.
int PairOfSlot(int slot, ColourKind kind) {
    if (kind == ColourKind::Eight) return 1 + slot;
    // Slots above the missing one move down by one to keep the pair numbers within 1..63: slot 44
    // gets pair 45, slot 46 pair 46, and slots 45 and 47 share pair 47.
    if (slot == MissingSlot) slot = BorrowedSlot;
    return slot < MissingSlot ? 1 + slot : slot;
}

// True when a cell shows nothing but its background.
bool BlankCell(std::uint8_t code, std::uint8_t attribute) {
    // Foreground and blink don't count, as there is no ink to show them: a space with 87h is
    // blank, one with 17h is not, because of its blue background.
    return (code == 0x00 || code == 0x20 || code == 0xFF) && (attribute & 0x70) == 0;
}

}  // namespace

ColourKind ChooseColourKind(bool hasColours, bool noColour, int colours, int pairs) {
    if (!hasColours || noColour || colours < 8) return ColourKind::Monochrome;
    // 8 backgrounds by 16 foregrounds take 128 pairs, and pair 0 is left alone, hence 129. A
    // 16-colour terminal with fewer pairs falls through to the 8-colour kinds.
    if (colours >= 16 && pairs >= 129) return ColourKind::Sixteen;
    if (pairs >= 65) return ColourKind::Eight;
    if (pairs >= 64) return ColourKind::EightTight;
    return ColourKind::Monochrome;
}

// The mask lets callers pass a foreground of 0..15; they add the bright bit themselves.
int CursesColour(int cga) { return CgaToCurses[cga & 7]; }

CellStyle StyleOf(std::uint8_t attribute, ColourKind kind) {
    CellStyle style;
    if (attribute & 0x80) style.Flags |= StyleBlink;
    int fg = attribute & 0x0F;
    int bg = (attribute >> 4) & 7;
    switch (kind) {
    case ColourKind::Monochrome:
        if (fg & 8) style.Flags |= StyleBold;
        // A background wins over the underline: 01h is underlined, 71h is only reversed.
        if (bg != 0) style.Flags |= StyleReverse;
        else if ((fg & 7) == 1) style.Flags |= StyleUnderline;
        return style;
    case ColourKind::Sixteen:
        // Brightness is part of the pair here, so bold stays off: 1Eh gives 1 + 16 + 14 = pair 31.
        style.Pair = 1 + bg * 16 + fg;
        return style;
    case ColourKind::Eight:
    case ColourKind::EightTight:
        if (fg & 8) style.Flags |= StyleBold;
        style.Pair = PairOfSlot(Slot(attribute), kind);
        // The borrowed pair would make the hidden text of 55h readable in white, so its character
        // is dropped. 5Dh, bright on normal magenta, is meant to be seen and keeps its character.
        if (kind == ColourKind::EightTight && Slot(attribute) == MissingSlot && !(fg & 8))
            style.Blank = true;
        return style;
    }
    return style;
}

std::vector<ColourPair> ColourPairs(ColourKind kind) {
    std::vector<ColourPair> pairs;
    if (kind == ColourKind::Sixteen) {
        // The numbers must follow the same formula as in StyleOf. Bright colours lie 8 above their
        // normal ones: CGA 9 becomes 4 + 8 = 12.
        for (int bg = 0; bg < 8; ++bg)
            for (int fg = 0; fg < 16; ++fg)
                pairs.push_back({1 + bg * 16 + fg, CursesColour(fg) + (fg & 8), CursesColour(bg)});
    } else if (kind != ColourKind::Monochrome) {
        for (int slot = 0; slot < 64; ++slot) {
            // Listing this slot too would define pair 47 twice, once as magenta on magenta.
            if (kind == ColourKind::EightTight && slot == MissingSlot) continue;
            pairs.push_back({PairOfSlot(slot, kind), CursesColour(slot & 7), CursesColour(slot >> 3)});
        }
    }
    return pairs;
}

std::string SgrOf(std::uint8_t attribute, ColourKind kind) {
    std::string sgr = "\x1b[0";
    int fg = attribute & 0x0F;
    int bg = (attribute >> 4) & 7;
    // With sixteen colours the codes 90..97 carry the brightness instead: 1Eh gives 0;93;44 there,
    // but 0;1;33;44 in the 8-colour kinds.
    bool bold = (fg & 8) && kind != ColourKind::Sixteen;
    if (kind == ColourKind::Monochrome) {
        CellStyle style = StyleOf(attribute, kind);
        if (style.Flags & StyleBold) sgr += ";1";
        if (style.Flags & StyleUnderline) sgr += ";4";
        if (style.Flags & StyleReverse) sgr += ";7";
    } else {
        if (bold) sgr += ";1";
        int fgBase = (kind == ColourKind::Sixteen && (fg & 8)) ? 90 : 30;
        sgr += ";" + std::to_string(fgBase + CursesColour(fg)) + ";" + std::to_string(40 + CursesColour(bg));
    }
    // Blink is added here for every kind, which is why the monochrome branch leaves StyleBlink
    // out.
    if (attribute & 0x80) sgr += ";5";
    return sgr + "m";
}

char32_t GlyphOf(std::uint8_t code, bool utf8) {
    if (utf8) return Cp437ToUnicode(code);
    if (code < 0x20) return static_cast<unsigned char>(LowStandIns[code]);
    if (code < 0x7F) return code;
    // 7Fh is the DEL control in ASCII, not a printable character.
    if (code == 0x7F) return '?';
    return static_cast<unsigned char>(HighStandIns[code - 0x80]);
}

namespace {

// The two-letter form of a German letter of code page 437, or none.
const char* GermanForm(std::uint8_t code) {
    switch (code) {
    case 0x84: return "ae";
    case 0x94: return "oe";
    case 0x81: return "ue";
    case 0xE1: return "ss";
    case 0x8E: return "Ae";
    case 0x99: return "Oe";
    case 0x9A: return "Ue";
    default: return nullptr;
    }
}

// True for a cell that may move with the text around it: letters, digits, blanks and
// punctuation, not a frame piece or symbol.
bool TextCode(std::uint8_t code) {
    return (code >= 0x20 && code < 0x7F) || (code >= 0x80 && code <= 0xA5) || code == 0xE1;
}

bool BlankCode(std::uint8_t code) { return code == 0x20 || code == 0x00 || code == 0xFF; }

}  // namespace

ScreenImage AsciiPicture(const ScreenImage& image) {
    ScreenImage out = image;
    for (int y = 1; y <= ScreenRows; ++y) {
        auto code = [&](int x) -> std::uint8_t& { return out[CellOffset(x, y)]; };
        auto attribute = [&](int x) { return out[CellOffset(x, y) + 1]; };
        for (int x = 1; x <= ScreenColumns; ++x) {
            const char* form = GermanForm(code(x));
            if (form == nullptr) continue;
            // The room: two blanks of this attribute further on, with only text between.
            int room = 0;
            for (int p = x + 1; p < ScreenColumns; ++p) {
                if (attribute(p) != attribute(x) || !TextCode(code(p))) break;
                if (BlankCode(code(p)) && BlankCode(code(p + 1)) && attribute(p + 1) == attribute(x)) {
                    room = p;
                    break;
                }
            }
            if (room == 0) continue;  // the one-letter stand-in
            for (int p = room; p > x + 1; --p) code(p) = code(p - 1);
            code(x) = static_cast<std::uint8_t>(form[0]);
            code(x + 1) = static_cast<std::uint8_t>(form[1]);
            ++x;
        }
    }
    return out;
}

std::string PictureText(const ScreenImage& image, int columns, ColourKind kind, bool utf8) {
    int width = std::clamp(columns, 0, ScreenColumns);
    // Stays 0 when nothing is found, so no row is printed; blank rows above the last used one
    // still come out as empty lines.
    int lastRow = 0;
    for (int y = 1; y <= ScreenRows; ++y)
        for (int x = 1; x <= width; ++x)
            if (!BlankCell(image[CellOffset(x, y)], image[CellOffset(x, y) + 1])) lastRow = y;
    std::string out;
    for (int y = 1; y <= lastRow; ++y) {
        int end = width;
        while (end > 0 && BlankCell(image[CellOffset(end, y)], image[CellOffset(end, y) + 1])) --end;
        // No attribute byte equals -1, so each row's first cell selects its colours anew after the
        // reset that ended the row before.
        int current = -1;
        for (int x = 1; x <= end; ++x) {
            std::uint8_t attribute = image[CellOffset(x, y) + 1];
            if (attribute != current) {
                out += SgrOf(attribute, kind);
                current = attribute;
            }
            AppendUtf8(out, GlyphOf(image[CellOffset(x, y)], utf8));
        }
        // The reset comes before the line feed, since a terminal that scrolls may fill the new
        // line with the current background.
        out += "\x1b[0m\n";
    }
    return out;
}
