// Huge pages for large blocks where the system holds them ready: advised only while
// enough free 2 MiB blocks lie in its free lists, since advising them otherwise makes
// the first touch of each one wait for the system to compact memory.
#pragma once

#include <cstddef>

// The system's free 2 MiB blocks (from /proc/buddyinfo), or 0 where it cannot be read.
// Reads no memory of the heap; safe to call from any thread.
long FreeHugePageBlocks();

// Advises huge pages for the block (its start and size on 2 MiB bounds) when the
// system holds enough of them ready; true when advised. Safe to call from any thread.
bool AdviseHugePages(void* block, std::size_t size);
