// The catalogue file TOLWEN.INF: reading, judging, rewriting and the title markers.
#include "catalogue/catalogue_file.h"

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/directory_scan.h"
#include "catalogue/title_lines.h"
#include "platform/console/console.h"
#include "platform/text/cp437.h"
#include "platform/text/document_line.h"
#include "platform/text/line_ends.h"
#include "platform/files/compressed_text.h"
#include "platform/files/directory.h"
#include "platform/files/file_replace.h"
#include "platform/files/raw_lines.h"
#include "platform/runtime/event_log.h"
#include "platform/runtime/runtime.h"
#include "platform/files/text_stream.h"
#include "state/program_state.h"

bool CatalogueStale = false;
std::string CatalogueNotUpdated;

namespace {

// Lines are read whole up to this length; a file with a longer line that would have to
// be written again is left as it is.
constexpr std::size_t CatalogueLineLimit = 4 * 1024 * 1024;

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

// What the file held and what the merge makes of it.
struct CatalogueRead {
    RawRead Read;
    std::optional<std::string> MenuTitle;  // line 1 as the file held it
    bool MenuTitleCut = false;
    std::optional<std::uint8_t> Count;     // the count line's number
    std::vector<TitleLine> Lines;          // every other line
    std::vector<BindingDocument> Documents;
    std::vector<int> EntryDocument;        // per entry (1 to Count): its document, -1 for none
    TitleBinding Binding;
    std::array<std::string, CatalogueSlots + 1> MarkedText;  // from documents' marked first lines
    struct timespec Modified {};           // the file's modification time
    bool ModifiedKnown = false;
};

// The folder's documents as the binding sees them. A catalogue filled without the
// scan's list of documents (by hand) stands for its own entries' files.
void DescribeDocuments(CatalogueRead& c) {
    c.EntryDocument.assign(CatalogueSlots + 1, -1);
    if (FolderDocuments.empty()) {
        for (int i = 1; i <= Catalogue.Count; ++i) {
            const CatalogueEntry& entry = Catalogue.Entries[i];
            if (!HasDocument(entry)) continue;
            std::string host = HostNameFor(DocumentName(entry));
            if (host.empty()) host = DocumentName(entry);
            c.EntryDocument[i] = static_cast<int>(c.Documents.size());
            c.Documents.push_back(DescribeDocument(host, DocumentName(entry)));
        }
        return;
    }
    for (const FolderDocument& document : FolderDocuments) {
        if (document.Entry >= 1 && document.Entry <= Catalogue.Count)
            c.EntryDocument[document.Entry] = static_cast<int>(c.Documents.size());
        c.Documents.push_back(DescribeDocument(document.HostName, document.DosName.View()));
    }
}

// True when the document was made, and last written, after the catalogue file was.
bool NewerThanFile(const CatalogueRead& c, std::size_t document) {
    if (!c.ModifiedKnown) return false;
    struct stat st {};
    if (stat(c.Documents[document].HostName.c_str(), &st) != 0) return false;
    auto after = [&](const struct timespec& t) {
        return t.tv_sec > c.Modified.tv_sec || (t.tv_sec == c.Modified.tv_sec && t.tv_nsec > c.Modified.tv_nsec);
    };
    return after(st.st_mtim) && after(st.st_ctim);
}

// Reads the file: line 1 is the menu title, line 2 the count when it is a number, and
// every other line is looked at as a title line.
void ReadCatalogue(CatalogueRead& c, const std::string& host) {
    std::size_t number = 0;
    if (!host.empty()) {
        struct stat st {};
        if (stat(host.c_str(), &st) == 0) {
            c.Modified = st.st_mtim;
            c.ModifiedKnown = true;
        }
    }
    c.Read = ReadRawLines(
        CatalogueFileName,
        [&](std::string_view line, bool cut) {
            ++number;
            if (number == 1) {
                bool utf8 = false;
                MenuTitle = DecodeEditedLine(line, utf8);
                c.MenuTitle = std::string(line);
                c.MenuTitleCut = cut;
                return true;
            }
            if (number == 2) {
                bool utf8 = false;
                const std::string text = DecodeEditedLine(line, utf8);
                c.Count = ConvertCount(std::string_view(text).substr(0, CountLineWidth));
                if (c.Count.has_value()) return true;
            }
            c.Lines.push_back(ReadTitleLine(line, cut, number));
            return true;
        },
        CatalogueLineLimit);
    // An empty file has an empty menu title, which it keeps.
    if (!c.Read.Missing && c.Read.Error == 0 && !c.MenuTitle.has_value()) {
        MenuTitle = "";
        c.MenuTitle = std::string();
    }
}

// Gives each entry the title of its line.
void TakeLineTitles(const CatalogueRead& c) {
    for (int i = 1; i <= Catalogue.Count; ++i) {
        const int d = c.EntryDocument[i];
        if (d < 0 || c.Binding.LineOf[static_cast<std::size_t>(d)] < 0) continue;
        Catalogue.Entries[i].Title = LineTitle(c.Lines[static_cast<std::size_t>(c.Binding.LineOf[d])]);
    }
}

// True when the file fits the catalogue as it stands: its count is the number of
// entries, each entry's title line stands at its place, and no line is to go. Such a
// file is only read.
bool Fits(const CatalogueRead& c) {
    if (!c.Count.has_value() || *c.Count != Catalogue.Count) return false;
    for (int i = 1; i <= Catalogue.Count; ++i) {
        const int d = c.EntryDocument[i];
        if (d < 0) return false;
        const int line = c.Binding.LineOf[static_cast<std::size_t>(d)];
        if (line < 0 || c.Lines[static_cast<std::size_t>(line)].Number != 2 + static_cast<std::size_t>(i)) return false;
    }
    for (LineFate fate : c.Binding.Fate)
        if (fate == LineFate::Dropped) return false;
    for (std::size_t d = 0; d < c.Documents.size(); ++d)
        if (c.Binding.PassedOver[d] && c.Binding.LineOf[d] < 0) return false;
    return true;
}

// True when a line the file keeps was longer than was read: the file cannot be written
// again without losing it.
bool KeepsACutLine(const CatalogueRead& c) {
    if (c.MenuTitleCut) return true;
    for (std::size_t j = 0; j < c.Lines.size(); ++j)
        if (c.Lines[j].Cut && c.Binding.Fate[j] != LineFate::Dropped) return true;
    return false;
}

// A UTF-8 document's first line, decoded with its decomposed letters composed, or empty
// when it holds none (the text stream decodes character by character, so a combining
// mark would be dropped, not joined to its letter). Only the line's start is read.
std::string ComposedFirstLine(const std::string& name) {
    std::string line = ReadFirstLineStart(name, LineWindowBytes);
    if (line.size() == LineWindowBytes) {
        // A character the cut split goes, so that the rest reads as UTF-8.
        while (!line.empty() && (static_cast<std::uint8_t>(line.back()) & 0xC0) == 0x80) line.pop_back();
        if (!line.empty() && static_cast<std::uint8_t>(line.back()) >= 0xC0) line.pop_back();
    }
    return ComposedUtf8(line) != line ? DecodeRawLine(line, true) : std::string();
}

// Gives each document without a title line of its own its marked first line as title,
// when it begins with one. A document that may not be read keeps its padded name; at
// any other failure to open one it stops and notes the document and the DOS number in
// result.
void TakeDocumentTitles(CatalogueRead& c, CatalogueResult& result) {
    for (int i = 1; i <= Catalogue.Count; ++i) {
        CatalogueEntry& entry = Catalogue.Entries[i];
        // The placeholder of a directory without documents names no file.
        if (!HasDocument(entry)) continue;
        const int d = c.EntryDocument[i];
        if (d >= 0 && (c.Binding.LineOf[static_cast<std::size_t>(d)] >= 0 || c.Binding.Held[d])) continue;
        const std::string name = DocumentName(entry);
        TextStream document;
        const int error = OpenUnchecked(document, name);
        if (error == ErrorAccessDenied) continue;
        if (error != 0) {
            result.UnopenedDocument = name;
            result.DocumentError = error;
            return;
        }
        String255 first;
        // Only the line's start is needed; the rest of a huge document stays unread.
        ReadLineStart(document, first, 255);
        if (!first.Empty() && first.Chars[0] == TitleMarker && document.Utf8) {
            const std::string composed = ComposedFirstLine(name);
            if (!composed.empty()) first = std::string_view(composed).substr(0, 255);
        }
        if (!first.Empty() && first.Chars[0] == TitleMarker) {
            c.MarkedText[i] = std::string(first.View().substr(0, DocumentTitleWidth));
            String30 title = entry.FileName;
            title.Append(c.MarkedText[i]);
            entry.Title = title;
        }
        CloseStream(document);
    }
}

// The line the program writes for entry i, which has no line of its own.
std::string MadeLine(const CatalogueRead& c, int i) {
    const CatalogueEntry& entry = Catalogue.Entries[i];
    const int d = c.EntryDocument[i];
    if (d < 0) return std::string(entry.Title.View());
    const BindingDocument& document = c.Documents[static_cast<std::size_t>(d)];
    // A document whose padded name may stand for another gets its tag, unless a held
    // line may be its own: a tagged line would take that line's place for good.
    const bool tagged = !c.Binding.Held[d] &&
                        (c.Binding.PassedOver[d] || NeedsTitleTag(c.Documents, static_cast<std::size_t>(d)));
    if (c.Binding.Held[d]) return document.Padded;
    if (!tagged) return std::string(entry.Title.View());
    return MadeTitleLine(document, true, entry.FileName.View(), c.MarkedText[i]);
}

// The file's new contents: the menu title, the count and each entry's title line, then
// the lines of the documents the menu does not offer and the held lines, in the order
// the file held them. Kept lines as the file held them, the others in the file's main
// encoding (UTF-8 when it began with a byte order mark or more of its kept lines are
// UTF-8 than code page 437).
std::string CatalogueBytes(const CatalogueRead& c) {
    int utf8Lines = 0, cp437Lines = 0;
    auto count = [&](std::string_view raw, bool utf8) {
        if (utf8) ++utf8Lines;
        else if (HasNonAscii(raw)) ++cp437Lines;
    };
    if (c.MenuTitle.has_value()) {
        bool utf8 = false;
        DecodeEditedLine(*c.MenuTitle, utf8);
        count(*c.MenuTitle, utf8);
    }
    for (std::size_t j = 0; j < c.Lines.size(); ++j)
        if (c.Binding.Fate[j] != LineFate::Dropped) count(c.Lines[j].Raw, c.Lines[j].Utf8);
    const bool utf8 = c.Read.ByteOrderMark || utf8Lines > cp437Lines;
    auto made = [&](std::string_view text) { return utf8 ? Cp437TextToUtf8(text) : std::string(text); };
    std::string bytes;
    if (c.Read.ByteOrderMark) bytes += Utf8ByteOrderMark;
    bytes += c.MenuTitle.has_value() ? *c.MenuTitle : made(MenuTitle.View());
    bytes += "\r\n" + std::to_string(Catalogue.Count) + "\r\n";
    std::vector<bool> written(c.Lines.size(), false);
    for (int i = 1; i <= Catalogue.Count; ++i) {
        const int d = c.EntryDocument[i];
        const int line = d < 0 ? -1 : c.Binding.LineOf[static_cast<std::size_t>(d)];
        if (line >= 0) {
            bytes += c.Lines[static_cast<std::size_t>(line)].Raw;
            written[static_cast<std::size_t>(line)] = true;
        } else {
            bytes += made(MadeLine(c, i));
        }
        bytes += "\r\n";
    }
    for (std::size_t j = 0; j < c.Lines.size(); ++j) {
        if (written[j] || c.Binding.Fate[j] == LineFate::Dropped) continue;
        bytes += c.Lines[j].Raw;
        bytes += "\r\n";
    }
    // A document the menu does not offer that was passed over as newer than the file
    // gets its tagged line, so that the line it was passed over for stays with its own.
    std::vector<bool> inMenu(c.Documents.size(), false);
    for (int i = 1; i <= Catalogue.Count; ++i)
        if (c.EntryDocument[i] >= 0) inMenu[static_cast<std::size_t>(c.EntryDocument[i])] = true;
    for (std::size_t d = 0; d < c.Documents.size(); ++d) {
        if (inMenu[d] || !c.Binding.PassedOver[d] || c.Binding.LineOf[d] >= 0) continue;
        bytes += made(MadeTitleLine(c.Documents[d], true, "", ""));
        bytes += "\r\n";
    }
    return bytes;
}

bool IsDocumentTarget(std::string_view name) { return IsDocumentHostName(name); }

// True for a line of nothing but blanks and tabs.
bool IsBlank(std::string_view text) { return text.find_first_not_of(" \t") == std::string_view::npos; }

// The DOS name of document d, for messages.
std::string DosNameOf(const CatalogueRead& c, std::size_t d) {
    if (d < FolderDocuments.size()) return FolderDocuments[d].DosName.Str();
    return c.Documents[d].HostName;
}

// What the line of the file begins with for document d: its own line's name and tag,
// or what a line the program writes for it begins with.
std::string KeyOf(const CatalogueRead& c, std::size_t d) {
    const int line = c.Binding.LineOf[d];
    if (line >= 0) return c.Lines[static_cast<std::size_t>(line)].Name + c.Lines[static_cast<std::size_t>(line)].Tag;
    const BindingDocument& document = c.Documents[d];
    if (!c.Binding.Held[d] && (c.Binding.PassedOver[d] || NeedsTitleTag(c.Documents, d)))
        return document.Padded + document.Tag;
    return document.Padded;
}

// Why line j gives no document its title, in a few words for the file's author.
std::string WhyUnbound(const CatalogueRead& c, std::size_t j) {
    const TitleLine& line = c.Lines[j];
    const std::string quoted = "'" + line.Name + line.Tag + "'";
    if (c.Binding.Fate[j] == LineFate::Held) {
        std::string owners;
        for (std::size_t d = 0; d < c.Documents.size(); ++d) {
            if (!c.Binding.Held[d]) continue;
            const BindingDocument& document = c.Documents[d];
            if (document.Padded != line.Name && document.PreferredPadded != line.Name) continue;
            owners += (owners.empty() ? "" : " or ") + DosNameOf(c, d) + " ('" + document.Padded + document.Tag + "')";
        }
        return quoted + " may be the line of " + (owners.empty() ? std::string("several documents") : owners) +
               ": begin it with its document's tag";
    }
    for (std::size_t d = 0; d < c.Documents.size(); ++d) {
        const int bound = c.Binding.LineOf[d];
        if (bound < 0 || static_cast<std::size_t>(bound) == j) continue;
        const TitleLine& own = c.Lines[static_cast<std::size_t>(bound)];
        if (own.Name == line.Name && (line.Tag.empty() || own.Tag == line.Tag) && own.Number < line.Number)
            return quoted + " has its line at line " + std::to_string(own.Number);
    }
    if (line.Text.size() < PaddedNameWidth) return quoted + " is shorter than a name (8 characters)";
    return "no document is named " + quoted;
}

// The lines of the file that give no document its title, blank ones left aside, and
// those the program wrote itself: for titles documents take from their first lines
// (such a line never binds when the name is shorter than 8 characters), and the names
// of documents whose line cannot be told.
std::vector<UnboundLine> UnboundLines(const CatalogueRead& c) {
    std::vector<UnboundLine> unbound;
    for (std::size_t j = 0; j < c.Lines.size(); ++j) {
        const TitleLine& line = c.Lines[j];
        if (c.Binding.Fate[j] == LineFate::Bound || IsBlank(line.Text)) continue;
        // A held line of nothing but a name loses nothing, whoever it belongs to.
        if (c.Binding.Fate[j] == LineFate::Held && !line.Titled) continue;
        bool own = false;
        for (int i = 1; i <= Catalogue.Count; ++i)
            if (!c.MarkedText[i].empty() && Catalogue.Entries[i].Title.View() == std::string_view(line.Text).substr(0, TitleLineWidth))
                own = true;
        if (!own) unbound.push_back({line.Number, line.Text, WhyUnbound(c, j)});
    }
    return unbound;
}

// Every document as its author sees it: the entries' in their order, then the others.
// Called once the entries' titles are final.
std::vector<CatalogueDocument> DocumentsOf(const CatalogueRead& c) {
    std::vector<int> entryOf(c.Documents.size(), 0);
    for (int i = 1; i <= Catalogue.Count; ++i)
        if (c.EntryDocument[i] >= 0) entryOf[static_cast<std::size_t>(c.EntryDocument[i])] = i;
    std::vector<CatalogueDocument> documents;
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t d = 0; d < c.Documents.size(); ++d) {
            const int entry = entryOf[d];
            if ((entry != 0) != (pass == 0)) continue;
            // The entries' titles are final already (their markers removed).
            String30 title;
            if (entry != 0) {
                title = Catalogue.Entries[entry].Title;
            } else if (c.Binding.LineOf[d] >= 0) {
                title = LineTitle(c.Lines[static_cast<std::size_t>(c.Binding.LineOf[d])]);
                RemoveTitleMarker(title);
            } else {
                title = c.Documents[d].Padded;
            }
            documents.push_back({KeyOf(c, d), title.Str(), c.Documents[d].HostName, entry != 0});
        }
    }
    return documents;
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
    std::string found = HostNameFor(CatalogueFileName);
    // A compressed file found by its name without the suffix (TOLWEN.INF.gz) is not the
    // catalogue: it is neither read nor written, and a plain TOLWEN.INF is made beside it.
    if (found != CatalogueFileName && NameBehindCompression(found) != found) found.clear();
    const std::string host = found.empty() ? std::string(CatalogueFileName) : found;
    const std::string target = LinkTargetInFolder(host);
    // What a run killed while writing the file left behind goes first: the temporaries
    // beside the file and beside the file its link leads to, and nothing else.
    if (!dryRun && !Catalogue.ListingFailed) {
        std::vector<std::string> beside = {host};
        if (!target.empty()) beside.push_back(target);
        RemoveLeftoverTemporaries(beside);
    }
    CatalogueRead c;
    DescribeDocuments(c);
    // A link to one of the folder's documents is no catalogue: it is neither read nor
    // written, and the document keeps every byte.
    const bool linkToDocument = IsSymbolicLink(host) && !target.empty() && IsDocumentTarget(target);
    if (linkToDocument) {
        c.Read.Missing = true;
        CatalogueNotUpdated = "symbolic link to a document";
    } else {
        ReadCatalogue(c, found);
    }
    c.Binding = BindTitleLines(c.Documents, c.Lines, [&](std::size_t d) { return NewerThanFile(c, d); });
    TakeLineTitles(c);
    CatalogueStale = c.Read.Missing || c.Read.Error != 0 || !Fits(c);
    LogEvent("catalog", "%s %s", std::string(CatalogueFileName).c_str(),
             linkToDocument  ? "a link to a document"
             : c.Read.Missing ? "missing"
             : c.Read.Error != 0 ? "unreadable"
             : CatalogueStale    ? "out of date"
                                 : "up to date");
    // A file that cannot be read may hold anything: it is never replaced.
    if (c.Read.Error != 0) CatalogueNotUpdated = c.Read.Reason;
    // A listing that failed says nothing about the documents: the file stays as it is.
    if (CatalogueStale && !Catalogue.ListingFailed) {
        TakeDocumentTitles(c, result);
        if (result.DocumentError != 0) return result;
        const bool noDocument = c.Documents.empty();
        if (!dryRun && c.Read.Error == 0 && !linkToDocument && !(c.Read.Missing && noDocument)) {
            if (KeepsACutLine(c)) {
                CatalogueNotUpdated = "a line longer than " + std::to_string(CatalogueLineLimit) + " bytes";
                LogEvent("catalog", "%s not written: a line too long", std::string(CatalogueFileName).c_str());
            } else {
                ReplaceGuard guard;
                guard.SingleLinkOnly = true;
                guard.RefusedTarget = IsDocumentTarget;
                guard.RefusedReason = "symbolic link to a document";
                const ReplaceResult replaced = ReplaceFile(host, CatalogueBytes(c), &guard);
                if (replaced.Error != 0) CatalogueNotUpdated = replaced.Reason;
                result.Written = replaced.Error == 0 && !replaced.Unchanged;
                LogEvent("catalog", "%s %s", std::string(CatalogueFileName).c_str(),
                         replaced.Error != 0 ? "not written" : "written anew");
            }
        }
    }
    if (dryRun) result.Unbound = UnboundLines(c);
    result.NotUpdated = CatalogueNotUpdated;
    for (int i = 1; i <= Catalogue.Count; ++i) RemoveTitleMarker(Catalogue.Entries[i].Title);
    result.Documents = DocumentsOf(c);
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
