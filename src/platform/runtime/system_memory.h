// The system's figures of memory for the accounting in memory.cpp (SystemMemoryRoom,
// declared in memory.h, is read here as well).
#pragma once

#include <cstdint>

// The process's total and data sizes and its resident anonymous memory (resident pages
// less those of mapped files, which are the program's own code and libraries) in bytes
// from /proc/self/statm; false when they cannot be read.
bool ProcessSizes(std::int64_t& total, std::int64_t& data, std::int64_t& anonymous);
