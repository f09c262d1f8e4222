// Reading the first lines of a file byte for byte, and cutting them by characters.
#include "platform/raw_lines.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/runtime.h"
#include "platform/utf8.h"

namespace {

// Collects the opening lines of a text file as undecoded bytes, and measures or decodes such lines
// in code page 437 characters. ReadRawLines scans buffer by buffer and carries its state across
// reads, so a line may span several of them. RawPrefix and DecodeRawLine step through a line with
// the same decoder and both take an undecodable byte as one character, so a length in decoded text
// fits the raw bytes.
constexpr std::size_t KeptBytes = 255 * 4;
constexpr char CtrlZ = 0x1A;

}  // namespace

bool ReadRawLines(const std::string& hostPath, std::size_t count, RawLines& raw) {
    raw = RawLines{};
    if (count == 0) return true;
    // O_NONBLOCK keeps the open from waiting for a writer when the path names a FIFO.
    int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    std::vector<char> buffer(32 * 1024);
    std::string line;
    bool atStart = true, afterCr = false, ended = false, ok = true;
    while (!ended) {
        // Also before a read that a signal interrupted is tried again.
        SafePoint();
        ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (n == 0) break;
        std::size_t i = 0, size = static_cast<std::size_t>(n);
        if (atStart) {
            atStart = false;
            if (size >= 3 && buffer[0] == '\xEF' && buffer[1] == '\xBB' && buffer[2] == '\xBF') {
                raw.ByteOrderMark = true;
                i = 3;
            }
        }
        for (; i < size && !ended; ++i) {
            char c = buffer[i];
            // The flag outlives the buffer, so a CR LF pair split between two reads still ends one
            // line, not two.
            if (afterCr) {
                afterCr = false;
                if (c == '\n') continue;
            }
            if (c == CtrlZ) {
                ended = true;
            } else if (c == '\r' || c == '\n') {
                raw.Lines.push_back(std::move(line));
                line.clear();
                afterCr = c == '\r';
                ended = raw.Lines.size() == count;
            } else if (line.size() < KeptBytes) {
                // Bytes past the limit are dropped but still scanned, so the line's end is found.
                line += c;
            }
        }
    }
    close(fd);
    // Text after the last line end counts as a line, but nothing is added when none follows: "a\n"
    // gives one line.
    if (raw.Lines.size() < count && !line.empty()) raw.Lines.push_back(std::move(line));
    return ok;
}

std::string_view RawPrefix(std::string_view line, std::size_t characters, bool utf8) {
    if (!utf8) return line.substr(0, characters);
    const std::uint8_t* table = Cp437Table();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(line.data());
    std::size_t at = 0;
    for (std::size_t taken = 0; taken < characters && at < line.size();) {
        std::string_view text;
        int r = DecodeCp437Text(table, bytes + at, line.size() - at, text);
        taken += r > 0 ? text.size() : 1;
        at += r > 0 ? static_cast<std::size_t>(r) : 1;
    }
    return line.substr(0, at);
}

std::string DecodeRawLine(std::string_view line, bool utf8) {
    if (!utf8) return std::string(line);
    std::string out;
    const std::uint8_t* table = Cp437Table();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(line.data());
    for (std::size_t at = 0; at < line.size();) {
        std::string_view text;
        int r = DecodeCp437Text(table, bytes + at, line.size() - at, text);
        if (r <= 0) {
            out += '?';
            ++at;
            continue;
        }
        out += text;
        at += static_cast<std::size_t>(r);
    }
    return out;
}
