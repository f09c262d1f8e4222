// 8.3 names of host files: valid names upper-cased, the others as numbered aliases.
#include "platform/files/dos_names.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "platform/text/utf8.h"

namespace {

// Stands for a host character that no DOS name may hold.
constexpr char Invalid = '\0';

// True for the characters DOS allows in a name or an extension.
bool IsDosNameChar(std::uint8_t c) {
    if (c >= 'A' && c <= 'Z') return true;
    if (c >= 'a' && c <= 'z') return true;
    if (c >= '0' && c <= '9') return true;
    if (c >= 0x80) return c != 0xFF;  // code page 437 letters and symbols; FFh is a blank
    static constexpr std::string_view Punctuation = "!#$%&'()-@^_`{}~";
    return Punctuation.find(static_cast<char>(c)) != std::string_view::npos;
}

// Upper case of one code page 437 character.
char UpperChar(char c) {
    auto u = static_cast<std::uint8_t>(c);
    if (u >= 'a' && u <= 'z') return static_cast<char>(u - 32);
    switch (u) {
    case 0x81: return '\x9A';  // ü
    case 0x82: return '\x90';  // é
    case 0x84: return '\x8E';  // ä
    case 0x86: return '\x8F';  // å
    case 0x87: return '\x80';  // ç
    case 0x91: return '\x92';  // æ
    case 0x94: return '\x99';  // ö
    case 0xA4: return '\xA5';  // ñ
    default: return c;
    }
}

// The host name in code page 437: UTF-8 characters that code page 437 has become
// their codes; bytes of malformed UTF-8 and characters it lacks become Invalid.
std::string HostToCp437(std::string_view host) {
    std::string out;
    out.reserve(host.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(host.data());
    std::size_t i = 0;
    while (i < host.size()) {
        if (bytes[i] < 0x80) {
            out += static_cast<char>(bytes[i++]);
            continue;
        }
        char32_t ch;
        int r = DecodeUtf8(bytes + i, host.size() - i, ch);
        if (r <= 0) {
            out += Invalid;
            ++i;
            continue;
        }
        int code = Cp437CodeOf(ch);
        out += (code >= 0x80 && code != 0xFF) ? static_cast<char>(code) : Invalid;
        i += static_cast<std::size_t>(r);
    }
    return out;
}

// True when every character of a field is allowed and its length is in [1, most].
bool IsField(std::string_view field, std::size_t most) {
    if (field.empty() || field.size() > most) return false;
    return std::all_of(field.begin(), field.end(),
                       [](char c) { return IsDosNameChar(static_cast<std::uint8_t>(c)); });
}

// True when a code page 437 name has the 8.3 form.
bool IsEightDotThree(std::string_view name) {
    std::size_t dot = name.find('.');
    if (dot == std::string_view::npos) return IsField(name, 8);
    return IsField(name.substr(0, dot), 8) && IsField(name.substr(dot + 1), 3);
}

// The first up to most allowed characters of text, upper-cased.
std::string ValidPrefix(std::string_view text, std::size_t most) {
    std::string out;
    for (char c : text) {
        if (out.size() == most) break;
        if (IsDosNameChar(static_cast<std::uint8_t>(c))) out += UpperChar(c);
    }
    return out;
}

// One field of a name or pattern as DOS compares it: width characters, blank-padded;
// in a pattern "*" fills the rest of the field with "?".
void ExpandField(std::string_view text, std::size_t width, bool pattern, char* field) {
    std::size_t j = 0;
    for (char c : text) {
        if (j == width) break;
        if (pattern && c == '*') {
            while (j < width) field[j++] = '?';
            break;
        }
        field[j++] = UpperChar(c);
    }
    while (j < width) field[j++] = ' ';
}

// A name or pattern as the 11 characters of its name and extension fields.
std::array<char, 11> ExpandName(std::string_view name, bool pattern) {
    std::array<char, 11> fields{};
    std::string_view base = name, ext;
    if (name != "." && name != "..") {
        std::size_t dot = name.find('.');
        if (dot != std::string_view::npos) {
            base = name.substr(0, dot);
            ext = name.substr(dot + 1);
        }
    }
    ExpandField(base, 8, pattern, fields.data());
    ExpandField(ext, 3, pattern, fields.data() + 8);
    return fields;
}

// Alias numbers come from the host name: a 32-bit FNV-1a hash of its bytes brought into
// AliasNumberFirst to AliasNumberLast, the same on every machine and in every run.
constexpr int AliasNumberFirst = 100;
constexpr int AliasNumberLast = 999;

int AliasNumber(std::string_view host) {
    std::uint32_t hash = 2166136261u;
    for (char c : host) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 16777619u;
    }
    return AliasNumberFirst + static_cast<int>(hash % (AliasNumberLast - AliasNumberFirst + 1));
}

// The parts an alias is made of: the first four allowed characters of the base (leading
// dots dropped) and ".", the first three of the last extension (or "").
struct AliasParts {
    std::string Prefix;
    std::string Extension;
};

AliasParts SplitForAlias(std::string_view cp) {
    while (!cp.empty() && cp.front() == '.') cp.remove_prefix(1);
    std::string_view base = cp, ext;
    std::size_t dot = cp.rfind('.');
    if (dot != std::string_view::npos) {
        base = cp.substr(0, dot);
        ext = cp.substr(dot + 1);
    }
    AliasParts parts{ValidPrefix(base, 4), ValidPrefix(ext, 3)};
    if (!parts.Extension.empty()) parts.Extension.insert(parts.Extension.begin(), '.');
    return parts;
}

}  // namespace

std::string DosUpperCase(std::string_view name) {
    std::string out(name);
    for (char& c : out) c = UpperChar(c);
    return out;
}

bool IsValidDosName(std::string_view hostName) {
    if (hostName == "." || hostName == "..") return false;
    return IsEightDotThree(HostToCp437(hostName));
}

std::vector<std::string> MapDosNames(const std::vector<std::string>& hostNames) {
    std::vector<std::string> dosNames(hostNames.size());
    std::vector<std::size_t> order(hostNames.size());
    std::iota(order.begin(), order.end(), 0);
    // A directory listing comes sorted already; only other input needs the sort.
    if (!std::is_sorted(hostNames.begin(), hostNames.end()))
        std::sort(order.begin(), order.end(),
                  [&](std::size_t a, std::size_t b) { return hostNames[a] < hostNames[b]; });

    // Valid names first, so that no alias takes a name a file holds; of two host
    // names that differ only in case the first in sorted order keeps the name.
    std::unordered_set<std::string> taken;
    taken.reserve(hostNames.size());
    std::vector<std::pair<std::size_t, std::string>> needAlias;  // index, name in code page 437
    for (std::size_t i : order) {
        const std::string& host = hostNames[i];
        if (host == "." || host == "..") {
            dosNames[i] = host;
            continue;
        }
        std::string cp = HostToCp437(host);
        if (IsEightDotThree(cp)) {
            std::string upper = DosUpperCase(cp);
            if (taken.insert(upper).second) {
                dosNames[i] = std::move(upper);
                continue;
            }
        }
        needAlias.emplace_back(i, std::move(cp));
    }

    // Aliases PREF~NNN.EXT: the number comes from the host name itself, so an alias does
    // not change when other files come or go. Only where two names of the folder would
    // still meet does the later one in sorted order take the next free number; past 999
    // numbers of a prefix and extension, numbers from 1000 up shorten the prefix.
    struct Numbers {
        std::bitset<AliasNumberLast + 1> Used;
        int UsedCount = 0;               // three-digit numbers tried so far
        int Next = AliasNumberLast + 1;  // the next number past the three-digit ones
    };
    std::unordered_map<std::string, Numbers> numbers;
    for (const auto& [i, converted] : needAlias) {
        const AliasParts parts = SplitForAlias(converted);
        Numbers& used = numbers[parts.Prefix + parts.Extension];
        auto build = [&](int number) {
            std::string tail = "~" + std::to_string(number);
            std::string alias(parts.Prefix, 0, std::min(parts.Prefix.size(), 8 - tail.size()));
            return alias.append(tail).append(parts.Extension);
        };
        std::string alias;
        const int first = AliasNumber(hostNames[i]);
        int number = first;
        bool found = false;
        // Once every three-digit number is used, the search goes straight past them.
        const int threeDigit = AliasNumberLast - AliasNumberFirst + 1;
        for (int step = 0; step < threeDigit && used.UsedCount < threeDigit; ++step) {
            if (!used.Used[static_cast<std::size_t>(number)]) {
                used.Used[static_cast<std::size_t>(number)] = true;
                ++used.UsedCount;
                alias = build(number);
                if (taken.insert(alias).second) {
                    found = true;
                    break;
                }
            }
            number = number == AliasNumberLast ? AliasNumberFirst : number + 1;
        }
        while (!found) {
            alias = build(used.Next++);
            found = taken.insert(alias).second;
        }
        dosNames[i] = alias;
    }
    return dosNames;
}

std::string PreferredDosName(const std::string& hostName) { return MapDosNames({hostName})[0]; }

std::string_view OwnExtension(std::string_view hostName) {
    std::size_t start = 0;
    while (start < hostName.size() && hostName[start] == '.') ++start;
    std::size_t dot = hostName.rfind('.');
    if (dot == std::string_view::npos || dot < start) return {};
    return hostName.substr(dot + 1);
}

bool KeepsOwnExtension(std::string_view hostName, std::string_view dosName) {
    std::string_view own = OwnExtension(hostName);
    std::size_t dot = dosName.find('.');
    if (own.empty() || dot == std::string_view::npos || hostName == "." || hostName == "..") return false;
    return DosUpperCase(HostToCp437(own)) == dosName.substr(dot + 1);
}

bool MatchesDosPattern(std::string_view name, std::string_view pattern) {
    std::array<char, 11> n = ExpandName(name, false);
    std::array<char, 11> p = ExpandName(pattern, true);
    for (std::size_t i = 0; i < n.size(); ++i)
        if (p[i] != '?' && p[i] != n[i]) return false;
    return true;
}
