// The catalogue file TOLWEN.INF: reading, judging, rewriting and the title markers.
#include "catalogue/catalogue_file.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/catalogue.h"
#include "platform/console/console.h"
#include "platform/text/cp437.h"
#include "platform/text/line_ends.h"
#include "platform/files/directory.h"
#include "platform/files/file_replace.h"
#include "platform/files/raw_lines.h"
#include "platform/runtime/runtime.h"
#include "platform/files/text_stream.h"
#include "state/program_state.h"

bool CatalogueStale = false;
std::string CatalogueNotUpdated;

namespace {

// What the file gave for the rewrite: the bytes of the menu title and of each entry's
// title line as the file held them (nullopt: the program makes the line), and the
// encoding the file was written in.
struct KeptLines {
    std::optional<std::string> MenuTitle;
    std::array<std::optional<std::string>, CatalogueSlots + 1> Titles;
    std::array<std::size_t, CatalogueSlots + 1> LineNumber{};  // where each title line stood
    std::optional<std::uint8_t> Count;                         // the count line's number
    bool ByteOrderMark = false;
    int Utf8Lines = 0;   // kept lines read as UTF-8
    int Cp437Lines = 0;  // kept lines with bytes from 80h up read as code page 437
};

// The value of a hexadecimal digit, or -1.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The document's file name: name and extension joined.
std::string DocumentName(const CatalogueEntry& entry) {
    return entry.FileName.Str() + entry.Extension.Str();
}

// True for an entry with a file behind it (not the placeholder).
bool HasDocument(const CatalogueEntry& entry) { return !entry.FileName.Empty() || !entry.Extension.Empty(); }

// The name a title line of the entry begins with: its name padded or cut to 8.
std::string PaddedName(const CatalogueEntry& entry) {
    std::string name(entry.FileName.View().substr(0, PaddedNameWidth));
    name.resize(PaddedNameWidth, ' ');
    return name;
}

// Opens a file for reading without ending the program; returns 0 or the DOS number.
int OpenUnchecked(TextStream& stream, std::string_view name) {
    BindStream(stream, name);
    {
        IoCheckingOff unchecked;
        OpenRead(stream);
    }
    return LastIoError();
}

bool HasNonAscii(std::string_view bytes) {
    for (char c : bytes)
        if (static_cast<std::uint8_t>(c) >= 0x80) return true;
    return false;
}

// True for a line of nothing but blanks and tabs.
bool IsBlank(std::string_view text) { return text.find_first_not_of(" \t") == std::string_view::npos; }

// Reads the file: line 1 is the menu title, line 2 the count when it is a number, and
// every other line is looked at as a title line. Gives each entry the first line that
// begins with its padded name. Stops once every document has its line, unless the
// lines that bind to no document are wanted (unbound not null): then every line is
// read and each such line that is not blank is noted there.
RawRead ReadCatalogue(KeptLines& kept, std::vector<UnboundLine>* unbound = nullptr) {
    int unboundEntries = 0;
    for (int i = 1; i <= Catalogue.Count; ++i)
        if (HasDocument(Catalogue.Entries[i])) ++unboundEntries;
    std::size_t number = 0;
    RawRead read = ReadRawLines(CatalogueFileName, [&](std::string_view line, bool) {
        ++number;
        bool utf8 = false;
        const std::string text = DecodeEditedLine(line, utf8);
        // Only the lines that are kept tell the file's encoding, so that the lines the
        // program makes come out the same at the next start.
        auto count = [&] {
            if (utf8) ++kept.Utf8Lines;
            else if (HasNonAscii(line)) ++kept.Cp437Lines;
        };
        if (number == 1) {
            count();
            MenuTitle = text;
            kept.MenuTitle = std::string(line);
            return true;
        }
        if (number == 2) {
            kept.Count = ConvertCount(std::string_view(text).substr(0, CountLineWidth));
            if (kept.Count.has_value()) return true;
        }
        bool bound = false;
        std::size_t earlier = 0;  // the line number of an earlier line for the same name
        if (text.size() >= PaddedNameWidth) {
            const std::string_view name = std::string_view(text).substr(0, PaddedNameWidth);
            for (int i = 1; i <= Catalogue.Count; ++i) {
                CatalogueEntry& entry = Catalogue.Entries[i];
                if (!HasDocument(entry)) continue;
                if (kept.Titles[i].has_value()) {
                    if (earlier == 0 && PaddedName(entry) == name) earlier = kept.LineNumber[i];
                    continue;
                }
                if (entry.Title.View() != name) continue;
                entry.Title = std::string_view(text).substr(0, TitleLineWidth);
                kept.Titles[i] = std::string(line);
                kept.LineNumber[i] = number;
                count();
                --unboundEntries;
                bound = true;
                break;
            }
        }
        if (unbound != nullptr && !bound && !IsBlank(text)) {
            const std::string name = text.substr(0, PaddedNameWidth);
            std::string why = text.size() < PaddedNameWidth ? "'" + text + "' is shorter than a name (8 characters)"
                              : earlier != 0 ? "'" + name + "' has its line at line " + std::to_string(earlier)
                                             : "no document is named '" + name + "'";
            unbound->push_back({number, text, std::move(why)});
        }
        return unbound != nullptr || unboundEntries > 0;
    });
    kept.ByteOrderMark = read.ByteOrderMark;
    // An empty file has an empty menu title, which it keeps.
    if (!read.Missing && read.Error == 0 && !kept.MenuTitle.has_value()) {
        MenuTitle = "";
        kept.MenuTitle = std::string();
    }
    return read;
}

// True when the file fits the catalogue as it stands: its count is the number of
// entries and each entry's title line stands at its place. Such a file is only read.
bool Fits(const KeptLines& kept) {
    if (!kept.Count.has_value() || *kept.Count != Catalogue.Count) return false;
    for (int i = 1; i <= Catalogue.Count; ++i)
        if (!kept.Titles[i].has_value() || kept.LineNumber[i] != 2 + static_cast<std::size_t>(i)) return false;
    return true;
}

// Gives each document without a title line of its own its marked first line as title,
// when it begins with one. Stops at a document that cannot be opened and notes it and
// the DOS number in result.
void TakeDocumentTitles(const KeptLines& kept, CatalogueResult& result) {
    for (int i = 1; i <= Catalogue.Count; ++i) {
        CatalogueEntry& entry = Catalogue.Entries[i];
        // The placeholder of a directory without documents names no file.
        if (!HasDocument(entry) || kept.Titles[i].has_value()) continue;
        const std::string name = DocumentName(entry);
        TextStream document;
        const int error = OpenUnchecked(document, name);
        if (error != 0) {
            result.UnopenedDocument = name;
            result.DocumentError = error;
            return;
        }
        String255 first;
        // Only the line's start is needed; the rest of a huge document stays unread.
        ReadLineStart(document, first, 255);
        if (!first.Empty() && first.Chars[0] == TitleMarker) {
            String30 title = entry.FileName;
            title.Append(first.View().substr(0, DocumentTitleWidth));
            entry.Title = title;
        }
        CloseStream(document);
    }
}

// Drops the lines the program wrote itself for the titles documents take from their
// first lines: such a line binds to no document when the name is shorter than 8
// characters, but it is no mistake of the file's author.
void ForgetOwnLines(const KeptLines& kept, std::vector<UnboundLine>& unbound) {
    std::erase_if(unbound, [&](const UnboundLine& line) {
        const std::string_view text = std::string_view(line.Text).substr(0, TitleLineWidth);
        for (int i = 1; i <= Catalogue.Count; ++i) {
            const CatalogueEntry& entry = Catalogue.Entries[i];
            if (HasDocument(entry) && !kept.Titles[i].has_value() && entry.Title.View() == text &&
                entry.Title.View().find(TitleMarker) != std::string_view::npos)
                return true;
        }
        return false;
    });
}

// The file's new contents: the menu title, the count and each entry's title line, kept
// lines as the file held them, the others in the file's main encoding (UTF-8 when it
// began with a byte order mark or more of its kept lines are UTF-8 than code page 437).
std::string CatalogueBytes(const KeptLines& kept) {
    const bool utf8 = kept.ByteOrderMark || kept.Utf8Lines > kept.Cp437Lines;
    auto made = [&](std::string_view text) { return utf8 ? Cp437TextToUtf8(text) : std::string(text); };
    std::string bytes;
    if (kept.ByteOrderMark) bytes += Utf8ByteOrderMark;
    bytes += kept.MenuTitle.has_value() ? *kept.MenuTitle : made(MenuTitle.View());
    bytes += "\r\n" + std::to_string(Catalogue.Count) + "\r\n";
    for (int i = 1; i <= Catalogue.Count; ++i) {
        bytes += kept.Titles[i].has_value() ? *kept.Titles[i] : made(Catalogue.Entries[i].Title.View());
        bytes += "\r\n";
    }
    return bytes;
}

}  // namespace

std::optional<std::uint8_t> ConvertCount(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    std::size_t pos = 0;
    while (pos < text.size() && blank(text[pos])) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    bool hex = false;
    if (pos < text.size() && text[pos] == '$') {
        hex = true;
        ++pos;
    }
    if (pos == text.size()) return std::nullopt;
    // The value must fit a 32-bit signed number, as the standard conversion requires;
    // hexadecimal numbers take up to 8 digits and wrap like 32-bit values.
    std::uint64_t value = 0;
    for (; pos < text.size(); ++pos) {
        const int digit = hex ? HexDigit(text[pos]) : (text[pos] >= '0' && text[pos] <= '9' ? text[pos] - '0' : -1);
        if (digit < 0) return std::nullopt;
        value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
        if (value > (hex ? 0xFFFFFFFFull : 0x80000000ull)) return std::nullopt;
    }
    if (!hex && !negative && value > 0x7FFFFFFFull) return std::nullopt;
    std::uint32_t bits = static_cast<std::uint32_t>(value);
    if (negative) bits = 0u - bits;
    return static_cast<std::uint8_t>(bits & 0xFF);
}

void RemoveTitleMarker(String30& title) {
    const std::size_t marker = title.View().find(TitleMarker);
    if (marker != std::string_view::npos) title = title.View().substr(marker + 1);
}

std::string NotUpdatedNotice(std::string_view reason) {
    return "tolwen: " + std::string(CatalogueFileName) + " not updated: " + std::string(reason);
}

CatalogueResult WorkOutCatalogueFile(CatalogueRun run) {
    const bool dryRun = run == CatalogueRun::DryRun;
    CatalogueResult result;
    CatalogueStale = false;
    CatalogueNotUpdated.clear();
    // What a run killed while writing the file left behind goes first.
    if (!dryRun && !Catalogue.ListingFailed) RemoveLeftoverTemporaries();
    KeptLines kept;
    const RawRead read = ReadCatalogue(kept, dryRun ? &result.Unbound : nullptr);
    CatalogueStale = read.Missing || read.Error != 0 || !Fits(kept);
    // A file that cannot be read may hold anything: it is never replaced.
    if (read.Error != 0) CatalogueNotUpdated = read.Reason;
    // A listing that failed says nothing about the documents: the file stays as it is.
    if (CatalogueStale && !Catalogue.ListingFailed) {
        TakeDocumentTitles(kept, result);
        if (result.DocumentError != 0) return result;
        if (dryRun) ForgetOwnLines(kept, result.Unbound);
        if (read.Error == 0 && !dryRun) {
            std::string host = read.Missing ? std::string() : HostNameFor(CatalogueFileName);
            if (host.empty()) host = std::string(CatalogueFileName);
            const ReplaceResult replaced = ReplaceFile(host, CatalogueBytes(kept));
            if (replaced.Error != 0) CatalogueNotUpdated = replaced.Reason;
            result.Written = replaced.Error == 0 && !replaced.Unchanged;
        }
    }
    result.NotUpdated = CatalogueNotUpdated;
    for (int i = 1; i <= Catalogue.Count; ++i) RemoveTitleMarker(Catalogue.Entries[i].Title);
    return result;
}

void MergeCatalogueFile() {
    const CatalogueResult result = WorkOutCatalogueFile(CatalogueRun::Start);
    if (result.DocumentError != 0) {
        WriteText("Fehler bei Datei ");
        WriteText(result.UnopenedDocument);
        WriteLineEnd();
        EndProgram(result.DocumentError);
    }
    if (!result.NotUpdated.empty()) AddEndNotice(NotUpdatedNotice(result.NotUpdated).c_str());
}

std::vector<CatalogueDocument> CatalogueDocuments() {
    std::vector<CatalogueDocument> documents;
    for (int i = 1; i <= CatalogueSlots; ++i) {
        const CatalogueEntry& entry = Catalogue.Entries[i];
        if (!HasDocument(entry)) continue;
        const std::string name = DocumentName(entry);
        std::string host = HostNameFor(name);
        if (host.empty()) host = name;
        documents.push_back({PaddedName(entry), entry.Title.Str(), std::move(host), i <= Catalogue.Count});
    }
    return documents;
}
