// Worker threads with small stacks, for work that is split over the processor's
// cores (loading a large document); the address space they take stays small and is
// counted as the program's memory, so they also start under a tight address-space
// limit, and a thread takes nothing from the heap to start or to end.
#pragma once

#include <cstddef>
#include <cstdint>

struct Worker {
    std::uintptr_t Handle = 0;
    bool Running = false;
    // What the thread runs, and its stack (mapped for it, given back by JoinWorker).
    void (*Work)(void*) = nullptr;
    void* Argument = nullptr;
    void* Stack = nullptr;
    std::size_t StackBytes = 0;
};

// The number of processor cores the program may use (at least 1).
int AvailableCores();

// Runs work(argument) on a new thread; false when no thread could be started.
bool StartWorker(Worker& worker, void (*work)(void*), void* argument);

// Waits for the worker's thread to end (nothing when it never started).
void JoinWorker(Worker& worker);
