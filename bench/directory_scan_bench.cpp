// The way from start-up to the menu through a big directory: the scan of the current
// directory and the catalogue check, on a folder of 10,000 or 100,000 files of which
// 10 are documents (compare: ls of the same folder). The folder is made at run time.
// Second argument 0: documents in upper case with a catalogue that fits (only read);
// 1: documents in lower case that title themselves by their first line, so every
// start judges the catalogue stale and opens each document by its DOS name.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "catalogue/catalogue.h"
#include "catalogue/catalogue_file.h"
#include "catalogue/directory_scan.h"

namespace {

// Makes a fresh temporary folder of `files` empty files with long names (each one needs
// an alias) and 10 documents that sort first, and changes into it; returns the folder.
std::string MakeFolder(long files, bool selfTitled) {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/tolwen-bench-XXXXXX";
    if (mkdtemp(dir.data()) == nullptr || chdir(dir.c_str()) != 0) std::abort();
    char name[64];
    for (long i = 0; i < files - 10; ++i) {
        std::snprintf(name, sizeof name, "messwerte-%06ld.csv", i);
        int fd = open(name, O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) std::abort();
        close(fd);
    }
    for (int i = 0; i < 10; ++i) {
        std::snprintf(name, sizeof name, selfTitled ? "doku%d.txt" : "ANLEIT%02d.TXT", i);
        std::FILE* f = std::fopen(name, "wb");
        std::fputs(selfTitled ? "\xFAKapitel\r\nText\r\n" : "Text\r\n", f);
        std::fclose(f);
    }
    return dir;
}

void BM_ScanToMenu(benchmark::State& state) {
    const bool selfTitled = state.range(1) != 0;
    const std::string dir = MakeFolder(state.range(0), selfTitled);
    // The first run writes the catalogue; every timed run then finds it up to date.
    ResetCatalogue();
    ScanDocuments("*.*");
    MergeCatalogueFile();
    for (auto _ : state) {
        ResetCatalogue();
        ScanDocuments("*.*");
        MergeCatalogueFile();
        benchmark::DoNotOptimize(Catalogue.Count);
    }
    if (Catalogue.Count != 10 || CatalogueStale != selfTitled) state.SkipWithError("the documents were not found");
    std::error_code ec;
    if (chdir("/") == 0) std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_ScanToMenu)
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
