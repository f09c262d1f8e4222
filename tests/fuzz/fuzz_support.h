// Shared pieces of the fuzz targets: a private working directory that goes away on
// every way out, files written into it, a check that stops the run with a message,
// inputs expanded by runs to documents of any size, and reference readings of a text
// file's bytes to compare the real readers with. The references decode UTF-8 and code
// page 437 on their own (a decoder written here and the C library's iconv tables), so
// a fault in the program's decoding cannot hide in them; composed forms come from
// libunistring, which the program does not use.
#pragma once

#include <fcntl.h>
#include <iconv.h>
#include <locale.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <uninorm.h>

#include "platform/files/text_stream.h"

// Stops the run (libFuzzer keeps the input) when the condition does not hold.
#define FUZZ_CHECK(condition)                                                                    \
    do {                                                                                         \
        if (!(condition)) {                                                                      \
            std::fprintf(stderr, "check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            std::abort();                                                                        \
        }                                                                                        \
    } while (0)

// Makes a fresh directory under the temporary folder the current directory, once per
// process. A watcher process of its own removes it as soon as the target's process has
// ended in any way (a failed check, a sanitizer's report, a crash, a kill): it waits on
// a pipe that only the target holds open.
inline void EnterScratchDirectory() {
    static std::string dir;
    if (!dir.empty()) return;
    // Memory-backed where there is such a folder: the catalogue's rewrite syncs its file.
    std::error_code error;
    std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error)
                                     ? std::filesystem::path("/dev/shm")
                                     : std::filesystem::temp_directory_path();
    // The process id in the name tells the fuzz runner whose folder it is.
    std::string pattern = (base / ("tolwen-fuzz-" + std::to_string(getpid()) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) std::abort();
    dir = pattern;
    int link[2];
    if (pipe(link) != 0) std::abort();
    pid_t watcher = fork();
    if (watcher < 0) std::abort();
    if (watcher == 0) {
        // Out of the target's process group, so a Ctrl-C or a group kill that ends the
        // target leaves the watcher to clean up.
        setsid();
        signal(SIGINT, SIG_IGN);
        signal(SIGTERM, SIG_IGN);
        signal(SIGHUP, SIG_IGN);
        close(link[1]);
        // Holds no output pipe of the target's open, and not the folder itself.
        int devNull = open("/dev/null", O_RDWR);
        if (devNull >= 0) {
            dup2(devNull, 0);
            dup2(devNull, 1);
            dup2(devNull, 2);
        }
        if (chdir("/") != 0) _exit(1);
        char byte;
        while (read(link[0], &byte, 1) != 0) {
        }
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
        _exit(0);
    }
    close(link[0]);
    // Programs the target starts must not hold the pipe open.
    fcntl(link[1], F_SETFD, FD_CLOEXEC);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    });
}

// True when the bytes begin as a gzip, xz, bzip2 or zstd file does (its magic number),
// as written in the formats' own descriptions.
inline bool BeginsLikeCompressed(std::string_view bytes) {
    static const std::string_view Magic[] = {std::string_view("\x1F\x8B\x08", 3), std::string_view("\xFD" "7zXZ\0", 6),
                                             std::string_view("\x28\xB5\x2F\xFD", 4), "BZh"};
    for (std::string_view magic : Magic)
        if (bytes.substr(0, magic.size()) == magic) return true;
    return false;
}

// A plain document's bytes: one that would begin as a compressed file does gets a blank
// before it, since the program reads such a file as the text it holds (compressed_text
// checks that reading); the targets of plain text check the rest.
inline void KeepPlain(std::string& bytes) {
    if (BeginsLikeCompressed(bytes)) bytes.insert(0, 1, ' ');
}

inline void WriteWholeFile(const std::string& name, std::string_view bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) std::abort();
}

inline std::string ReadWholeFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One UTF-8 character decoded the plain way: the length the lead byte announces, that
// many continuation bytes, then the value's checks (shortest form, no surrogate, at
// most 10FFFFh). Returns the length; 0 when the bytes end inside a sequence that some
// further bytes would make valid; -1 when no further bytes could.
inline int ReferenceDecodeUtf8(const std::uint8_t* bytes, std::size_t count, char32_t& ch) {
    auto complete = [](const std::uint8_t* b, int length, char32_t& value) {
        value = length == 1 ? b[0] : b[0] & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            if ((b[k] & 0xC0) != 0x80) return false;
            value = value << 6 | (b[k] & 0x3F);
        }
        static constexpr char32_t Least[5] = {0, 0, 0x80, 0x800, 0x10000};
        return value >= Least[length] && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
    };
    const std::uint8_t lead = bytes[0];
    int length = 0;
    while (length < 8 && (lead & (0x80 >> length))) ++length;
    if (length == 0) length = 1;
    else if (length == 1 || length > 4) return -1;
    if (count >= static_cast<std::size_t>(length)) return complete(bytes, length, ch) ? length : -1;
    // Too few bytes: valid so far when some byte in the next place, and plain
    // continuation bytes after it, complete it.
    std::uint8_t trial[4];
    for (std::size_t k = 0; k < count; ++k) trial[k] = bytes[k];
    for (int next = 0x80; next <= 0xBF; ++next) {
        trial[count] = static_cast<std::uint8_t>(next);
        for (int k = static_cast<int>(count) + 1; k < length; ++k) trial[k] = 0x80;
        char32_t ignored;
        if (complete(trial, length, ignored)) return 0;
    }
    return -1;
}

// The glyph of every code page 437 code as Unicode: 00h a blank, the PC symbols of 01h
// to 1Fh and 7Fh from the table below, ASCII as itself, 80h to FFh from the C
// library's IBM437 converter.
inline const std::array<char32_t, 256>& ReferenceGlyphs() {
    static const std::array<char32_t, 256> glyphs = [] {
        std::array<char32_t, 256> g{};
        static constexpr char32_t LowSymbols[32] = {
            0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
            0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
            0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
        for (int c = 0; c < 32; ++c) g[c] = LowSymbols[c];
        for (int c = 32; c < 0x7F; ++c) g[c] = static_cast<char32_t>(c);
        g[0x7F] = 0x2302;
        iconv_t cd = iconv_open("UTF-32LE", "IBM437");
        if (cd == reinterpret_cast<iconv_t>(-1)) std::abort();
        for (int c = 0x80; c < 0x100; ++c) {
            char in = static_cast<char>(c);
            std::uint32_t out = 0;
            char* from = &in;
            char* to = reinterpret_cast<char*>(&out);
            std::size_t inLeft = 1, outLeft = sizeof out;
            if (iconv(cd, &from, &inLeft, &to, &outLeft) == static_cast<std::size_t>(-1)) std::abort();
            g[c] = out;
        }
        iconv_close(cd);
        return g;
    }();
    return glyphs;
}

// The code page 437 code of each Unicode character that has one (0 for none): ASCII as
// itself, every other glyph of ReferenceGlyphs but those of 0Ah and 0Dh, which are line
// ends in a text.
inline const std::vector<std::uint8_t>& ReferenceCp437Codes() {
    static const std::vector<std::uint8_t> codes = [] {
        std::vector<std::uint8_t> t(0x110000, 0);
        for (int c = 1; c < 0x100; ++c)
            if (c != '\n' && c != '\r' && (c < 0x20 || c >= 0x7F)) t[ReferenceGlyphs()[c]] = static_cast<std::uint8_t>(c);
        for (int c = 1; c < 0x80; ++c) t[c] = static_cast<std::uint8_t>(c);
        return t;
    }();
    return codes;
}

// Appends a character in UTF-8.
inline void ReferenceAppendUtf8(std::string& out, char32_t ch) {
    if (ch < 0x80) {
        out += static_cast<char>(ch);
        return;
    }
    int length = ch < 0x800 ? 2 : ch < 0x10000 ? 3 : 4;
    char bytes[4];
    for (int k = length - 1; k > 0; --k, ch >>= 6) bytes[k] = static_cast<char>(0x80 | (ch & 0x3F));
    bytes[0] = static_cast<char>((0xF00 >> length) | ch);
    out.append(bytes, static_cast<std::size_t>(length));
}

// The stand-in of a character code page 437 lacks, worked out on its own: the C
// library's transliteration of that one character to IBM437 in the C.UTF-8 locale,
// taken when it is up to 7 codes none of which is a control code (none at all: the
// character is dropped); "?" otherwise, and for the characters from 20000h up. A
// letter whose canonical decomposition is a, o or u (or A, O, U) with a diaeresis among
// its marks gets "ae", "oe", "ue" ("Ae", "Oe", "Ue") instead.
inline std::string ReferenceStandIn(char32_t ch) {
    static std::map<char32_t, std::string> known;
    if (auto it = known.find(ch); it != known.end()) return it->second;
    std::string answer = "?";
    {
        std::string utf8;
        ReferenceAppendUtf8(utf8, ch);
        std::size_t length = 0;
        std::uint8_t* parts = u8_normalize(UNINORM_NFD, reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size(),
                                           nullptr, &length);
        std::string_view decomposed(reinterpret_cast<const char*>(parts), parts != nullptr ? length : 0);
        const std::string_view bases = "aouAOU";
        const bool german = decomposed.size() > 1 && bases.find(decomposed[0]) != std::string_view::npos &&
                            decomposed.find("\xCC\x88") != std::string_view::npos;
        if (german) answer = std::string(1, decomposed[0]) + "e";
        std::free(parts);
        if (german) {
            known[ch] = answer;
            return answer;
        }
    }
    if (ch < 0x20000) {
        static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        locale_t previous = uselocale(locale);
        iconv_t cd = iconv_open("IBM437//TRANSLIT", "UTF-32LE");
        std::uint8_t in[4] = {static_cast<std::uint8_t>(ch), static_cast<std::uint8_t>(ch >> 8),
                              static_cast<std::uint8_t>(ch >> 16), 0};
        char out[64];
        char* from = reinterpret_cast<char*>(in);
        char* to = out;
        std::size_t fromLeft = 4, toLeft = sizeof out;
        bool converted = cd != reinterpret_cast<iconv_t>(-1) &&
                         iconv(cd, &from, &fromLeft, &to, &toLeft) != static_cast<std::size_t>(-1);
        if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
        uselocale(previous);
        std::string text(out, static_cast<std::size_t>(to - out));
        bool printable = converted && text.size() <= 7;
        for (char c : text) printable = printable && static_cast<std::uint8_t>(c) >= 0x20 && c != 0x7F;
        if (printable) answer = text;
    }
    known[ch] = answer;
    return answer;
}

// Appends the code page 437 form of UTF-8 text: each character its code or stand-in;
// with malformed, each malformed byte becomes "?" and a sequence cut by the text's end
// one "?" (without, the text must be valid).
inline void ReferenceDecodeText(std::string_view text, std::string& out) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::vector<std::uint8_t>& codes = ReferenceCp437Codes();
    for (std::size_t i = 0; i < text.size();) {
        char32_t ch = 0;
        int length = ReferenceDecodeUtf8(data + i, text.size() - i, ch);
        if (length == 0) {
            out += '?';
            break;
        }
        if (length < 0) {
            out += '?';
            ++i;
            continue;
        }
        if (ch < 0x80 || codes[ch] != 0) out += static_cast<char>(ch < 0x80 ? ch : codes[ch]);
        else out += ReferenceStandIn(ch);
        i += static_cast<std::size_t>(length);
    }
}

// True when text is whole, valid UTF-8.
inline bool ReferenceValidUtf8(std::string_view text) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        char32_t ch;
        int length = ReferenceDecodeUtf8(data + i, text.size() - i, ch);
        if (length <= 0) return false;
        i += static_cast<std::size_t>(length);
    }
    return true;
}

inline bool HasNonAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<std::uint8_t>(c) >= 0x80) return true;
    return false;
}

// The text of a file as the loader must deliver it, in code page 437: everything before
// the first Ctrl-Z; decoded when the whole of it is valid UTF-8 with a non-ASCII
// character (a byte order mark at its start dropped).
inline std::string ReferenceText(std::string_view bytes, bool& utf8) {
    std::string_view text = bytes.substr(0, bytes.find('\x1A'));
    utf8 = HasNonAscii(text) && ReferenceValidUtf8(text);
    if (!utf8) return std::string(text);
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::string out;
    ReferenceDecodeText(text, out);
    return out;
}

// The text of a file as the text stream must deliver it: like ReferenceText, but the
// choice is made at the first non-ASCII byte from what follows it: the bytes up to the
// first chunk boundary at least EncodingLookahead past it must be valid UTF-8 (a
// sequence may run over that boundary), or the whole rest of the text when it ends
// before. Read as UTF-8, a malformed byte further on becomes "?".
inline std::string ReferenceStreamText(std::string_view bytes, bool& utf8) {
    std::string_view text = bytes.substr(0, bytes.find('\x1A'));
    std::size_t first = 0;
    while (first < text.size() && static_cast<std::uint8_t>(text[first]) < 0x80) ++first;
    utf8 = false;
    if (first == text.size()) return std::string(text);
    std::size_t bound = (first / TextChunkSize + 1) * TextChunkSize;
    while (bound - first < EncodingLookahead) bound += TextChunkSize;
    if (text.size() < bound) {
        utf8 = ReferenceValidUtf8(text.substr(first));
    } else {
        // Valid up to the bound, where the last sequence may still be incomplete.
        const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
        utf8 = true;
        for (std::size_t i = first; i < bound && utf8;) {
            char32_t ch;
            int length = ReferenceDecodeUtf8(data + i, bound - i, ch);
            utf8 = length != -1;
            i = length > 0 ? i + static_cast<std::size_t>(length) : bound;
        }
    }
    if (!utf8) return std::string(text);
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::string out;
    ReferenceDecodeText(text, out);
    return out;
}

// The input expanded by runs, for documents far larger than libFuzzer's inputs: each
// run is a length byte n, a repeat count of two bytes (little-endian) and n bytes,
// which are written count + 1 times. Stops at limit bytes.
inline std::string ExpandRuns(const std::uint8_t* data, std::size_t size, std::size_t limit) {
    std::string out;
    std::size_t i = 0;
    while (i < size && out.size() < limit) {
        std::size_t n = data[i++];
        std::size_t count = 1;
        if (i + 2 <= size) count += data[i] | data[i + 1] << 8;
        i += 2;
        if (i >= size) break;
        std::string_view run(reinterpret_cast<const char*>(data + i), std::min(n, size - i));
        i += run.size();
        if (run.empty()) continue;
        for (std::size_t k = 0; k < count && out.size() < limit; ++k) out.append(run);
    }
    if (out.size() > limit) out.resize(limit);
    return out;
}

// The lines of a text: ended by CR, CR LF or LF, each cut to maximum characters; a
// last line without its line end counts too.
inline std::vector<std::string> ReferenceLines(std::string_view text, std::size_t maximum) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        lines.emplace_back(text.substr(pos, std::min(end - pos, maximum)));
        pos = end;
        if (pos < text.size()) {
            if (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ++pos;
            ++pos;
        }
    }
    return lines;
}

// The loader's reading of a document, worked out on its own.
//
// The text is everything before the first Ctrl-Z, its lines ended by CR, CR LF or LF.
// A line's characters are those that begin in its first 1020 bytes (enough for 255
// characters of four bytes). The text is UTF-8 when, over those characters of all
// lines, the valid UTF-8 characters from 80h up are at least one and no fewer than the
// malformed places (a malformed place: a byte that begins no valid sequence, with the
// continuation bytes some valid sequence could have had after it). Read as UTF-8, each
// stretch of valid characters between malformed bytes is put in composed form (NFC,
// here by libunistring) and a malformed byte stands for its own code; the first line
// loses a byte order mark at its start, and a text that is only a byte order mark has
// no line. Otherwise every byte is its own code. Then overstrike: a character, BS and
// the same character is that character, bright; "_", BS and a character, or a
// character, BS and "_", is the character; other backspaces stay. Then codes: a tab
// byte of the file is blanks to the next multiple of 8, a character its code page 437
// code (marked as a glyph below 20h) or its stand-in (nothing where it is dropped),
// up to 255 codes. The first line holding the title marker becomes a blank. Each line
// is cut into pieces of wrap codes.
struct ReferencePiece {
    std::string Text;
    std::string Marks;  // per code: 1 bright, 2 a glyph's code, as document_line.h marks them
};

struct ReferenceDocument {
    std::vector<ReferencePiece> Pieces;
    bool Utf8 = false;
    std::uint64_t Valid = 0, Malformed = 0;
};

// The bytes of the malformed place at data[0, count): the longest start, up to three
// bytes, that some valid sequence begins with; at least the one byte.
inline std::size_t ReferenceMalformedLength(const std::uint8_t* data, std::size_t count) {
    std::size_t length = 1;
    for (std::size_t k = 1; k <= 3 && k <= count; ++k) {
        char32_t ignored;
        if (ReferenceDecodeUtf8(data, k, ignored) == 0) length = k;
    }
    return length;
}

// A character of a line: a Unicode value, or (Raw) a byte standing for its own code.
struct ReferenceUnit {
    char32_t Ch;
    bool Raw;
    bool Bright;
};

// The valid characters units[from, to) in composed form.
inline std::vector<ReferenceUnit> ReferenceComposed(const std::vector<ReferenceUnit>& units, std::size_t from,
                                                    std::size_t to) {
    std::string utf8;
    for (std::size_t k = from; k < to; ++k) ReferenceAppendUtf8(utf8, units[k].Ch);
    std::size_t length = 0;
    std::uint8_t* normal = u8_normalize(UNINORM_NFC, reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size(),
                                        nullptr, &length);
    std::vector<ReferenceUnit> out;
    if (normal == nullptr) std::abort();
    for (std::size_t i = 0; i < length;) {
        char32_t ch = 0;
        int n = ReferenceDecodeUtf8(normal + i, length - i, ch);
        if (n <= 0) std::abort();
        out.push_back({ch, false, false});
        i += static_cast<std::size_t>(n);
    }
    std::free(normal);
    return out;
}

inline ReferenceDocument ReferenceRead(std::string_view bytes, std::size_t wrap) {
    ReferenceDocument doc;
    std::string_view text = bytes.substr(0, bytes.find('\x1A'));
    std::vector<std::string> lines = ReferenceLines(text, std::string::npos);
    constexpr std::size_t Window = 1020;
    for (const std::string& line : lines) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(line.data());
        for (std::size_t i = 0; i < std::min(line.size(), Window);) {
            char32_t ch;
            int n = data[i] < 0x80 ? 1 : ReferenceDecodeUtf8(data + i, line.size() - i, ch);
            if (n > 0 && data[i] >= 0x80) ++doc.Valid;
            if (n <= 0) ++doc.Malformed;
            i += n > 0 ? static_cast<std::size_t>(n) : ReferenceMalformedLength(data + i, line.size() - i);
        }
    }
    doc.Utf8 = doc.Valid > 0 && doc.Malformed <= doc.Valid;
    if (doc.Utf8 && text == "\xEF\xBB\xBF") return doc;
    const std::vector<std::uint8_t>& codes = ReferenceCp437Codes();
    for (std::size_t l = 0; l < lines.size(); ++l) {
        std::string_view line = lines[l];
        if (doc.Utf8 && l == 0 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
        const auto* data = reinterpret_cast<const std::uint8_t*>(line.data());
        const std::size_t window = std::min(line.size(), Window);
        std::vector<ReferenceUnit> units;
        if (doc.Utf8) {
            std::vector<ReferenceUnit> decoded;
            for (std::size_t i = 0; i < window;) {
                char32_t ch = 0;
                int n = ReferenceDecodeUtf8(data + i, line.size() - i, ch);
                if (n > 0) {
                    decoded.push_back({ch, false, false});
                    i += static_cast<std::size_t>(n);
                } else {
                    decoded.push_back({data[i], true, false});
                    ++i;
                }
            }
            for (std::size_t k = 0; k < decoded.size();) {
                if (decoded[k].Raw) {
                    units.push_back(decoded[k++]);
                    continue;
                }
                std::size_t end = k;
                while (end < decoded.size() && !decoded[end].Raw) ++end;
                for (const ReferenceUnit& u : ReferenceComposed(decoded, k, end)) units.push_back(u);
                k = end;
            }
        } else {
            for (std::size_t i = 0; i < window; ++i) units.push_back({data[i], data[i] >= 0x80, false});
        }
        // Overstrike, left to right.
        std::vector<ReferenceUnit> struck;
        auto same = [](const ReferenceUnit& a, const ReferenceUnit& b) { return a.Ch == b.Ch && a.Raw == b.Raw; };
        auto isBs = [](const ReferenceUnit& u) { return !u.Raw && u.Ch == 8; };
        auto isUnderscore = [](const ReferenceUnit& u) { return !u.Raw && u.Ch == '_'; };
        for (std::size_t k = 0; k < units.size(); ++k) {
            if (isBs(units[k]) && !struck.empty() && k + 1 < units.size() && !isBs(struck.back()) &&
                !isBs(units[k + 1])) {
                ReferenceUnit& before = struck.back();
                const ReferenceUnit& after = units[k + 1];
                if (same(before, after)) {
                    before.Bright = true;
                    ++k;
                    continue;
                }
                if (isUnderscore(before)) {
                    before = after;
                    before.Bright = false;
                    ++k;
                    continue;
                }
                if (isUnderscore(after)) {
                    ++k;
                    continue;
                }
            }
            struck.push_back(units[k]);
        }
        ReferencePiece whole;
        for (const ReferenceUnit& u : struck) {
            const char bright = u.Bright ? 1 : 0;
            if (!u.Raw && u.Ch == '\t') {
                do {
                    whole.Text += ' ';
                    whole.Marks += bright;
                } while (whole.Text.size() % 8 != 0);
            } else if (u.Raw || u.Ch < 0x80) {
                whole.Text += static_cast<char>(u.Ch);
                whole.Marks += bright;
            } else if (codes[u.Ch] != 0) {
                whole.Text += static_cast<char>(codes[u.Ch]);
                whole.Marks += static_cast<char>(bright | (codes[u.Ch] < 0x20 ? 2 : 0));
            } else {
                const std::string standIn = ReferenceStandIn(u.Ch);
                whole.Text += standIn;
                whole.Marks += std::string(standIn.size(), bright);
            }
        }
        if (whole.Text.size() > 255) {
            whole.Text.resize(255);
            whole.Marks.resize(255);
        }
        if (l == 0 && whole.Text.find('\xFA') != std::string::npos) whole = {" ", std::string(1, '\0')};
        std::size_t at = 0;
        do {
            doc.Pieces.push_back({whole.Text.substr(at, wrap), whole.Marks.substr(at, wrap)});
            at += wrap;
        } while (at < whole.Text.size());
    }
    return doc;
}

inline std::vector<std::string> ReferencePieces(std::string_view bytes, std::size_t wrap) {
    std::vector<std::string> pieces;
    for (ReferencePiece& piece : ReferenceRead(bytes, wrap).Pieces) pieces.push_back(std::move(piece.Text));
    return pieces;
}
