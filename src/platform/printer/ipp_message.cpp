// IPP encoding: a version, an operation or status, a request id, then groups of
// tag-length-value attributes up to the end tag; all numbers big-endian.
#include "platform/printer/ipp_message.h"

namespace {

void PutShort(std::string& out, std::size_t value) {
    out += static_cast<char>((value >> 8) & 0xFF);
    out += static_cast<char>(value & 0xFF);
}

void PutLong(std::string& out, std::uint32_t value) {
    PutShort(out, value >> 16);
    PutShort(out, value & 0xFFFF);
}

// Values longer than a length field can say are cut: nothing the printer sends comes near.
void PutItem(std::string& out, std::uint8_t tag, std::string_view name, std::string_view value) {
    name = name.substr(0, 0x7FFF);
    value = value.substr(0, 0x7FFF);
    out += static_cast<char>(tag);
    PutShort(out, name.size());
    out += name;
    PutShort(out, value.size());
    out += value;
}

std::uint32_t ReadNumber(std::string_view bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

const IppAttribute* IppFind(const IppAnswer& answer, std::string_view name) {
    for (const auto& attribute : answer.Attributes)
        if (SameName(attribute.Name, name)) return &attribute;
    return nullptr;
}

std::string IppBegin(IppOperation operation, std::uint32_t requestId) {
    std::string out;
    out += '\x02';  // version 2.0
    out += '\x00';
    PutShort(out, operation);
    PutLong(out, requestId);
    IppAddGroup(out, IppOperationGroup);
    IppAddString(out, IppCharset, "attributes-charset", "utf-8");
    IppAddString(out, IppLanguage, "attributes-natural-language", "en");
    return out;
}

void IppAddGroup(std::string& request, IppTag group) { request += static_cast<char>(group); }

void IppAddString(std::string& request, IppTag tag, std::string_view name, std::string_view value) {
    PutItem(request, tag, name, value);
}

void IppAddValue(std::string& request, IppTag tag, std::string_view value) { PutItem(request, tag, "", value); }

void IppAddInteger(std::string& request, IppTag tag, std::string_view name, std::int32_t value) {
    std::string bytes;
    PutLong(bytes, static_cast<std::uint32_t>(value));
    PutItem(request, tag, name, bytes);
}

void IppAddBoolean(std::string& request, std::string_view name, bool value) {
    PutItem(request, IppBoolean, name, std::string(1, value ? '\x01' : '\x00'));
}

void IppEnd(std::string& request) { request += static_cast<char>(IppEndOfAttributes); }

namespace {

// Tags the reader tells apart beyond the ones requests use.
enum : std::uint8_t {
    TagNoValue = 0x13,       // out-of-band values: no value, not settable, delete, admin-define
    TagNotSettable = 0x15,
    TagDeleteAttribute = 0x16,
    TagAdminDefine = 0x17,
    TagDate = 0x31,
    TagResolution = 0x32,
    TagRange = 0x33,
    TagBeginCollection = 0x34,
    TagTextWithLanguage = 0x35,
    TagNameWithLanguage = 0x36,
    TagEndCollection = 0x37,
    TagText = 0x41,
    TagMemberName = 0x4A,
};

// The longest name or value a length field may give (the print server's library takes
// 8000h), and the longest language tag of a text with language.
constexpr std::size_t LongestItem = 0x8000;
constexpr std::size_t LongestLanguage = 63;

// The text kinds, with and without a language: a set of values may mix them.
bool TextKind(std::uint8_t tag) {
    return tag == TagTextWithLanguage || tag == TagNameWithLanguage || (tag >= TagText && tag <= IppMimeType);
}

// Where the reader stands in the message or in one of its collections: the tag of the
// attribute that a nameless value adds to (none after a group tag).
struct Level {
    bool Current = false;
    std::uint8_t ValueTag = 0;   // 0: a member whose value has not come yet
};

}  // namespace

std::optional<IppAnswer> ParseIppAnswer(std::string_view bytes) {
    if (bytes.size() < 8) return std::nullopt;
    IppAnswer answer;
    answer.Status = static_cast<std::uint16_t>(ReadNumber(bytes, 2, 2));
    answer.RequestId = ReadNumber(bytes, 4, 4);
    std::size_t at = 8;
    auto take = [&](std::size_t count, std::string_view& out) {
        if (bytes.size() - at < count) return false;
        out = bytes.substr(at, count);
        at += count;
        return true;
    };
    std::vector<Level> levels(1);  // the message, then each collection being read
    std::uint8_t group = 0;
    for (;;) {
        std::string_view field;
        if (!take(1, field)) return std::nullopt;  // cut off before the end tag
        const std::uint8_t tag = static_cast<std::uint8_t>(field[0]);
        const bool top = levels.size() == 1;
        if (tag == IppEndOfAttributes) {
            // Inside a collection the end tag ends the collection only.
            if (top) return answer;
            levels.pop_back();
            continue;
        }
        if (tag < 0x10) {
            // A new group: not 0, not inside a collection, and the operation group only first.
            if (tag == 0 || !top || (tag == IppOperationGroup && group != 0)) return std::nullopt;
            group = tag;
            levels.back().Current = false;
            continue;
        }
        if (!take(2, field)) return std::nullopt;
        std::size_t nameLength = ReadNumber(field, 0, 2);
        if (nameLength > LongestItem) return std::nullopt;
        Level& level = levels.back();
        if (nameLength == 0 && tag != TagMemberName && tag != TagEndCollection) {
            // A further value of the attribute before: of a kind that goes with it.
            if (!level.Current) return std::nullopt;
            std::uint8_t& kind = level.ValueTag;
            if (kind == 0 || (TextKind(kind) && (TextKind(tag) || tag == TagNoValue))) kind = tag;
            else if (kind == IppInteger || kind == TagRange) {
                if (tag != IppInteger && tag != TagRange) return std::nullopt;
                if (tag == TagRange) kind = TagRange;
            } else if (kind != tag) {
                return std::nullopt;
            }
            if (top) answer.Attributes.back().Values.emplace_back();
        } else if (tag == TagMemberName) {
            // A collection's member: its name comes as the value, its value next.
            if (nameLength != 0 || top) return std::nullopt;
            level.Current = true;
            level.ValueTag = 0;
        } else if (tag != TagEndCollection) {
            // A named attribute: in a collection only its members have names.
            if (!top) return std::nullopt;
            std::string_view name;
            if (!take(nameLength, name)) return std::nullopt;
            level.Current = true;
            level.ValueTag = tag;
            // A name ends at a NUL byte: the server keeps names as C strings.
            answer.Attributes.push_back({group, tag, std::string(name.substr(0, name.find('\0'))), {""}});
        }
        if (!take(2, field)) return std::nullopt;
        std::size_t valueLength = ReadNumber(field, 0, 2);
        if (valueLength > LongestItem) return std::nullopt;
        std::size_t fixed = 0;  // the one length a value of the tag may have
        switch (tag) {
        case IppInteger:
        case IppEnum: fixed = 4; break;
        case IppBoolean: fixed = 1; break;
        case TagDate: fixed = 11; break;
        case TagResolution: fixed = 9; break;
        case TagRange: fixed = 8; break;
        case TagNoValue:
        case TagNotSettable:
        case TagDeleteAttribute:
        case TagAdminDefine:
            // Out of band: no value; one that comes with a value anyway is read as text.
            if (level.ValueTag == tag && valueLength != 0) level.ValueTag = TagText;
            break;
        case TagBeginCollection:
        case TagEndCollection:
            if (valueLength != 0) return std::nullopt;
            break;
        case TagMemberName:
            if (valueLength == 0) return std::nullopt;
            break;
        case TagTextWithLanguage:
        case TagNameWithLanguage:
            if (valueLength < 4) return std::nullopt;
            break;
        default: break;
        }
        if (fixed != 0 && valueLength != fixed) return std::nullopt;
        std::string_view value;
        if (!take(valueLength, value)) return std::nullopt;
        if (tag == TagTextWithLanguage || tag == TagNameWithLanguage) {
            // A language tag, then the text, each with a length of its own within the value.
            std::size_t language = ReadNumber(value, 0, 2);
            if (language > LongestLanguage || 4 + language > valueLength) return std::nullopt;
            std::size_t text = ReadNumber(value, 2 + language, 2);
            if (4 + language + text > valueLength) return std::nullopt;
        }
        if (tag == TagEndCollection) {
            if (top) return answer;  // the end of a collection never begun ends the message
            levels.pop_back();
            continue;
        }
        if (top) {
            IppAttribute& attribute = answer.Attributes.back();
            attribute.Values.back() = std::string(value);
            attribute.Tag = level.ValueTag;
        }
        if (tag == TagBeginCollection) levels.emplace_back();
    }
}

bool IppSucceeded(std::uint16_t status) { return status <= 0x00FF; }

std::optional<std::int32_t> IppIntegerValue(const IppAnswer& answer, std::string_view name) {
    const IppAttribute* attribute = IppFind(answer, name);
    if (attribute == nullptr || (attribute->Tag != IppInteger && attribute->Tag != IppEnum) ||
        attribute->Values.empty())
        return std::nullopt;
    const std::string& value = attribute->Values.front();
    if (value.size() != 4) return std::nullopt;
    return static_cast<std::int32_t>(ReadNumber(value, 0, 4));
}

std::optional<bool> IppBooleanValue(const IppAnswer& answer, std::string_view name) {
    const IppAttribute* attribute = IppFind(answer, name);
    if (attribute == nullptr || attribute->Tag != IppBoolean || attribute->Values.empty() ||
        attribute->Values.front().size() != 1)
        return std::nullopt;
    return attribute->Values.front()[0] != 0;
}

std::optional<std::string> IppTextValue(const IppAnswer& answer, std::string_view name) {
    const IppAttribute* attribute = IppFind(answer, name);
    if (attribute == nullptr) return std::nullopt;
    // textWithoutLanguage 41h, nameWithoutLanguage 42h, keyword, uri, uriScheme,
    // charset, naturalLanguage, mimeMediaType 49h.
    if (attribute->Tag < 0x41 || attribute->Tag > 0x49 || attribute->Tag == 0x43 || attribute->Values.empty())
        return std::nullopt;
    return attribute->Values.front();
}
