// Fuzz target: what a print server answers. The first byte chooses how the rest is cut
// into reads; the rest is fed to the HTTP answer reader at once, byte by byte and in
// those pieces, and the three readings must agree (stage, status, body, close), the
// body stays within its limit and a broken answer keeps none. The same bytes, and the
// body of a complete answer, are then read as an IPP answer and compared with libcups'
// own reader (ippReadIO), which shares no code with the program's: where both take a
// message, the status, the request id and the values the printer looks at agree.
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

    CompareIpp(bytes);
    if (whole.Stage == HttpStage::Done) CompareIpp(whole.Body);
    return 0;
}
