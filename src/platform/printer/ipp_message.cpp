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

std::optional<IppAnswer> ParseIppAnswer(std::string_view bytes) {
    if (bytes.size() < 8) return std::nullopt;
    IppAnswer answer;
    answer.Status = static_cast<std::uint16_t>(ReadNumber(bytes, 2, 2));
    answer.RequestId = ReadNumber(bytes, 4, 4);
    std::size_t at = 8;
    std::uint8_t group = 0;
    int collections = 0;  // collections begun and not yet ended
    while (at < bytes.size()) {
        auto tag = static_cast<std::uint8_t>(bytes[at++]);
        if (tag == IppEndOfAttributes) return answer;
        // The end of a collection that was never begun ends the message, as the print
        // server's own library reads it.
        if (tag == 0x37 && collections == 0) return answer;
        if (tag < 0x10) {  // a new group
            group = tag;
            continue;
        }
        if (tag == 0x7F) {  // the real tag follows in four bytes
            if (bytes.size() - at < 4) return std::nullopt;
            std::uint32_t extended = ReadNumber(bytes, at, 4);
            at += 4;
            tag = extended > 0xFF ? 0x7F : static_cast<std::uint8_t>(extended);
        }
        if (group == 0) return std::nullopt;  // an attribute outside any group
        if (bytes.size() - at < 2) return std::nullopt;
        std::size_t nameLength = ReadNumber(bytes, at, 2);
        at += 2;
        if (bytes.size() - at < nameLength + 2) return std::nullopt;
        std::string_view name = bytes.substr(at, nameLength);
        at += nameLength;
        std::size_t valueLength = ReadNumber(bytes, at, 2);
        at += 2;
        if (bytes.size() - at < valueLength) return std::nullopt;
        std::string_view value = bytes.substr(at, valueLength);
        at += valueLength;
        if (tag == 0x34) ++collections;
        if (tag == 0x37) --collections;
        if (nameLength == 0) {  // a further value of the attribute before
            if (answer.Attributes.empty()) return std::nullopt;
            answer.Attributes.back().Values.emplace_back(value);
        } else {
            // A name ends at a NUL byte: the server keeps names as C strings.
            answer.Attributes.push_back({group, tag, std::string(name.substr(0, name.find('\0'))), {std::string(value)}});
        }
    }
    return std::nullopt;  // no end tag: the answer was cut off
}

bool IppSucceeded(std::uint16_t status) { return status <= 0x00FF; }

std::optional<std::int32_t> IppIntegerValue(const IppAnswer& answer, std::string_view name) {
    const IppAttribute* attribute = IppFind(answer, name);
    if (attribute == nullptr || (attribute->Tag != IppInteger && attribute->Tag != IppEnum)) return std::nullopt;
    const std::string& value = attribute->Values.front();
    if (value.size() != 4) return std::nullopt;
    return static_cast<std::int32_t>(ReadNumber(value, 0, 4));
}

std::optional<bool> IppBooleanValue(const IppAnswer& answer, std::string_view name) {
    const IppAttribute* attribute = IppFind(answer, name);
    if (attribute == nullptr || attribute->Tag != IppBoolean || attribute->Values.front().size() != 1)
        return std::nullopt;
    return attribute->Values.front()[0] != 0;
}

std::optional<std::string> IppTextValue(const IppAnswer& answer, std::string_view name) {
    const IppAttribute* attribute = IppFind(answer, name);
    if (attribute == nullptr) return std::nullopt;
    // textWithoutLanguage 41h, nameWithoutLanguage 42h, keyword, uri, uriScheme,
    // charset, naturalLanguage, mimeMediaType 49h.
    if (attribute->Tag < 0x41 || attribute->Tag > 0x49 || attribute->Tag == 0x43) return std::nullopt;
    return attribute->Values.front();
}
