// Fuzz target: what a print server answers. The first byte chooses how the rest is cut
// into reads; the rest is fed to the HTTP answer reader at once, byte by byte and in
// those pieces, and the three readings must agree (stage, status, body, close), the
// body stays within its limit and a broken answer keeps none; and they must agree with
// a reference reader of the whole answer written here, which shares no code with the
// program's. The same bytes, and the body of a complete answer, are then read as an
// IPP answer and compared with libcups' own reader (ippReadIO): each takes exactly the
// messages the other takes, and where both do, the status, the request id and the
// values the printer looks at agree.
#include <cups/ipp.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/printer/http_answer.h"
#include "platform/printer/ipp_message.h"

namespace {

template <typename NextSize>
HttpAnswer ReadInPieces(std::string_view bytes, NextSize next) {
    HttpAnswer answer;
    while (!bytes.empty()) {
        std::size_t n = std::min(bytes.size(), next());
        FeedHttpAnswer(answer, bytes.substr(0, n));
        bytes.remove_prefix(n);
    }
    EndHttpAnswer(answer);
    return answer;
}

void ExpectSame(const HttpAnswer& a, const HttpAnswer& b) {
    FUZZ_CHECK(a.Stage == b.Stage);
    FUZZ_CHECK(a.Status == b.Status);
    FUZZ_CHECK(a.Body == b.Body);
    FUZZ_CHECK(a.Close == b.Close);
}

// The reference HTTP reader: the whole answer at once, as the program promises to read
// it (the README's printing section and http_answer.h): a status line "HTTP/1.x NNN",
// headers up to an empty line, interim 1xx answers skipped; the body framed by
// chunked coding, else Content-Length, else the connection's end; 204 and 304 without
// a body; lines of at most HttpLineLimit bytes (CR included, LF not) and at most
// HttpHeaderLimit bytes of lines in all, a body of at most HttpBodyLimit.
struct Reference {
    bool Done = false;
    int Status = 0;
    bool Close = false;
    std::string Body;
};

class ReferenceReader {
public:
    explicit ReferenceReader(std::string_view bytes) : Bytes(bytes) {}

    Reference Read() {
        Reference r;
        for (;;) {
            std::string_view line;
            do {
                if (!Line(line)) return r;
            } while (line.empty());
            if (!Status(line, r)) return r;
            bool chunked = false, untilEnd = true;
            std::size_t length = 0;
            for (;;) {
                if (!Line(line)) return r;
                if (line.empty()) break;
                if (!Header(line, r, chunked, untilEnd, length)) return r;
            }
            if (r.Status < 200) continue;
            if (r.Status == 204 || r.Status == 304) break;
            if (chunked) {
                if (!Chunks(r)) return r;
            } else if (untilEnd) {
                if (Bytes.size() - At > HttpBodyLimit) return r;
                r.Body = std::string(Bytes.substr(At));
                r.Close = true;
            } else {
                if (Bytes.size() - At < length) return r;
                r.Body = std::string(Bytes.substr(At, length));
            }
            break;
        }
        r.Done = true;
        return r;
    }

private:
    static char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
    static bool Is(std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (Lower(a[i]) != Lower(b[i])) return false;
        return true;
    }
    static std::string_view Stripped(std::string_view s) {
        std::size_t from = s.find_first_not_of(" \t");
        if (from == std::string_view::npos) return {};
        return s.substr(from, s.find_last_not_of(" \t") - from + 1);
    }
    static bool Holds(std::string_view list, std::string_view word) {
        std::size_t from = 0;
        for (;;) {
            std::size_t comma = list.find(',', from);
            if (Is(Stripped(list.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from)),
                   word))
                return true;
            if (comma == std::string_view::npos) return false;
            from = comma + 1;
        }
    }
    // A number of the base's digits only, not above the body limit.
    static bool Number(std::string_view digits, int base, std::size_t& value) {
        if (digits.empty()) return false;
        value = 0;
        for (char c : digits) {
            const char* all = "0123456789abcdef";
            const char* at = static_cast<const char*>(std::memchr(all, base == 16 ? Lower(c) : c, base));
            if (c == '\0' || at == nullptr) return false;
            value = value * base + static_cast<std::size_t>(at - all);
            if (value > HttpBodyLimit) return false;
        }
        return true;
    }

    // The next whole line, its CR taken off; false when none ends or a limit is passed.
    bool Line(std::string_view& line) {
        std::size_t end = Bytes.find('\n', At);
        std::size_t size = (end == std::string_view::npos ? Bytes.size() : end) - At;
        Counted += size + (end == std::string_view::npos ? 0 : 1);
        if (size > HttpLineLimit || Counted > HttpHeaderLimit || end == std::string_view::npos) return false;
        line = Bytes.substr(At, size);
        At = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return true;
    }

    static bool Status(std::string_view line, Reference& r) {
        std::size_t code = 0;
        if (line.size() < 12 || line.substr(0, 7) != "HTTP/1." || line[8] != ' ') return false;
        if (!Number(line.substr(9, 3), 10, code) || code < 100) return false;
        if (line.size() > 12 && line[12] != ' ') return false;
        r.Status = static_cast<int>(code);
        r.Close = line[7] == '0';
        return true;
    }

    static bool Header(std::string_view line, Reference& r, bool& chunked, bool& untilEnd, std::size_t& length) {
        std::size_t colon = line.find(':');
        if (colon == 0 || colon == std::string_view::npos) return false;
        std::string_view name = line.substr(0, colon), value = Stripped(line.substr(colon + 1));
        if (Is(name, "transfer-encoding")) {
            if (!Holds(value, "chunked")) return false;
            chunked = true;
            untilEnd = false;
        } else if (Is(name, "content-length")) {
            std::size_t n = 0;
            if (!Number(value, 10, n)) return false;
            if (!chunked) {
                length = n;
                untilEnd = false;
            }
        } else if (Is(name, "connection") && Holds(value, "close")) {
            r.Close = true;
        }
        return true;
    }

    bool Chunks(Reference& r) {
        std::string body;
        for (;;) {
            std::string_view line;
            if (!Line(line)) return false;
            std::size_t size = 0;
            if (!Number(Stripped(line.substr(0, line.find(';'))), 16, size)) return false;
            if (body.size() + size > HttpBodyLimit) return false;
            if (size == 0) break;
            if (Bytes.size() - At < size) return false;
            body += Bytes.substr(At, size);
            At += size;
            if (!Line(line) || !line.empty()) return false;
        }
        // The trailer: lines up to an empty one.
        for (std::string_view line; Line(line);)
            if (line.empty()) {
                r.Body = std::move(body);
                return true;
            }
        return false;
    }

    std::string_view Bytes;
    std::size_t At = 0;
    std::size_t Counted = 0;  // bytes of lines so far, line ends included
};

void ExpectAsReference(const HttpAnswer& a, std::string_view bytes) {
    Reference r = ReferenceReader(bytes).Read();
    FUZZ_CHECK((a.Stage == HttpStage::Done) == r.Done);
    if (!r.Done) return;
    FUZZ_CHECK(a.Status == r.Status);
    FUZZ_CHECK(a.Body == r.Body);
    FUZZ_CHECK(a.Close == r.Close);
}

struct Source {
    std::string_view Rest;
};

ssize_t ReadSource(void* context, ipp_uchar_t* buffer, size_t length) {
    auto* source = static_cast<Source*>(context);
    std::size_t n = std::min(length, source->Rest.size());
    std::memcpy(buffer, source->Rest.data(), n);
    source->Rest.remove_prefix(n);
    return static_cast<ssize_t>(n);
}

bool PlainString(int tag) { return tag >= 0x41 && tag <= 0x49 && tag != 0x43; }

// The IPP reading against libcups'.
void CompareIpp(std::string_view bytes) {
    std::optional<IppAnswer> ours = ParseIppAnswer(bytes);
    ipp_t* theirs = ippNew();
    Source source{bytes};
    bool taken = ippReadIO(&source, ReadSource, 1, nullptr, theirs) == IPP_STATE_DATA;
    FUZZ_CHECK(ours.has_value() == taken);
    if (ours && taken) {
        FUZZ_CHECK(ours->Status == static_cast<std::uint16_t>(ippGetStatusCode(theirs)));
        FUZZ_CHECK(ours->RequestId == static_cast<std::uint32_t>(ippGetRequestId(theirs)));
        for (const char* name : {"printer-state", "printer-is-accepting-jobs", "job-id", "printer-name",
                                 "status-message"}) {
            ipp_attribute_t* attribute = ippFindAttribute(theirs, name, IPP_TAG_ZERO);
            const IppAttribute* mine = IppFind(*ours, name);
            FUZZ_CHECK((attribute != nullptr) == (mine != nullptr));
            if (attribute == nullptr || static_cast<int>(ippGetValueTag(attribute)) != mine->Tag) continue;
            int tag = mine->Tag;
            if (tag == IppInteger || tag == IppEnum)
                FUZZ_CHECK(IppIntegerValue(*ours, name) == ippGetInteger(attribute, 0));
            else if (tag == IppBoolean)
                FUZZ_CHECK(IppBooleanValue(*ours, name) == (ippGetBoolean(attribute, 0) != 0));
            else if (PlainString(tag)) {
                std::string text = IppTextValue(*ours, name).value_or("<none>");
                const char* string = ippGetString(attribute, 0, nullptr);
                // libcups keeps C strings: a value ends at its first NUL there.
                FUZZ_CHECK(text.substr(0, text.find('\0')) == (string != nullptr ? string : ""));
            }
        }
    }
    ippDelete(theirs);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::uint8_t pattern = data[0];
    std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    HttpAnswer whole = ReadInPieces(bytes, [&] { return bytes.size(); });
    HttpAnswer single = ReadInPieces(bytes, [] { return std::size_t{1}; });
    std::size_t turn = 0;
    HttpAnswer pieces = ReadInPieces(bytes, [&] { return std::size_t{1} + ((pattern >> (turn++ % 8)) & 0x0F); });
    ExpectSame(whole, single);
    ExpectSame(whole, pieces);
    FUZZ_CHECK(HttpAnswerOver(whole));
    FUZZ_CHECK(whole.Body.size() <= HttpBodyLimit);
    if (whole.Stage == HttpStage::Broken) FUZZ_CHECK(whole.Body.empty());
    ExpectAsReference(whole, bytes);

    CompareIpp(bytes);
    if (whole.Stage == HttpStage::Done) CompareIpp(whole.Body);
    return 0;
}
