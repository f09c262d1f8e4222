// Accounted heap blocks and the free memory under the system's and the process's limits.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "platform/runtime.h"
#include "address_limit.h"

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
