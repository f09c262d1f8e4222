// Memory limits for tests: the process's address-space size, lowering a limit in a
// death-test child, and whether the address sanitizer (which cannot run under such a
// limit) is in the build.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
constexpr bool UnderAddressSanitizer = true;
#else
constexpr bool UnderAddressSanitizer = false;
#endif

// The process's current address-space size in bytes.
inline std::int64_t AddressSpaceSize() {
    long long pages = 0;
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr || std::fscanf(f, "%lld", &pages) != 1) std::abort();
    std::fclose(f);
    return pages * sysconf(_SC_PAGESIZE);
}

// Lowers a soft limit to the given number of bytes.
inline void LowerLimit(int resource, std::int64_t bytes) {
    struct rlimit limit {};
    getrlimit(resource, &limit);
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    if (setrlimit(resource, &limit) != 0) std::abort();
}

// Leaves the process only `extra` bytes of address space beyond what it maps now.
inline void LimitAddressSpace(std::int64_t extra) { LowerLimit(RLIMIT_AS, AddressSpaceSize() + extra); }
