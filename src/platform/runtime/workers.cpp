// Worker threads over POSIX threads, on stacks mapped by the program itself.
#include "platform/runtime/workers.h"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/runtime/memory.h"

namespace {

constexpr std::size_t WorkerStack = 256 * 1024;

// The thread's start: the worker record holds what it runs, so nothing is allocated
// for the start and nothing freed on the new thread.
void* RunWorker(void* raw) {
    auto* worker = static_cast<Worker*>(raw);
    worker->Work(worker->Argument);
    return nullptr;
}

}  // namespace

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
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // The stack with an inaccessible guard page below it.
    const std::size_t bytes = WorkerStack + page;
    void* stack = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) return false;
    mprotect(stack, page, PROT_NONE);
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        munmap(stack, bytes);
        return false;
    }
    pthread_attr_setstack(&attributes, static_cast<char*>(stack) + page, WorkerStack);
    worker.Work = work;
    worker.Argument = argument;
    worker.Stack = stack;
    worker.StackBytes = bytes;
    CountMappedMemory(static_cast<std::int64_t>(bytes));
    pthread_t thread{};
    int result = pthread_create(&thread, &attributes, RunWorker, &worker);
    pthread_attr_destroy(&attributes);
    if (result != 0) {
        munmap(stack, bytes);
        CountMappedMemory(-static_cast<std::int64_t>(bytes));
        worker.Stack = nullptr;
        return false;
    }
    worker.Handle = static_cast<std::uintptr_t>(thread);
    worker.Running = true;
    return true;
}

void JoinWorker(Worker& worker) {
    if (!worker.Running) return;
    pthread_join(static_cast<pthread_t>(worker.Handle), nullptr);
    worker.Running = false;
    munmap(worker.Stack, worker.StackBytes);
    CountMappedMemory(-static_cast<std::int64_t>(worker.StackBytes));
    worker.Stack = nullptr;
}
