// Accounted heap blocks and the free memory under the system's and the process's limits.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <malloc.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <filesystem>
#include <pthread.h>

#include "address_limit.h"
#include "fixture_dir.h"
#include "platform/runtime/memory.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/system_memory.h"
#include "platform/runtime/workers.h"

#if defined(__SANITIZE_ADDRESS__)
// Let a huge request fail as a null pointer, as the plain allocator does.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace {

constexpr std::int64_t MiB = 1 << 20;

TEST(Memory, AccountingMovesHeldAndFreeMemory) {
    RefreshFreeMemory();
    std::int64_t held = HeldMemory(), free = FreeMemory();
    void* block = AllocateBlock(MiB);
    EXPECT_EQ(HeldMemory(), held + MiB);
    std::int64_t taken = free - FreeMemory();
    EXPECT_GE(taken, MiB);
    EXPECT_LE(taken, MiB + 64);  // the allocator's bookkeeping, no more
    ReleaseBlock(block, MiB);
    EXPECT_EQ(HeldMemory(), held);
    EXPECT_EQ(FreeMemory(), free);
}

// A page block shrunk and then released gives back exactly what it held, also where the
// shrink stays within its last page (a held text trimmed to its fill by a few bytes).
TEST(Memory, AShrunkPageBlockIsReleasedWhole) {
    const std::int64_t held = HeldMemory();
    struct Case {
        std::size_t Room, Fill;
    };
    for (Case c : {Case{64 << 10, (64 << 10) - 100}, Case{64 << 10, 5000}, Case{3 << 20, 1}, Case{8192, 8192}}) {
        SCOPED_TRACE(std::to_string(c.Room) + " to " + std::to_string(c.Fill));
        void* block = TryAllocatePages(c.Room);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(HeldMemory(), held + static_cast<std::int64_t>(c.Room));
        ShrinkPages(block, c.Room, c.Fill);
        EXPECT_EQ(HeldMemory(), held + static_cast<std::int64_t>(c.Fill));
        ReleasePages(block, c.Fill);
        EXPECT_EQ(HeldMemory(), held);
    }
}

// In a child: whether FreeMemory lies between low and high (in bytes); exits 0 if so.
[[noreturn]] void ExitIfFreeWithin(std::int64_t low, std::int64_t high) {
    std::int64_t free = FreeMemory();
    std::fprintf(stderr, "free %lld\n", static_cast<long long>(free));
    std::_Exit(free >= low && free <= high ? 0 : 1);
}

TEST(MemoryDeathTest, AddressSpaceLimitBoundsFreeMemory) {
    EXPECT_EXIT(
        {
            LowerLimit(RLIMIT_AS, AddressSpaceSize() + 16 * MiB);
            RefreshFreeMemory();
            ExitIfFreeWithin(8 * MiB, 15 * MiB);
        },
        testing::ExitedWithCode(0), "");
}

TEST(MemoryDeathTest, DataLimitBoundsFreeMemory) {
    EXPECT_EXIT(
        {
            long long pages[7] = {};
            std::FILE* f = std::fopen("/proc/self/statm", "r");
            if (f == nullptr || std::fscanf(f, "%lld %lld %lld %lld %lld %lld", &pages[0], &pages[1], &pages[2],
                                            &pages[3], &pages[4], &pages[5]) != 6)
                std::abort();
            std::fclose(f);
            LowerLimit(RLIMIT_DATA, pages[5] * sysconf(_SC_PAGESIZE) + 16 * MiB);
            RefreshFreeMemory();
            ExitIfFreeWithin(8 * MiB, 15 * MiB);
        },
        testing::ExitedWithCode(0), "");
}

TEST(MemoryDeathTest, ReadingIsKeptUntilRefreshedOrHeldMovesByMiBs) {
    EXPECT_EXIT(
        {
            LowerLimit(RLIMIT_AS, AddressSpaceSize() + 64 * MiB);
            RefreshFreeMemory();
            std::int64_t first = FreeMemory();
            LowerLimit(RLIMIT_AS, AddressSpaceSize() + 32 * MiB);
            if (FreeMemory() != first) std::_Exit(2);  // the cached reading stands
            void* small = AllocateBlock(MiB);
            if (FreeMemory() < first - 2 * MiB) std::_Exit(3);
            void* large = AllocateBlock(8 * MiB);  // moves the held amount past the step
            if (FreeMemory() > 32 * MiB) std::_Exit(4);
            ReleaseBlock(large, 8 * MiB);
            ReleaseBlock(small, MiB);
            LowerLimit(RLIMIT_AS, AddressSpaceSize() + 4 * MiB);
            RefreshFreeMemory();
            ExitIfFreeWithin(0, 3 * MiB);
        },
        testing::ExitedWithCode(0), "");
}

// The memory the system has for the process, read from a fixture tree of /proc and
// /sys/fs/cgroup files: cgroup v2 and v1, limits further up the tree, page cache that
// can be dropped, containers that see only their part of the tree, and files that
// are missing or say "no limit".
TEST(Memory, SystemMemoryRoomHeedsMeminfoAndTheCgroupLimits) {
    constexpr std::int64_t Big = 64 * 1024 * MiB;  // MemAvailable in the fixtures: 64 GiB
    const std::string meminfo = "MemTotal:       99999999 kB\nMemFree:        1 kB\nMemAvailable:   " +
                                std::to_string(Big / 1024) + " kB\n";
    struct Case {
        const char* Name;
        std::vector<std::pair<std::string, std::string>> Files;  // below the tree's root
        std::int64_t Expected;
    };
    const std::string v2 = "sys/fs/cgroup", v1 = "sys/fs/cgroup/memory";
    const std::vector<Case> cases = {
        {"no cgroup file: MemAvailable alone", {}, Big},
        {"v2 limit less usage",
         {{"proc/self/cgroup", "0::/user.slice/app\n"},
          {v2 + "/cgroup.procs", ""},
          {v2 + "/user.slice/cgroup.procs", ""},
          {v2 + "/user.slice/app/cgroup.procs", ""},
          {v2 + "/user.slice/app/memory.max", std::to_string(150 * MiB) + "\n"},
          {v2 + "/user.slice/app/memory.current", std::to_string(40 * MiB) + "\n"}},
         110 * MiB},
        {"v2 max at the process's cgroup, a smaller limit above it",
         {{"proc/self/cgroup", "0::/user.slice/app\n"},
          {v2 + "/cgroup.procs", ""},
          {v2 + "/user.slice/cgroup.procs", ""},
          {v2 + "/user.slice/memory.max", std::to_string(100 * MiB) + "\n"},
          {v2 + "/user.slice/memory.current", std::to_string(70 * MiB) + "\n"},
          {v2 + "/user.slice/app/cgroup.procs", ""},
          {v2 + "/user.slice/app/memory.max", "max\n"},
          {v2 + "/user.slice/app/memory.current", std::to_string(10 * MiB) + "\n"}},
         30 * MiB},
        {"v2 page cache that can be dropped is room",
         {{"proc/self/cgroup", "0::/app\n"},
          {v2 + "/cgroup.procs", ""},
          {v2 + "/app/cgroup.procs", ""},
          {v2 + "/app/memory.max", std::to_string(200 * MiB) + "\n"},
          {v2 + "/app/memory.current", std::to_string(180 * MiB) + "\n"},
          {v2 + "/app/memory.stat", "anon 1\nfile 2\nactive_file 5\ninactive_file " + std::to_string(100 * MiB) +
                                        "\nslab 7\n"}},
         120 * MiB},
        {"v2 usage above the limit leaves nothing",
         {{"proc/self/cgroup", "0::/app\n"},
          {v2 + "/cgroup.procs", ""},
          {v2 + "/app/cgroup.procs", ""},
          {v2 + "/app/memory.max", std::to_string(50 * MiB) + "\n"},
          {v2 + "/app/memory.current", std::to_string(51 * MiB) + "\n"}},
         0},
        {"v2 beside v1 trees, in the unified folder",
         {{"proc/self/cgroup", "1:cpu:/\n0::/app\n"},
          {v2 + "/unified/cgroup.procs", ""},
          {v2 + "/unified/app/cgroup.procs", ""},
          {v2 + "/unified/app/memory.max", std::to_string(80 * MiB) + "\n"},
          {v2 + "/unified/app/memory.current", std::to_string(20 * MiB) + "\n"}},
         60 * MiB},
        {"a container's namespace: the mount's root is the cgroup named",
         {{"proc/self/cgroup", "0::/system.slice/docker-1234.scope\n"},
          {v2 + "/cgroup.procs", ""},
          {v2 + "/memory.max", std::to_string(64 * MiB) + "\n"},
          {v2 + "/memory.current", std::to_string(4 * MiB) + "\n"}},
         60 * MiB},
        {"v1 limit less usage and inactive page cache",
         {{"proc/self/cgroup", "5:pids:/x\n4:memory:/job\n0::/\n"},
          {v1 + "/cgroup.procs", ""},
          {v1 + "/memory.limit_in_bytes", "9223372036854771712\n"},
          {v1 + "/memory.usage_in_bytes", std::to_string(9000 * MiB) + "\n"},
          {v1 + "/job/cgroup.procs", ""},
          {v1 + "/job/memory.limit_in_bytes", std::to_string(150 * MiB) + "\n"},
          {v1 + "/job/memory.usage_in_bytes", std::to_string(60 * MiB) + "\n"},
          {v1 + "/job/memory.stat", "cache 1\ninactive_file 99999999\ntotal_inactive_file " +
                                        std::to_string(20 * MiB) + "\n"}},
         110 * MiB},
        {"v1 with a controller list and a smaller limit two levels up",
         {{"proc/self/cgroup", "7:cpu,memory:/a/b/c\n"},
          {v1 + "/cgroup.procs", ""},
          {v1 + "/a/cgroup.procs", ""},
          {v1 + "/a/memory.limit_in_bytes", std::to_string(90 * MiB) + "\n"},
          {v1 + "/a/memory.usage_in_bytes", std::to_string(50 * MiB) + "\n"},
          {v1 + "/a/b/cgroup.procs", ""},
          {v1 + "/a/b/memory.limit_in_bytes", "9223372036854771712\n"},
          {v1 + "/a/b/memory.usage_in_bytes", std::to_string(45 * MiB) + "\n"},
          {v1 + "/a/b/c/cgroup.procs", ""},
          {v1 + "/a/b/c/memory.limit_in_bytes", std::to_string(500 * MiB) + "\n"},
          {v1 + "/a/b/c/memory.usage_in_bytes", std::to_string(45 * MiB) + "\n"}},
         40 * MiB},
        {"a cgroup with a limit but no usage file does not count",
         {{"proc/self/cgroup", "0::/app\n"},
          {v2 + "/cgroup.procs", ""},
          {v2 + "/app/cgroup.procs", ""},
          {v2 + "/app/memory.max", std::to_string(10 * MiB) + "\n"}},
         Big},
        {"MemAvailable below every limit",
         {{"proc/meminfo", "MemAvailable:      2048 kB\n"},
          {"proc/self/cgroup", "0::/app\n"},
          {v2 + "/cgroup.procs", ""},
          {v2 + "/app/cgroup.procs", ""},
          {v2 + "/app/memory.max", std::to_string(10 * MiB) + "\n"},
          {v2 + "/app/memory.current", "0\n"}},
         2 * MiB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FixtureDir tree;
        std::filesystem::create_directories("proc/self");
        FixtureDir::Write("proc/meminfo", meminfo);
        for (const auto& [name, text] : c.Files) {
            std::filesystem::create_directories(std::filesystem::path(name).parent_path());
            FixtureDir::Write(name, text);
        }
        EXPECT_EQ(SystemMemoryRoom(tree.Path().c_str()), c.Expected);
    }
}

// Without any of the files, nothing limits the memory.
TEST(Memory, SystemMemoryRoomWithoutFilesIsUnlimited) {
    FixtureDir tree;
    EXPECT_EQ(SystemMemoryRoom(tree.Path().c_str()), std::numeric_limits<std::int64_t>::max());
}

// Near the limit every call reads the system's figures afresh: what others take of the
// room meanwhile shows at once.
TEST(MemoryDeathTest, NearTheLimitEveryReadingIsFresh) {
    EXPECT_EXIT(
        {
            LowerLimit(RLIMIT_AS, AddressSpaceSize() + 12 * MiB);
            RefreshFreeMemory();
            std::int64_t first = FreeMemory();
            if (first < 8 * MiB || first > 12 * MiB) std::_Exit(2);
            LowerLimit(RLIMIT_AS, AddressSpaceSize() + 6 * MiB);
            if (FreeMemory() > first - 4 * MiB) std::_Exit(3);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// The resident figure that untouched memory is reckoned against counts the program's
// anonymous memory only: pages of a mapped file read meanwhile (the program's code and
// libraries, paged in as it runs) would otherwise hide as much untouched store memory,
// and a load under a memory cgroup could fill it past its limit.
TEST(Memory, ProcessSizesCountAnonymousMemoryButNotMappedFiles) {
    constexpr std::size_t Size = 16 * MiB;
    constexpr std::size_t PageSize = 4096;
    FixtureDir dir;
    const std::string file = dir.Path() + "/mapped.bin";
    {
        std::FILE* out = std::fopen(file.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::vector<char> block(MiB, 'x');
        for (std::size_t i = 0; i < Size / MiB; ++i) ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), out), block.size());
        ASSERT_EQ(std::fclose(out), 0);
    }
    std::int64_t total = 0, data = 0, before = 0, afterFile = 0, afterAnonymous = 0;
    ASSERT_TRUE(ProcessSizes(total, data, before));

    int fd = open(file.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    void* mapped = mmap(nullptr, Size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    ASSERT_NE(mapped, MAP_FAILED);
    unsigned sum = 0;
    for (std::size_t at = 0; at < Size; at += PageSize) sum += static_cast<const volatile unsigned char*>(mapped)[at];
    EXPECT_EQ(sum, 'x' * (Size / PageSize));
    ASSERT_TRUE(ProcessSizes(total, data, afterFile));

    void* anonymous = mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(anonymous, MAP_FAILED);
    std::memset(anonymous, 1, Size);
    ASSERT_TRUE(ProcessSizes(total, data, afterAnonymous));
    munmap(mapped, Size);
    munmap(anonymous, Size);

    EXPECT_LT(afterFile - before, 2 * MiB) << "16 MiB of a mapped file counted as the program's memory";
    EXPECT_GE(afterAnonymous - afterFile, 15 * MiB) << "16 MiB of written anonymous memory not counted";
}

// A loader thread that takes a reading of the free memory allocates nothing from the
// heap for it (a first allocation on a thread would give it a heap of its own).
TEST(Memory, ReadingOnAWorkerTakesNoHeap) {
    if (UnderAddressSanitizer) GTEST_SKIP() << "the sanitizer's allocator keeps no such figures";
    struct Probe {
        std::int64_t Free = 0;
        std::size_t HeapBefore = 0, HeapAfter = 0;
    } probe;
    Worker worker;
    ASSERT_TRUE(StartWorker(worker, [](void* raw) {
        auto* p = static_cast<Probe*>(raw);
        p->HeapBefore = mallinfo2().uordblks;
        RefreshFreeMemory();
        p->Free = FreeMemory();
        p->HeapAfter = mallinfo2().uordblks;
    }, &probe));
    JoinWorker(worker);
    EXPECT_GT(probe.Free, 0);
    EXPECT_EQ(probe.HeapAfter, probe.HeapBefore);
}

// Under an address-space limit, a worker's stack shows in the free memory at once.
TEST(MemoryDeathTest, WorkerStackCountsAgainstTheAddressSpaceLimit) {
    EXPECT_EXIT(
        {
            LowerLimit(RLIMIT_AS, AddressSpaceSize() + 64 * MiB);
            RefreshFreeMemory();
            std::int64_t before = FreeMemory();
            static std::atomic<bool> release{false};
            Worker worker;
            if (!StartWorker(worker, [](void*) { while (!release.load()) usleep(1000); }, nullptr)) std::_Exit(2);
            std::int64_t during = FreeMemory();
            release = true;
            JoinWorker(worker);
            std::int64_t after = FreeMemory();
            std::fprintf(stderr, "%lld %lld %lld\n", static_cast<long long>(before), static_cast<long long>(during),
                         static_cast<long long>(after));
            std::_Exit(before - during >= 256 * 1024 && after == before ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(MemoryDeathTest, FailedAllocationEndsWithRuntimeError203) {
    EXPECT_EXIT(
        {
            LowerLimit(RLIMIT_AS, AddressSpaceSize() + 16 * MiB);
            AllocateBlock(std::size_t{1} << 40);
        },
        testing::ExitedWithCode(203), "Runtime error 203");
}

// An exit procedure that shows it ran, standing for the terminal's.
void ReportExitChain() { std::fputs("exit chain ran\n", stderr); }

// Any allocation of the program that fails, a stream's buffer or a string as much as an
// accounted block, ends it through the exit chain with 203 and says why; none throws.
TEST(MemoryDeathTest, FailedNewEndsThroughTheExitChainWith203) {
    if (UnderAddressSanitizer) GTEST_SKIP() << "the sanitizer's allocator does not call the new handler";
    const auto cases = {+[] { std::vector<char> buffer(std::size_t{1} << 36); buffer[0] = 1; },
                        +[] { std::string text(std::size_t{1} << 36, 'x'); std::fputs(text.c_str() + (1 << 20), stderr); }};
    for (auto allocate : cases) {
        EXPECT_EXIT(
            {
                StartMemory();
                ExitChain = ReportExitChain;
                LowerLimit(RLIMIT_AS, AddressSpaceSize() + 16 * MiB);
                allocate();
                std::_Exit(0);
            },
            testing::ExitedWithCode(203), "exit chain ran\ntolwen: out of memory\nRuntime error 203");
    }
}

}  // namespace
