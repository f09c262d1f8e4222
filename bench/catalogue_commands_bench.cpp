// --list and --update on a folder of 10,000 or 100,000 files of which 10 are
// documents, the catalogue up to date (compare: ls -l of the same folder). The folder
// is made at run time; the in-process commands do what the program does after parsing
// its command line, without the process start.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "shell/catalogue_commands.h"

namespace {

// Makes a fresh temporary folder of `files` empty files with long names (each one needs
// an alias) and 10 documents, and changes into it; returns the folder.
std::string MakeFolder(long files) {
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
        std::snprintf(name, sizeof name, "kapitel-%d.txt", i);
        std::FILE* f = std::fopen(name, "wb");
        std::fputs("\xFAKapitel\r\nText\r\n", f);
        std::fclose(f);
    }
    return dir;
}

void RemoveFolder(const std::string& dir) {
    std::error_code ec;
    if (chdir("/") == 0) std::filesystem::remove_all(dir, ec);
}

void BM_ListCatalogue(benchmark::State& state) {
    const std::string dir = MakeFolder(state.range(0));
    std::setlocale(LC_CTYPE, "C.UTF-8");
    std::string err;
    if (UpdateCatalogue(err) != 0) state.SkipWithError(err.c_str());
    std::string out;
    for (auto _ : state) {
        out.clear();
        err.clear();
        benchmark::DoNotOptimize(ListCatalogue(out, err));
    }
    if (std::count(out.begin(), out.end(), '\n') != 10 || !err.empty()) state.SkipWithError("not ten documents");
    std::setlocale(LC_CTYPE, "C");
    RemoveFolder(dir);
}
BENCHMARK(BM_ListCatalogue)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_UpdateCatalogue(benchmark::State& state) {
    const std::string dir = MakeFolder(state.range(0));
    std::string err;
    for (auto _ : state) {
        err.clear();
        if (UpdateCatalogue(err) != 0) state.SkipWithError(err.c_str());
    }
    RemoveFolder(dir);
}
BENCHMARK(BM_UpdateCatalogue)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
