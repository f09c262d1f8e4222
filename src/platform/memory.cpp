// Accounted heap blocks and the free memory the system leaves the program.
#include "platform/memory.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "platform/runtime.h"

namespace {

constexpr std::int64_t Unlimited = std::numeric_limits<std::int64_t>::max();
// Kept back so that the dialogs can still be drawn when a load has used up the rest.
constexpr std::int64_t Reserve = 1 << 20;
// A reading stays good until the held amount has moved this far since it was taken.
constexpr std::int64_t RefreshStep = 4 << 20;

// Bytes asked for in accounted blocks.
std::int64_t Held = 0;
// Estimated heap footprint of the accounted blocks (sizes plus the allocator's overhead).
std::int64_t Footprint = 0;
// The system's figure at the last reading, and the footprint at that moment.
std::int64_t Reading = 0;
std::int64_t FootprintAtReading = 0;
bool HaveReading = false;

// The heap bytes one block of size takes: its size, a header word, 16-byte rounding.
std::int64_t BlockFootprint(std::size_t size) {
    std::int64_t chunk = (static_cast<std::int64_t>(size) + 8 + 15) & ~std::int64_t{15};
    return std::max<std::int64_t>(chunk, 32);
}

// MemAvailable from /proc/meminfo in bytes; unlimited when it cannot be read.
std::int64_t AvailableMemory() {
    std::FILE* f = std::fopen("/proc/meminfo", "r");
    if (f == nullptr) return Unlimited;
    std::int64_t result = Unlimited;
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        long long kib = 0;
        if (std::sscanf(line, "MemAvailable: %lld kB", &kib) == 1) {
            result = static_cast<std::int64_t>(kib) * 1024;
            break;
        }
    }
    std::fclose(f);
    return result;
}

// The process's total and data sizes in bytes from /proc/self/statm.
bool ProcessSizes(std::int64_t& total, std::int64_t& data) {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return false;
    long long size = 0, resident = 0, shared = 0, text = 0, lib = 0, dataPages = 0;
    int n = std::fscanf(f, "%lld %lld %lld %lld %lld %lld", &size, &resident, &shared, &text, &lib, &dataPages);
    std::fclose(f);
    if (n != 6) return false;
    std::int64_t page = sysconf(_SC_PAGESIZE);
    total = static_cast<std::int64_t>(size) * page;
    data = static_cast<std::int64_t>(dataPages) * page;
    return true;
}

// Room left under a resource limit for a process that uses the given amount.
std::int64_t RoomUnder(int resource, std::int64_t used) {
    struct rlimit limit {};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return Unlimited;
    auto cap = static_cast<std::int64_t>(std::min<rlim_t>(limit.rlim_cur, static_cast<rlim_t>(Unlimited)));
    return std::max<std::int64_t>(cap - used, 0);
}

// The smallest of the system's available memory and the room under the limits.
std::int64_t SystemFreeMemory() {
    std::int64_t result = AvailableMemory();
    std::int64_t total = 0, data = 0;
    if (ProcessSizes(total, data)) {
        result = std::min(result, RoomUnder(RLIMIT_AS, total));
        result = std::min(result, RoomUnder(RLIMIT_DATA, data));
    }
    return result;
}

// Memory set aside at start-up for the way out after a failed allocation.
constexpr std::size_t EmergencySize = 256 * 1024;
void* Emergency = nullptr;

// Frees the reserve; the program is about to end.
void GiveUpReserve() {
    std::free(Emergency);
    Emergency = nullptr;
}

// The new handler: a failed allocation anywhere ends the program with 203, never by
// an exception nobody catches.
void OnAllocationFailure() {
    GiveUpReserve();
    FatalError(ErrorHeapOverflow);
}

}  // namespace

void StartMemory() {
    if (Emergency == nullptr) {
        Emergency = std::malloc(EmergencySize);
        // Touch it, so it is really there when it is needed.
        if (Emergency != nullptr) std::memset(Emergency, 0, EmergencySize);
    }
    std::set_new_handler(OnAllocationFailure);
    if (Emergency == nullptr) OutOfMemoryAtStart();
}

void CheckMemoryAfterFailedStart(int hostError) {
    constexpr std::size_t Probe = 1 << 20;
    void* probe = hostError == ENOMEM ? nullptr : std::malloc(Probe);
    std::free(probe);
    if (probe == nullptr) OutOfMemoryAtStart();
}

void OutOfMemoryAtStart() {
    GiveUpReserve();
    FatalError(ErrorHeapOverflow);
}

// Takes a fresh reading of the system's figures.
void RefreshFreeMemory() {
    Reading = SystemFreeMemory();
    FootprintAtReading = Footprint;
    HaveReading = true;
}

// What the program may still take: the last system reading less what has been taken
// since, less the reserve; never negative.
std::int64_t FreeMemory() {
    if (!HaveReading || std::abs(Footprint - FootprintAtReading) >= RefreshStep) RefreshFreeMemory();
    if (Reading == Unlimited) return Unlimited;
    return std::max<std::int64_t>(Reading - (Footprint - FootprintAtReading) - Reserve, 0);
}

// Takes an accounted block from the heap; a failure ends the program with 203.
void* AllocateBlock(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        GiveUpReserve();
        FatalError(ErrorHeapOverflow);
    }
    Held += static_cast<std::int64_t>(size);
    Footprint += BlockFootprint(size);
    return block;
}

// Gives an accounted block back.
void ReleaseBlock(void* block, std::size_t size) {
    if (block == nullptr) return;
    std::free(block);
    Held -= static_cast<std::int64_t>(size);
    Footprint -= BlockFootprint(size);
}

namespace {

constexpr std::size_t HugePage = 2u << 20;

// The page-rounded size of a page block.
std::size_t PageRounded(std::size_t size) {
    std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return (std::max<std::size_t>(size, 1) + page - 1) / page * page;
}

}  // namespace

void* TryAllocatePages(std::size_t size) {
    std::size_t length = PageRounded(size);
    void* block = nullptr;
    if (length % HugePage == 0) {
        // Take a huge page more and trim it away, so the block starts on a huge-page bound.
        void* wide = mmap(nullptr, length + HugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (wide != MAP_FAILED) {
            auto start = reinterpret_cast<std::uintptr_t>(wide);
            std::uintptr_t aligned = (start + HugePage - 1) & ~(std::uintptr_t{HugePage} - 1);
            if (aligned > start) munmap(wide, aligned - start);
            std::uintptr_t end = aligned + length, wideEnd = start + length + HugePage;
            if (wideEnd > end) munmap(reinterpret_cast<void*>(end), wideEnd - end);
            // No MADV_HUGEPAGE: where the system defragments on demand for advised
            // memory (its usual setting), the first touch of each huge page can wait for
            // compaction, which made loading a 100 MB document 1.5 to 4 times slower
            // whenever memory was fragmented. The system's own policy still applies.
            block = reinterpret_cast<void*>(aligned);
        }
    }
    if (block == nullptr) {
        block = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) return nullptr;
    }
    Held += static_cast<std::int64_t>(size);
    Footprint += static_cast<std::int64_t>(length);
    return block;
}

void ReleasePages(void* block, std::size_t size) {
    if (block == nullptr) return;
    std::size_t length = PageRounded(size);
    munmap(block, length);
    Held -= static_cast<std::int64_t>(size);
    Footprint -= static_cast<std::int64_t>(length);
}

void ShrinkPages(void* block, std::size_t oldSize, std::size_t size) {
    std::size_t oldLength = PageRounded(oldSize), length = PageRounded(size);
    if (block == nullptr || length >= oldLength) return;
    munmap(static_cast<char*>(block) + length, oldLength - length);
    Held -= static_cast<std::int64_t>(oldSize - size);
    Footprint -= static_cast<std::int64_t>(oldLength - length);
}

// Bytes held in accounted blocks.
std::int64_t HeldMemory() { return Held; }
