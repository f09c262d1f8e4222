// The lines of a text file as the file holds them, undecoded, so that a rewrite can
// give back exactly the bytes a user wrote; and the decoding of one such line, for
// files that users edit in editors of either encoding.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// The longest line handed on whole unless the caller asks for more; a longer line is
// handed on cut to this many bytes.
constexpr std::size_t RawLineLimit = 64 * 1024;

// What reading a file's raw lines came to.
struct RawRead {
    bool Missing = false;        // no file of that name (nothing was read)
    int Error = 0;               // the DOS number of a failure, or 0
    std::string Reason;          // the host's words for the failure
    bool ByteOrderMark = false;  // the file began with the UTF-8 byte order mark
};

// Reads the file of the current directory that the DOS name finds, line by line, split
// as ReadLine splits them (CR, CR LF or LF; a Ctrl-Z ends the text; a leading UTF-8
// byte order mark belongs to no line), and hands each line's bytes to each (at most
// limit of them; cut tells that the line was longer) until each returns false.
// Only a regular file is read; anything else is a failure.
RawRead ReadRawLines(std::string_view dosName, const std::function<bool(std::string_view line, bool cut)>& each,
                     std::size_t limit = RawLineLimit);

// Raw bytes in code page 437 as a text stream reads them: unchanged, or decoded from
// UTF-8 (a character code page 437 lacks gives its stand-in, a malformed byte "?").
std::string DecodeRawLine(std::string_view line, bool utf8);

// A line in code page 437: decoded from UTF-8 when it is valid UTF-8 holding a
// non-ASCII character (utf8 is then true; characters code page 437
// lacks give their stand-ins), else its bytes as they stand.
std::string DecodeEditedLine(std::string_view line, bool& utf8);
