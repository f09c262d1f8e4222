// FreeMemory is asked once per stored line of a document: its cost per call, with
// blocks taken in between as a load does.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/runtime/memory.h"

namespace {

// One line's worth of work: ask for the free memory, then take a line-sized block.
void BM_FreeMemoryPerLine(benchmark::State& state) {
    std::vector<void*> blocks;
    blocks.reserve(1 << 20);
    RefreshFreeMemory();
    for (auto _ : state) {
        benchmark::DoNotOptimize(FreeMemory());
        blocks.push_back(AllocateBlock(40));
        if (blocks.size() == blocks.capacity()) {
            state.PauseTiming();
            for (void* b : blocks) ReleaseBlock(b, 40);
            blocks.clear();
            state.ResumeTiming();
        }
    }
    for (void* b : blocks) ReleaseBlock(b, 40);
}
BENCHMARK(BM_FreeMemoryPerLine);

}  // namespace
