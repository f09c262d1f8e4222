// The catalogue file TOLWEN.INF: reading, judging, rewriting and the title markers.
#include "catalogue/catalogue_file.h"

#include <cstdint>
#include <optional>
#include <string>

#include "catalogue/catalogue.h"
#include "platform/console.h"
#include "platform/file_replace.h"
#include "platform/raw_lines.h"
#include "platform/runtime.h"
#include "platform/text_stream.h"
#include "windows/program_state.h"

bool CatalogueStale = false;
std::array<String30, TitleLineLimit + 1> TitleLines{};

namespace {

// The bytes of the lines a rewrite keeps, as the file held them: the menu title and,
// for each entry whose title is a kept title line, that line (nullopt: encode anew).
struct KeptBytes {
    std::optional<std::string> MenuTitle;
    std::array<std::optional<std::string>, CatalogueSlots + 1> Titles;
    bool ByteOrderMark = false;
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

// Opens a file for reading without ending the program; returns 0 or the DOS number.
int OpenUnchecked(TextStream& stream, std::string_view name) {
    BindStream(stream, name);
    const bool checking = IoChecking;
    IoChecking = false;
    OpenRead(stream);
    IoChecking = checking;
    return LastIoError();
}

// The bytes of a line as read, when they decode to exactly the characters the stream
// gave; nullopt otherwise (the line is then encoded anew).
std::optional<std::string> KeptLine(const RawLines& raw, std::size_t index, std::string_view read, bool utf8) {
    if (index >= raw.Lines.size()) return read.empty() ? std::optional<std::string>("") : std::nullopt;
    std::string_view bytes = RawPrefix(raw.Lines[index], read.size(), utf8);
    // A stand-in cut by the line's width is kept whole.
    if (DecodeRawLine(bytes, utf8).substr(0, read.size()) != read) return std::nullopt;
    return std::string(bytes);
}

// Reads the menu title, the count and the title lines, and compares the lines with
// the scanned entries; notes the bytes of the kept lines. The stream is open for reading.
void ReadCatalogue(TextStream& stream, KeptBytes& kept) {
    ReadLine(stream, MenuTitle, 255);
    String255 countLine;
    ReadLine(stream, countLine, CountLineWidth);
    const std::optional<std::uint8_t> count = ConvertCount(countLine);
    // A count above the table's size never matches the catalogue; only the table's lines
    // are read. A count line that is no number: the title lines there are, up to 40.
    int lines = 0;
    if (count.has_value()) {
        lines = *count < TitleLineLimit ? *count : TitleLineLimit;
        for (int i = 1; i <= lines; ++i) {
            String255 line;
            ReadLine(stream, line, TitleLineWidth);
            TitleLines[i] = line;
        }
    } else {
        while (lines < TitleLineLimit && !AtEndOfFile(stream)) {
            String255 line;
            ReadLine(stream, line, TitleLineWidth);
            TitleLines[++lines] = line;
        }
        CatalogueStale = true;
    }
    if (count.has_value() && *count != Catalogue.Count) CatalogueStale = true;

    RawLines raw;
    const bool haveRaw = ReadRawLines(stream.HostPath, 2 + static_cast<std::size_t>(lines), raw);
    kept.ByteOrderMark = haveRaw && raw.ByteOrderMark;
    if (haveRaw) kept.MenuTitle = KeptLine(raw, 0, MenuTitle.View(), stream.Utf8);
    const int compared = lines < Catalogue.Count ? lines : Catalogue.Count;
    for (int i = 1; i <= compared; ++i) {
        CatalogueEntry& entry = Catalogue.Entries[i];
        if (TitleLines[i].View().substr(0, PaddedNameWidth) == entry.Title.View()) {
            entry.Title = TitleLines[i];
            if (haveRaw) kept.Titles[i] = KeptLine(raw, 1 + static_cast<std::size_t>(i), entry.Title.View(), stream.Utf8);
        } else {
            CatalogueStale = true;
        }
    }
}

// Gives each entry whose document begins with a marked line that line as its title.
// Ends the program with the DOS number when a document cannot be opened.
void TakeDocumentTitles(KeptBytes& kept) {
    for (int i = 1; i <= Catalogue.Count; ++i) {
        CatalogueEntry& entry = Catalogue.Entries[i];
        const std::string name = DocumentName(entry);
        // The placeholder of a directory without documents names no file.
        if (name.empty()) continue;
        TextStream document;
        const int error = OpenUnchecked(document, name);
        if (error != 0) {
            WriteText("Fehler bei Datei ");
            WriteText(name);
            WriteLineEnd();
            EndProgram(error);
        }
        String255 first;
        // Only the line's start is needed; the rest of a huge document stays unread.
        ReadLineStart(document, first, 255);
        if (!first.Empty() && first.Chars[0] == TitleMarker) {
            String30 title = entry.FileName;
            title.Append(first.View().substr(0, DocumentTitleWidth));
            entry.Title = title;
            kept.Titles[i].reset();
        }
        CloseStream(document);
    }
}

// Writes a line's kept bytes, or its characters encoded anew, and a line end.
void WriteLine(TextStream& stream, const std::optional<std::string>& bytes, std::string_view text) {
    if (bytes.has_value()) WriteBytes(stream, *bytes);
    else WriteText(stream, text);
    WriteLineEnd(stream);
}

// Writes the catalogue anew: menu title, count and the entries' titles. The new file
// replaces the old one only once it is complete; utf8 keeps the old file's encoding.
void WriteCatalogue(bool utf8, const KeptBytes& kept) {
    TextStream stream;
    BindStream(stream, CatalogueFileName);
    stream.Utf8 = utf8;
    OpenWrite(stream);
    if (utf8 && kept.ByteOrderMark) WriteBytes(stream, "\xEF\xBB\xBF");
    WriteLine(stream, kept.MenuTitle, MenuTitle);
    WriteInteger(stream, Catalogue.Count);
    WriteLineEnd(stream);
    for (int i = 1; i <= Catalogue.Count; ++i) WriteLine(stream, kept.Titles[i], Catalogue.Entries[i].Title);
    CloseStream(stream);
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

void MergeCatalogueFile() {
    CatalogueStale = false;
    for (auto& line : TitleLines) line = "";
    // What a run killed while writing the file left behind goes first.
    if (!Catalogue.ListingFailed) RemoveLeftoverTemporaries(CatalogueFileName);
    bool utf8 = false;
    KeptBytes kept;
    TextStream stream;
    if (OpenUnchecked(stream, CatalogueFileName) != 0) {
        CatalogueStale = true;
    } else {
        ReadCatalogue(stream, kept);
        utf8 = stream.Utf8;
        CloseStream(stream);
    }
    // A listing that failed says nothing about the documents: the file stays as it is.
    if (CatalogueStale && !Catalogue.ListingFailed) {
        TakeDocumentTitles(kept);
        WriteCatalogue(utf8, kept);
    }
    for (int i = 1; i <= Catalogue.Count; ++i) RemoveTitleMarker(Catalogue.Entries[i].Title);
}
