// Fuzz target: the catalogue file's merge on arbitrary TOLWEN.INF bytes, in a folder of
// three documents (one names its own title). The merge must never end the program; the
// titles stay within their width, a rewritten file holds the count on its second line,
// no temporary file is left behind, every title line of a document is kept whole, and
// a second start keeps the file and the titles. Then the folder changes (a document is
// added before or after the others, a case twin or a second extension of a document's
// name is added, or one is removed, as the input's last byte says): a third start still
// keeps the title line of every document that is still there, each shows the title it
// showed before, and a new document shows its padded name, never another's title.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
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

// The tag of a line: the "#" and four hexadecimal digits after its first 8 bytes, when
// the title marker (code page 437 or UTF-8) follows them; "" otherwise.
std::string TagOf(const std::string& line) {
    if (line.size() < 14 || line[8] != '#') return "";
    for (std::size_t i = 9; i < 13; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(line[i]))) return "";
    if (line[13] != '\xFA' && line.compare(13, 2, "\xC2\xB7") != 0) return "";
    std::string tag = line.substr(8, 5);
    for (char& c : tag) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return tag;
}

// The tag made from a host name: FNV-1a of its bytes, folded to 16 bits.
std::string ReferenceTag(std::string_view host) {
    std::uint32_t hash = 2166136261u;
    for (char c : host) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 16777619u;
    }
    char tag[8];
    std::snprintf(tag, sizeof tag, "#%04X", static_cast<unsigned>((hash ^ (hash >> 16)) & 0xFFFFu));
    return tag;
}

// The title line the file holds for a document: the first line after the menu title
// that carries its tag, else the first untagged line whose bytes begin with its padded
// name. Given only when every line is ASCII, so that no other reading of a line can
// come first; "" otherwise.
std::string TitleLineOf(const std::vector<std::string>& lines, std::string_view padded, std::string_view host) {
    for (std::size_t i = 1; i < lines.size(); ++i)
        if (!Ascii(lines[i])) return "";
    const std::string tag = ReferenceTag(host);
    for (std::size_t i = 1; i < lines.size(); ++i)
        if (lines[i].compare(0, padded.size(), padded) == 0 && TagOf(lines[i]) == tag) return lines[i];
    for (std::size_t i = 1; i < lines.size(); ++i)
        if (lines[i].compare(0, padded.size(), padded) == 0 && TagOf(lines[i]).empty()) return lines[i];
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
    // Long before any catalogue the runs write.
    for (const Document& d : Documents) {
        struct timespec times[2] = {{946684800, 0}, {946684800, 0}};
        utimensat(AT_FDCWD, d.File, times, 0);
    }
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
        kept[d] = TitleLineOf(lines, Documents[d].Padded, Documents[d].File);
        if (!kept[d].empty()) FUZZ_CHECK(HoldsLine(written, kept[d]));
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

    std::map<std::string, std::string> shownBefore;  // by host name
    for (const FolderDocument& d : FolderDocuments)
        if (d.Entry > 0) shownBefore[d.HostName] = Catalogue.Entries[d.Entry].Title.Str();

    // Other documents come or go, a while after the file was written: the lines of
    // those still there stay, whole.
    {
        struct timespec now {};
        clock_gettime(CLOCK_REALTIME, &now);
        now.tv_sec -= 1;
        struct timespec times[2] = {now, now};
        utimensat(AT_FDCWD, "TOLWEN.INF", times, 0);
    }
    const int change = size == 0 ? 0 : data[size - 1] % 6;
    std::string removed, added;
    if (change == 0) added = "0.TXT";
    if (change == 1) added = "ZUSATZ.ME";
    if (change == 4) added = "readme.txt";  // a case twin: an alias, its preferred name taken
    if (change == 5) added = "a.doc";       // the same padded name as a.txt
    if (!added.empty()) WriteWholeFile(added, "Neu\r\n");
    if (change == 2 || change == 3) {
        removed = Documents[change == 2 ? 0 : 2].File;
        std::filesystem::rename(removed, "weg");
    }
    const std::vector<std::string> before3 = WholeLines(after);
    Start();
    const std::vector<std::string> third = WholeLines(ReadWholeFile("TOLWEN.INF"));
    for (std::size_t d = 0; d < Documents.size(); ++d) {
        if (removed == Documents[d].File) continue;
        const std::string line = TitleLineOf(before3, Documents[d].Padded, Documents[d].File);
        if (!line.empty()) FUZZ_CHECK(HoldsLine(third, line));
    }
    // Each document shows what it showed before; the new one its padded name.
    for (const FolderDocument& d : FolderDocuments) {
        if (d.Entry == 0) continue;
        const std::string shown = Catalogue.Entries[d.Entry].Title.Str();
        auto before = shownBefore.find(d.HostName);
        if (before != shownBefore.end()) {
            FUZZ_CHECK(shown == before->second);
        } else {
            std::string padded(d.DosName.View().substr(0, d.DosName.View().find('.')));
            padded.resize(8, ' ');
            FUZZ_CHECK(d.HostName == added && shown == padded);
        }
    }
    if (!added.empty()) unlink(added.c_str());
    if (!removed.empty()) std::filesystem::rename("weg", removed);
    ShutDownWindowManager(MainWindows);
    return 0;
}
