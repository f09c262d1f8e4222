// Shared pieces of the fuzz targets: a private working directory, files written into
// it, a check that stops the run with a message, and a plain reference reading of a
// text file's lines to compare the real reader with.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// The text of a file as the reader must deliver it, in code page 437: everything before
// the first Ctrl-Z; decoded when the whole of it is valid UTF-8 with a non-ASCII
// character (a byte order mark dropped, characters code page 437 lacks as "?").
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
        out += code < 0 ? '?' : static_cast<char>(code);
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
