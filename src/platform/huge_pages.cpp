// Huge pages from the free lists the system reports.
#include "platform/huge_pages.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr std::size_t HugePage = 2u << 20;
constexpr int HugeOrder = 9;  // 2 MiB in pages of 4 KiB
// Free blocks left untouched, so advised memory never drives the system into compaction.
constexpr long ReserveBlocks = 64;

// What the last look found, less what was taken since; read again when used up.
std::atomic<long> Ready{-1};

}  // namespace

long FreeHugePageBlocks() {
    int fd = open("/proc/buddyinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[4096];
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return 0;
    text[n] = '\0';
    // Lines "Node 0, zone   Normal   1231 118 ..." with the free blocks of each order.
    long blocks = 0;
    for (char* line = text; *line != '\0';) {
        char* end = line;
        while (*end != '\0' && *end != '\n') ++end;
        char* p = line;
        for (int commas = 0; p < end && commas < 1; ++p)
            if (*p == ',') ++commas;
        while (p < end && *p == ' ') ++p;
        if (end - p > 4 && p[0] == 'z') {
            p += 4;                                   // "zone"
            while (p < end && *p == ' ') ++p;
            while (p < end && *p != ' ') ++p;         // its name
            for (int order = 0; p < end; ++order) {
                char* next = nullptr;
                long count = std::strtol(p, &next, 10);
                if (next == p) break;
                if (order >= HugeOrder) blocks += count << (order - HugeOrder);
                p = next;
            }
        }
        line = *end == '\0' ? end : end + 1;
    }
    return blocks;
}

bool AdviseHugePages(void* block, std::size_t size) {
#ifdef MADV_HUGEPAGE
    if (size == 0 || size % HugePage != 0 || reinterpret_cast<std::uintptr_t>(block) % HugePage != 0) return false;
    long need = static_cast<long>(size / HugePage);
    long ready = Ready.load();
    if (ready < need) {
        ready = FreeHugePageBlocks() - ReserveBlocks;
        Ready.store(ready);
    }
    if (ready < need) return false;
    Ready.fetch_sub(need);
    return madvise(block, size, MADV_HUGEPAGE) == 0;
#else
    (void)block;
    (void)size;
    return false;
#endif
}
