// Strict UTF-8 decoding, the piecewise validity scan and the table lookup back to
// code page 437.
#include "platform/text/utf8.h"

#include <array>
#include <cstring>

#include "platform/text/cp437.h"

int DecodeUtf8(const std::uint8_t* bytes, std::size_t count, char32_t& ch) {
    std::uint8_t b0 = bytes[0];
    if (b0 < 0x80) {
        ch = b0;
        return 1;
    }
    int need;
    std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 < 0xC2) {
        return -1;  // a continuation byte, or an overlong two-byte form
    } else if (b0 < 0xE0) {
        need = 2;
        ch = b0 & 0x1F;
    } else if (b0 < 0xF0) {
        need = 3;
        ch = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;  // overlong below 800h
        if (b0 == 0xED) hi = 0x9F;  // surrogates
    } else if (b0 < 0xF5) {
        need = 4;
        ch = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;  // overlong below 10000h
        if (b0 == 0xF4) hi = 0x8F;  // above 10FFFFh
    } else {
        return -1;
    }
    for (int k = 1; k < need; ++k) {
        if (static_cast<std::size_t>(k) >= count) return 0;
        std::uint8_t c = bytes[k];
        if (k == 1 ? (c < lo || c > hi) : (c & 0xC0) != 0x80) return -1;
        ch = (ch << 6) | (c & 0x3F);
    }
    return need;
}

namespace {

// True when the 8 bytes at p are all ASCII and none is a Ctrl-Z.
inline bool PlainAsciiWord(const std::uint8_t* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    constexpr std::uint64_t Ones = 0x0101010101010101ULL, Highs = 0x8080808080808080ULL;
    std::uint64_t z = w ^ (Ones * 0x1A);
    bool hasCtrlZ = ((z - Ones) & ~z & Highs) != 0;
    return (w & Highs) == 0 && !hasCtrlZ;
}

}  // namespace

bool FeedUtf8Scan(Utf8Scan& scan, const std::uint8_t* bytes, std::size_t count) {
    if (!scan.Valid || scan.Ended) return false;
    std::size_t i = 0;
    char32_t ch;
    if (scan.CarryCount > 0) {
        // Complete the sequence split at the previous piece's end, a byte at a time.
        int r = 0;
        while (r == 0 && i < count && scan.CarryCount < 4) {
            scan.Carry[scan.CarryCount++] = bytes[i++];
            r = DecodeUtf8(scan.Carry, scan.CarryCount, ch);
        }
        if (r < 0) {
            scan.Valid = false;
            return false;
        }
        if (r == 0) return true;
        scan.NonAscii = true;
        scan.CarryCount = 0;
    }
    while (i < count) {
        while (i + 8 <= count && PlainAsciiWord(bytes + i)) i += 8;
        if (i >= count) break;
        std::uint8_t b = bytes[i];
        if (b == 0x1A) {
            scan.Ended = true;
            return false;
        }
        if (b < 0x80) {
            ++i;
            continue;
        }
        int r = DecodeUtf8Fast(bytes + i, count - i, ch);
        if (r < 0) {
            scan.Valid = false;
            return false;
        }
        if (r == 0) {
            scan.CarryCount = count - i;
            std::memcpy(scan.Carry, bytes + i, scan.CarryCount);
            return true;
        }
        scan.NonAscii = true;
        i += static_cast<std::size_t>(r);
    }
    return true;
}

bool FinishUtf8Scan(const Utf8Scan& scan) {
    return scan.Valid && scan.CarryCount == 0 && scan.NonAscii;
}

bool IsUtf8Text(const std::uint8_t* bytes, std::size_t count) {
    Utf8Scan scan;
    FeedUtf8Scan(scan, bytes, count);
    return FinishUtf8Scan(scan);
}

namespace {

constexpr std::array<char, 256> MakeSingles() {
    std::array<char, 256> codes{};
    for (int code = 0; code < 256; ++code) codes[static_cast<std::size_t>(code)] = static_cast<char>(code);
    return codes;
}

}  // namespace

constinit const std::array<char, 256> Cp437Singles = MakeSingles();

const std::uint8_t* Cp437Table() {
    // Every glyph of code page 437 lies in the basic plane. The symbols of 0Ah and 0Dh
    // are left out: in a text those codes are line ends, so they stay "?".
    static const std::array<std::uint8_t, 0x10000> table = [] {
        std::array<std::uint8_t, 0x10000> t{};
        for (int code = 1; code < 0x100; ++code) {
            if (code == '\n' || code == '\r') continue;
            char32_t u = Cp437ToUnicode(static_cast<std::uint8_t>(code));
            if (u >= 0x80 && u < 0x10000 && UnicodeToCp437(u) == code) t[u] = static_cast<std::uint8_t>(code);
        }
        for (int c = 0; c < 0x80; ++c) t[c] = static_cast<std::uint8_t>(c);
        return t;
    }();
    return table.data();
}

int Cp437CodeOf(char32_t ch) {
    if (ch < 0x80) return static_cast<int>(ch);
    if (ch >= 0x10000) return -1;
    std::uint8_t code = Cp437Table()[ch];
    return code == 0 ? -1 : code;
}

std::size_t FindNonAscii(const std::uint8_t* bytes, std::size_t count) {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, bytes + i, 8);
        if ((w & 0x8080808080808080ULL) != 0) break;
    }
    for (; i < count; ++i)
        if (bytes[i] >= 0x80) return i;
    return count;
}
