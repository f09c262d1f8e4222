// Fuzz target: --list on arbitrary TOLWEN.INF bytes, in a folder of thirteen documents
// (case twins, one base name with two extensions, an alias, three beyond the menu, one
// that names its own title). The list must change nothing in the folder; it has one
// line per document, the menu's documents first, each of three tab-separated fields
// (four, the last "not in the menu", beyond the menu) of printable UTF-8; its titles are
// the ones a start then shows, converted through a glyph table of the test's own; every
// report on standard error is one printable line naming a line of the file in order;
// each key is the padded name, a tagged one or the start of one of the file's lines.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/catalogue_file.h"
#include "catalogue/directory_scan.h"
#include "fuzz_support.h"
#include "platform/headless/headless_console.h"
#include "shell/catalogue_commands.h"
#include "state/program_state.h"
#include "windows/window_manager.h"

namespace {

const char* const DocumentFiles[] = {"a.txt",     "README.TXT", "readme.txt", "README.DOC", "handbuch-zum-programm.txt",
                                     "k1.txt",    "k2.txt",     "k3.txt",     "k4.txt",     "k5.txt",
                                     "k6.txt",    "k7.txt",     "k8.txt"};

// Every name of the folder with its bytes and modification time.
std::map<std::string, std::string> Snapshot() {
    std::map<std::string, std::string> snapshot;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        struct stat st {};
        lstat(entry.path().c_str(), &st);
        snapshot[entry.path().filename()] =
            std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " + ReadWholeFile(entry.path());
    }
    return snapshot;
}

// Code page 437 text as UTF-8 through the test's own glyph table.
std::string Glyphs(std::string_view cp437) {
    std::string out;
    for (char c : cp437) ReferenceAppendUtf8(out, ReferenceGlyphs()[static_cast<std::uint8_t>(c)]);
    return out;
}

// Valid UTF-8 without control codes, DEL or C1 codes.
bool Printable(const std::string& text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        char32_t ch = 0;
        const int length = ReferenceDecodeUtf8(bytes + i, text.size() - i, ch);
        if (length <= 0 || ch < 0x20 || (ch >= 0x7F && ch < 0xA0)) return false;
        i += static_cast<std::size_t>(length);
    }
    return true;
}

// The first 8 characters of every line of the file, in either reading: 8 UTF-8
// characters where the line begins with them, and its first 8 bytes as code page 437.
std::set<std::string> LineNames(const std::string& file) {
    std::set<std::string> names;
    std::size_t at = 0;
    while (at < file.size()) {
        std::size_t end = file.find_first_of("\r\n", at);
        if (end == std::string::npos) end = file.size();
        const std::string line = file.substr(at, end - at);
        names.insert(Glyphs(line.substr(0, 8)));
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(line.data());
        std::size_t i = 0;
        int characters = 0;
        for (char32_t ch; characters < 8 && i < line.size(); ++characters) {
            const int length = ReferenceDecodeUtf8(bytes + i, line.size() - i, ch);
            if (length <= 0) break;
            i += static_cast<std::size_t>(length);
        }
        if (characters == 8) names.insert(line.substr(0, i));
        at = end + 1;
    }
    return names;
}

std::vector<std::string> Split(const std::string& text, char at) {
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == at) parts.emplace_back();
        else parts.back() += c;
    }
    return parts;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    EnterScratchDirectory();
    for (const char* name : DocumentFiles) WriteWholeFile(name, "Text\r\n");
    WriteWholeFile("k3.txt", "\xFA" "Eigener Titel\r\nText\r\n");
    std::setlocale(LC_CTYPE, "C.UTF-8");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    WriteWholeFile("TOLWEN.INF", input);
    UseHeadlessConsole();
    const auto before = Snapshot();
    std::string out, err;
    const int code = ListCatalogue(out, err);
    FUZZ_CHECK(code == 0);
    FUZZ_CHECK(Snapshot() == before);

    // One line per document, the menu's ten first.
    FUZZ_CHECK(!out.empty() && out.back() == '\n');
    std::vector<std::string> lines = Split(out.substr(0, out.size() - 1), '\n');
    constexpr std::size_t Documents = sizeof DocumentFiles / sizeof DocumentFiles[0];
    FUZZ_CHECK(lines.size() == Documents);
    std::map<std::string, int> hosts;
    std::vector<std::vector<std::string>> fields;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        fields.push_back(Split(lines[k], '\t'));
        const auto& f = fields.back();
        FUZZ_CHECK(f.size() == (k < CatalogueShown ? 3u : 4u));
        if (f.size() == 4) FUZZ_CHECK(f[3] == NotInMenuMark);
        for (const std::string& field : f) FUZZ_CHECK(Printable(field));
        ++hosts[f[2]];
    }
    for (const char* name : DocumentFiles) FUZZ_CHECK(hosts[name] == 1);

    // Every report is a line of its own, about a line of the file, in order.
    std::size_t last = 1;
    if (!err.empty()) {
        FUZZ_CHECK(err.back() == '\n');
        for (const std::string& report : Split(err.substr(0, err.size() - 1), '\n')) {
            FUZZ_CHECK(Printable(report));
            const std::string prefix = "tolwen: TOLWEN.INF:";
            FUZZ_CHECK(report.compare(0, prefix.size(), prefix) == 0);
            const std::size_t number = std::stoul(report.substr(prefix.size()));
            FUZZ_CHECK(number > last);
            last = number;
        }
    }

    // A start then shows the same titles in the same order (and the list made no change
    // that the start's judgement could see).
    ResetShellState();
    ResetCatalogue();
    StartMainWindows();
    ScanDocuments("*.*");
    MergeCatalogueFile();
    FUZZ_CHECK(Catalogue.Count == CatalogueShown);
    for (int i = 1; i <= Catalogue.Count; ++i) {
        const auto& f = fields[static_cast<std::size_t>(i - 1)];
        FUZZ_CHECK(f[1] == Glyphs(Catalogue.Entries[i].Title.View()));
        // The key: the padded name, a tagged key ("#" and four hexadecimal digits), or
        // the name part of the document's own line as the file holds it.
        std::string padded = Catalogue.Entries[i].FileName.Str().substr(0, 8);
        padded.resize(8, ' ');
        const std::size_t tag = f[0].size() >= 13 ? f[0].size() - 5 : 0;
        const bool tagged = tag != 0 && f[0][tag] == '#' &&
                            f[0].find_first_not_of("0123456789ABCDEF", tag + 1) == std::string::npos;
        FUZZ_CHECK(tagged || f[0] == padded || LineNames(input).count(f[0]) != 0);
    }
    ShutDownWindowManager(MainWindows);
    ClearEndNotices();
    return 0;
}
