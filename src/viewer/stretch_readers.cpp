// The threads that read a load's stretches, and the program's own thread waiting for
// them without ever blocking on them.
#include "viewer/stretch_readers.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/runtime/runtime.h"

// The stretches of one load, taken one after the other by the threads that read them,
// so a thread held up by the system only delays the stretch it is reading.
struct StretchQueue {
    // What each thread runs for the next item: a stretch of a load, or another task.
    ReaderTask Task = nullptr;
    void* Argument = nullptr;
    DocumentSlice* const* Slices = nullptr;
    int Count = 0;
    bool FirstOwn = false;  // item 0 is this program's own thread's, read before any other
    std::atomic<int> Next{0};
    SliceShared* Shared = nullptr;
    EarlyWatch* Watch = nullptr;  // none, or the first pass's watch for an early page
    // The worker threads still reading, and the signal of the last one's end.
    std::mutex Lock;
    std::condition_variable Finished;
    int Running = 0;
};

namespace {

// A signal that ends the program.
bool SignalWaiting() { return BreakFatal != 0 || TerminateSignal != 0; }

// The poll of this program's own thread while other threads load too: a signal that
// ends the program makes the load give up; a stop (Ctrl-Z), a continue or a resize
// is answered at once, the other threads stopping with the whole process.
bool PollWhileOthersLoad() {
    LookAtInput();
    if (SignalWaiting()) return true;
    if ((StopSignal | ContinueSignal | ResizeSignal) != 0) SafePoint();
    return false;
}

// How long the program's own thread waits for the others between two looks at the
// signals, and how long it gives them to stop before it ends the program without them
// (a thread may hang in a read of a file system that does not answer).
constexpr auto WaitStep = std::chrono::milliseconds(5);
constexpr auto GiveUpAfter = std::chrono::milliseconds(40);

// Reads stretch i of the queue and marks it read for an early page's watch.
void ReadStretch(StretchReader& r, int i, void*) {
    StretchQueue& q = *r.Queue;
    DocumentSlice& slice = *q.Slices[i];
    if (r.OwnThread) slice.Poll = PollWhileOthersLoad;
    RunSlice(slice, r.Buffer, r.Capacity);
    if (slice.Stopped) q.Shared->Stop.store(true);
    if (q.Watch != nullptr) {
        q.Watch->Done[i].store(true, std::memory_order_release);
        // Only this program's own thread draws.
        if (r.OwnThread && !q.Watch->Shown) TryEarlyPage(*q.Watch);
    }
}

void ReadStretches(void* reader) {
    auto* r = static_cast<StretchReader*>(reader);
    StretchQueue& q = *r->Queue;
    // With an early page to show, the first stretch is this thread's (see ReadAll).
    if (r->OwnThread && q.FirstOwn) q.Task(*r, 0, q.Argument);
    for (int i = q.Next.fetch_add(1); i < q.Count; i = q.Next.fetch_add(1)) q.Task(*r, i, q.Argument);
    if (!r->OwnThread) {
        std::lock_guard<std::mutex> hold(q.Lock);
        if (--q.Running == 0) q.Finished.notify_all();
    }
}

// Waits for the worker threads without ever blocking on them: the signals are looked
// at every few milliseconds. A signal that ends the program stops the load; threads
// that do not stop soon (a read that hangs) are left behind, the program ends without them.
void WaitForWorkers(StretchQueue& queue) {
    std::unique_lock<std::mutex> hold(queue.Lock);
    std::chrono::steady_clock::time_point signalled{};
    bool signalSeen = false;
    while (queue.Running > 0) {
        queue.Finished.wait_for(hold, WaitStep);
        if (queue.Running == 0) break;
        hold.unlock();
        LookAtInput();  // a Ctrl-C typed meanwhile
        hold.lock();
        if (queue.Running == 0) break;
        if (SignalWaiting()) {
            queue.Shared->Stop.store(true);
            auto now = std::chrono::steady_clock::now();
            if (!signalSeen) {
                signalSeen = true;
                signalled = now;
            } else if (now - signalled >= GiveUpAfter) {
                hold.unlock();
                SafePoint();  // ends the program; returns only while it is ending already
                hold.lock();
                signalled = now;
            }
        } else if ((StopSignal | ContinueSignal | ResizeSignal) != 0) {
            hold.unlock();
            SafePoint();  // Ctrl-Z stops the whole process, the loading threads with it
            hold.lock();
        }
    }
}

// Runs the queue's items with the readers: the first reader is this thread, the others
// run on workers where one starts.
void RunQueue(StretchQueue& queue, StretchReader* readers, int readerCount) {
    if (queue.FirstOwn) queue.Next.store(1);
    for (int i = 0; i < readerCount; ++i) {
        readers[i].Queue = &queue;
        readers[i].OwnThread = i == 0;
    }
    for (int i = 1; i < readerCount && i < queue.Count; ++i) {
        {
            std::lock_guard<std::mutex> hold(queue.Lock);
            ++queue.Running;
        }
        if (!StartWorker(readers[i].Thread, ReadStretches, &readers[i])) {
            std::lock_guard<std::mutex> hold(queue.Lock);
            --queue.Running;
        }
    }
    ReadStretches(&readers[0]);
    WaitForWorkers(queue);
    // Every worker has said it is done: these joins end at once.
    for (int i = 1; i < readerCount; ++i) JoinWorker(readers[i].Thread);
}

}  // namespace

void ReadAll(StretchReader* readers, int readerCount, DocumentSlice* const* slices, int count, SliceShared& shared,
             EarlyWatch* watch) {
    StretchQueue queue;
    queue.Task = ReadStretch;
    queue.Slices = slices;
    queue.Count = count;
    queue.Shared = &shared;
    queue.Watch = watch;
    queue.FirstOwn = watch != nullptr;
    RunQueue(queue, readers, readerCount);
}

void RunTasks(StretchReader* readers, int readerCount, int count, SliceShared& shared, ReaderTask task,
              void* argument) {
    StretchQueue queue;
    queue.Task = task;
    queue.Argument = argument;
    queue.Count = count;
    queue.Shared = &shared;
    RunQueue(queue, readers, readerCount);
}

bool ReaderMayGoOn(StretchReader& reader) {
    if (reader.OwnThread && PollWhileOthersLoad()) reader.Queue->Shared->Stop.store(true);
    return !reader.Queue->Shared->Stop.load(std::memory_order_relaxed);
}
