// What ends a line and a text in the system's files: CR, LF (CR LF counting as one line
// end), Ctrl-Z (the end of the text) and a UTF-8 byte order mark before the first line.
// The one line-end finder of the text stream, the loader and the catalogue's lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

constexpr std::uint8_t LineCr = '\r', LineLf = '\n', TextEndCtrlZ = 0x1A;

// The UTF-8 byte order mark: where a text begins with it, it is no character of the text.
constexpr std::string_view Utf8ByteOrderMark = "\xEF\xBB\xBF";

// Where the first line of a text begins in its first bytes[0, count): after a byte
// order mark, else at 0.
inline std::size_t FirstLineBegin(const void* bytes, std::size_t count) {
    const std::size_t mark = Utf8ByteOrderMark.size();
    return count >= mark && std::memcmp(bytes, Utf8ByteOrderMark.data(), mark) == 0 ? mark : 0;
}

// True when the first line bytes[0, count) is nothing but a byte order mark.
inline bool OnlyByteOrderMark(const void* bytes, std::size_t count) {
    return count != 0 && FirstLineBegin(bytes, count) == count;
}

// Which bytes end a line for FindLineEnd, and whether it notes a byte from 80h up.
struct LineEndSearch {
    bool StopAtCtrlZ;  // Ctrl-Z ends the line (and the text) as well
    bool NoteHigh;     // tell whether a byte before the end is from 80h up
};
// The loader's: the raw bytes of a file, where it decides on UTF-8 line by line.
constexpr LineEndSearch RawBytes{true, true};
// The text stream's: its text is cut at the Ctrl-Z already, and a 1Ah in it may be a
// character decoded from UTF-8.
constexpr LineEndSearch CutText{false, false};

// Offset of the first line end in bytes[0, count), or count when there is none, sixteen
// bytes at a time; with NoteHigh, high tells whether a byte before it is from 80h up.
// Inline, for the loader's hot loop.
template <LineEndSearch Search>
inline std::size_t FindLineEnd(const std::uint8_t* bytes, std::size_t count, bool& high) {
    std::size_t i = 0;
    high = false;
#ifdef __SSE2__
    const __m128i cr = _mm_set1_epi8(LineCr), lf = _mm_set1_epi8(LineLf), z = _mm_set1_epi8(TextEndCtrlZ);
    __m128i seen = _mm_setzero_si128();
    for (; i + 16 <= count; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf));
        if constexpr (Search.StopAtCtrlZ) ends = _mm_or_si128(ends, _mm_cmpeq_epi8(v, z));
        auto hits = static_cast<unsigned>(_mm_movemask_epi8(ends));
        if (hits != 0) {
            unsigned at = static_cast<unsigned>(__builtin_ctz(hits));
            if constexpr (Search.NoteHigh) {
                auto before = static_cast<unsigned>(_mm_movemask_epi8(v)) & ((1u << at) - 1);
                high = _mm_movemask_epi8(seen) != 0 || before != 0;
            }
            return i + at;
        }
        if constexpr (Search.NoteHigh) seen = _mm_or_si128(seen, v);
    }
    if constexpr (Search.NoteHigh) high = _mm_movemask_epi8(seen) != 0;
#endif
    for (; i < count; ++i) {
        std::uint8_t b = bytes[i];
        if (b == LineCr || b == LineLf || (Search.StopAtCtrlZ && b == TextEndCtrlZ)) return i;
        if (Search.NoteHigh && (b & 0x80)) high = true;
    }
    return count;
}
