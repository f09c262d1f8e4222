// Splitting a text into lines buffer by buffer: where the next line ends, how many
// bytes its line end takes, and the CR whose LF may come only with the next buffer.
// The one rule of the text stream, the loader and the catalogue's lines.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/text/line_ends.h"

// Carried from one buffer to the next: the last line ended with a CR at the buffer's
// end, so one LF at the front of the next bytes still belongs to that line end.
struct LineSplit {
    bool AfterCr = false;
};

// A line end found in a buffer.
struct LineBreak {
    std::size_t At;      // offset of the line end, or the buffer's size when the line goes on
    std::size_t Length;  // bytes the line end takes in the buffer: 0 (none), 1, or 2 for CR LF
    bool TextEnd;        // a Ctrl-Z: the text ends here
};

// The line end that FindLineEnd<Search> found at bytes[at] of bytes[0, count) (at ==
// count: none, the line goes on). A CR LF counts as one line end; a CR that is the
// buffer's last byte leaves split.AfterCr set for LineEndRest on the next bytes.
template <LineEndSearch Search>
inline LineBreak LineBreakAt(LineSplit& split, const std::uint8_t* bytes, std::size_t at, std::size_t count) {
    if (at == count) return {at, 0, false};
    const std::uint8_t ender = bytes[at];
    if (ender != LineCr) return {at, 1, Search.StopAtCtrlZ && ender == TextEndCtrlZ};
    if (at + 1 == count) {
        split.AfterCr = true;
        return {at, 1, false};
    }
    return {at, bytes[at + 1] == LineLf ? std::size_t{2} : std::size_t{1}, false};
}

// The next line end in bytes[0, count), sixteen bytes at a time (see FindLineEnd for
// Search and high, LineBreakAt for CR LF and a CR at the buffer's end).
template <LineEndSearch Search>
inline LineBreak NextLineBreak(LineSplit& split, const std::uint8_t* bytes, std::size_t count, bool& high) {
    return LineBreakAt<Search>(split, bytes, FindLineEnd<Search>(bytes, count, high), count);
}

// Bytes at the front of bytes[0, count) that still belong to the line end before them:
// 1 for the LF after a CR that ended the last buffer, else 0. Settles the CR once a
// byte has been seen.
inline std::size_t LineEndRest(LineSplit& split, const std::uint8_t* bytes, std::size_t count) {
    if (!split.AfterCr || count == 0) return 0;
    split.AfterCr = false;
    return bytes[0] == LineLf ? 1 : 0;
}
