// Terminal cells: colour pairs, video attributes, glyphs and ASCII stand-ins, and the
// picture printed on the normal screen after the end.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/text/cp437.h"
#include "platform/terminal/terminal_cells.h"

namespace {

// Checks how a screen buffer of character and attribute bytes becomes something a terminal can
// show. ChooseColourKind picks a colour kind from the terminal's abilities; given that kind,
// StyleOf turns an attribute into a pair number and flags, and SgrOf turns it into an escape
// sequence, while GlyphOf picks the character for a code. PictureText renders a whole buffer as
// text rows with colour codes, and its tests build their buffers with BlankScreen and Put. The
// cases only compare returned values, so they open no terminal.
TEST(TerminalCells, ChoosesWhatTheTerminalCanShow) {
    EXPECT_EQ(ChooseColourKind(true, false, 256, 65536), ColourKind::Sixteen);
    EXPECT_EQ(ChooseColourKind(true, false, 16, 256), ColourKind::Sixteen);
    EXPECT_EQ(ChooseColourKind(true, false, 256, 64), ColourKind::EightTight);
    EXPECT_EQ(ChooseColourKind(true, false, 8, 64), ColourKind::EightTight);
    EXPECT_EQ(ChooseColourKind(true, false, 8, 100), ColourKind::Eight);
    EXPECT_EQ(ChooseColourKind(true, false, 8, 16), ColourKind::Monochrome);
    EXPECT_EQ(ChooseColourKind(true, true, 256, 65536), ColourKind::Monochrome);
    EXPECT_EQ(ChooseColourKind(false, false, 0, 0), ColourKind::Monochrome);
}

// Every attribute's pair shows its colours, and the pair numbers stay inside
// COLOR_PAIRS without using pair 0.
TEST(TerminalCells, EveryAttributeGetsAPairWithItsColours) {
    // The limit is exclusive. Sixteen needs 16 x 8 = 128 pairs, numbered 1 to 128, and Eight needs
    // 8 x 8 = 64, numbered 1 to 64. EightTight may only use 1 to 63, one fewer than its 64
    // combinations.
    struct KindCase {
        ColourKind Kind;
        int PairLimit;  // COLOR_PAIRS the kind must fit in
    };
    // PC attributes count blue as 1 and red as 4, curses the other way round, so bits 0 and 2
    // change places: 1 becomes 4, 3 becomes 6, and 5 stays 5.
    const int cursesOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    for (auto [kind, limit] : {KindCase{ColourKind::Sixteen, 129}, KindCase{ColourKind::Eight, 65},
                               KindCase{ColourKind::EightTight, 64}}) {
        auto pairs = ColourPairs(kind);
        std::set<int> numbers;
        for (const auto& p : pairs) {
            EXPECT_GE(p.Pair, 1);
            EXPECT_LT(p.Pair, limit);
            EXPECT_TRUE(numbers.insert(p.Pair).second) << "pair " << p.Pair << " set up twice";
        }
        for (int a = 0; a < 256; ++a) {
            CellStyle style = StyleOf(static_cast<std::uint8_t>(a), kind);
            // Bit 7 is left out of the background because it means blink. For 0x9E the foreground
            // is 14 and the background 1; in Sixteen that must give curses colours 3 + 8 = 11 on
            // 4, in the other two kinds 3 on 4 with bold.
            int fg = a & 15, bg = (a >> 4) & 7;
            int wantFg = cursesOrder[fg & 7] + (kind == ColourKind::Sixteen ? (fg & 8) : 0);
            const ColourPair* found = nullptr;
            for (const auto& p : pairs)
                if (p.Pair == style.Pair) found = &p;
            ASSERT_NE(found, nullptr) << std::hex << a;
            EXPECT_EQ(found->Background, cursesOrder[bg]) << std::hex << a;
            // This holds for 0x55, 0x5D, 0xD5 and 0xDD. They share another combination's pair, so
            // only the background of that pair has to be right.
            bool borrowed = kind == ColourKind::EightTight && bg == 5 && (fg & 7) == 5;
            if (!borrowed) {
                EXPECT_EQ(found->Foreground, wantFg) << std::hex << a;
            }
            EXPECT_EQ((style.Flags & StyleBold) != 0, kind != ColourKind::Sixteen && (fg & 8) != 0) << std::hex << a;
            EXPECT_EQ((style.Flags & StyleBlink) != 0, (a & 0x80) != 0) << std::hex << a;
        }
    }
    // The one combination without a pair of its own: its text is invisible anyway.
    EXPECT_TRUE(StyleOf(0x55, ColourKind::EightTight).Blank);
    // With 64 pairs to hand, 0x55 has a pair of its own and its text need not be blanked.
    EXPECT_FALSE(StyleOf(0x55, ColourKind::Eight).Blank);
}

// Without colours the look rests on the flags alone, and the pair stays 0, which the colour kinds
// leave unused. Flags combine: 0x09 is underlined 0x01 with the bright bit 8 added.
TEST(TerminalCells, MonochromeAttributes) {
    struct MonoCase {
        std::uint8_t Attribute;
        unsigned Flags;
    };
    const MonoCase cases[] = {{0x07, 0},
                              {0x0F, StyleBold},
                              {0x70, StyleReverse},
                              {0x01, StyleUnderline},
                              {0x87, StyleBlink},
                              {0xF0, StyleReverse | StyleBlink},
                              {0x09, StyleBold | StyleUnderline}};
    for (auto c : cases) {
        CellStyle style = StyleOf(c.Attribute, ColourKind::Monochrome);
        EXPECT_EQ(style.Flags, c.Flags) << std::hex << int(c.Attribute);
        EXPECT_EQ(style.Pair, 0);
    }
}

// Each sequence starts with 0, so nothing from the previous cell carries over. 0x4F is 15 on 4:
// Sixteen writes the bright foreground as 90 + 7 = 97, Eight writes bold and 30 + 7 = 37, and both
// write background 4 as 40 + 1 = 41.
TEST(TerminalCells, SgrCodes) {
    EXPECT_EQ(SgrOf(0x4F, ColourKind::Sixteen), "\x1b[0;97;41m");
    EXPECT_EQ(SgrOf(0x4F, ColourKind::Eight), "\x1b[0;1;37;41m");
    EXPECT_EQ(SgrOf(0x1E, ColourKind::Sixteen), "\x1b[0;93;44m");
    EXPECT_EQ(SgrOf(0x07, ColourKind::Sixteen), "\x1b[0;37;40m");
    EXPECT_EQ(SgrOf(0x8F, ColourKind::Sixteen), "\x1b[0;97;40;5m");
    EXPECT_EQ(SgrOf(0x70, ColourKind::Monochrome), "\x1b[0;7m");
    EXPECT_EQ(SgrOf(0x0F, ColourKind::Monochrome), "\x1b[0;1m");
    EXPECT_EQ(SgrOf(0x01, ColourKind::Monochrome), "\x1b[0;4m");
}

// No glyph is a control code or wider than a cell's single character, with UTF-8 or without.
TEST(TerminalCells, GlyphsAreNeverControlCodes) {
    for (int code = 0; code < 256; ++code) {
        char32_t wide = GlyphOf(static_cast<std::uint8_t>(code), true);
        EXPECT_EQ(wide, Cp437ToUnicode(static_cast<std::uint8_t>(code)));
        // The ranges left out are the C0 codes, DEL and the C1 codes, which a terminal could obey
        // instead of drawing.
        EXPECT_FALSE(wide < 0x20 || (wide >= 0x7F && wide < 0xA0)) << code;
        char32_t ascii = GlyphOf(static_cast<std::uint8_t>(code), false);
        EXPECT_TRUE(ascii >= 0x20 && ascii < 0x7F) << code;
        if (code >= 0x20 && code < 0x7F) {
            EXPECT_EQ(ascii, static_cast<char32_t>(code));
        }
    }
}

TEST(TerminalCells, AsciiStandIns) {
    const std::pair<std::uint8_t, char> cases[] = {
        {0x00, ' '}, {0xC9, '+'}, {0xCD, '-'}, {0xBA, '|'}, {0xDA, '+'}, {0xC4, '-'}, {0xB3, '|'},
        {0xC5, '+'}, {0x84, 'a'}, {0x8E, 'A'}, {0x94, 'o'}, {0x99, 'O'}, {0x81, 'u'}, {0x9A, 'U'},
        {0xE1, 's'}, {0x18, '^'}, {0x19, 'v'}, {0x1B, '<'}, {0x1A, '>'}, {0xB1, '#'}, {0xDB, '#'},
        {0xFA, '.'}, {0xFF, ' '}, {0x01, '*'}, {0x7F, '?'}, {0xE3, '?'},
    };
    for (auto [code, want] : cases)
        EXPECT_EQ(GlyphOf(code, false), static_cast<char32_t>(want)) << std::hex << int(code);
}

// Each cell is two bytes, the character and then its attribute, so the loop steps by two. 0x07 is
// the plain attribute.
ScreenImage BlankScreen() {
    ScreenImage image{};
    for (int i = 0; i < ScreenBytes; i += 2) {
        image[i] = ' ';
        image[i + 1] = 0x07;
    }
    return image;
}

// Coordinates count from 1. There is no clipping here, so the caller keeps the text within its
// row.
void Put(ScreenImage& image, int x, int y, std::string_view text, std::uint8_t attribute) {
    for (char ch : text) {
        image[CellOffset(x, y)] = static_cast<std::uint8_t>(ch);
        image[CellOffset(x, y) + 1] = attribute;
        ++x;
    }
}

// Without UTF-8 a German letter takes two cells where its row has room for them: the
// text after it moves into the next double blank of its colour; frames, other colours
// and rows without room keep their places.
TEST(TerminalCells, AsciiPictureWritesGermanLettersInTwoLetters) {
    struct Case {
        const char* Name;
        std::string Row;       // code page 437, from column 1
        std::string Expected;  // the picture's codes from column 1 (a letter without room keeps its code)
    };
    const Case cases[] = {
        {"room in the blanks behind", "\xB3 Software f\x81r Lehrer    \xB3", "\xB3 Software fuer Lehrer   \xB3"},
        {"every letter", "\x84\x94\x81\xE1\x8E\x99\x9A" "        |", "aeoeuessAeOeUe |"},
        {"a word ending the row's text", "Stra\xE1" "e  ", "Strasse "},
        {"no room: one letter", "\xB3" "f\x81r\xB3 ", "\xB3" "f\x81r\xB3 "},
        {"a single blank is no room", "f\x81r a b c", "f\x81r a b c"},
        {"a frame piece stops the move", "f\x81r \xB3   ", "f\x81r \xB3   "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScreenImage image = BlankScreen();
        Put(image, 1, 3, c.Row, 0x1E);
        image[CellOffset(ScreenColumns, 3)] = '#';  // the row ends in another cell than a blank
        const ScreenImage picture = AsciiPicture(image);
        std::string row;
        for (std::size_t x = 1; x <= c.Expected.size(); ++x) row += static_cast<char>(picture[CellOffset(static_cast<int>(x), 3)]);
        EXPECT_EQ(row, c.Expected);
        for (int x = 1; x <= ScreenColumns; ++x) EXPECT_EQ(picture[CellOffset(x, 3) + 1], image[CellOffset(x, 3) + 1]);
        EXPECT_EQ(picture[CellOffset(1, 2)], image[CellOffset(1, 2)]);
    }
    // Another colour after the word is no room either.
    ScreenImage image = BlankScreen();
    Put(image, 1, 1, "f\x81r", 0x1E);
    Put(image, 4, 1, "    ", 0x70);
    EXPECT_EQ(AsciiPicture(image)[CellOffset(2, 1)], 0x81);
}

TEST(TerminalCells, PictureOfAClearedScreenIsEmpty) {
    EXPECT_EQ(PictureText(BlankScreen(), 80, ColourKind::Sixteen, true), "");
    // A buffer of zeros must count as blank too, although its codes are 0 and its attributes are
    // not 0x07.
    ScreenImage zeros{};
    EXPECT_EQ(PictureText(zeros, 80, ColourKind::Sixteen, true), "");
}

TEST(TerminalCells, PictureStopsAtTheLastNonBlankRowAndCutsRows) {
    ScreenImage image = BlankScreen();
    Put(image, 1, 1, "Fehler bei Datei ", 0x07);
    // The text fills columns 78 to 80, the last three, so a width of 80 just holds it. Row 2 stays
    // blank and must still yield a line, because row 3 below it shows something.
    Put(image, 78, 3, "xyz", 0x07);
    // A coloured blank counts: the background shows.
    Put(image, 1, 4, " ", 0x10);
    std::string picture = PictureText(image, 80, ColourKind::Sixteen, true);
    EXPECT_EQ(picture,
              "\x1b[0;37;40mFehler bei Datei\x1b[0m\n"
              "\x1b[0m\n"
              "\x1b[0;37;40m" + std::string(77, ' ') + "xyz\x1b[0m\n"
              "\x1b[0;30;44m \x1b[0m\n");
    // On a narrower terminal the rows are cut to its width.
    std::string narrow = PictureText(image, 79, ColourKind::Sixteen, true);
    // At width 79 only the 'z' in column 80 is lost.
    EXPECT_NE(narrow.find(std::string(77, ' ') + "xy\x1b[0m\n"), std::string::npos);
    EXPECT_EQ(narrow.find("xyz"), std::string::npos);
}

// Bytes of the buffer that are control codes go out as glyphs: the only ESC in the
// picture starts an SGR code, and no BEL, CR or C1 byte appears.
TEST(TerminalCells, PictureSendsNoControlCodeFromTheBuffer) {
    ScreenImage image = BlankScreen();
    // Sent raw, these bytes would clear the screen, ring the bell and move the cursor. The literal
    // is split after \x9B because the following 1 would otherwise be read as part of the hex
    // escape.
    Put(image, 1, 1, "\x1b[2J\x07\r\x9B" "1m\x08\x0A", 0x1F);
    for (bool utf8 : {true, false}) {
        std::string picture = PictureText(image, 80, ColourKind::Sixteen, utf8);
        for (std::size_t i = 0; i < picture.size(); ++i) {
            unsigned char byte = static_cast<unsigned char>(picture[i]);
            if (byte == 0x1B) {
                ASSERT_LT(i + 1, picture.size());
                EXPECT_EQ(picture[i + 1], '[');
                std::size_t end = picture.find('m', i);
                ASSERT_NE(end, std::string::npos);
                EXPECT_EQ(picture.substr(i + 2, end - i - 2).find_first_not_of("0123456789;"), std::string::npos);
                // Jumping to the closing 'm' keeps the bytes of the sequence out of the control
                // byte check below.
                i = end;
                continue;
            }
            EXPECT_TRUE(byte >= 0x20 || byte == '\n') << "control byte " << int(byte) << " at " << i;
            if (!utf8) {
                EXPECT_LT(byte, 0x80);
            }
        }
        // The harmless characters between the codes, such as "[2J", must come through unchanged,
        // which shows that each code was replaced and not dropped.
        EXPECT_NE(picture.find(utf8 ? "\u2190[2J\u2022\u266A\u00A2" "1m\u25D8\u25D9" : "<[2J.?c1m#"),
                  std::string::npos) << picture;
    }
}

}  // namespace
