// Code page 437: the glyph of every code as Unicode, and the way back from UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The Unicode character shown for a code page 437 code (00h shows as a blank).
char32_t Cp437ToUnicode(std::uint8_t code);

// The code page 437 code of a Unicode character; ASCII maps to itself, any other
// glyph of code page 437 to its code (the PC symbols below 20h and 7Fh included, so
// "\u00A7" gives 15h), anything else gives -1.
int UnicodeToCp437(char32_t ch);

// The stand-in shown for a character that code page 437 lacks: its transliteration by
// the C library (iconv's //TRANSLIT in the C.UTF-8 locale, so it does not depend on the
// user's locale), such as ",," for "\u201E", "EUR" for "\u20AC" or "(TM)" for "\u2122",
// as up to seven printable code page 437 codes (none for a character it drops, such
// as a zero-width space); "?" where there is none. Worked out
// per block of 256 characters at its first use (thread-safe, lock-free); ASCII gives
// itself, characters from 20000h up give "?". A letter with a diaeresis on a, o or u
// that code page 437 lacks gets the German form instead ("\u01DF" "ae", "\u01D7" "Ue").
std::string_view Cp437StandIn(char32_t ch);

// Appends the UTF-8 form of a Unicode character.
void AppendUtf8(std::string& out, char32_t ch);

// Code page 437 text as UTF-8, each code through the glyph table (for tests and reports).
std::string Cp437ToUtf8(std::string_view text);

// True for the codes that keep their control meaning in a text file (NUL, tab, line
// feed, carriage return); every other code below 20h is a PC symbol.
bool StaysTextControl(std::uint8_t code);

// Code page 437 text as UTF-8 for a text file: printable ASCII and the text controls
// stay bytes, every other code becomes its glyph (15h the "\u00A7", 1Ah the arrow).
std::string Cp437TextToUtf8(std::string_view text);
