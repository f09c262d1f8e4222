// Reading a file's lines byte for byte, and decoding one line in the encoding it is
// valid in.
#include "platform/files/raw_lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/files/directory.h"
#include "platform/runtime/host_errors.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/unique_fd.h"
#include "platform/text/line_split.h"
#include "platform/text/utf8.h"

namespace {

RawRead ReadFailure(int hostError, HostOperation operation) {
    RawRead result;
    result.Error = DosErrorOf(hostError, operation);
    result.Reason = std::strerror(hostError);
    return result;
}

// The line being split from the buffers read so far.
struct OpenRawLine {
    std::string Line;      // its bytes up to Limit
    std::size_t Limit = RawLineLimit;
    bool Cut = false;      // it was longer
    bool Pending = false;  // it holds a byte
    LineSplit Split;
};

// Splits the bytes[0, size) of the next buffer into lines and hands each whole line to
// each; true when the reading ends (a Ctrl-Z, or each said so).
bool SplitRawBuffer(const std::uint8_t* bytes, std::size_t size, OpenRawLine& current,
                    const std::function<bool(std::string_view line, bool cut)>& each) {
    std::size_t i = LineEndRest(current.Split, bytes, size);
    while (i < size) {
        bool high;
        const LineBreak end = NextLineBreak<RawBytes>(current.Split, bytes + i, size - i, high);
        if (end.At > 0) {
            current.Pending = true;
            const std::size_t room = current.Limit - std::min(current.Line.size(), current.Limit);
            current.Line.append(reinterpret_cast<const char*>(bytes) + i, std::min(end.At, room));
            if (end.At > room) current.Cut = true;
        }
        i += end.At + end.Length;
        if (end.Length == 0) return false;  // the line goes on in the next buffer
        if (end.TextEnd) return true;
        const bool goOn = each(current.Line, current.Cut);
        current.Line.clear();
        current.Cut = current.Pending = false;
        if (!goOn) return true;
    }
    return false;
}

// Opens the regular file the DOS name finds for reading into file; the failure or
// the missing file otherwise.
RawRead OpenRawFile(std::string_view dosName, UniqueFd& file) {
    RawRead result;
    std::string host = HostNameFor(dosName);
    if (host.empty()) {
        result.Missing = true;
        return result;
    }
    struct stat st {};
    if (stat(host.c_str(), &st) != 0) {
        if (errno == ENOENT) {
            result.Missing = true;
            return result;
        }
        return ReadFailure(errno, HostOperation::Open);
    }
    // A FIFO or device is never opened: it could block or react.
    if (S_ISDIR(st.st_mode)) return ReadFailure(EISDIR, HostOperation::Open);
    if (!S_ISREG(st.st_mode)) {
        result.Error = ErrorAccessDenied;
        result.Reason = "not a regular file";
        return result;
    }
    UniqueFd opened(open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!opened.Valid()) return ReadFailure(errno, HostOperation::Open);
    if (fstat(opened.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        result.Error = ErrorAccessDenied;
        result.Reason = "not a regular file";
        return result;
    }
    file = std::move(opened);
    return result;
}

}  // namespace

RawRead ReadRawLines(std::string_view dosName, const std::function<bool(std::string_view line, bool cut)>& each,
                     std::size_t limit) {
    UniqueFd file;
    RawRead result = OpenRawFile(dosName, file);
    if (!file.Valid()) return result;
    const int fd = file.Get();
    std::vector<char> buffer(32 * 1024);
    bool atStart = true, ended = false;
    OpenRawLine current;
    current.Limit = limit;
    while (!ended) {
        // Also before a read that a signal interrupted is tried again.
        SafePoint();
        ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return ReadFailure(errno, HostOperation::Read);
        }
        if (n == 0) break;
        std::size_t i = 0, size = static_cast<std::size_t>(n);
        if (atStart) {
            atStart = false;
            i = FirstLineBegin(buffer.data(), size);
            result.ByteOrderMark = i > 0;
        }
        ended = SplitRawBuffer(reinterpret_cast<const std::uint8_t*>(buffer.data()) + i, size - i, current, each);
    }
    file.Reset();
    // A last line without its line end counts too.
    if (current.Pending) each(current.Line, current.Cut);
    return result;
}

std::string DecodeRawLine(std::string_view line, bool utf8) {
    if (!utf8) return std::string(line);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(line.data());
    std::string out;
    out.reserve(line.size());
    const std::uint8_t* table = Cp437Table();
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

std::string DecodeEditedLine(std::string_view line, bool& utf8) {
    utf8 = IsUtf8Text(reinterpret_cast<const std::uint8_t*>(line.data()), line.size());
    return DecodeRawLine(line, utf8);
}
