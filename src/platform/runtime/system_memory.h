// The system's figures of memory for the accounting in memory.cpp, read with plain
// system calls and no heap.
#pragma once

#include <cstdint>

// The process's total and data sizes and its resident anonymous memory (resident pages
// less those of mapped files, which are the program's own code and libraries) in bytes
// from /proc/self/statm; false when they cannot be read.
bool ProcessSizes(std::int64_t& total, std::int64_t& data, std::int64_t& anonymous);

// The memory the system has for the process as the files under root tell it (root ""
// on the host; tests name a tree of their own): the smaller of MemAvailable in
// proc/meminfo and the room under the memory limits of the cgroups that
// proc/self/cgroup names (v2 memory.max, v1 memory.limit_in_bytes, at its own cgroup
// and at every one above it), less what their members use apart from page cache that
// can be dropped at once. Unlimited (INT64_MAX) where nothing limits it.
std::int64_t SystemMemoryRoom(const char* root);
