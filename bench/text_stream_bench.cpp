// Reading a 100 MB document line by line through a text stream (compare: wc -l on the
// same file), as code page 437 bytes and as UTF-8 that is decoded while read.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/files/text_stream.h"

namespace {

constexpr std::size_t DocumentBytes = 100 * 1024 * 1024;

// Writes a document of about 100 MB of German text lines into a fresh temporary
// folder and changes into it; returns the folder.
std::string MakeDocument(bool utf8) {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/tolwen-bench-XXXXXX";
    if (mkdtemp(dir.data()) == nullptr || chdir(dir.c_str()) != 0) std::abort();
    const std::string line = utf8 ? "Die Gr\xC3\xB6\xC3\x9F" "e der Datei ist f\xC3\xBCr den Leser unwichtig, \xC3\xA4hnlich wie hier.\r\n"
                                  : "Die Gr\x94\xE1" "e der Datei ist f\x81r den Leser unwichtig, \x84hnlich wie hier.\r\n";
    std::string block;
    for (int i = 0; i < 1000; ++i) block += line;
    std::FILE* f = std::fopen("DOKU.TXT", "wb");
    for (std::size_t written = 0; written < DocumentBytes; written += block.size())
        std::fwrite(block.data(), 1, block.size(), f);
    std::fclose(f);
    return dir;
}

// Removes the document and its folder.
void RemoveDocument(const std::string& dir) {
    unlink("DOKU.TXT");
    if (chdir("/") == 0) rmdir(dir.c_str());
}

void ReadDocument(benchmark::State& state, bool utf8) {
    std::string dir = MakeDocument(utf8);
    std::size_t lines = 0;
    for (auto _ : state) {
        TextStream s;
        BindStream(s, "DOKU.TXT");
        OpenRead(s);
        String255 line;
        lines = 0;
        while (!AtEndOfFile(s)) {
            ReadLine(s, line);
            ++lines;
        }
        CloseStream(s);
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(DocumentBytes));
    state.counters["lines"] = static_cast<double>(lines);
    RemoveDocument(dir);
}

void BM_ReadLineCp437(benchmark::State& state) { ReadDocument(state, false); }
void BM_ReadLineUtf8(benchmark::State& state) { ReadDocument(state, true); }

}  // namespace

BENCHMARK(BM_ReadLineCp437)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLineUtf8)->Unit(benchmark::kMillisecond);
