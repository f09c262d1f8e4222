// Strict UTF-8 decoding for text files and host file names, and a fast lookup of a
// Unicode character's code page 437 code.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include "platform/text/cp437.h"

// Result of decoding one character: its length in bytes, 0 when the bytes end inside
// a sequence that may still be completed, or -1 for a malformed sequence (overlong
// forms, surrogates and values above 10FFFFh are malformed).
int DecodeUtf8(const std::uint8_t* bytes, std::size_t count, char32_t& ch);

// DecodeUtf8 with the one- and two-byte forms handled inline (the common ones in text).
inline int DecodeUtf8Fast(const std::uint8_t* bytes, std::size_t count, char32_t& ch) {
    std::uint8_t b0 = bytes[0];
    if (b0 < 0x80) {
        ch = b0;
        return 1;
    }
    if (b0 >= 0xC2 && b0 < 0xE0 && count >= 2 && (bytes[1] & 0xC0) == 0x80) {
        ch = static_cast<char32_t>((b0 & 0x1F) << 6 | (bytes[1] & 0x3F));
        return 2;
    }
    return DecodeUtf8(bytes, count, ch);
}

// True when bytes[0, count) is valid UTF-8 in which at least one character is not
// ASCII; scanning stops at the first Ctrl-Z (1Ah), which ends a text.
bool IsUtf8Text(const std::uint8_t* bytes, std::size_t count);

// Offset of the first byte from 80h up in bytes[0, count), or count when there is none.
std::size_t FindNonAscii(const std::uint8_t* bytes, std::size_t count);

// Scans a text in pieces for IsUtf8Text: feed each piece in turn, then finish.
struct Utf8Scan {
    bool Valid = true;      // no malformed sequence so far
    bool NonAscii = false;  // a character from 80h up seen
    bool Ended = false;     // a Ctrl-Z was reached; nothing after it counts
    std::uint8_t Carry[4] = {};
    std::size_t CarryCount = 0;  // bytes of a sequence split at the piece's end
};
// Feeds the next piece; returns false once the answer is known (invalid or ended).
bool FeedUtf8Scan(Utf8Scan& scan, const std::uint8_t* bytes, std::size_t count);
// The answer after the last piece: valid UTF-8 holding a non-ASCII character.
bool FinishUtf8Scan(const Utf8Scan& scan);

// The code page 437 code of a character of a text, or -1 when code page 437 lacks it:
// the answers of UnicodeToCp437 (all 256 glyphs, the PC symbols below 20h included),
// except that the symbols of the line-end codes 0Ah and 0Dh give -1.
int Cp437CodeOf(char32_t ch);

// The table behind Cp437CodeOf for the characters 0 to FFFFh: the code, or 0 when code
// page 437 lacks the character (below 80h a character is its own code).
const std::uint8_t* Cp437Table();

// Every code page 437 code as a text of one character: Cp437Singles.data() + code.
extern const std::array<char, 256> Cp437Singles;

// Decodes the character at the start of bytes to code page 437 through table
// (Cp437Table): code becomes its code, or 0 for a character code page 437 lacks, whose
// stand-in (Cp437StandIn: one or more codes, "?" where there is none) is then in
// standIn. Returns what DecodeUtf8 returns: the length, 0 for a sequence the bytes end
// inside, -1 for a malformed one; code and standIn are set only for a length above 0.
inline int DecodeCp437Char(const std::uint8_t* table, const std::uint8_t* bytes, std::size_t count,
                           std::uint8_t& code, std::string_view& standIn) {
    char32_t ch;
    int r = DecodeUtf8Fast(bytes, count, ch);
    if (r > 0) {
        code = ch < 0x10000 ? table[ch] : 0;
        if (code == 0) standIn = Cp437StandIn(ch);
    }
    return r;
}

// The same as a text: the code as one character, or the stand-in.
inline int DecodeCp437Text(const std::uint8_t* table, const std::uint8_t* bytes, std::size_t count,
                           std::string_view& text) {
    std::uint8_t code = 0;
    int r = DecodeCp437Char(table, bytes, count, code, text);
    if (r > 0 && code != 0) text = std::string_view(Cp437Singles.data() + code, 1);
    return r;
}

// The most codes one character of UTF-8 text decodes to, per byte of its encoding:
// a buffer of that many codes per byte holds any decoded text.
constexpr std::size_t Cp437CodesPerByte = 4;

// What DecodeToCp437 did: bytes read and codes written.
struct Cp437Run {
    std::size_t Read, Written;
};

// How DecodeToCp437 ends: at a number of codes (a stand-in that the limit cuts keeps its
// first codes), and whether a sequence that the bytes end inside stops the decoding (for
// the caller to complete it later) or is malformed too.
struct Cp437Decoding {
    bool Limited;  // at most limit codes; without, out has room for all
    bool KeepCut;
};
// The loader's kept characters of a line, and the text stream's whole chunks.
constexpr Cp437Decoding KeptPart{true, false}, WholeChunk{false, true};

// The codes that out still has room for after written of them under Mode.
template <Cp437Decoding Mode>
constexpr std::size_t Cp437Room(std::size_t written, std::size_t limit) {
    if constexpr (Mode.Limited) return limit - written;
    return std::numeric_limits<std::size_t>::max();
}

// Decodes UTF-8 bytes[0, count) to code page 437 into out as Mode says; a malformed
// byte becomes "?". Runs of ASCII go through eight bytes at a time.
template <Cp437Decoding Mode>
inline Cp437Run DecodeToCp437(const std::uint8_t* bytes, std::size_t count, std::uint8_t* out,
                              std::size_t limit = 0) {
    const std::uint8_t* table = Cp437Table();
    std::size_t i = 0, o = 0;
    while (i < count && Cp437Room<Mode>(o, limit) > 0) {
        while (count - i >= 8 && Cp437Room<Mode>(o, limit) >= 8) {
            std::uint64_t w;
            std::memcpy(&w, bytes + i, 8);
            if ((w & 0x8080808080808080ULL) != 0) break;
            std::memcpy(out + o, &w, 8);
            i += 8;
            o += 8;
        }
        if (i >= count || Cp437Room<Mode>(o, limit) == 0) break;
        if (bytes[i] < 0x80) {
            out[o++] = bytes[i++];
            continue;
        }
        std::uint8_t code;
        std::string_view standIn;
        int r = DecodeCp437Char(table, bytes + i, count - i, code, standIn);
        if (Mode.KeepCut && r == 0) break;
        if (r <= 0) {
            out[o++] = '?';
            ++i;
            continue;
        }
        if (code != 0) {
            out[o++] = code;
        } else {
            std::size_t n = std::min(standIn.size(), Cp437Room<Mode>(o, limit));
            std::memcpy(out + o, standIn.data(), n);
            o += n;
        }
        i += static_cast<std::size_t>(r);
    }
    return {i, o};
}
