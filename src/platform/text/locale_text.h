// Text for the user's locale (LC_CTYPE, as setlocale set it): code page 437 text and
// host file names as lines that a terminal or a script may take, in the locale's
// encoding.
#pragma once

#include <string>
#include <string_view>

// Code page 437 text in the locale's encoding: each code as the glyph the screen shows
// (so control codes such as a tab come out as their symbols), converted from UTF-8 to
// the locale's character set with the C library's transliteration ("?" where it has
// none).
std::string Cp437ToLocale(std::string_view text);

// A host file name as one printable field: each character the locale can print stays
// as it is; a backslash becomes "\\" and every other byte (control codes, C1 codes,
// bytes that are no character of the locale) "\xNN", so a tab or line feed in a name
// never splits a line and the name can be recovered.
std::string HostNameForLocale(std::string_view name);
