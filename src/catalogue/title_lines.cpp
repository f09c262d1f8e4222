// Binding the title lines of the catalogue file to the folder's documents.
#include "catalogue/title_lines.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "platform/files/dos_names.h"
#include "platform/files/raw_lines.h"
#include "platform/text/utf8.h"
#include "state/program_state.h"

namespace {

constexpr std::size_t NameWidth = 8;
constexpr std::size_t LineTitleWidth = 30;

bool HasNonAscii(std::string_view bytes) {
    return std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<std::uint8_t>(c) >= 0x80; });
}

// The padded form of a DOS name: without its extension, blank-padded or cut to 8.
std::string PaddedOf(std::string_view dosName) {
    std::string name(dosName.substr(0, dosName.find('.')));
    name.resize(NameWidth, ' ');
    return name;
}

// Where the UTF-8 reading of bytes fails: the start of the first byte that is no part
// of a valid sequence, and the end of the last one (both bytes.size() when all is valid).
void InvalidSpan(std::string_view bytes, std::size_t& first, std::size_t& afterLast) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    first = afterLast = bytes.size();
    bool any = false;
    for (std::size_t at = 0; at < bytes.size();) {
        char32_t ch;
        int r = data[at] < 0x80 ? 1 : DecodeUtf8(data + at, bytes.size() - at, ch);
        if (r <= 0) {
            if (!any) first = at;
            any = true;
            afterLast = ++at;
            continue;
        }
        at += static_cast<std::size_t>(r);
    }
    if (!any) first = afterLast = bytes.size();
}

// The prefix and number of a padded alias name such as "HAND~137".
struct AliasName {
    std::string Prefix;
    int Number = -1;
};
constexpr int AliasFirst = 100, AliasLast = 999;

bool SplitAlias(std::string_view name, AliasName& alias) {
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    const std::size_t tilde = name.find('~');
    if (tilde == std::string_view::npos || tilde == 0 || tilde + 1 == name.size()) return false;
    int number = 0;
    for (char c : name.substr(tilde + 1)) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + (c - '0');
    }
    alias.Prefix = std::string(name.substr(0, tilde));
    alias.Number = number;
    return true;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

char UpperHex(char c) { return c >= 'a' && c <= 'f' ? static_cast<char>(c - 32) : c; }

}  // namespace

std::string TitleTag(std::string_view hostName) {
    std::uint32_t hash = 2166136261u;
    for (char c : hostName) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 16777619u;
    }
    char tag[8];
    std::snprintf(tag, sizeof tag, "#%04X", static_cast<unsigned>((hash ^ (hash >> 16)) & 0xFFFFu));
    return tag;
}

BindingDocument DescribeDocument(const std::string& hostName, std::string_view dosName) {
    BindingDocument d;
    d.HostName = hostName;
    d.Padded = PaddedOf(dosName);
    const std::string preferred = PreferredDosName(hostName);
    d.PreferredPadded = PaddedOf(preferred);
    d.Tag = TitleTag(hostName);
    d.Alias = !IsValidDosName(hostName);
    d.Displaced = preferred != dosName;
    return d;
}

TitleLine ReadTitleLine(std::string_view raw, bool cut, std::size_t number) {
    TitleLine line;
    line.Raw = std::string(raw);
    line.Cut = cut;
    line.Number = number;
    bool utf8 = false;
    line.Text = DecodeEditedLine(raw, utf8);
    if (!utf8 && HasNonAscii(raw)) {
        // Not valid UTF-8 as a whole: a part in code page 437 (the name the program wrote,
        // or what a code page 437 editor added) and a part in UTF-8, either way round.
        std::size_t first, afterLast;
        InvalidSpan(raw, first, afterLast);
        const std::string_view tail = raw.substr(afterLast), head = raw.substr(0, first);
        if (HasNonAscii(tail)) {
            line.Text = std::string(raw.substr(0, afterLast)) + DecodeRawLine(tail, true);
            utf8 = true;
        } else if (HasNonAscii(head)) {
            line.Text = DecodeRawLine(head, true) + std::string(raw.substr(first));
        }
    }
    line.Utf8 = utf8;
    line.Name = line.Text.substr(0, std::min(line.Text.size(), NameWidth));
    const std::string_view after = std::string_view(line.Text).substr(line.Name.size());
    if (after.size() > TitleTagWidth && after[0] == '#' && IsHexDigit(after[1]) && IsHexDigit(after[2]) &&
        IsHexDigit(after[3]) && IsHexDigit(after[4]) && after[TitleTagWidth] == TitleMarker) {
        line.Tag = "#";
        for (std::size_t i = 1; i < TitleTagWidth; ++i) line.Tag += UpperHex(after[i]);
    }
    line.Titled = after.find_first_not_of(' ') != std::string_view::npos;
    return line;
}

std::string LineTitle(const TitleLine& line) {
    const std::size_t from = line.Tag.empty() ? 0 : NameWidth + TitleTagWidth;
    return line.Text.substr(from, LineTitleWidth);
}

TitleBinding BindTitleLines(const std::vector<BindingDocument>& documents, const std::vector<TitleLine>& lines,
                            const std::function<bool(std::size_t document)>& newerThanFile) {
    TitleBinding b;
    b.LineOf.assign(documents.size(), -1);
    b.Held.assign(documents.size(), false);
    b.PassedOver.assign(documents.size(), false);
    b.DocumentOf.assign(lines.size(), -1);
    b.Fate.assign(lines.size(), LineFate::Dropped);
    std::unordered_map<std::string, std::vector<std::size_t>> byTag, byName;
    for (std::size_t d = 0; d < documents.size(); ++d) {
        byTag[documents[d].Tag].push_back(d);
        byName[documents[d].Padded].push_back(d);
        if (documents[d].PreferredPadded != documents[d].Padded) byName[documents[d].PreferredPadded].push_back(d);
    }
    auto bind = [&](std::size_t j, std::size_t d) {
        if (b.LineOf[d] >= 0) return;  // a document's later line repeats it: dropped
        b.LineOf[d] = static_cast<int>(j);
        b.DocumentOf[j] = static_cast<int>(d);
        b.Fate[j] = LineFate::Bound;
    };
    std::vector<bool> tagged(documents.size(), false);
    // Tagged lines first: they bind whatever the documents' aliases are today.
    for (std::size_t j = 0; j < lines.size(); ++j) {
        const TitleLine& line = lines[j];
        if (line.Tag.empty()) continue;
        auto it = byTag.find(line.Tag);
        if (it == byTag.end()) continue;
        std::vector<std::size_t> owners = it->second;
        if (owners.size() > 1) {
            // Two host names with one tag: the name part tells them apart, or nothing does.
            std::vector<std::size_t> named;
            for (std::size_t d : owners)
                if (documents[d].Padded == line.Name || documents[d].PreferredPadded == line.Name) named.push_back(d);
            owners = named;
        }
        if (owners.size() == 1) {
            bind(j, owners[0]);
            tagged[owners[0]] = true;
        } else if (owners.size() > 1) {
            b.Fate[j] = LineFate::Held;
            for (std::size_t d : owners) b.Held[d] = true;
        }
    }
    // An alias may have had other numbers than it has now: a number was passed on when
    // a name it met went, or it was bumped by one that came. What it may have had is
    // its own number and those after it, as far as its bump now reaches or as many as
    // the file holds other lines of its prefix.
    std::unordered_map<std::string, int> prefixLines;
    for (const TitleLine& line : lines) {
        AliasName alias;
        if (line.Tag.empty() && line.Titled && SplitAlias(line.Name, alias)) ++prefixLines[alias.Prefix];
    }
    std::unordered_map<std::string, std::vector<std::size_t>> byPrefix;
    std::vector<AliasName> own(documents.size()), now(documents.size());
    for (std::size_t d = 0; d < documents.size(); ++d)
        if (!tagged[d] && SplitAlias(documents[d].PreferredPadded, own[d]) && SplitAlias(documents[d].Padded, now[d]))
            byPrefix[own[d].Prefix].push_back(d);
    auto mayHaveHad = [&](std::size_t d, const AliasName& alias) {
        if (alias.Prefix != own[d].Prefix || own[d].Number < AliasFirst || own[d].Number > AliasLast) return false;
        if (alias.Number == now[d].Number) return true;
        const int span = AliasLast - AliasFirst + 1;
        auto distance = [&](int number) { return ((number - own[d].Number) % span + span) % span; };
        if (alias.Number < AliasFirst || alias.Number > AliasLast) return false;
        int reach = std::max(prefixLines[alias.Prefix] - 1, 0);
        if (now[d].Number >= AliasFirst && now[d].Number <= AliasLast) reach = std::max(reach, distance(now[d].Number));
        return distance(alias.Number) <= reach;
    };
    // The documents that may own each untagged line.
    std::vector<std::vector<std::size_t>> owners(lines.size());
    for (std::size_t j = 0; j < lines.size(); ++j) {
        const TitleLine& line = lines[j];
        if (!line.Tag.empty() || line.Name.size() < NameWidth) continue;
        std::vector<std::size_t>& may = owners[j];
        if (auto it = byName.find(line.Name); it != byName.end())
            for (std::size_t d : it->second)
                if (!tagged[d] && std::find(may.begin(), may.end(), d) == may.end()) may.push_back(d);
        AliasName alias;
        if (SplitAlias(line.Name, alias))
            if (auto it = byPrefix.find(alias.Prefix); it != byPrefix.end())
                for (std::size_t d : it->second)
                    if (mayHaveHad(d, alias) && std::find(may.begin(), may.end(), d) == may.end()) may.push_back(d);
        if (may.size() > 1) {
            std::vector<std::size_t> older;
            for (std::size_t d : may)
                if (!newerThanFile(d)) older.push_back(d);
            if (!older.empty()) {
                for (std::size_t d : may)
                    if (std::find(older.begin(), older.end(), d) == older.end()) b.PassedOver[d] = true;
                may = older;
            }
        }
        if (may.size() > 1 && line.Titled) {
            b.Fate[j] = LineFate::Held;
            for (std::size_t d : may) b.Held[d] = true;
        }
    }
    // A document that alone may own lines of different names cannot tell which is its
    // own: they are held. Otherwise the first is its line; a later one repeats it.
    std::vector<std::vector<std::size_t>> sole(documents.size());
    for (std::size_t j = 0; j < lines.size(); ++j)
        if (owners[j].size() == 1) sole[owners[j][0]].push_back(j);
    for (std::size_t d = 0; d < documents.size(); ++d) {
        std::vector<std::string> names;
        for (std::size_t j : sole[d])
            if (lines[j].Titled && std::find(names.begin(), names.end(), lines[j].Name) == names.end())
                names.push_back(lines[j].Name);
        if (names.size() > 1) {
            b.Held[d] = true;
            for (std::size_t j : sole[d])
                if (lines[j].Titled) b.Fate[j] = LineFate::Held;
            continue;
        }
        if (!sole[d].empty()) bind(sole[d].front(), d);
    }
    return b;
}

bool NeedsTitleTag(const std::vector<BindingDocument>& documents, std::size_t document) {
    const BindingDocument& d = documents[document];
    if (d.Alias || d.Displaced) return true;
    for (std::size_t k = 0; k < documents.size(); ++k) {
        if (k == document) continue;
        const BindingDocument& o = documents[k];
        if (o.Padded == d.Padded || o.PreferredPadded == d.Padded || o.Padded == d.PreferredPadded ||
            o.PreferredPadded == d.PreferredPadded)
            return true;
    }
    return false;
}

std::string TitleLineKey(const std::vector<BindingDocument>& documents, std::size_t document) {
    const BindingDocument& d = documents[document];
    if (!NeedsTitleTag(documents, document)) return d.Padded;
    return d.Padded + d.Tag + TitleMarker;
}

std::string MadeTitleLine(const BindingDocument& document, bool tagged, std::string_view fileName,
                          std::string_view markedText) {
    if (!tagged) {
        if (markedText.empty()) return document.Padded;
        std::string line(fileName);
        line += markedText;
        return line.substr(0, LineTitleWidth);
    }
    std::string line = document.Padded + document.Tag;
    if (markedText.empty()) {
        line += TitleMarker;
        line += document.Padded;
    } else {
        line += markedText;
    }
    return line;
}
