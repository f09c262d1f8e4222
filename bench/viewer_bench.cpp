// Benchmarks of the viewer's line store: loading a 100 MB document (against wc -l on
// the same file), its peak memory against the file size, and FindLine for an absent
// term (against grep -c -F).
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_files.h"
#include "platform/headless/headless_console.h"
#include "platform/runtime/memory.h"
#include "platform/files/text_stream.h"
#include "platform/runtime/workers.h"
#include "viewer/block_filter.h"
#include "viewer/byte_scan.h"
#include "viewer/line_store.h"
#include "viewer/search.h"

namespace {

// Minimum and maximum over the repetitions, beside Google Benchmark's median.
double Least(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double Most(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

constexpr long DocumentBytes = 100L * 1000 * 1000;

// The generated document: 60-character lines ended by CR LF, in a folder of its own
// that is the current directory while the benchmarks run.
struct BenchDocument {
    std::filesystem::path Dir;
    std::filesystem::path File;
    long Size = 0;

    BenchDocument() {
        char pattern[] = "/tmp/tolwen-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) std::abort();
        Dir = pattern;
        File = Dir / "BIG.TXT";
        std::string text;
        std::string line(62, ' ');
        line[60] = '\r';
        line[61] = '\n';
        for (long i = 0; Size + 62 <= DocumentBytes; ++i, Size += 62) {
            for (int c = 0; c < 60; ++c) line[c] = static_cast<char>('a' + (i + c) % 26);
            text += line;
        }
        if (!WriteBenchFile(File.string(), text)) std::abort();
        std::filesystem::current_path(Dir);
        UseHeadlessConsole();
    }
    ~BenchDocument() { std::filesystem::remove_all(Dir); }
};

BenchDocument& Document() {
    static BenchDocument document;
    return document;
}

// A kilobyte figure of /proc/self/status, such as VmHWM.
long StatusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size() + 1);
    return 0;
}

// Loads a document (the big one unless named) into state in the standard window's width.
void Load(ViewerState& state, const char* name = "BIG.TXT") {
    state.X1 = 4;
    state.Y1 = 6;
    state.X2 = 77;
    state.Y2 = 22;
    BindStream(state.Document, name);
    OpenReadBytes(state.Document);
    LoadDocument(state);
    if (state.Abort || state.Head == NoLine) std::abort();
}

// The 1 MB document of the side-by-side table, loaded the same way.
void BM_LoadSmallDocument(benchmark::State& bench) {
    Document();
    {
        std::ofstream out("SMALL.TXT", std::ios::binary);
        std::string line(60, 'x');
        for (int i = 0; i < 1000 * 1000 / 62; ++i) out << line << "\r\n";
    }
    for (auto _ : bench) {
        ViewerState state;
        Load(state, "SMALL.TXT");
        ReleaseLineStore(state);
    }
}
BENCHMARK(BM_LoadSmallDocument)->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", Least)
    ->ComputeStatistics("max", Most);

// A 1 MB German document in UTF-8 (umlauts, "ß" and a dash on every line) and the same
// with a stray byte on every hundredth line: every line goes through the decoder.
void LoadUtf8Document(benchmark::State& bench, bool stray) {
    Document();
    {
        std::ofstream out("UTF8.TXT", std::ios::binary);
        const std::string line = "Gr\xC3\xB6\xC3\x9F" "e \xC3\x9C" "bung f\xC3\xBCr Anf\xC3\xA4nger \xE2\x80\x93 Seite ";
        for (int i = 0; i < 1000 * 1000 / 60; ++i) out << line << (stray && i % 100 == 0 ? "\xFF" : "") << i % 1000 << "\r\n";
    }
    for (auto _ : bench) {
        ViewerState state;
        Load(state, "UTF8.TXT");
        ReleaseLineStore(state);
    }
}
void BM_LoadUtf8Document(benchmark::State& bench) { LoadUtf8Document(bench, false); }
void BM_LoadUtf8DocumentWithStrayBytes(benchmark::State& bench) { LoadUtf8Document(bench, true); }
BENCHMARK(BM_LoadUtf8Document)->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", Least)
    ->ComputeStatistics("max", Most);
BENCHMARK(BM_LoadUtf8DocumentWithStrayBytes)->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", Least)
    ->ComputeStatistics("max", Most);

void BM_LoadDocument(benchmark::State& bench) {
    BenchDocument& doc = Document();
    long rssBefore = StatusKilobytes("VmRSS:");
    long held = 0;
    for (auto _ : bench) {
        ViewerState state;
        Load(state);
        held = HeldMemory();
        ReleaseLineStore(state);
    }
    bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations()) * doc.Size);
    bench.counters["file_MB"] = static_cast<double>(doc.Size) / 1e6;
    bench.counters["held_per_file_byte"] = static_cast<double>(held) / static_cast<double>(doc.Size);
    bench.counters["peak_rise_per_file_byte"] =
        static_cast<double>(StatusKilobytes("VmHWM:") - rssBefore) * 1024.0 / static_cast<double>(doc.Size);
}
BENCHMARK(BM_LoadDocument)->Unit(benchmark::kMillisecond)->Iterations(3)
    ->ComputeStatistics("min", Least)
    ->ComputeStatistics("max", Most);

// What bounds the load from below: 100 MB of fresh memory (as much as the store of the
// 100 MB document takes) written by as many threads as the loader starts; the system
// clears each page before its first use.
void BM_FreshMemory(benchmark::State& bench) {
    const std::size_t size = static_cast<std::size_t>(DocumentBytes);
    const int threads = std::max(1, AvailableCores());
    for (auto _ : bench) {
        auto* p = static_cast<char*>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (p == MAP_FAILED) std::abort();
        std::vector<std::thread> workers;
        for (int i = 0; i < threads; ++i)
            workers.emplace_back([=] {
                std::size_t a = size * i / threads, b = size * (i + 1) / threads;
                std::memset(p + a, 1, b - a);
            });
        for (auto& w : workers) w.join();
        munmap(p, size);
    }
    bench.counters["threads"] = threads;
}
BENCHMARK(BM_FreshMemory)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime()
    ->ComputeStatistics("min", Least)
    ->ComputeStatistics("max", Most);

// The same file counted by wc -l, in the same run.
void BM_WcLines(benchmark::State& bench) {
    BenchDocument& doc = Document();
    std::string command = "wc -l " + doc.File.string() + " > /dev/null";
    for (auto _ : bench)
        if (std::system(command.c_str()) != 0) std::abort();
    bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations()) * doc.Size);
}
BENCHMARK(BM_WcLines)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime()
    ->ComputeStatistics("min", Least)
    ->ComputeStatistics("max", Most);

void BM_FindLineAbsent(benchmark::State& bench) {
    BenchDocument& doc = Document();
    ViewerState state;
    Load(state);
    for (auto _ : bench) benchmark::DoNotOptimize(FindPiece(state.Pieces, state.Head, "Zeichenkette"));
    bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations()) * doc.Size);
    ReleaseLineStore(state);
}
BENCHMARK(BM_FindLineAbsent)->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Least)
    ->ComputeStatistics("max", Most);

// The look at every block of the file after the first, as an absent search makes it.
void BM_LookAtBlocks(benchmark::State& bench) {
    BenchDocument& doc = Document();
    ViewerState state;
    Load(state);
    const std::string term = "Zeichenkette";
    const Probe probe = MakeProbe(term, nullptr, 0);
    for (auto _ : bench)
        benchmark::DoNotOptimize(FirstBlockThatMayHold(state.Pieces, 1, state.Pieces.Blocks.size() - 1, term, probe));
    bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations()) * doc.Size);
    ReleaseLineStore(state);
}
BENCHMARK(BM_LookAtBlocks)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->ComputeStatistics("min", Least)
    ->ComputeStatistics("max", Most);

// An absent term in 100 MB of German text in UTF-8 (umlauts, sharp s, a dash and a
// euro sign now and then, which have stand-ins).
void BM_FindLineAbsentUtf8(benchmark::State& bench) {
    Document();
    const char* name = "UTF8BIG.TXT";
    std::int64_t size = 0;
    {
        std::ofstream out(name, std::ios::binary);
        const std::string line = "Gr\xC3\xB6\xC3\x9F" "e \xC3\x9C" "bung f\xC3\xBCr Anf\xC3\xA4nger mit Stra\xC3\x9F" "en Seite ";
        for (int i = 0; size < 100LL * 1000 * 1000; ++i) {
            std::string text = line + std::to_string(i) + (i % 5000 == 0 ? " \xE2\x80\x93 5 \xE2\x82\xAC" : "") + "\r\n";
            out << text;
            size += static_cast<std::int64_t>(text.size());
        }
    }
    ViewerState state;
    Load(state, name);
    for (auto _ : bench) benchmark::DoNotOptimize(FindPiece(state.Pieces, state.Head, "Zeichenkette"));
    bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations()) * size);
    ReleaseLineStore(state);
    std::remove(name);
}
BENCHMARK(BM_FindLineAbsentUtf8)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->ComputeStatistics("min", Least)
    ->ComputeStatistics("max", Most);

// grep -c -F for the same absent term in the same file.
void BM_GrepCountFixed(benchmark::State& bench) {
    BenchDocument& doc = Document();
    std::string command = "grep -c -F Zeichenkette " + doc.File.string() + " > /dev/null";
    for (auto _ : bench) benchmark::DoNotOptimize(std::system(command.c_str()));
    bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations()) * doc.Size);
}
BENCHMARK(BM_GrepCountFixed)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->ComputeStatistics("min", Least)
    ->ComputeStatistics("max", Most);

}  // namespace

