// Worker threads with small stacks, for work that is split over the processor's
// cores (loading a large document); the address space they take stays small, so they
// also start under a tight address-space limit.
#pragma once

#include <cstdint>

struct Worker {
    std::uintptr_t Handle = 0;
    bool Running = false;
};

// The number of processor cores the program may use (at least 1).
int AvailableCores();

// Runs work(argument) on a new thread; false when no thread could be started.
bool StartWorker(Worker& worker, void (*work)(void*), void* argument);

// Waits for the worker's thread to end (nothing when it never started).
void JoinWorker(Worker& worker);
