// Messages of the print server's protocol (IPP): requests built as bytes, answers read
// back into their status and attributes. Pure functions on bytes, no I/O.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Operations the printer uses.
enum IppOperation : std::uint16_t {
    IppCreateJob = 0x0005,
    IppSendDocument = 0x0006,
    IppCancelJob = 0x0008,
    IppGetPrinterAttributes = 0x000B,
    IppReleaseJob = 0x000D,
    IppGetDefault = 0x4001,  // the server's default destination (a CUPS operation)
};

// Group delimiters and value tags.
enum IppTag : std::uint8_t {
    IppOperationGroup = 0x01,
    IppJobGroup = 0x02,
    IppEndOfAttributes = 0x03,
    IppInteger = 0x21,
    IppBoolean = 0x22,
    IppEnum = 0x23,
    IppName = 0x42,
    IppKeyword = 0x44,
    IppUri = 0x45,
    IppCharset = 0x47,
    IppLanguage = 0x48,
    IppMimeType = 0x49,
};

// A request under construction: the header and the operation group's charset and
// language are written by IppBegin; attributes follow; IppEnd closes it.
std::string IppBegin(IppOperation operation, std::uint32_t requestId);
void IppAddGroup(std::string& request, IppTag group);
void IppAddString(std::string& request, IppTag tag, std::string_view name, std::string_view value);
// A further value of the attribute added last (a 1setOf).
void IppAddValue(std::string& request, IppTag tag, std::string_view value);
void IppAddInteger(std::string& request, IppTag tag, std::string_view name, std::int32_t value);
void IppAddBoolean(std::string& request, std::string_view name, bool value);
void IppEnd(std::string& request);

// One attribute of an answer: its group, the tag of its values (an out-of-band value
// that comes with bytes counts as text, integers mixed with ranges as ranges, texts as
// the last kind) and every value's bytes as sent (a collection's value is empty: its
// members are checked but not kept).
struct IppAttribute {
    std::uint8_t Group = 0;
    std::uint8_t Tag = 0;
    std::string Name;
    std::vector<std::string> Values;
};

struct IppAnswer {
    std::uint16_t Status = 0;
    std::uint32_t RequestId = 0;
    std::vector<IppAttribute> Attributes;
};

// Reads an answer up to its end-of-attributes tag (what follows is ignored). Nothing
// when the bytes are no complete answer, or one the print server's own library would
// refuse: a value of the wrong length for its kind, a further value of another kind, a
// group tag 0, a second operation group or a group inside a collection, a named
// attribute in a collection or a member outside one, a length above 8000h.
std::optional<IppAnswer> ParseIppAnswer(std::string_view bytes);

// True for the successful status codes (also "ignored or substituted attributes").
bool IppSucceeded(std::uint16_t status);

// The first attribute of that name (in any case), or none.
const IppAttribute* IppFind(const IppAnswer& answer, std::string_view name);

// The first value of the first attribute of that name, when it has the kind asked for:
// an integer or enum, a boolean, a text of the plain string kinds (name, text,
// keyword, uri, charset, language, mime type without a language part).
std::optional<std::int32_t> IppIntegerValue(const IppAnswer& answer, std::string_view name);
std::optional<bool> IppBooleanValue(const IppAnswer& answer, std::string_view name);
std::optional<std::string> IppTextValue(const IppAnswer& answer, std::string_view name);
