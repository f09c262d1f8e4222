// Code page 437: the glyph of every code as Unicode, and the way back from UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The Unicode character shown for a code page 437 code (00h shows as a blank).
char32_t Cp437ToUnicode(std::uint8_t code);

// The code page 437 code of a Unicode character; ASCII maps to itself, a character
// from 80h up that code page 437 has maps to its code, anything else gives -1.
int UnicodeToCp437(char32_t ch);

// Appends the UTF-8 form of a Unicode character.
void AppendUtf8(std::string& out, char32_t ch);

// Code page 437 text as UTF-8, each code through the glyph table (for tests and reports).
std::string Cp437ToUtf8(std::string_view text);

// Code page 437 text as UTF-8 for a text file: ASCII and control codes stay bytes,
// codes from 80h up become their characters.
std::string Cp437TextToUtf8(std::string_view text);
