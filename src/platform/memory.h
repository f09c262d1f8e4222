// Heap memory as the program sees it: accounted blocks and the free memory that the
// system leaves the program (available memory and the process limits).
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes the program may still take: the smaller of the memory the system reports
// available and the room under the address-space and data limits, less what the
// program holds by its own accounting.
std::int64_t FreeMemory();

// Takes a fresh reading of the system's figures for FreeMemory now (it otherwise keeps
// one until the held amount has moved by a few MiB); called at the start of a load.
void RefreshFreeMemory();

// Allocates an accounted block; a failed allocation ends the program through
// FatalError with 203.
void* AllocateBlock(std::size_t size);
void ReleaseBlock(void* block, std::size_t size);

// Takes an accounted block of whole pages straight from the system, so that it goes
// back to the system as soon as it is released; a block of 2 MiB multiples is laid on
// huge-page bounds where the system offers them. None when the system refuses. Not
// safe against concurrent calls of the accounting functions: callers serialise.
void* TryAllocatePages(std::size_t size);
void ReleasePages(void* block, std::size_t size);
// Gives the pages of a page block beyond its first size bytes back; the block's size
// is size from then on.
void ShrinkPages(void* block, std::size_t oldSize, std::size_t size);

// Bytes held in accounted blocks.
std::int64_t HeldMemory();
