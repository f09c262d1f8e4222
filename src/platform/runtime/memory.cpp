// Accounted heap blocks and the free memory the system leaves the program; the
// system's own figures are read in system_memory.cpp.
#include "platform/runtime/memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "platform/runtime/runtime.h"
#include "platform/runtime/system_memory.h"

namespace {

constexpr std::int64_t Unlimited = std::numeric_limits<std::int64_t>::max();
// Kept back so that the dialogs can still be drawn when a load has used up the rest.
constexpr std::int64_t Reserve = 1 << 20;
// A reading stays good until the held amount has moved this far since it was taken,
// unless it left less than NearTheLimit: then every call takes a fresh one, so that what
// other processes of the same cgroup take meanwhile is seen before the last chunks.
constexpr std::int64_t RefreshStep = 4 << 20;
constexpr std::int64_t NearTheLimit = 4 * RefreshStep;

// Bytes asked for in accounted blocks, and the most held at once since the last reset.
std::atomic<std::int64_t> Held{0};
std::atomic<std::int64_t> PeakHeld{0};

void NoteHeld(std::int64_t now) {
    std::int64_t peak = PeakHeld.load(std::memory_order_relaxed);
    while (now > peak && !PeakHeld.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}
// Estimated footprint of the accounted blocks (sizes plus the allocator's overhead) and
// of the worker threads' stacks; the stacks are counted while loading threads take
// blocks, so both counts are atomic.
std::atomic<std::int64_t> Footprint{0};
// The system's figure at the last reading, and the footprint at that moment.
std::int64_t Reading = 0;
std::int64_t FootprintAtReading = 0;
bool HaveReading = false;

// The heap bytes one block of size takes: its size, a header word, 16-byte rounding.
std::int64_t BlockFootprint(std::size_t size) {
    std::int64_t chunk = (static_cast<std::int64_t>(size) + 8 + 15) & ~std::int64_t{15};
    return std::max<std::int64_t>(chunk, 32);
}

// The footprint and the resident anonymous memory when the program last started
// counting (at start-up, then at the start of each load): memory the program has
// mapped since but not yet touched is the footprint's growth beyond the resident
// size's growth. Anything else the program touches meanwhile (the screen library's
// tables, strings) hides as much of the untouched memory, so the count starts afresh
// at each load.
std::int64_t FootprintAtStart = 0;
std::int64_t ResidentAtStart = -1;

// Counts the untouched memory from now on.
void StartCountingUntouched() {
    std::int64_t total = 0, data = 0, resident = 0;
    if (ProcessSizes(total, data, resident)) {
        ResidentAtStart = resident;
        FootprintAtStart = Footprint.load(std::memory_order_relaxed);
    }
}

// Room left under a resource limit for a process that uses the given amount.
std::int64_t RoomUnder(int resource, std::int64_t used) {
    struct rlimit limit {};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return Unlimited;
    auto cap = static_cast<std::int64_t>(std::min<rlim_t>(limit.rlim_cur, static_cast<rlim_t>(Unlimited)));
    return std::max<std::int64_t>(cap - used, 0);
}

// The smallest of the system's available memory, the room under the cgroups' limits
// and the room under the process's limits.
std::int64_t SystemFreeMemory() {
    // The process's sizes come first: a page that another loader thread touches before
    // the system's figures are read is then counted both as untouched and as used, which
    // errs on the safe side; read the other way round it would be counted as neither,
    // and a thread held up between the readings could miss whole chunks of it.
    std::int64_t total = 0, data = 0, resident = 0;
    const bool sizes = ProcessSizes(total, data, resident);
    const std::int64_t footprint = Footprint.load(std::memory_order_relaxed);
    std::int64_t result = SystemMemoryRoom("");
    if (sizes) {
        if (ResidentAtStart < 0) {
            ResidentAtStart = resident;
            FootprintAtStart = footprint;
        }
        // The system's figures count only touched pages; the footprint counts what the
        // program has mapped (a store chunk is written bit by bit as the lines come). The
        // part not yet touched will be charged too, so it is not free.
        const std::int64_t untouched = (footprint - FootprintAtStart) - (resident - ResidentAtStart);
        if (result != Unlimited && untouched > 0) result = std::max<std::int64_t>(result - untouched, 0);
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
    // Every thread allocates from the one main heap: a heap of its own for each loader
    // thread would reserve 64 MiB of address space apiece, which a tight address-space
    // limit cannot spare.
    mallopt(M_ARENA_MAX, 1);
    StartCountingUntouched();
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

namespace {

// Takes a fresh reading of the system's figures.
void TakeReading() {
    FootprintAtReading = Footprint.load(std::memory_order_relaxed);
    Reading = SystemFreeMemory();
    HaveReading = true;
}

}  // namespace

void RefreshFreeMemory() {
    StartCountingUntouched();
    TakeReading();
}

// What the program may still take: the last system reading less what has been taken
// since, less the reserve; never negative.
std::int64_t FreeMemory() {
    std::int64_t footprint = Footprint.load(std::memory_order_relaxed);
    if (!HaveReading || std::abs(footprint - FootprintAtReading) >= RefreshStep || Reading < NearTheLimit) {
        TakeReading();
        footprint = FootprintAtReading;
    }
    if (Reading == Unlimited) return Unlimited;
    return std::max<std::int64_t>(Reading - (footprint - FootprintAtReading) - Reserve, 0);
}


void CountMappedMemory(std::int64_t bytes) { Footprint.fetch_add(bytes, std::memory_order_relaxed); }

// Takes an accounted block from the heap; a failure ends the program with 203.
void* AllocateBlock(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        GiveUpReserve();
        FatalError(ErrorHeapOverflow);
    }
    NoteHeld(Held += static_cast<std::int64_t>(size));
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
    NoteHeld(Held += static_cast<std::int64_t>(size));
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
    if (block == nullptr || size >= oldSize) return;
    std::size_t oldLength = PageRounded(oldSize), length = PageRounded(size);
    // A shrink within the last page gives no page back, but the block is size bytes from
    // now on all the same, and its release will count only those.
    if (length < oldLength) {
        munmap(static_cast<char*>(block) + length, oldLength - length);
        Footprint -= static_cast<std::int64_t>(oldLength - length);
    }
    Held -= static_cast<std::int64_t>(oldSize - size);
}

// Bytes held in accounted blocks.
std::int64_t HeldMemory() { return Held.load(std::memory_order_relaxed); }

std::int64_t PeakHeldMemory() { return PeakHeld.load(std::memory_order_relaxed); }

void ResetPeakHeldMemory() { PeakHeld.store(Held.load(std::memory_order_relaxed), std::memory_order_relaxed); }
