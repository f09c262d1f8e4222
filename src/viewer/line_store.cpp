// Document loading into the chain of display lines, and its release. A large file is
// read in stretches by several threads at once, whose parts are joined in file order;
// the encoding is decided on the way, and a stretch read in the other one is read again.
#include "viewer/line_store.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "platform/console.h"
#include "platform/memory.h"
#include "platform/runtime.h"
#include "platform/workers.h"
#include "viewer/document_slice.h"
#include "viewer/node_arena.h"
#include "windows/wait_for_space.h"
#include "windows/window_manager.h"

namespace {

// Files from this size on are read by several threads, each taking at least SliceBytes.
constexpr std::int64_t ParallelFrom = 8 << 20;
constexpr std::int64_t SliceBytes = 4 << 20;
constexpr int MaxSlices = 16;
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
    OpenWindow(MainWindows, 30, 14, 50, 16, 0, "Overflow-Error", 50);
    MoveCursor(2, 1);
    WriteText("Datei zu gross!");
    WaitForSpace();
    CloseWindow(MainWindows, FindWindow(MainWindows, 50));
}

// The safe point of a load on the program's own thread alone.
bool PollSafePoint() {
    SafePoint();
    return false;
}

// While other threads load too: a signal only makes the load give up, so that the
// safe point is reached once they have all ended.
bool SignalWaiting() { return BreakSignal != 0 || TerminateSignal != 0; }

struct SliceJob {
    DocumentSlice Slice;
    std::uint8_t* Buffer = nullptr;
    std::size_t Capacity = 0;
    Worker Thread;
};

void RunJob(void* job) {
    auto* j = static_cast<SliceJob*>(job);
    RunSlice(j->Slice, j->Buffer, j->Capacity);
}

// Runs the jobs, the first on this thread and the others on workers where one starts.
void RunJobs(SliceJob* const* jobs, int count, SliceShared& shared) {
    for (int i = 1; i < count; ++i) StartWorker(jobs[i]->Thread, RunJob, jobs[i]);
    for (int i = 0; i < count; ++i) {
        if (jobs[i]->Thread.Running) continue;
        jobs[i]->Slice.Poll = SignalWaiting;
        RunJob(jobs[i]);
        if (jobs[i]->Slice.Stopped) shared.Stop.store(true);
    }
    for (int i = 1; i < count; ++i) JoinWorker(jobs[i]->Thread);
}

// Puts a slice back to its start for reading again in the given encoding.
void ResetSlice(DocumentSlice& slice, SliceDecoding decoding) {
    ReleaseArena(slice.Nodes);
    DocumentSlice fresh;
    fresh.Stream = slice.Stream;
    fresh.Begin = slice.Begin;
    fresh.Bound = slice.Bound;
    fresh.WrapWidth = slice.WrapWidth;
    fresh.Shared = slice.Shared;
    fresh.Decoding = decoding;
    slice = fresh;
}

bool Troubled(const DocumentSlice& slice) {
    return slice.Overflow || slice.OutOfMemory || slice.Stopped || slice.IoError != 0;
}

// Hands the store over to the state.
void TakeNodes(ViewerState& state, NodeArena& nodes) {
    state.Nodes = nodes;
    nodes = NodeArena{};
    state.Head = state.Nodes.FirstNode;
    state.Tail = state.Nodes.LastNode;
}

// Loads the file in one stretch on this thread.
void LoadInOnePass(ViewerState& state, std::size_t capacity) {
    if (FreeMemory() < 8 * static_cast<std::int64_t>(capacity)) capacity = std::min(capacity, SmallBufferBytes);
    auto* buffer = static_cast<std::uint8_t*>(TryAllocatePages(capacity));
    if (buffer == nullptr) FatalError(ErrorHeapOverflow);
    DocumentSlice slice;
    slice.Stream = &state.Document;
    slice.Bound = std::numeric_limits<std::int64_t>::max();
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
bool LoadInParallel(ViewerState& state, int count, std::size_t capacity) {
    std::int64_t size = StreamFileSize(state.Document);
    count = std::min(count, MaxSlices);
    if (count < 2 || FreeMemory() < 4 * static_cast<std::int64_t>(capacity) * count) return false;
    std::array<SliceJob, MaxSlices> jobs;
    SliceShared shared;
    int ready = 0;
    for (; ready < count; ++ready) {
        jobs[ready].Buffer = static_cast<std::uint8_t*>(TryAllocatePages(capacity));
        if (jobs[ready].Buffer == nullptr) break;
        jobs[ready].Capacity = capacity;
    }
    count = ready;
    for (int i = 0; i < count; ++i) {
        DocumentSlice& s = jobs[i].Slice;
        s.Stream = &state.Document;
        s.Begin = size * i / count;
        s.Bound = i + 1 == count ? std::numeric_limits<std::int64_t>::max() : size * (i + 1) / count;
        s.WrapWidth = state.WrapWidth;
        s.Shared = &shared;
    }
    auto releaseAll = [&] {
        for (int i = 0; i < ready; ++i) {
            ReleaseArena(jobs[i].Slice.Nodes);
            ReleasePages(jobs[i].Buffer, jobs[i].Capacity);
        }
    };
    std::array<SliceJob*, MaxSlices> run{};
    for (int i = 0; i < count; ++i) run[i] = &jobs[i];
    if (count >= 2) RunJobs(run.data(), count, shared);
    // The text ends in the first stretch that reached a Ctrl-Z; later ones do not count.
    int last = count - 1;
    for (int i = 0; i < count; ++i)
        if (jobs[i].Slice.EndedByCtrlZ) {
            last = i;
            break;
        }
    bool troubled = count < 2;
    for (int i = 0; i <= last && !troubled; ++i) troubled = Troubled(jobs[i].Slice);
    if (!troubled) {
        bool malformed = false, nonAscii = false;
        for (int i = 0; i <= last; ++i) {
            malformed = malformed || jobs[i].Slice.Malformed;
            nonAscii = nonAscii || jobs[i].Slice.NonAscii;
        }
        bool utf8 = nonAscii && !malformed;
        // Stretches that guessed the other encoding for some piece are read again.
        int redo = 0;
        for (int i = 0; i <= last; ++i)
            if (!SliceAgrees(jobs[i].Slice, utf8)) {
                ResetSlice(jobs[i].Slice, utf8 ? SliceDecoding::Utf8 : SliceDecoding::Cp437);
                run[redo++] = &jobs[i];
            }
        if (redo > 0) {
            RunJobs(run.data(), redo, shared);
            for (int i = 0; i <= last && !troubled; ++i) troubled = Troubled(jobs[i].Slice);
        }
    }
    if (troubled) {
        int error = 0;
        for (int i = 0; i <= last && error == 0; ++i) error = jobs[i].Slice.IoError;
        releaseAll();
        if (error != 0) FatalError(error);
        SafePoint();
        return false;
    }
    NodeArena store;
    for (int i = 0; i <= last; ++i) JoinArenas(store, jobs[i].Slice.Nodes);
    releaseAll();
    TakeNodes(state, store);
    return true;
}

}  // namespace

void LoadDocumentByLines(ViewerState& state) {
    state.WrapWidth = WrapWidthOf(state);
    bool firstLine = true;
    while (!state.Abort && !AtEndOfFile(state.Document)) {
        SafePoint();
        ReadLine(state.Document, state.LineBuffer, 255);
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

void LoadDocumentInStretches(ViewerState& state, int stretches, std::size_t bufferBytes) {
    state.WrapWidth = WrapWidthOf(state);
    RefreshFreeMemory();
    if (StreamFileSize(state.Document) < 0) {
        LoadDocumentByLines(state);
        return;
    }
    if (!LoadInParallel(state, stretches, bufferBytes)) LoadInOnePass(state, bufferBytes);
    CloseStream(state.Document);
    // Nothing of a partly read document stays in memory.
    if (state.Abort) ReleaseLineStore(state);
}

void LoadDocument(ViewerState& state) {
    std::int64_t size = StreamFileSize(state.Document);
    int stretches = 1;
    if (size >= ParallelFrom)
        stretches = static_cast<int>(std::min<std::int64_t>({AvailableCores(), size / SliceBytes, MaxSlices}));
    LoadDocumentInStretches(state, stretches, BufferBytes);
}

void ReleaseLineStore(ViewerState& state) {
    ReleaseArena(state.Nodes);
    state.Head = nullptr;
    state.Tail = nullptr;
}
