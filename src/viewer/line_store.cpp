// Document loading into the chain of display lines, and its release. A large file is
// read in stretches by several threads at once, whose parts are joined in file order;
// the encoding is decided on the way, and a stretch read in the other one is read again.
#include "viewer/line_store.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/console/console.h"
#include "platform/runtime/memory.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/workers.h"
#include "viewer/document_slice.h"
#include "viewer/node_arena.h"
#include "viewer/tab_stops.h"
#include "windows/wait_for_space.h"
#include "windows/window_ids.h"
#include "windows/window_manager.h"

namespace {

// Files from this size on are read by several threads, in stretches of at least
// StretchBytes, a few for each thread.
constexpr std::int64_t ParallelFrom = 8 << 20;
constexpr std::int64_t StretchBytes = 1 << 20;
constexpr int StretchesPerThread = 16;
constexpr int MaxThreads = 16;
constexpr int MaxStretches = MaxThreads * StretchesPerThread;
// The read buffer of a stretch; a smaller one when memory is short.
constexpr std::size_t BufferBytes = 256 << 10;
constexpr std::size_t SmallBufferBytes = 64 << 10;

// The longest piece stored, from the window arguments.
std::uint8_t WrapWidthOf(const ViewerState& state) {
    int wrap = state.X2 - state.X1 - 3;
    return static_cast<std::uint8_t>(std::clamp<int>(wrap, 1, MaxPieceLength));
}

// Shows "Datei zu gross!" in its dialog and waits for the space key.
void ShowOverflowDialog() {
    OpenWindow(MainWindows, 30, 14, 50, 16, 0, "Overflow-Error", DialogWindowId);
    MoveCursor(2, 1);
    WriteText("Datei zu gross!");
    WaitForSpace();
    CloseWindow(MainWindows, FindWindow(MainWindows, DialogWindowId));
}

// The safe point of a load on the program's own thread alone.
bool PollSafePoint() {
    SafePoint();
    return false;
}

// A signal that ends the program.
bool SignalWaiting() { return BreakFatal != 0 || TerminateSignal != 0; }

// The poll of this program's own thread while other threads load too: a signal that
// ends the program makes the load give up; a stop (Ctrl-Z), a continue or a resize
// is answered at once, the other threads stopping with the whole process.
bool PollWhileOthersLoad() {
    if (SignalWaiting()) return true;
    if ((StopSignal | ContinueSignal | ResizeSignal) != 0) SafePoint();
    return false;
}

// How long the program's own thread waits for the others between two looks at the
// signals, and how long it gives them to stop before it ends the program without them
// (a thread may hang in a read of a file system that does not answer).
constexpr auto WaitStep = std::chrono::milliseconds(5);
constexpr auto GiveUpAfter = std::chrono::milliseconds(40);

// A view's first page while the rest of the document loads is shown only when the free
// memory holds the whole store whatever the file holds: a line of 32 tabs (33 bytes)
// becomes 255 blanks in four pieces, 263 bytes of nodes, and nothing grows more.
constexpr std::int64_t WorstStoreBytesPerFileByte = 9;
// While a view waits for its early page, the first stretch is this short and read by the
// program's own thread first, so the page comes after a moment whatever the text holds.
constexpr std::int64_t EarlyStretchBytes = 32 << 10;

// The first pass's stretches as a view's early page watches them: which are read, how
// many from the first on are known to be, and whether the page is shown.
struct EarlyWatch {
    const EarlyPage* Page = nullptr;
    ViewerState* State = nullptr;
    DocumentSlice* const* Slices = nullptr;  // in file order
    int Count = 0;
    std::array<std::atomic<bool>, MaxStretches> Done{};
    int Prefix = 0;
    bool Shown = false;
};

bool Troubled(const DocumentSlice& slice) {
    return slice.Overflow || slice.OutOfMemory || slice.Stopped || slice.IoError != 0;
}

// Walks the pieces of the stretches read from the first on, at most rows of them, and
// hands each to take; the number walked, or -1 when a stretch among them went wrong.
template <typename Take>
int WalkFirstPieces(const EarlyWatch& w, int rows, Take take) {
    int pieces = 0;
    for (int i = 0; i < w.Prefix && pieces < rows; ++i) {
        const DocumentSlice& slice = *w.Slices[i];
        if (Troubled(slice)) return -1;
        const NodeArena& nodes = slice.Nodes;
        for (const LineNode* n = nodes.FirstNode; n != nullptr && pieces < rows;
             n = n == nodes.LastNode ? nullptr : NextNode(n)) {
            take(n);
            ++pieces;
        }
        if (slice.EndedByCtrlZ) break;
    }
    return pieces;
}

// Shows the view's first page once the stretches read from the first on hold a page
// of pieces: a copy of them in a small store of its own, drawn and given back again.
// What the page shows is drawn once more from the whole store when the load is over
// (only the cells that differ reach the terminal: none, unless the encoding decided for
// the whole text changes a piece shown).
void TryEarlyPage(EarlyWatch& w) {
    while (w.Prefix < w.Count && w.Done[w.Prefix].load(std::memory_order_acquire)) ++w.Prefix;
    const int rows = w.Page->Rows;
    if (WalkFirstPieces(w, rows, [](const LineNode*) {}) < rows) return;
    NodeArena page;
    page.ChunkHint = static_cast<std::size_t>(rows) * (MaxPieceLength + 2);  // a page's nodes at most
    bool copied = true;
    WalkFirstPieces(w, rows, [&](const LineNode* n) {
        if (copied) copied = PutNode(page, reinterpret_cast<const std::uint8_t*>(n) + 1, n->Length) == PutResult::Done;
    });
    if (copied) {
        FinishArena(page);
        ViewerState& state = *w.State;
        state.Head = page.FirstNode;
        state.Tail = page.LastNode;
        w.Page->Show(state);
        state.Head = state.Tail = state.TopLine = state.BottomLine = nullptr;
        w.Shown = true;
    }
    ReleaseArena(page);
}

// The stretches of one load, taken one after the other by the threads that read them,
// so a thread held up by the system only delays the stretch it is reading.
struct StretchQueue {
    DocumentSlice* const* Slices = nullptr;
    int Count = 0;
    std::atomic<int> Next{0};
    SliceShared* Shared = nullptr;
    EarlyWatch* Watch = nullptr;  // none, or the first pass's watch for an early page
    // The worker threads still reading, and the signal of the last one's end.
    std::mutex Lock;
    std::condition_variable Finished;
    int Running = 0;
};

// One reading thread: its buffer and the queue it takes stretches from.
struct Reader {
    StretchQueue* Queue = nullptr;
    std::uint8_t* Buffer = nullptr;
    std::size_t Capacity = 0;
    bool OwnThread = false;  // this program's own thread, which looks at the signals
    Worker Thread;
};

void ReadStretch(Reader& r, int i) {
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
    auto* r = static_cast<Reader*>(reader);
    StretchQueue& q = *r->Queue;
    // With an early page to show, the first stretch is this thread's (see ReadAll).
    if (r->OwnThread && q.Watch != nullptr) ReadStretch(*r, 0);
    for (int i = q.Next.fetch_add(1); i < q.Count; i = q.Next.fetch_add(1)) ReadStretch(*r, i);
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

// Reads the stretches with the readers: the first on this thread, the others on
// workers where one starts.
void ReadAll(Reader* readers, int readerCount, DocumentSlice* const* slices, int count, SliceShared& shared,
             EarlyWatch* watch = nullptr) {
    StretchQueue queue;
    queue.Slices = slices;
    queue.Count = count;
    queue.Shared = &shared;
    queue.Watch = watch;
    if (watch != nullptr) queue.Next.store(1);
    for (int i = 0; i < readerCount; ++i) {
        readers[i].Queue = &queue;
        readers[i].OwnThread = i == 0;
    }
    for (int i = 1; i < readerCount && i < count; ++i) {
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

// Puts a slice back to its start for reading again in the given encoding.
void ResetSlice(DocumentSlice& slice, SliceDecoding decoding) {
    ReleaseArena(slice.Nodes);
    DocumentSlice fresh;
    fresh.Stream = slice.Stream;
    fresh.Begin = slice.Begin;
    fresh.Bound = slice.Bound;
    fresh.End = slice.End;
    fresh.WrapWidth = slice.WrapWidth;
    fresh.Shared = slice.Shared;
    fresh.Decoding = decoding;
    slice = fresh;
}

// Hands the store over to the state.
void TakeNodes(ViewerState& state, NodeArena& nodes) {
    state.Nodes = nodes;
    nodes = NodeArena{};
    state.Head = state.Nodes.FirstNode;
    state.Tail = state.Nodes.LastNode;
}

// Loads the file (its first size bytes) in one stretch on this thread.
void LoadInOnePass(ViewerState& state, std::int64_t size, std::size_t capacity) {
    if (FreeMemory() < 8 * static_cast<std::int64_t>(capacity)) capacity = std::min(capacity, SmallBufferBytes);
    auto* buffer = static_cast<std::uint8_t*>(TryAllocatePages(capacity));
    if (buffer == nullptr) FatalError(ErrorHeapOverflow);
    DocumentSlice slice;
    slice.Stream = &state.Document;
    slice.Bound = size;
    slice.End = size;
    slice.WrapWidth = state.WrapWidth;
    slice.Poll = PollSafePoint;
    RunSlice(slice, buffer, capacity);
    ReleasePages(buffer, capacity);
    if (slice.IoError != 0 || slice.OutOfMemory) {
        ReleaseArena(slice.Nodes);
        FatalError(slice.IoError != 0 ? slice.IoError : ErrorHeapOverflow);
    }
    if (slice.Overflow) {
        // Nothing of a partly read document stays in memory.
        ReleaseArena(slice.Nodes);
        ShowOverflowDialog();
        state.Abort = true;
        return;
    }
    TakeNodes(state, slice.Nodes);
}

// Loads the file in stretches on several threads; false (with nothing held) when the
// load is left to one pass: too few threads, a lack of memory, or a signal.
bool LoadInParallel(ViewerState& state, std::int64_t size, int threads, int stretches, std::size_t capacity,
                    const EarlyPage* early) {
    threads = std::min({threads, stretches, MaxThreads});
    stretches = std::min(stretches, MaxStretches);
    if (threads < 2 || FreeMemory() < 4 * static_cast<std::int64_t>(capacity) * threads) return false;
    std::array<Reader, MaxThreads> readers;
    int ready = 0;
    for (; ready < threads; ++ready) {
        readers[ready].Buffer = static_cast<std::uint8_t*>(TryAllocatePages(capacity));
        if (readers[ready].Buffer == nullptr) break;
        readers[ready].Capacity = capacity;
    }
    SliceShared shared;
    std::array<DocumentSlice, MaxStretches> slices;
    std::array<DocumentSlice*, MaxStretches> run{};
    const bool watching = early != nullptr && early->Show != nullptr && early->Rows > 0 &&
                          FreeMemory() / WorstStoreBytesPerFileByte >= size;
    // For an early page a short first stretch goes before the others.
    std::int64_t lead = 0;
    if (watching && size / stretches > EarlyStretchBytes) {
        lead = EarlyStretchBytes;
        if (stretches == MaxStretches) --stretches;
    }
    const int even = stretches;
    if (lead > 0) ++stretches;
    auto boundOf = [&](int i) {  // where stretch i begins
        if (lead == 0) return size * i / even;
        return i == 0 ? 0 : lead + (size - lead) * (i - 1) / even;
    };
    for (int i = 0; i < stretches; ++i) {
        DocumentSlice& s = slices[i];
        s.Stream = &state.Document;
        s.Begin = boundOf(i);
        s.Bound = i + 1 == stretches ? size : boundOf(i + 1);
        s.End = size;
        s.WrapWidth = state.WrapWidth;
        s.Shared = &shared;
        run[i] = &s;
    }
    auto releaseAll = [&] {
        for (int i = 0; i < stretches; ++i) ReleaseArena(slices[i].Nodes);
        for (int i = 0; i < ready; ++i) ReleasePages(readers[i].Buffer, readers[i].Capacity);
    };
    bool troubled = ready < 2;
    auto watch = std::make_unique<EarlyWatch>();
    watch->Page = early;
    watch->State = &state;
    watch->Slices = run.data();
    watch->Count = stretches;
    if (!troubled) ReadAll(readers.data(), ready, run.data(), stretches, shared, watching ? watch.get() : nullptr);
    // The text ends in the first stretch that reached a Ctrl-Z; later ones do not count.
    int last = stretches - 1;
    for (int i = 0; i < stretches; ++i)
        if (slices[i].EndedByCtrlZ) {
            last = i;
            break;
        }
    for (int i = 0; i <= last && !troubled; ++i) troubled = Troubled(slices[i]);
    if (!troubled) {
        bool malformed = false, nonAscii = false;
        for (int i = 0; i <= last; ++i) {
            malformed = malformed || slices[i].Malformed;
            nonAscii = nonAscii || slices[i].NonAscii;
        }
        bool utf8 = nonAscii && !malformed;
        // Stretches that guessed the other encoding for some piece are read again.
        int redo = 0;
        for (int i = 0; i <= last; ++i)
            if (!SliceAgrees(slices[i], utf8)) {
                ResetSlice(slices[i], utf8 ? SliceDecoding::Utf8 : SliceDecoding::Cp437);
                run[redo++] = &slices[i];
            }
        if (redo > 0) {
            ReadAll(readers.data(), ready, run.data(), redo, shared);
            for (int i = 0; i <= last && !troubled; ++i) troubled = Troubled(slices[i]);
        }
    }
    if (troubled) {
        if (watch->Shown && early->Withdraw != nullptr) early->Withdraw(state);
        int error = 0;
        for (int i = 0; i <= last && error == 0; ++i) error = slices[i].IoError;
        releaseAll();
        if (error != 0) FatalError(error);
        SafePoint();
        return false;
    }
    NodeArena store;
    for (int i = 0; i <= last; ++i) JoinArenas(store, slices[i].Nodes);
    releaseAll();
    TakeNodes(state, store);
    // What the threads left to this one: a stop, a resize or a signal that came late.
    SafePoint();
    return true;
}

}  // namespace

void LoadDocumentByLines(ViewerState& state) {
    state.WrapWidth = WrapWidthOf(state);
    bool firstLine = true;
    while (!state.Abort && !AtEndOfFile(state.Document)) {
        SafePoint();
        ReadLine(state.Document, state.LineBuffer, 255);
        if (state.LineBuffer.View().find('\t') != std::string_view::npos) {
            // Tabs become blanks up to the next tab stop.
            std::uint8_t expanded[255];
            std::string_view line = state.LineBuffer.View();
            std::size_t n = ExpandTabs(reinterpret_cast<const std::uint8_t*>(line.data()), line.size(), expanded, 255);
            state.LineBuffer = std::string_view(reinterpret_cast<const char*>(expanded), n);
        }
        if (firstLine && state.LineBuffer.View().find('\xFA') != std::string_view::npos) state.LineBuffer = " ";
        firstLine = false;
        std::string_view rest = state.LineBuffer.View();
        do {
            std::size_t n = std::min<std::size_t>(rest.size(), state.WrapWidth);
            AppendLine(state, rest.substr(0, n));
            rest.remove_prefix(n);
        } while (!state.Abort && !rest.empty());
    }
    CloseStream(state.Document);
    if (state.Abort) ReleaseLineStore(state);
}

void AppendLine(ViewerState& state, std::string_view piece) {
    std::size_t length = std::min(piece.size(), MaxPieceLength);
    PutResult put = PutNode(state.Nodes, reinterpret_cast<const std::uint8_t*>(piece.data()), length);
    if (put == PutResult::OutOfMemory) FatalError(ErrorHeapOverflow);
    if (put == PutResult::Overflow) {
        ShowOverflowDialog();
        state.Abort = true;
        return;
    }
    FinishArena(state.Nodes);
    state.Head = state.Nodes.FirstNode;
    state.Tail = state.Nodes.LastNode;
}

void LoadDocumentInStretches(ViewerState& state, int stretches, std::size_t bufferBytes, const EarlyPage* early) {
    state.WrapWidth = WrapWidthOf(state);
    RefreshFreeMemory();
    // The document is read up to the size it has now, also when it keeps growing.
    std::int64_t size = StreamFileSize(state.Document);
    if (size < 0) {
        LoadDocumentByLines(state);
        return;
    }
    int threads = std::min(AvailableCores(), (stretches + StretchesPerThread - 1) / StretchesPerThread);
    if (stretches > 1) threads = std::max(threads, 2);
    if (!LoadInParallel(state, size, threads, stretches, bufferBytes, early)) LoadInOnePass(state, size, bufferBytes);
    CloseStream(state.Document);
    // Nothing of a partly read document stays in memory.
    if (state.Abort) ReleaseLineStore(state);
}

void LoadDocument(ViewerState& state, const EarlyPage* early) {
    std::int64_t size = StreamFileSize(state.Document);
    int stretches = 1;
    if (size >= ParallelFrom)
        stretches = static_cast<int>(
            std::min<std::int64_t>({std::int64_t{AvailableCores()} * StretchesPerThread, size / StretchBytes, MaxStretches}));
    LoadDocumentInStretches(state, stretches, BufferBytes, early);
}

void ReleaseLineStore(ViewerState& state) {
    ReleaseArena(state.Nodes);
    state.Head = nullptr;
    state.Tail = nullptr;
}
