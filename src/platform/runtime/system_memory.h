// The system's figures of memory for the accounting in memory.cpp (SystemMemoryRoom,
// declared in memory.h, is read here as well).
#pragma once

#include <cstdint>

// The process's total, data and resident sizes in bytes from /proc/self/statm; false
// when they cannot be read.
bool ProcessSizes(std::int64_t& total, std::int64_t& data, std::int64_t& resident);
