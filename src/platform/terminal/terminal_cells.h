// How a cell of the screen buffer looks on a terminal: its glyph (Unicode, or an ASCII
// stand-in where the terminal has no UTF-8), its colour pair and video attributes, and
// the plain-SGR picture of the screen printed after the program has given the terminal
// back. Pure functions, which the screen writer sends to the terminal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/console/console.h"

// What the terminal can show.
enum class ColourKind {
    Monochrome,       // no colours (or NO_COLOR): bold, underline, reverse, blink
    EightTight,       // 8 colours + bold with exactly 64 pairs (pair 0 is not ours)
    Eight,            // 8 colours + bold for the bright ones
    Sixteen,          // 16 foreground colours
};

// Picks the colour kind from what terminfo and the environment say.
ColourKind ChooseColourKind(bool hasColours, bool noColour, int colours, int pairs);

// Video attribute flags of a cell.
constexpr unsigned StyleBold = 1, StyleBlink = 2, StyleReverse = 4, StyleUnderline = 8;

struct CellStyle {
    int Pair = 0;          // colour pair; 0 in monochrome
    unsigned Flags = 0;    // Style* bits
    bool Blank = false;    // show a blank instead of the character (fg equals bg)
};

// The curses style of an attribute byte.
CellStyle StyleOf(std::uint8_t attribute, ColourKind kind);

// A colour pair the backend sets up: its number and curses colours.
struct ColourPair {
    int Pair;
    int Foreground;
    int Background;
};

// Every pair StyleOf hands out, with its colours (empty in monochrome).
std::vector<ColourPair> ColourPairs(ColourKind kind);

// The curses (ANSI) colour number of a CGA colour 0..7.
int CursesColour(int cga);

// The SGR sequence that selects an attribute, starting from a reset ("\x1b[0;...m").
std::string SgrOf(std::uint8_t attribute, ColourKind kind);

// The glyph shown for a code page 437 code: its Unicode character, or a printable
// ASCII stand-in when the terminal has no UTF-8.
char32_t GlyphOf(std::uint8_t code, bool utf8);

// The screen for a terminal without UTF-8, whose cells show ASCII stand-ins: each German
// letter becomes its two-letter form (ä "ae", ö "oe", ü "ue", ß "ss", Ä "Ae", Ö "Oe",
// Ü "Ue"), the text after it in its row moving one cell right into the first place
// where two blanks of the same attribute stand (one of them is taken), without
// passing a cell of another attribute or one that is not a letter, digit, blank or
// punctuation (a frame stays where it is). Where there is no such room the letter
// keeps its one-letter stand-in. Every other cell is as it was.
ScreenImage AsciiPicture(const ScreenImage& image);

// The screen as text for the normal screen after the end: rows down to the last
// non-blank one, each cut to `columns` cells and without its blank tail, attribute
// changes as SGR, every row ended by a reset and a line feed. A blank screen gives "".
std::string PictureText(const ScreenImage& image, int columns, ColourKind kind, bool utf8);
