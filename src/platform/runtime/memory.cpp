// Accounted heap blocks and the free memory the system leaves the program.
#include "platform/runtime/memory.h"

#include <fcntl.h>
#include <limits.h>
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
#include <initializer_list>
#include <limits>
#include <new>
#include <string_view>

#include "platform/runtime/runtime.h"
#include "platform/runtime/unique_fd.h"

namespace {

constexpr std::int64_t Unlimited = std::numeric_limits<std::int64_t>::max();
// Kept back so that the dialogs can still be drawn when a load has used up the rest.
constexpr std::int64_t Reserve = 1 << 20;
// A reading stays good until the held amount has moved this far since it was taken.
constexpr std::int64_t RefreshStep = 4 << 20;

// Bytes asked for in accounted blocks.
std::atomic<std::int64_t> Held{0};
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

// Reads a small file whole into buffer (NUL-terminated) with plain system calls, so
// that a loader thread can take a reading without touching the heap; false when it
// cannot be read.
bool ReadSmallFile(const char* path, char* buffer, std::size_t capacity) {
    UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) return false;
    std::size_t fill = 0;
    while (fill + 1 < capacity) {
        ssize_t n = read(fd.Get(), buffer + fill, capacity - 1 - fill);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        fill += static_cast<std::size_t>(n);
    }
    buffer[fill] = '\0';
    return true;
}

// A path of a few parts joined in a buffer of its caller's; false when it does not fit.
struct PathBuffer {
    char Text[PATH_MAX];
    std::size_t Length = 0;
    bool Set(std::initializer_list<std::string_view> parts) {
        Length = 0;
        for (std::string_view part : parts) {
            if (Length + part.size() + 1 > sizeof Text) return false;
            if (!part.empty()) std::memcpy(Text + Length, part.data(), part.size());
            Length += part.size();
        }
        Text[Length] = '\0';
        return true;
    }
};

// The decimal number at the start of text (after blanks); false when there is none.
bool ParseCount(std::string_view text, std::int64_t& value) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i == text.size() || text[i] < '0' || text[i] > '9') return false;
    value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (value > (Unlimited - 9) / 10) {
            value = Unlimited;
            return true;
        }
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// The number behind "key" at the start of a line of text ("MemAvailable:", "inactive_file");
// false when no line has the key.
bool FindKeyedCount(std::string_view text, std::string_view key, std::int64_t& value) {
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        if (line.size() > key.size() && line.substr(0, key.size()) == key &&
            (line[key.size()] == ' ' || line[key.size()] == '\t'))
            return ParseCount(line.substr(key.size()), value);
        at = end + 1;
    }
    return false;
}

// MemAvailable from root/proc/meminfo in bytes; unlimited when it cannot be read.
std::int64_t AvailableMemory(std::string_view root) {
    PathBuffer path;
    char text[8192];
    std::int64_t kib = 0;
    if (!path.Set({root, "/proc/meminfo"}) || !ReadSmallFile(path.Text, text, sizeof text) ||
        !FindKeyedCount(text, "MemAvailable:", kib))
        return Unlimited;
    return kib > Unlimited / 1024 ? Unlimited : kib * 1024;
}

// Limits from this size on mean "none" (cgroup v1 writes its largest page multiple).
constexpr std::int64_t NoLimit = std::int64_t{1} << 62;

// The files of one cgroup hierarchy's memory controller.
struct CgroupFiles {
    std::string_view Limit;     // "memory.max" or "memory.limit_in_bytes"
    std::string_view Usage;     // "memory.current" or "memory.usage_in_bytes"
    std::string_view Inactive;  // the key of the reclaimable page cache in memory.stat
};
constexpr CgroupFiles CgroupV2{"/memory.max", "/memory.current", "inactive_file"};
constexpr CgroupFiles CgroupV1{"/memory.limit_in_bytes", "/memory.usage_in_bytes", "total_inactive_file"};

// Room left under the limit of the cgroup in dir: its limit less what its members use,
// the page cache that can be dropped at once not counted; unlimited without a limit.
std::int64_t CgroupLevelRoom(std::string_view dir, const CgroupFiles& files) {
    PathBuffer path;
    char text[8192];
    std::int64_t limit = 0, usage = 0, inactive = 0;
    if (!path.Set({dir, files.Limit}) || !ReadSmallFile(path.Text, text, sizeof text) || !ParseCount(text, limit) ||
        limit >= NoLimit)
        return Unlimited;
    if (!path.Set({dir, files.Usage}) || !ReadSmallFile(path.Text, text, sizeof text) || !ParseCount(text, usage))
        return Unlimited;
    if (path.Set({dir, "/memory.stat"}) && ReadSmallFile(path.Text, text, sizeof text))
        FindKeyedCount(text, files.Inactive, inactive);
    std::int64_t used = std::max<std::int64_t>(usage - std::min(inactive, usage), 0);
    return std::max<std::int64_t>(limit - used, 0);
}

// Room under the process's cgroup of one hierarchy mounted at mount (cgroup the path
// that /proc/self/cgroup names) and under every cgroup above it up to the mount's root.
std::int64_t CgroupRoom(std::string_view mount, std::string_view cgroup, const CgroupFiles& files) {
    PathBuffer dir;
    // Inside a container the mount may show only the container's own part of the tree,
    // whose root is the cgroup named: leading parts of the name are dropped until the
    // folder exists.
    for (;;) {
        PathBuffer probe;
        if (dir.Set({mount, cgroup}) && probe.Set({dir.Text, "/cgroup.procs"}) && access(probe.Text, F_OK) == 0) break;
        if (cgroup.empty()) return Unlimited;
        std::size_t next = cgroup.find('/', 1);
        cgroup = next == std::string_view::npos ? std::string_view{} : cgroup.substr(next);
    }
    std::int64_t room = Unlimited;
    std::string_view level(dir.Text, dir.Length);
    for (;;) {
        room = std::min(room, CgroupLevelRoom(level, files));
        if (level.size() <= mount.size()) break;
        level = level.substr(0, std::max(level.rfind('/'), mount.size()));
    }
    return room;
}

// The room left under the memory cgroups of the process (v2 and v1) as the files under
// root say; unlimited where it belongs to none with a limit.
std::int64_t CgroupMemoryRoom(std::string_view root) {
    PathBuffer path;
    char text[4096];
    if (!path.Set({root, "/proc/self/cgroup"}) || !ReadSmallFile(path.Text, text, sizeof text)) return Unlimited;
    std::int64_t room = Unlimited;
    std::string_view all(text);
    for (std::size_t at = 0; at < all.size();) {
        std::size_t end = all.find('\n', at);
        if (end == std::string_view::npos) end = all.size();
        // "id:controllers:path"; v2 has the id 0 and no controllers.
        std::string_view line = all.substr(at, end - at);
        at = end + 1;
        std::size_t first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string_view::npos || second == std::string_view::npos) continue;
        std::string_view controllers = line.substr(first + 1, second - first - 1);
        std::string_view cgroup = line.substr(second + 1);
        if (cgroup == "/") cgroup = {};
        PathBuffer mount;
        if (line.substr(0, first) == "0" && controllers.empty()) {
            // A v2 tree mounted on its own, or beside v1 ones in the "unified" folder.
            for (std::string_view where : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"})
                if (mount.Set({root, where})) room = std::min(room, CgroupRoom({mount.Text, mount.Length}, cgroup, CgroupV2));
            continue;
        }
        bool memory = false;
        for (std::size_t c = 0; c <= controllers.size();) {
            std::size_t comma = controllers.find(',', c);
            if (comma == std::string_view::npos) comma = controllers.size();
            memory = memory || controllers.substr(c, comma - c) == "memory";
            c = comma + 1;
        }
        if (memory && mount.Set({root, "/sys/fs/cgroup/memory"}))
            room = std::min(room, CgroupRoom({mount.Text, mount.Length}, cgroup, CgroupV1));
    }
    return room;
}

// The process's total and data sizes in bytes from /proc/self/statm.
bool ProcessSizes(std::int64_t& total, std::int64_t& data, std::int64_t& resident) {
    char text[256];
    if (!ReadSmallFile("/proc/self/statm", text, sizeof text)) return false;
    std::string_view rest(text);
    std::int64_t pages[6] = {};
    for (std::int64_t& value : pages) {
        if (!ParseCount(rest, value)) return false;
        std::size_t next = rest.find(' ', rest.find_first_not_of(' '));
        rest = next == std::string_view::npos ? std::string_view{} : rest.substr(next);
    }
    std::int64_t page = sysconf(_SC_PAGESIZE);
    total = pages[0] * page;
    resident = pages[1] * page;
    data = pages[5] * page;
    return true;
}

// The footprint and the resident size when the program started counting: memory the
// program has mapped since but not yet touched is the footprint's growth beyond the
// resident size's growth.
std::int64_t FootprintAtStart = 0;
std::int64_t ResidentAtStart = -1;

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
    std::int64_t result = SystemMemoryRoom("");
    std::int64_t total = 0, data = 0, resident = 0;
    if (ProcessSizes(total, data, resident)) {
        const std::int64_t footprint = Footprint.load(std::memory_order_relaxed);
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
    std::int64_t total = 0, data = 0, resident = 0;
    if (ProcessSizes(total, data, resident)) {
        ResidentAtStart = resident;
        FootprintAtStart = Footprint.load(std::memory_order_relaxed);
    }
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
    FootprintAtReading = Footprint.load(std::memory_order_relaxed);
    Reading = SystemFreeMemory();
    HaveReading = true;
}

// What the program may still take: the last system reading less what has been taken
// since, less the reserve; never negative.
std::int64_t FreeMemory() {
    std::int64_t footprint = Footprint.load(std::memory_order_relaxed);
    if (!HaveReading || std::abs(footprint - FootprintAtReading) >= RefreshStep) {
        RefreshFreeMemory();
        footprint = FootprintAtReading;
    }
    if (Reading == Unlimited) return Unlimited;
    return std::max<std::int64_t>(Reading - (footprint - FootprintAtReading) - Reserve, 0);
}

std::int64_t SystemMemoryRoom(const char* root) { return std::min(AvailableMemory(root), CgroupMemoryRoom(root)); }

void CountMappedMemory(std::int64_t bytes) { Footprint.fetch_add(bytes, std::memory_order_relaxed); }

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
std::int64_t HeldMemory() { return Held.load(std::memory_order_relaxed); }
