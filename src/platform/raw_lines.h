// The first lines of a text file as the file holds them, undecoded, so that a rewrite
// can give back exactly the bytes a user wrote (also characters shown as "?").
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct RawLines {
    std::vector<std::string> Lines;  // without their line ends
    bool ByteOrderMark = false;      // the file began with the UTF-8 byte order mark
};

// Reads the first count lines of a host file, split as ReadLine splits them (CR, CR LF
// or LF; a Ctrl-Z ends the text; a leading UTF-8 byte order mark belongs to no line).
// Each line keeps at most its first 1020 bytes (255 characters of up to 4 bytes).
// False when the file cannot be read.
bool ReadRawLines(const std::string& hostPath, std::size_t count, RawLines& raw);

// The bytes of a raw line that hold its first characters: that many bytes, or, for a
// UTF-8 text, the characters that decode to that many (a malformed byte counts as one;
// a stand-in of several characters that runs past the count is taken whole).
std::string_view RawPrefix(std::string_view line, std::size_t characters, bool utf8);

// Raw bytes in code page 437 as a text stream reads them: unchanged, or decoded from
// UTF-8 (a character code page 437 lacks gives its stand-in, a malformed byte "?").
std::string DecodeRawLine(std::string_view line, bool utf8);
