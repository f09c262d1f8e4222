// Decoding one document line: characters from its first bytes, composed where they
// may compose, overstrike resolved, mapped to code page 437 with the file's tabs laid
// out. Only lines with a byte from 80h up, a tab or a backspace come here.
#include "platform/text/document_line.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <utf8proc.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/text/cp437.h"
#include "platform/text/utf8.h"

namespace {

// A malformed byte of a line read as UTF-8 stands for itself, above every character.
constexpr char32_t RawByte = 0x110000;
// The most characters a line's window gives, also after composing (a composed stretch
// may have more characters than its source where a character decomposes for good).
constexpr std::size_t MaxUnits = 4 * LineWindowBytes;
// Below this no character takes part in a composition.
constexpr char32_t FirstComposing = 0x300;

constexpr std::uint8_t Backspace = 0x08, Tab = 0x09;

// Bytes of the malformed place at bytes[0, count): the byte that begins it and the
// continuation bytes a valid sequence could have had after it.
std::size_t MalformedLength(const std::uint8_t* bytes, std::size_t count) {
    const std::uint8_t b0 = bytes[0];
    if (b0 < 0xC2 || b0 > 0xF4) return 1;
    const std::size_t need = b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
    std::size_t k = 1;
    while (k < need && k < count) {
        const std::uint8_t c = bytes[k];
        if (k == 1 ? (c < lo || c > hi) : (c & 0xC0) != 0x80) break;
        ++k;
    }
    return k;
}

// The characters of a line, in a buffer of the line's own.
struct Units {
    char32_t Ch[MaxUnits];
    bool Bright[MaxUnits];
    std::size_t Count = 0;
    void Add(char32_t ch) {
        if (Count < MaxUnits) {
            Ch[Count] = ch;
            Bright[Count] = false;
            ++Count;
        }
    }
};

// True when a character from FirstComposing up may make its stretch differ from its
// composed form: a combining mark, a character that may follow another in a composition
// (a Hangul vowel or final, some vowel signs), or one with a canonical decomposition.
bool MayCompose(char32_t ch) {
    if (ch >= 0x1160 && ch < 0x1200) return true;  // Hangul vowels and finals compose by rule
    const utf8proc_property_t* p = utf8proc_get_property(static_cast<utf8proc_int32_t>(ch));
    return p->combining_class != 0 || (p->comb_index != UINT16_MAX && p->comb_index >= 0x8000) ||
           (p->decomp_seqindex != UINT16_MAX && p->decomp_type == 0);
}

// Appends the valid UTF-8 stretch bytes[0, count) as its characters, composed (NFC)
// when one of them may take part in a composition.
void AddValidStretch(Units& units, const std::uint8_t* bytes, std::size_t count, bool composing) {
    if (composing) {
        utf8proc_int32_t buffer[MaxUnits];
        const auto options = static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE);
        utf8proc_ssize_t n = utf8proc_decompose(bytes, static_cast<utf8proc_ssize_t>(count), buffer,
                                                static_cast<utf8proc_ssize_t>(MaxUnits), options);
        if (n >= 0 && static_cast<std::size_t>(n) <= MaxUnits) {
            n = utf8proc_normalize_utf32(buffer, n, options);
            if (n >= 0) {
                for (utf8proc_ssize_t k = 0; k < n; ++k) units.Add(static_cast<char32_t>(buffer[k]));
                return;
            }
        }
    }
    for (std::size_t i = 0; i < count;) {
        char32_t ch;
        int r = DecodeUtf8Fast(bytes + i, count - i, ch);
        units.Add(ch);
        i += static_cast<std::size_t>(r);
    }
}

// The characters beginning in the line's window, read as UTF-8.
void ReadUtf8Units(const std::uint8_t* bytes, std::size_t count, std::size_t window, Units& units) {
    std::size_t i = 0;
    while (i < window) {
        // A valid stretch: up to the next malformed byte or the window's end.
        const std::size_t start = i;
        bool composing = false;
        while (i < window) {
            if (bytes[i] < 0x80) {
                ++i;
                continue;
            }
            char32_t ch;
            int r = DecodeUtf8Fast(bytes + i, count - i, ch);
            if (r <= 0) break;
            composing = composing || (ch >= FirstComposing && MayCompose(ch));
            i += static_cast<std::size_t>(r);
        }
        if (i > start) AddValidStretch(units, bytes + start, i - start, composing);
        if (i < window) units.Add(RawByte + bytes[i++]);
    }
}

// Resolves overstrike in place: a character, a backspace and the same character again
// is that character, bright; with an underscore on either side, the other character.
// Chains ("_ BS x BS x") resolve from the left. Any other backspace stays a character.
void ResolveOverstrike(Units& u) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < u.Count; ++i) {
        const char32_t ch = u.Ch[i];
        if (ch == Backspace && out > 0 && i + 1 < u.Count && u.Ch[out - 1] != Backspace && u.Ch[i + 1] != Backspace) {
            const char32_t before = u.Ch[out - 1], after = u.Ch[i + 1];
            if (before == after) {
                u.Bright[out - 1] = true;
                ++i;
                continue;
            }
            if (before == '_') {
                u.Ch[out - 1] = after;
                u.Bright[out - 1] = false;
                ++i;
                continue;
            }
            if (after == '_') {
                ++i;
                continue;
            }
        }
        u.Ch[out] = ch;
        u.Bright[out] = u.Bright[i];
        ++out;
    }
    u.Count = out;
}

// Puts the characters into out as codes: the file's tabs to their stops, each other
// character its code or its stand-in, up to the kept characters.
void PutCodes(const Units& u, DecodedLine& out) {
    const std::uint8_t* table = Cp437Table();
    std::size_t o = 0;
    out.Marked = false;
    for (std::size_t i = 0; i < u.Count && o < LineKeptCharacters; ++i) {
        const char32_t ch = u.Ch[i];
        const std::uint8_t mark = u.Bright[i] ? CodeBright : 0;
        if (ch == Tab) {
            const std::size_t next = std::min((o / LineTabWidth + 1) * LineTabWidth, LineKeptCharacters);
            std::memset(out.Codes + o, ' ', next - o);
            std::memset(out.Marks + o, mark, next - o);
            o = next;
        } else if (ch < 0x80 || ch >= RawByte) {
            out.Codes[o] = static_cast<std::uint8_t>(ch < 0x80 ? ch : ch - RawByte);
            out.Marks[o++] = mark;
        } else if (std::uint8_t code = ch < 0x10000 ? table[ch] : 0; code != 0) {
            out.Codes[o] = code;
            out.Marks[o++] = static_cast<std::uint8_t>(mark | (code < 0x20 ? CodeGlyph : 0));
        } else {
            const std::string_view standIn = Cp437StandIn(ch);
            const std::size_t n = std::min(standIn.size(), LineKeptCharacters - o);
            std::memcpy(out.Codes + o, standIn.data(), n);
            std::memset(out.Marks + o, mark, n);
            o += n;
        }
    }
    out.Length = o;
    for (std::size_t i = 0; i < o && !out.Marked; ++i) out.Marked = out.Marks[i] != 0;
}

// The common line in one pass: read as UTF-8 without a malformed byte, a backspace or a
// character that may compose, or read byte for byte without a backspace; tabs laid out
// on the way. False (out unfinished) when the line needs the whole way.
bool DecodePlainLine(const std::uint8_t* bytes, std::size_t count, std::size_t window, bool utf8, DecodedLine& out) {
    const std::uint8_t* table = Cp437Table();
    std::size_t o = 0, i = 0;
    bool marked = false;
    while (i < window && o < LineKeptCharacters) {
        const std::uint8_t b = bytes[i];
        if (b == Backspace) return false;
        if (b == Tab) {
            const std::size_t next = std::min((o / LineTabWidth + 1) * LineTabWidth, LineKeptCharacters);
            std::memset(out.Codes + o, ' ', next - o);
            std::memset(out.Marks + o, 0, next - o);
            o = next;
            ++i;
            continue;
        }
        if (b < 0x80 || !utf8) {
            out.Codes[o] = b;
            out.Marks[o++] = 0;
            ++i;
            continue;
        }
        char32_t ch;
        const int r = DecodeUtf8Fast(bytes + i, count - i, ch);
        if (r <= 0 || (ch >= FirstComposing && MayCompose(ch))) return false;
        i += static_cast<std::size_t>(r);
        if (std::uint8_t code = ch < 0x10000 ? table[ch] : 0; code != 0) {
            out.Codes[o] = code;
            out.Marks[o] = code < 0x20 ? CodeGlyph : 0;
            marked = marked || code < 0x20;
            ++o;
        } else {
            const std::string_view standIn = Cp437StandIn(ch);
            const std::size_t n = std::min(standIn.size(), LineKeptCharacters - o);
            std::memcpy(out.Codes + o, standIn.data(), n);
            std::memset(out.Marks + o, 0, n);
            o += n;
        }
    }
    // A backspace right after the kept characters may still strike the last of them, and
    // a combining mark right after them compose with it.
    if (o == LineKeptCharacters && i < window) {
        if (bytes[i] == Backspace) return false;
        char32_t ch;
        if (utf8 && bytes[i] >= 0x80 && DecodeUtf8Fast(bytes + i, count - i, ch) > 0 && ch >= FirstComposing &&
            MayCompose(ch))
            return false;
    }
    out.Length = o;
    out.Marked = marked;
    return true;
}

}  // namespace

void AddLineEvidence(Utf8Evidence& evidence, const std::uint8_t* bytes, std::size_t count) {
    const std::size_t window = std::min(count, LineWindowBytes);
    std::size_t i = FindNonAscii(bytes, window);
    while (i < window) {
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        char32_t ch;
        int r = DecodeUtf8Fast(bytes + i, count - i, ch);
        if (r > 0) {
            ++evidence.Valid;
            i += static_cast<std::size_t>(r);
        } else {
            ++evidence.Malformed;
            i += MalformedLength(bytes + i, count - i);
        }
    }
}

void DecodeDocumentLine(const std::uint8_t* bytes, std::size_t count, bool utf8, bool skipMark, DecodedLine& out) {
    static_assert(MaxUnits >= LineWindowBytes);
    if (utf8 && skipMark && count >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        bytes += 3;
        count -= 3;
    }
    const std::size_t window = std::min(count, LineWindowBytes);
    if (DecodePlainLine(bytes, count, window, utf8, out)) return;
    Units units;
    if (utf8) {
        ReadUtf8Units(bytes, count, window, units);
    } else {
        for (std::size_t i = 0; i < window; ++i) units.Add(bytes[i] < 0x80 ? bytes[i] : RawByte + bytes[i]);
    }
    ResolveOverstrike(units);
    PutCodes(units, out);
}

std::string ComposedUtf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    bool composing = false;
    for (std::size_t i = FindNonAscii(bytes, text.size()); i < text.size() && !composing;) {
        char32_t ch;
        int r = DecodeUtf8Fast(bytes + i, text.size() - i, ch);
        if (r <= 0) return std::string(text);
        composing = ch >= FirstComposing && MayCompose(ch);
        i += static_cast<std::size_t>(r);
    }
    if (!composing) return std::string(text);
    const auto options = static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE);
    utf8proc_ssize_t n = utf8proc_decompose(bytes, static_cast<utf8proc_ssize_t>(text.size()), nullptr, 0, options);
    if (n < 0) return std::string(text);
    std::vector<utf8proc_int32_t> buffer(static_cast<std::size_t>(n) + 1);
    n = utf8proc_decompose(bytes, static_cast<utf8proc_ssize_t>(text.size()), buffer.data(), n, options);
    if (n < 0) return std::string(text);
    n = utf8proc_normalize_utf32(buffer.data(), n, options);
    if (n < 0) return std::string(text);
    std::string out;
    for (utf8proc_ssize_t k = 0; k < n; ++k) AppendUtf8(out, static_cast<char32_t>(buffer[static_cast<std::size_t>(k)]));
    return out;
}

bool NeedsLineLayout(const std::uint8_t* bytes, std::size_t count) {
    count = std::min<std::size_t>(count, LineKeptCharacters + 1);
    std::size_t i = 0;
#ifdef __SSE2__
    if (count >= 16) {
        // Sixteen bytes at a time, the last block overlapping the one before.
        const __m128i bs = _mm_set1_epi8(Backspace), tab = _mm_set1_epi8(Tab);
        for (;; i += 16) {
            if (i + 16 > count) i = count - 16;
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
            if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, bs), _mm_cmpeq_epi8(v, tab))) != 0) return true;
            if (i + 16 == count) return false;
        }
    }
#endif
    for (; i < count; ++i)
        if (bytes[i] == Backspace || bytes[i] == Tab) return true;
    return false;
}
