// An HTTP/1.x answer parsed byte by byte: interim 1xx answers are skipped, the body is
// framed by Content-Length, chunked transfer coding, or the connection's end.
#include "platform/printer/http_answer.h"

#include <cctype>
#include <string>

namespace {

bool SameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// True when the comma-separated list holds the word (any case).
bool ListHolds(std::string_view list, std::string_view word) {
    while (!list.empty()) {
        std::size_t comma = list.find(',');
        if (SameWord(Trim(list.substr(0, comma)), word)) return true;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

// A decimal or hexadecimal number of digits only, below the body limit; false otherwise.
bool ReadSize(std::string_view digits, int base, std::size_t& value) {
    if (digits.empty()) return false;
    value = 0;
    for (char c : digits) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return false;
        value = value * base + digit;
        if (value > HttpBodyLimit) return false;
    }
    return true;
}

// "HTTP/1.x NNN reason".
bool ReadStatusLine(HttpAnswer& a, std::string_view line) {
    if (line.size() < 12 || line.substr(0, 7) != "HTTP/1." || line[8] != ' ') return false;
    std::size_t code;
    if (!ReadSize(line.substr(9, 3), 10, code) || code < 100 || code > 999) return false;
    if (line.size() > 12 && line[12] != ' ') return false;
    a.Status = static_cast<int>(code);
    // HTTP/1.0 closes after the answer unless it says otherwise; nothing here asks it to stay.
    a.Close = line[7] == '0';
    a.Chunked = false;
    a.UntilClose = true;
    a.Remaining = 0;
    return true;
}

bool ReadHeader(HttpAnswer& a, std::string_view line) {
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    std::string_view name = line.substr(0, colon), value = Trim(line.substr(colon + 1));
    if (SameWord(name, "Content-Length")) {
        std::size_t length;
        if (!ReadSize(value, 10, length)) return false;
        if (!a.Chunked) {
            a.UntilClose = false;
            a.Remaining = length;
        }
    } else if (SameWord(name, "Transfer-Encoding")) {
        if (!ListHolds(value, "chunked")) return false;  // no other coding is understood
        a.Chunked = true;
        a.UntilClose = false;
    } else if (SameWord(name, "Connection")) {
        if (ListHolds(value, "close")) a.Close = true;
    }
    return true;
}

// The headers are over: where the body goes from here.
void StartBody(HttpAnswer& a) {
    if (a.Status < 200) {  // an interim answer: the real one follows
        a.Stage = HttpStage::StatusLine;
        return;
    }
    if (a.Status == 204 || a.Status == 304) a.Stage = HttpStage::Done;
    else if (a.Chunked) a.Stage = HttpStage::ChunkSize;
    else if (a.UntilClose) a.Stage = HttpStage::Body;
    else a.Stage = a.Remaining == 0 ? HttpStage::Done : HttpStage::Body;
    if (a.UntilClose && a.Stage == HttpStage::Body) a.Close = true;
}

// One complete line of the status, header, chunk-size or trailer part.
void TakeLine(HttpAnswer& a, std::string_view line) {
    switch (a.Stage) {
    case HttpStage::StatusLine:
        if (line.empty()) return;  // a stray line end before the answer
        a.Stage = ReadStatusLine(a, line) ? HttpStage::Headers : HttpStage::Broken;
        break;
    case HttpStage::Headers:
        if (line.empty()) StartBody(a);
        else if (!ReadHeader(a, line)) a.Stage = HttpStage::Broken;
        break;
    case HttpStage::ChunkSize: {
        std::size_t size;
        std::string_view digits = Trim(line.substr(0, line.find(';')));
        if (!ReadSize(digits, 16, size) || a.Body.size() + size > HttpBodyLimit) a.Stage = HttpStage::Broken;
        else if (size == 0) a.Stage = HttpStage::Trailer;
        else {
            a.Remaining = size;
            a.Stage = HttpStage::ChunkData;
        }
        break;
    }
    case HttpStage::ChunkEnd:
        a.Stage = line.empty() ? HttpStage::ChunkSize : HttpStage::Broken;
        break;
    case HttpStage::Trailer:
        if (line.empty()) a.Stage = HttpStage::Done;
        break;
    default:
        break;
    }
}

// A broken answer keeps no body: what arrived of it depends on how the bytes came.
void Break(HttpAnswer& a) {
    a.Stage = HttpStage::Broken;
    a.Body.clear();
    a.Line.clear();
}

bool InLines(HttpStage stage) {
    return stage == HttpStage::StatusLine || stage == HttpStage::Headers || stage == HttpStage::ChunkSize ||
           stage == HttpStage::ChunkEnd || stage == HttpStage::Trailer;
}

}  // namespace

void FeedHttpAnswer(HttpAnswer& a, std::string_view bytes) {
    while (!bytes.empty() && !HttpAnswerOver(a)) {
        if (InLines(a.Stage)) {
            std::size_t end = bytes.find('\n');
            std::string_view piece = bytes.substr(0, end);
            a.HeaderBytes += piece.size() + (end == std::string_view::npos ? 0 : 1);
            if (a.Line.size() + piece.size() > HttpLineLimit || a.HeaderBytes > HttpHeaderLimit) {
                Break(a);
                return;
            }
            a.Line += piece;
            if (end == std::string_view::npos) return;
            bytes.remove_prefix(end + 1);
            std::string line = std::move(a.Line);
            a.Line.clear();
            if (!line.empty() && line.back() == '\r') line.pop_back();
            TakeLine(a, line);
            if (a.Stage == HttpStage::Broken) Break(a);
            continue;
        }
        // Body bytes: of a known length, of a chunk, or up to the end of the connection.
        std::size_t take = a.UntilClose ? bytes.size() : std::min(bytes.size(), a.Remaining);
        if (a.Body.size() + take > HttpBodyLimit) {
            Break(a);
            return;
        }
        a.Body.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        if (a.UntilClose) continue;
        a.Remaining -= take;
        if (a.Remaining == 0) a.Stage = a.Stage == HttpStage::ChunkData ? HttpStage::ChunkEnd : HttpStage::Done;
    }
}

void EndHttpAnswer(HttpAnswer& a) {
    if (HttpAnswerOver(a)) return;
    if (a.Stage == HttpStage::Body && a.UntilClose) a.Stage = HttpStage::Done;
    else Break(a);
    a.Close = true;
}

bool HttpAnswerOver(const HttpAnswer& a) { return a.Stage == HttpStage::Done || a.Stage == HttpStage::Broken; }
