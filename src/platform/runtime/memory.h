// Heap memory as the program sees it: accounted blocks and the free memory that the
// system leaves the program (available memory and the process limits).
#pragma once

#include <cstddef>
#include <cstdint>

// Start-up of the memory services: every failed allocation of the program, through
// new as well as AllocateBlock, ends it through FatalError with 203. A small reserve
// is set aside at once and given up on that path, so the exit chain can still give
// the terminal back when the heap is exhausted.
void StartMemory();

// Ends the program for a lack of memory during start-up, before the screen is up,
// through FatalError with 203 (whose report says that memory ran out).
[[noreturn]] void OutOfMemoryAtStart();

// After a start-up step failed (hostError its errno): when the failure was a lack of
// memory (ENOMEM, or not even a MiB left to take), ends through OutOfMemoryAtStart;
// otherwise returns, and the caller reports its own failure.
void CheckMemoryAfterFailedStart(int hostError);

// Bytes the program may still take: the smallest of the memory the system reports
// available, the room left under the memory limits of the process's cgroups and the
// room under its address-space and data limits, less what the program has taken by
// its own accounting since the last reading. Takes nothing from the heap, so loader
// threads may call it (one at a time).
std::int64_t FreeMemory();

// Counts memory the program maps outside the accounted blocks (a worker's stack: bytes
// when it is mapped, minus bytes when it is unmapped). Safe from any thread.
void CountMappedMemory(std::int64_t bytes);

// Takes a fresh reading of the system's figures for FreeMemory now (it otherwise keeps
// one until the held amount has moved by a few MiB) and starts counting the memory the
// program maps but has not touched yet afresh; called at the start of a load, while no
// other thread takes memory.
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
// The most bytes held in accounted blocks at once since ResetPeakHeldMemory (which
// starts from what is held then): what a step of the program takes at its peak.
std::int64_t PeakHeldMemory();
void ResetPeakHeldMemory();
