// Worker threads over POSIX threads.
#include "platform/workers.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <new>

namespace {

// Runs a plain function with one pointer argument on a POSIX thread, and counts the processors
// open to this process. StartWorker leaves the thread's handle in the caller's Worker, where
// JoinWorker finds it to wait for the end.
constexpr std::size_t WorkerStack = 256 * 1024;

struct Start {
    void (*Work)(void*);
    void* Argument;
};

}  // namespace

// The affinity mask comes first, so a process pinned to 2 of 16 processors gets 2; the result is
// at least 1.
int AvailableCores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int count = CPU_COUNT(&set);
        if (count > 0) return count;
    }
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

bool StartWorker(Worker& worker, void (*work)(void*), void* argument) {
    static_assert(sizeof(pthread_t) <= sizeof(std::uintptr_t));
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    pthread_attr_setstacksize(&attributes, WorkerStack);
    pthread_t thread{};
    // The thread gets the work and its argument in a record of its own.
    auto trampoline = [](void* raw) -> void* {
        auto* start = static_cast<Start*>(raw);
        Start copy = *start;
        // The thread owns the record once pthread_create succeeds; the copy on its stack outlives
        // this delete.
        delete start;
        copy.Work(copy.Argument);
        return nullptr;
    };
    auto* start = new (std::nothrow) Start{work, argument};
    if (start == nullptr) {
        pthread_attr_destroy(&attributes);
        return false;
    }
    int result = pthread_create(&thread, &attributes, trampoline, start);
    pthread_attr_destroy(&attributes);
    if (result != 0) {
        // No thread exists to free the record, so it is freed here.
        delete start;
        return false;
    }
    // Overwrites the old handle, so a running worker must be joined before it is started again.
    worker.Handle = static_cast<std::uintptr_t>(thread);
    worker.Running = true;
    return true;
}

void JoinWorker(Worker& worker) {
    // Makes a repeated join, or one after a failed first start, do nothing; a pthread may be
    // joined only once.
    if (!worker.Running) return;
    pthread_join(static_cast<pthread_t>(worker.Handle), nullptr);
    worker.Running = false;
}
