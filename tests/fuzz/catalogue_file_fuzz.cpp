// Fuzz target: the catalogue file's merge on arbitrary TOLWEN.INF bytes, in a folder of
// three documents (one names its own title). The merge must never end the program; the
// titles stay within their width, a rewritten file holds the count on its second line,
// no temporary file is left behind, and a second start keeps the file and the titles.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "catalogue/catalogue.h"
#include "catalogue/catalogue_file.h"
#include "catalogue/directory_scan.h"
#include "fuzz_support.h"
#include "platform/headless_console.h"
#include "windows/program_state.h"
#include "windows/window_manager.h"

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

    UseHeadlessConsole();
    StartMainWindows();
    ResetShellState();
    ResetCatalogue();
    ScanDocuments("*.*");
    FUZZ_CHECK(Catalogue.Count == 3);
    MergeCatalogueFile();
    for (int i = 1; i <= Catalogue.Count; ++i) FUZZ_CHECK(Catalogue.Entries[i].Title.Size() <= 30);

    const std::string after = ReadWholeFile("TOLWEN.INF");
    if (CatalogueStale) {
        std::vector<std::string> lines = ReferenceLines(after, 255);
        FUZZ_CHECK(lines.size() == 5);
        FUZZ_CHECK(lines[1] == "3");
    } else {
        FUZZ_CHECK(after == before);
    }
    for (const auto& entry : std::filesystem::directory_iterator("."))
        FUZZ_CHECK(entry.path().filename().string().rfind(".TOLWEN", 0) != 0);

    // The next start finds the file as this one left it and keeps it.
    std::array<std::string, CatalogueSlots + 1> titles;
    for (int i = 1; i <= Catalogue.Count; ++i) titles[i] = Catalogue.Entries[i].Title.Str();
    const std::string menuTitle = MenuTitle.Str();
    ResetShellState();
    ResetCatalogue();
    ScanDocuments("*.*");
    MergeCatalogueFile();
    FUZZ_CHECK(ReadWholeFile("TOLWEN.INF") == after);
    FUZZ_CHECK(MenuTitle.Str() == menuTitle);
    for (int i = 1; i <= Catalogue.Count; ++i) FUZZ_CHECK(Catalogue.Entries[i].Title.Str() == titles[i]);
    ShutDownWindowManager(MainWindows);
    return 0;
}
