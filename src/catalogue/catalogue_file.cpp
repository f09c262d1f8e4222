// The catalogue file TOLWEN.INF: reading, judging, rewriting and the title markers.
#include "catalogue/catalogue_file.h"

#include <cstdint>
#include <string>

#include "catalogue/catalogue.h"
#include "platform/console.h"
#include "platform/runtime.h"
#include "platform/text_stream.h"
#include "windows/program_state.h"

bool CatalogueStale = false;
std::array<String30, TitleLineLimit + 1> TitleLines{};

namespace {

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

// Reads the menu title, the count and the title lines, and compares the lines with
// the scanned entries. The stream is open for reading.
void ReadCatalogue(TextStream& stream) {
    ReadLine(stream, MenuTitle, 255);
    String255 countLine;
    ReadLine(stream, countLine, CountLineWidth);
    const int lines = ConvertCount(countLine);
    // A count above the table's size never matches the catalogue; only the table's lines are read.
    const int kept = lines < TitleLineLimit ? lines : TitleLineLimit;
    for (int i = 1; i <= kept; ++i) {
        String255 line;
        ReadLine(stream, line, TitleLineWidth);
        TitleLines[i] = line;
    }
    if (lines != Catalogue.Count) CatalogueStale = true;
    const int compared = kept < Catalogue.Count ? kept : Catalogue.Count;
    for (int i = 1; i <= compared; ++i) {
        CatalogueEntry& entry = Catalogue.Entries[i];
        if (TitleLines[i].View().substr(0, PaddedNameWidth) == entry.Title.View())
            entry.Title = TitleLines[i];
        else
            CatalogueStale = true;
    }
}

// Gives each entry whose document begins with a marked line that line as its title.
// Ends the program with the DOS number when a document cannot be opened.
void TakeDocumentTitles() {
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
        }
        CloseStream(document);
    }
}

// Writes the catalogue anew: menu title, count and the entries' titles. The new file
// replaces the old one only once it is complete; utf8 keeps the old file's encoding.
void WriteCatalogue(bool utf8) {
    TextStream stream;
    BindStream(stream, CatalogueFileName);
    stream.Utf8 = utf8;
    OpenWrite(stream);
    WriteText(stream, MenuTitle);
    WriteLineEnd(stream);
    WriteInteger(stream, Catalogue.Count);
    WriteLineEnd(stream);
    for (int i = 1; i <= Catalogue.Count; ++i) {
        WriteText(stream, Catalogue.Entries[i].Title);
        WriteLineEnd(stream);
    }
    CloseStream(stream);
}

}  // namespace

std::uint8_t ConvertCount(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size() && text[pos] == ' ') ++pos;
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
    if (pos == text.size()) return 0;
    // The value must fit a 32-bit signed number, as the standard conversion requires;
    // hexadecimal numbers take up to 8 digits and wrap like 32-bit values.
    std::uint64_t value = 0;
    for (; pos < text.size(); ++pos) {
        const int digit = hex ? HexDigit(text[pos]) : (text[pos] >= '0' && text[pos] <= '9' ? text[pos] - '0' : -1);
        if (digit < 0) return 0;
        value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
        if (value > (hex ? 0xFFFFFFFFull : 0x80000000ull)) return 0;
    }
    if (!hex && !negative && value > 0x7FFFFFFFull) return 0;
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
    bool utf8 = false;
    TextStream stream;
    if (OpenUnchecked(stream, CatalogueFileName) != 0) {
        CatalogueStale = true;
    } else {
        ReadCatalogue(stream);
        utf8 = stream.Utf8;
        CloseStream(stream);
    }
    if (CatalogueStale) {
        TakeDocumentTitles();
        WriteCatalogue(utf8);
    }
    for (int i = 1; i <= Catalogue.Count; ++i) RemoveTitleMarker(Catalogue.Entries[i].Title);
}
