// Fuzz target: the catalogue file's merge on arbitrary TOLWEN.INF bytes, in a folder of
// three documents (one names its own title). The merge must never end the program; the
// titles stay within their width, a rewritten file holds the count on its second line,
// no temporary file is left behind, every title line of a document is kept whole, and
// a second start keeps the file and the titles. Then the folder changes (a document is
// added before or after the others, or one is removed, as the input's last byte says):
// a third start still keeps the title line of every document that is still there.
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/catalogue_file.h"
#include "catalogue/directory_scan.h"
#include "fuzz_support.h"
#include "platform/headless/headless_console.h"
#include "state/program_state.h"
#include "windows/window_manager.h"

namespace {

struct Document {
    const char* File;
    const char* Padded;  // the name without extension, padded to 8
};
const std::array<Document, 3> Documents = {{{"a.txt", "A       "},
                                            {"README.TXT", "README  "},
                                            {"LANGNAME.DOC", "LANGNAME"}}};

// The whole lines of a text as they stand, without their ends: split at CR, CR LF and
// LF, ended by a Ctrl-Z, a leading byte order mark dropped.
std::vector<std::string> WholeLines(std::string_view bytes) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    bytes = bytes.substr(0, bytes.find('\x1A'));
    return ReferenceLines(bytes, std::string::npos);
}

bool Ascii(std::string_view line) {
    for (char c : line)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// The title line the file holds for a document: the first line after the menu title
// whose bytes begin with its padded name. Given only when every line before it is
// ASCII, so that no other reading of those lines can come first; "" otherwise.
std::string TitleLineOf(const std::vector<std::string>& lines, std::string_view padded) {
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].compare(0, padded.size(), padded) == 0) return lines[i];
        if (!Ascii(lines[i])) return "";
    }
    return "";
}

bool HoldsLine(const std::vector<std::string>& lines, const std::string& line) {
    for (std::size_t i = 1; i < lines.size(); ++i)
        if (lines[i] == line) return true;
    return false;
}

void Start() {
    ResetShellState();
    ResetCatalogue();
    ScanDocuments("*.*");
    MergeCatalogueFile();
    FUZZ_CHECK(CatalogueNotUpdated.empty());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    EnterScratchDirectory();
    WriteWholeFile("a.txt", "Erste Zeile\r\n");
    WriteWholeFile("README.TXT", "\xFA" "Bitte zuerst lesen, es lohnt sich\r\nText\r\n");
    WriteWholeFile("LANGNAME.DOC", "\xC3\xA4rger\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string before(reinterpret_cast<const char*>(data), size);
    WriteWholeFile("TOLWEN.INF", before);
    const std::vector<std::string> lines = WholeLines(before);

    UseHeadlessConsole();
    StartMainWindows();
    Start();
    FUZZ_CHECK(Catalogue.Count == 3);
    for (int i = 1; i <= Catalogue.Count; ++i) FUZZ_CHECK(Catalogue.Entries[i].Title.Size() <= 30);

    const std::string after = ReadWholeFile("TOLWEN.INF");
    const std::vector<std::string> written = WholeLines(after);
    if (CatalogueStale) {
        FUZZ_CHECK(written.size() == 5);
        FUZZ_CHECK(written[1] == "3");
    } else {
        FUZZ_CHECK(after == before);
    }
    // Every document's title line is in the file still, whole.
    std::array<std::string, Documents.size()> kept;
    for (std::size_t d = 0; d < Documents.size(); ++d) {
        kept[d] = TitleLineOf(lines, Documents[d].Padded);
        if (!kept[d].empty() && kept[d].size() <= 65536) FUZZ_CHECK(HoldsLine(written, kept[d]));
    }
    for (const auto& entry : std::filesystem::directory_iterator("."))
        FUZZ_CHECK(entry.path().filename().string().find("tolwen-partial") == std::string::npos);

    // The next start finds the file as this one left it and keeps it.
    std::array<std::string, CatalogueSlots + 1> titles;
    for (int i = 1; i <= Catalogue.Count; ++i) titles[i] = Catalogue.Entries[i].Title.Str();
    const std::string menuTitle = MenuTitle.Str();
    Start();
    FUZZ_CHECK(ReadWholeFile("TOLWEN.INF") == after);
    FUZZ_CHECK(MenuTitle.Str() == menuTitle);
    for (int i = 1; i <= Catalogue.Count; ++i) FUZZ_CHECK(Catalogue.Entries[i].Title.Str() == titles[i]);

    // Other documents come or go: the lines of those still there stay, whole.
    const int change = size == 0 ? 0 : data[size - 1] % 4;
    std::string removed;
    if (change == 0) WriteWholeFile("0.TXT", "Neu\r\n");
    if (change == 1) WriteWholeFile("ZUSATZ.ME", "Neu\r\n");
    if (change >= 2) {
        removed = Documents[change == 2 ? 0 : 2].File;
        std::filesystem::rename(removed, "weg");
    }
    const std::vector<std::string> before3 = WholeLines(after);
    Start();
    const std::vector<std::string> third = WholeLines(ReadWholeFile("TOLWEN.INF"));
    for (std::size_t d = 0; d < Documents.size(); ++d) {
        if (removed == Documents[d].File) continue;
        const std::string line = TitleLineOf(before3, Documents[d].Padded);
        if (!line.empty() && line.size() <= 65536) FUZZ_CHECK(HoldsLine(third, line));
    }
    if (change == 0) unlink("0.TXT");
    if (change == 1) unlink("ZUSATZ.ME");
    if (!removed.empty()) std::filesystem::rename("weg", removed);
    ShutDownWindowManager(MainWindows);
    return 0;
}
