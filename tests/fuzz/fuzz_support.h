// Shared pieces of the fuzz targets: a private working directory, files written into
// it, a check that stops the run with a message, and a plain reference reading of a
// text file's lines to compare the real reader with.
#pragma once

#include <iconv.h>
#include <locale.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"
#include "platform/utf8.h"

// Stops the run (libFuzzer keeps the input) when the condition does not hold.
#define FUZZ_CHECK(condition)                                                                    \
    do {                                                                                         \
        if (!(condition)) {                                                                      \
            std::fprintf(stderr, "check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            std::abort();                                                                        \
        }                                                                                        \
    } while (0)

// Makes a fresh directory under the temporary folder the current directory, once per
// process; it is removed when the process ends normally.
inline void EnterScratchDirectory() {
    static std::string dir;
    if (!dir.empty()) return;
    // Memory-backed where there is such a folder: the catalogue's rewrite syncs its file.
    std::error_code error;
    std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error)
                                     ? std::filesystem::path("/dev/shm")
                                     : std::filesystem::temp_directory_path();
    std::string pattern = (base / "tolwen-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) std::abort();
    dir = pattern;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    });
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

// The stand-in of a character code page 437 lacks, worked out on its own: the C
// library's transliteration of that one character to IBM437 in the C.UTF-8 locale,
// taken when it is 1 to 7 codes none of which is a control code; "?" otherwise, and for
// the characters from 20000h up.
inline std::string ReferenceStandIn(char32_t ch) {
    static std::map<char32_t, std::string> known;
    if (auto it = known.find(ch); it != known.end()) return it->second;
    std::string answer = "?";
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
        bool printable = converted && !text.empty() && text.size() <= 7;
        for (char c : text) printable = printable && static_cast<std::uint8_t>(c) >= 0x20 && c != 0x7F;
        if (printable) answer = text;
    }
    known[ch] = answer;
    return answer;
}

// The text of a file as the reader must deliver it, in code page 437: everything before
// the first Ctrl-Z; decoded when the whole of it is valid UTF-8 with a non-ASCII
// character (a byte order mark dropped, characters code page 437 lacks as their
// stand-ins).
inline std::string ReferenceText(std::string_view bytes, bool& utf8) {
    std::size_t end = bytes.find('\x1A');
    std::string_view text = bytes.substr(0, end);
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    utf8 = IsUtf8Text(data, text.size());
    if (!utf8) return std::string(text);
    std::size_t i = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    std::string out;
    while (i < text.size()) {
        char32_t ch = 0;
        int length = DecodeUtf8(data + i, text.size() - i, ch);
        if (length <= 0) std::abort();  // valid by the test above
        int code = Cp437CodeOf(ch);
        out += code < 0 ? ReferenceStandIn(ch) : std::string(1, static_cast<char>(code));
        i += static_cast<std::size_t>(length);
    }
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
