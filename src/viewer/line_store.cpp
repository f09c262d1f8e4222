// Document loading into the chain of display lines, and its release. A large file is
// read in stretches by several threads at once (stretch_readers), whose parts are joined
// in file order; the encoding is decided on the way, and a stretch read in the other one
// is read again. A view's first page may come from the first stretches (early_page).
#include "viewer/line_store.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "platform/console/console.h"
#include "platform/runtime/memory.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/workers.h"
#include "viewer/document_slice.h"
#include "viewer/early_page.h"
#include "viewer/node_arena.h"
#include "viewer/piece_store.h"
#include "viewer/stretch_readers.h"
#include "viewer/tab_stops.h"
#include "windows/wait_for_space.h"
#include "windows/window_ids.h"
#include "windows/window_manager.h"

std::int64_t PiecesPerCheckpoint = 2048;

namespace {

// Files from this size on are read by several threads, in stretches of at least
// StretchBytes, a few for each thread.
constexpr std::int64_t ParallelFrom = 8 << 20;
constexpr std::int64_t StretchBytes = 1 << 20;
constexpr int StretchesPerThread = 16;
constexpr int MaxThreads = 16;
constexpr int MaxStretches = MaxThreads * StretchesPerThread;
static_assert(MaxStretches <= MaxSlicesPerLoad);
// The read buffer of a stretch; a smaller one when memory is short. A larger one reads
// no faster (a read from the page cache costs its copy, not its call), and a 2 GB file
// is read by up to 16 threads, each with its buffer resident.
constexpr std::size_t BufferBytes = 64 << 10;
constexpr std::size_t SmallBufferBytes = 16 << 10;
// The read buffer of a block of pieces read again.
constexpr std::size_t ReadAgainBytes = 64 << 10;

// The longest piece stored, from the window arguments.
std::uint8_t WrapWidthOf(const ViewerState& state) {
    int wrap = state.X2 - state.X1 - 3;
    return static_cast<std::uint8_t>(std::clamp<int>(wrap, 1, MaxPieceLength));
}

// The safe point of a load on the program's own thread alone.
bool PollSafePoint() {
    SafePoint();
    return false;
}

// While a view waits for its early page, the first stretch is this short and read by the
// program's own thread first, so the page comes after a moment whatever the text holds.
constexpr std::int64_t EarlyStretchBytes = 32 << 10;
// From this size on, a file read by this thread alone gets its early page too: reading
// the whole of it first would take a noticeable moment (a millisecond or more).
constexpr std::int64_t EarlyPageAloneFrom = 8 * EarlyStretchBytes;

// Puts a slice back to its start for reading again in the given encoding.
void ResetSlice(DocumentSlice& slice, SliceDecoding decoding) {
    ReleaseArena(slice.Nodes);
    ReleaseCheckpoints(slice.Checkpoints);
    DocumentSlice fresh;
    fresh.Stream = slice.Stream;
    fresh.Begin = slice.Begin;
    fresh.Bound = slice.Bound;
    fresh.End = slice.End;
    fresh.WrapWidth = slice.WrapWidth;
    fresh.Shared = slice.Shared;
    fresh.CountOnly = slice.CountOnly;
    fresh.Checkpointing = slice.Checkpointing;
    fresh.CheckpointEvery = slice.CheckpointEvery;
    fresh.Decoding = decoding;
    slice = fresh;
}

// Makes the state's store read the pieces again from the file at the checkpoints.
void TakeIndex(ViewerState& state, std::int64_t size, bool utf8, std::vector<PieceCheckpoint> checkpoints,
               std::int64_t pieces) {
    // Room for the index was found while loading; what the heap takes now is its copy.
    StoreFromFile(state.Pieces, state.Document, size, utf8, state.WrapWidth, std::move(checkpoints), pieces);
    state.Head = state.Pieces.Count > 0 ? 0 : NoLine;
    state.Tail = state.Pieces.Count - 1;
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
    slice.CountOnly = true;
    slice.Checkpointing = true;
    slice.CheckpointEvery = PiecesPerCheckpoint;
    RunSlice(slice, buffer, capacity);
    // A text whose lines were guessed in the other encoding for some piece is read again
    // in the one its evidence decides.
    const bool utf8 = EvidenceSaysUtf8(slice.Evidence);
    if (!SliceTroubled(slice)) {
        if (!SliceAgrees(slice, utf8)) {
            ResetSlice(slice, utf8 ? SliceDecoding::Utf8 : SliceDecoding::Cp437);
            slice.Poll = PollSafePoint;
            RunSlice(slice, buffer, capacity);
        }
    }
    ReleasePages(buffer, capacity);
    if (slice.IoError != 0 || slice.OutOfMemory || slice.Overflow) ReleaseCheckpoints(slice.Checkpoints);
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
    std::vector<PieceCheckpoint> index(slice.Checkpoints.Items, slice.Checkpoints.Items + slice.Checkpoints.Count);
    ReleaseCheckpoints(slice.Checkpoints);
    TakeIndex(state, size, utf8, std::move(index), slice.Pieces);
}

// One load in stretches: the readers with their buffers, the stretches and what they
// share, and the watch for a view's early page.
struct ParallelLoad {
    std::array<StretchReader, MaxThreads> Readers;
    int Ready = 0;  // readers with a buffer
    std::array<DocumentSlice, MaxStretches> Slices;
    std::array<DocumentSlice*, MaxStretches> Run{};  // the stretches a pass reads
    int Count = 0;
    int Last = 0;  // the stretch in which the text ends
    SliceShared Shared;
    EarlyWatch Watch;
};

// Gives the readers their buffers, as many as the system grants.
void TakeReaders(ParallelLoad& load, int threads, std::size_t capacity) {
    for (; load.Ready < threads; ++load.Ready) {
        StretchReader& reader = load.Readers[load.Ready];
        reader.Buffer = static_cast<std::uint8_t*>(TryAllocatePages(capacity));
        if (reader.Buffer == nullptr) break;
        reader.Capacity = capacity;
    }
}

// Touches every page of the other readers' buffers on this thread, before their threads
// start: pages that each new thread faults in while the next ones are started make every
// start wait on the others (12 starts took 1-6 ms that way, 0.5 ms after this).
void FaultInOtherBuffers(ParallelLoad& load) {
    for (int i = 1; i < load.Ready; ++i)
        for (std::size_t at = 0; at < load.Readers[i].Capacity; at += 4096) load.Readers[i].Buffer[at] = 0;
}

// Cuts the file into stretches of about equal size; for an early page a short first
// stretch goes before them.
void LayOutStretches(ParallelLoad& load, const ViewerState& state, std::int64_t size, int stretches, bool early) {
    std::int64_t lead = 0;
    if (early && size / stretches > EarlyStretchBytes) {
        lead = EarlyStretchBytes;
        if (stretches == MaxStretches) --stretches;
    }
    const int even = stretches;
    load.Count = lead > 0 ? stretches + 1 : stretches;
    auto beginOf = [&](int i) {
        if (lead == 0) return size * i / even;
        return i == 0 ? 0 : lead + (size - lead) * (i - 1) / even;
    };
    for (int i = 0; i < load.Count; ++i) {
        DocumentSlice& s = load.Slices[i];
        s.Stream = &state.Document;
        s.Begin = beginOf(i);
        s.Bound = i + 1 == load.Count ? size : beginOf(i + 1);
        s.End = size;
        s.WrapWidth = state.WrapWidth;
        s.Shared = &load.Shared;
        // Only an early page's stretch keeps its pieces, for the page.
        s.CountOnly = !(early && i == 0);
        s.Checkpointing = true;
        s.CheckpointEvery = PiecesPerCheckpoint;
        load.Run[i] = &s;
    }
}

// The text ends in the first stretch that reached a Ctrl-Z; later ones do not count.
int TextEndStretch(const ParallelLoad& load) {
    for (int i = 0; i < load.Count; ++i)
        if (load.Slices[i].EndedByCtrlZ) return i;
    return load.Count - 1;
}

bool AnyTroubled(const ParallelLoad& load) {
    for (int i = 0; i <= load.Last; ++i)
        if (SliceTroubled(load.Slices[i])) return true;
    return false;
}

// The encoding the stretches' evidence decides for the whole text.
bool DecidedUtf8(const ParallelLoad& load) {
    Utf8Evidence evidence;
    for (int i = 0; i <= load.Last; ++i) {
        evidence.Valid += load.Slices[i].Evidence.Valid;
        evidence.Malformed += load.Slices[i].Evidence.Malformed;
    }
    return EvidenceSaysUtf8(evidence);
}

// Decides the encoding of the whole text and reads again the stretches that guessed the
// other one for some piece; true when that went wrong.
bool ReadAgainInTheDecidedEncoding(ParallelLoad& load) {
    const bool utf8 = DecidedUtf8(load);
    int redo = 0;
    for (int i = 0; i <= load.Last; ++i)
        if (!SliceAgrees(load.Slices[i], utf8)) {
            SafePoint();  // an end comes before the memory is given back
            ResetSlice(load.Slices[i], utf8 ? SliceDecoding::Utf8 : SliceDecoding::Cp437);
            load.Run[redo++] = &load.Slices[i];
        }
    if (redo == 0) return false;
    ReadAll(load.Readers.data(), load.Ready, load.Run.data(), redo, load.Shared);
    return AnyTroubled(load);
}

// Gives every reader's buffer back.
void ReleaseBuffers(ParallelLoad& load) {
    for (int i = 0; i < load.Ready; ++i) {
        ReleasePages(load.Readers[i].Buffer, load.Readers[i].Capacity);
        load.Readers[i].Buffer = nullptr;
    }
    load.Ready = 0;
}

// The pieces of the text, over the stretches up to the one in which it ends.
std::int64_t TextPieces(const ParallelLoad& load) {
    std::int64_t pieces = 0;
    for (int i = 0; i <= load.Last; ++i) pieces += load.Slices[i].Pieces;
    return pieces;
}

// The stretches' checkpoints in one index, counted from the text's first piece. The
// readers' buffers are given back first and each stretch's list as soon as it is
// copied, so the index is never held twice and the load's peak stays where it was.
std::vector<PieceCheckpoint> JoinCheckpoints(ParallelLoad& load) {
    ReleaseBuffers(load);
    std::size_t count = 0;
    for (int i = 0; i <= load.Last; ++i) count += load.Slices[i].Checkpoints.Count;
    std::vector<PieceCheckpoint> index;
    index.reserve(count);
    std::int64_t pieces = 0;
    for (int i = 0; i <= load.Last; ++i) {
        DocumentSlice& slice = load.Slices[i];
        for (std::size_t k = 0; k < slice.Checkpoints.Count; ++k)
            index.push_back({slice.Checkpoints.Items[k].Offset, pieces + slice.Checkpoints.Items[k].Piece});
        pieces += slice.Pieces;
        ReleaseCheckpoints(slice.Checkpoints);
    }
    return index;
}

// Gives back every stretch's nodes and every reader's buffer.
void ReleaseLoad(ParallelLoad& load) {
    for (int i = 0; i < load.Count; ++i) {
        ReleaseArena(load.Slices[i].Nodes);
        ReleaseCheckpoints(load.Slices[i].Checkpoints);
    }
    ReleaseBuffers(load);
    load.Count = 0;
}

// A load that went wrong: an early page taken back, a read error ending the program,
// anything else left to one pass; nothing is held afterwards.
bool GiveUp(ParallelLoad& load, ViewerState& state, const EarlyPage* early) {
    // A signal that ends the program ends it before the store is given back: the
    // terminal comes back at once, and the system takes the memory at the exit.
    SafePoint();
    if (load.Watch.Shown && early->Withdraw != nullptr) early->Withdraw(state);
    int error = 0;
    for (int i = 0; i <= load.Last && i < load.Count && error == 0; ++i) error = load.Slices[i].IoError;
    ReleaseLoad(load);
    if (error != 0) FatalError(error);
    SafePoint();
    return false;
}

// Loads the file in stretches on several threads (or on this one alone, for an early
// page); false (with nothing held) when the load is left to one pass: too few threads,
// a lack of memory, or a signal.
bool LoadInParallel(ViewerState& state, std::int64_t size, int threads, int stretches, std::size_t capacity,
                    const EarlyPage* early) {
    threads = std::min({threads, stretches, MaxThreads});
    stretches = std::min(stretches, MaxStretches);
    const bool watching = early != nullptr && early->Show != nullptr && early->Rows > 0;
    // A file for this thread alone is read in stretches too where its page can come first.
    const bool alone = threads < 2 && watching && size >= EarlyPageAloneFrom;
    if ((threads < 2 && !alone) || FreeMemory() < 4 * static_cast<std::int64_t>(capacity) * threads) return false;
    auto load = std::make_unique<ParallelLoad>();
    TakeReaders(*load, threads, capacity);
    if (load->Ready < std::min(threads, 2)) return GiveUp(*load, state, early);
    LayOutStretches(*load, state, size, stretches, watching);
    EarlyWatch& watch = load->Watch;
    watch.Page = early;
    watch.State = &state;
    watch.Slices = load->Run.data();
    watch.Count = load->Count;
    if (watching) {
        // The first stretch, and the page from it, before any other thread starts: the
        // starts of many threads that fault in their stacks and buffers meanwhile would
        // hold this one up for milliseconds.
        ReadAll(load->Readers.data(), 1, load->Run.data(), 1, load->Shared, &watch);
        if (load->Count > 1 && !SliceTroubled(load->Slices[0]) && !load->Slices[0].EndedByCtrlZ) {
            FaultInOtherBuffers(*load);
            SafePoint();  // a signal that came while the page was drawn ends it before the starts
            ReadAll(load->Readers.data(), load->Ready, load->Run.data() + 1, load->Count - 1, load->Shared);
        }
    } else {
        FaultInOtherBuffers(*load);
        ReadAll(load->Readers.data(), load->Ready, load->Run.data(), load->Count, load->Shared);
    }
    load->Last = TextEndStretch(*load);
    if (AnyTroubled(*load) || ReadAgainInTheDecidedEncoding(*load)) return GiveUp(*load, state, early);
    const bool utf8 = DecidedUtf8(*load);
    std::vector<PieceCheckpoint> index = JoinCheckpoints(*load);
    const std::int64_t pieces = TextPieces(*load);
    ReleaseLoad(*load);
    TakeIndex(state, size, utf8, std::move(index), pieces);
    // What the threads left to this one: a stop, a resize or a signal that came late.
    SafePoint();
    return true;
}

}  // namespace

void ShowOverflowDialog() {
    OpenWindow(MainWindows, 30, 14, 50, 16, 0, "Overflow-Error", DialogWindowId);
    MoveCursor(2, 1);
    WriteText("Datei zu gross!");
    WaitForSpace();
    CloseWindow(MainWindows, FindWindow(MainWindows, DialogWindowId));
}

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
    if (state.Abort) {
        ReleaseLineStore(state);
        return;
    }
    SortCharMarks(state.Nodes);
    StoreInMemory(state.Pieces, state.Nodes);
    state.Head = state.Pieces.Count > 0 ? 0 : NoLine;
    state.Tail = state.Pieces.Count - 1;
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
    state.Pieces.ReadBytes = std::min(bufferBytes, ReadAgainBytes);
    // The file stays open: the view reads its pieces from it again. Nothing of a partly
    // read document stays in memory.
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
    ReleasePieceStore(state.Pieces);
    if (state.Document.Mode != StreamMode::Closed) {
        IoCheckingOff unchecked;
        CloseStream(state.Document);
        LastIoError();
    }
    state.Head = NoLine;
    state.Tail = NoLine;
}
