// The search input, the search and the line finder.
#include "viewer/search.h"

#include <algorithm>

#include "platform/console/console.h"
#include "platform/runtime/runtime.h"
#include "viewer/legend.h"
#include "viewer/page.h"
#include "viewer/block_filter.h"
#include "viewer/byte_scan.h"
#include "viewer/piece_store.h"
#include "viewer/stretch_readers.h"
#include "platform/runtime/workers.h"
#include "platform/runtime/memory.h"
#include "windows/window_manager.h"

bool SearchMode = false;
String12 SearchTerm;
String12 LastSearchTerm;
bool SearchAgainMode = false;

namespace {

// Searches from start on and shows the result: a hit becomes the top line.
void SearchFrom(ViewerState& state, LineRef start, std::string_view term) {
    // Past the last line nothing is found (the callers sound the bell for an empty store).
    LineRef found = FindPiece(state.Pieces, start, term);
    MoveCursor(1, 1);
    if (found != NoLine) {
        WriteText("    gefunden !   ");
        KeyName = "gefunden !";
        state.TopLine = found;
        RaiseWindow(MainWindows, FindWindow(MainWindows, DocumentWindowId));
        DrawPage(state, state.TopLine);
        RaiseWindow(MainWindows, FindWindow(MainWindows, LegendWindowId));
    } else {
        WriteText("nicht gefunden ! ");
        KeyName = "nicht gef!";
    }
}

}  // namespace

void ReadSearchTerm(ViewerState& state) {
    SearchTerm = "";
    WriteLegendItem(" Finde:                  ", 0);
    KeyCode code;
    do {
        code = ReadKeyCode();
        if (code >= 32 && code <= 125) {
            SearchTerm.Append(static_cast<char>(code));
            MoveCursor(8, 1);
            WriteText(SearchTerm.View());
        } else if (code == KeyBackspace) {
            if (!SearchTerm.Empty()) SearchTerm = SearchTerm.View().substr(0, SearchTerm.Size() - 1);
            MoveCursor(8, 1);
            WriteText(SearchTerm.View());
            WriteChar(' ');
        }
    } while (code != KeyEnter && code != KeyEsc);
    if (!SearchTerm.Empty() && code != KeyEsc) SearchDocument(state, SearchTerm.View());
    SearchMode = false;
}

void SearchDocument(ViewerState& state, std::string_view term) {
    LastSearchTerm = term;
    // An empty store: the bell, then "nicht gef!".
    if (state.TopLine == NoLine) FindLine(nullptr, term);
    SearchFrom(state, state.TopLine, term);
}

void SearchAgain(ViewerState& state) {
    SearchAgainMode = false;
    if (state.TopLine == NoLine) FindLine(nullptr, LastSearchTerm.View());
    SearchFrom(state, state.TopLine != NoLine && state.TopLine < state.Tail ? state.TopLine + 1 : NoLine,
               LastSearchTerm.View());
}

LineNode* FindLine(LineNode* start, std::string_view term) {
    if (start == nullptr) {
        Beep();
        return nullptr;
    }
    for (LineNode* node = start; node != nullptr; node = NextNode(node))
        if (NodeText(node).find(term) != std::string_view::npos) return node;
    return nullptr;
}

namespace {

const std::uint8_t* Bytes(const void* p) { return static_cast<const std::uint8_t*>(p); }

// The store is searched in blocks of this many bytes, with a safe point after each,
// so a signal is answered while a search runs over a large document.
constexpr std::size_t SearchBlock = 1 << 20;
// How much of the text from the start on is looked at to tell rare bytes from common ones.
constexpr std::size_t SampleBytes = 64 << 10;

// The first place from `from` on where the whole term lies before `end`, looked for
// block by block with a safe point after each.
const std::uint8_t* FindBytes(const std::uint8_t* from, const std::uint8_t* end, const Probe& probe) {
    if (end - from < static_cast<std::ptrdiff_t>(probe.Length)) return nullptr;
    const std::uint8_t* last = end - probe.Length + 1;  // the places a match may begin
    while (from < last) {
        const std::uint8_t* stop = last - from > static_cast<std::ptrdiff_t>(SearchBlock) ? from + SearchBlock : last;
        if (const std::uint8_t* at = Scan(from, stop, probe)) return at;
        from = stop;
        SafePoint();
    }
    return nullptr;
}

}  // namespace

namespace {

// The chunk of the arena that holds node, or none.
const LineChunk* ChunkOf(const NodeArena& nodes, const LineNode* start) {
    const LineChunk* chunk = nodes.First;
    while (chunk != nullptr && !(Bytes(start) >= Bytes(chunk) && Bytes(start) < Bytes(chunk) + chunk->Size))
        chunk = chunk->Next;
    return chunk;
}

Probe ProbeFrom(std::string_view term, const LineChunk* chunk, const LineNode* start) {
    const std::uint8_t* node = Bytes(start);
    return MakeProbe(term, node, std::min<std::size_t>(SampleBytes, static_cast<std::size_t>(chunk->End - node)));
}

// The first node from start (in chunk) on whose text holds the probe's term, or none.
const LineNode* FindInChunks(const LineChunk* chunk, const LineNode* start, const Probe& probe) {
    const std::uint8_t* node = Bytes(start);
    // The nodes of a chunk lie one after the other: the term is looked for in all of
    // them at once, and a place found counts when it lies inside one node's text.
    while (chunk != nullptr) {
        const std::uint8_t* end = chunk->End;
        for (const std::uint8_t* at = FindBytes(node, end, probe); at != nullptr; at = FindBytes(at + 1, end, probe)) {
            while (node + node[0] + 2 <= at) node += node[0] + 2;
            if (at > node && at + probe.Length <= node + 1 + node[0])
                return reinterpret_cast<const LineNode*>(node);
        }
        chunk = chunk->Next;
        if (chunk != nullptr) node = Bytes(chunk) + ChunkLeadBytes;
    }
    return nullptr;
}

// The steps from node `from` to node `to` after it.
std::int64_t StepsBetween(const LineNode* from, const LineNode* to) {
    std::int64_t steps = 0;
    for (; from != to; from = NextNode(from)) ++steps;
    return steps;
}

}  // namespace

LineNode* FindLineIn(const NodeArena& nodes, LineNode* start, std::string_view term) {
    if (start == nullptr || term.empty()) return FindLine(start, term);
    const LineChunk* chunk = ChunkOf(nodes, start);
    if (chunk == nullptr) return FindLine(start, term);
    return const_cast<LineNode*>(FindInChunks(chunk, start, ProbeFrom(term, chunk, start)));
}

namespace {

// The first piece of nodes (the pieces [from, held) of the text, the scan starting at
// node, which is piece from) that holds the probe's term, or none.
LineRef FindInBlock(const NodeArena& nodes, const LineNode* node, LineRef from, LineRef held, const Probe& probe) {
    if (from >= held) return NoLine;
    const LineChunk* chunk = ChunkOf(nodes, node);
    if (chunk == nullptr) return NoLine;
    if (const LineNode* found = FindInChunks(chunk, node, probe)) {
        const LineRef at = from + StepsBetween(node, found);
        if (at < held) return at;
    }
    return NoLine;
}

// Blocks read again at once by several threads, for a search over many of them; their
// arenas are filled again batch after batch.
struct BlockBatch {
    std::vector<NodeArena> Nodes;      // the block Blocks[i]'s, marks sorted
    std::vector<std::int64_t> Counts;  // its pieces decoded
    std::vector<std::size_t> Blocks;   // the blocks read
};

// The most threads a batch of blocks is read by.
constexpr int MaxBatchThreads = 16;

void ReleaseBlocks(BlockBatch& batch);

// Reads the blocks of a paged store again into batch (their numbers, ascending), on several
// threads; a read error ends the program through FatalError with its number.
void DecodeBlocks(PieceStore& store, const std::size_t* blocks, std::size_t count, BlockBatch& batch) {
    if (batch.Nodes.size() < count) {
        batch.Nodes.resize(count);
        batch.Counts.resize(count);
    }
    batch.Blocks.assign(blocks, blocks + count);
    std::vector<DocumentSlice> slices(count);
    std::vector<DocumentSlice*> run(count);
    SliceShared shared;
    for (std::size_t i = 0; i < count; ++i) {
        SliceForBlock(store, slices[i], blocks[i]);
        ResetArena(batch.Nodes[i]);
        slices[i].Nodes = batch.Nodes[i];  // filled again from its first chunk
        batch.Nodes[i] = NodeArena{};
        slices[i].Trim = false;
        slices[i].Shared = &shared;
        run[i] = &slices[i];
    }
    std::array<StretchReader, MaxBatchThreads> readers;
    const int threads = std::min<int>({AvailableCores(), MaxBatchThreads, static_cast<int>(count)});
    int ready = 0;
    for (; ready < threads; ++ready) {
        readers[ready].Buffer = static_cast<std::uint8_t*>(TryAllocatePages(store.ReadBytes));
        if (readers[ready].Buffer == nullptr) break;
        readers[ready].Capacity = store.ReadBytes;
    }
    if (ready > 0) ReadAll(readers.data(), ready, run.data(), static_cast<int>(count), shared);
    for (int i = 0; i < ready; ++i) ReleasePages(readers[i].Buffer, readers[i].Capacity);
    int error = 0;
    bool failed = ready == 0;
    for (std::size_t i = 0; i < count; ++i) {
        DocumentSlice& slice = slices[i];
        if (error == 0) error = slice.IoError;
        failed = failed || SliceTroubled(slice);
        SortCharMarks(slice.Nodes);
        batch.Nodes[i] = slice.Nodes;
        batch.Counts[i] = slice.Pieces;
        slice.Nodes = NodeArena{};
    }
    if (failed) {
        ReleaseBlocks(batch);
        // A signal that stopped the threads ends the program here.
        SafePoint();
        FatalError(error != 0 ? error : ErrorHeapOverflow);
    }
}

// Gives the batch's blocks back.
void ReleaseBlocks(BlockBatch& batch) {
    for (NodeArena& nodes : batch.Nodes) ReleaseArena(nodes);
    batch = BlockBatch{};
}

// Blocks read again at once for a search.
constexpr std::size_t LargestBatch = 128;
// The look at the file is given up for decoding every block where, after the first two,
// more than one block in this many looked at may hold the term without holding it (a text whose bytes the decoding
// changes everywhere, such as one in UTF-8): each block that may is read again anyway, and
// reading them all at once is then the faster way.
constexpr std::size_t LookedPerFalseMay = 16;

}  // namespace

LineRef FindPiece(PieceStore& store, LineRef start, std::string_view term) {
    if (start == NoLine || start >= store.Count) return NoLine;
    if (term.empty()) return start;
    // The block of the start, through the cache (it is on the screen).
    std::int64_t first = 0;
    const LineNode* node = nullptr;
    const CachedBlock& block = FetchBlockOf(store, start, first, node);
    const std::size_t b = static_cast<std::size_t>(block.Block);
    auto pieceAfter = [&](std::size_t k) { return k + 1 < store.Blocks.size() ? store.Blocks[k + 1].Piece : store.Count; };
    // The pieces the index counts in a block; a block that the file no longer fills holds fewer.
    LineRef held = std::min(pieceAfter(b), first + block.Count);
    // The rare bytes are told from the common ones by the start's block (the text of the
    // blocks after it is much like it).
    const LineChunk* chunk = start < held ? ChunkOf(block.Nodes, node) : nullptr;
    const Probe probe = chunk != nullptr ? ProbeFrom(term, chunk, node) : MakeProbe(term, nullptr, 0);
    if (chunk != nullptr) {
        const LineRef found = FindInBlock(block.Nodes, node, start, held, probe);
        if (found != NoLine) return found;
    }
    if (!store.Paged) return NoLine;
    // The blocks after it: looked at in the file as they are, up to the first that may hold
    // the term, which is read again and searched; then the look goes on after it. Where many
    // blocks may hold the term without holding it, the rest is read again several blocks at
    // once by the loader's threads, without the look.
    BlockBatch batch;
    LineRef result = NoLine;
    bool looking = true;
    std::size_t looked = 0, falseMays = 0;
    auto search = [&](const std::size_t* blocks, std::size_t count) {
        DecodeBlocks(store, blocks, count, batch);
        for (std::size_t i = 0; i < count && result == NoLine; ++i) {
            if (batch.Counts[i] == 0) continue;
            const NodeArena& nodes = batch.Nodes[i];
            const LineRef from = store.Blocks[blocks[i]].Piece;
            held = std::min(pieceAfter(blocks[i]), from + batch.Counts[i]);
            result = FindInBlock(nodes, nodes.FirstNode, from, held, probe);
        }
    };
    std::vector<std::size_t> blocks;
    for (std::size_t next = b + 1; next < store.Blocks.size() && result == NoLine;) {
        SafePoint();
        if (looking) {
            const std::size_t may = FirstBlockThatMayHold(store, next, store.Blocks.size() - next, term, probe);
            looked += may - next + 1;
            if (may >= store.Blocks.size()) break;
            search(&may, 1);
            if (result == NoLine) ++falseMays;
            looking = falseMays < 2 || falseMays * LookedPerFalseMay <= looked;
            next = may + 1;
        } else {
            const std::size_t count = std::min(LargestBatch, store.Blocks.size() - next);
            blocks.resize(count);
            for (std::size_t i = 0; i < count; ++i) blocks[i] = next + i;
            search(blocks.data(), count);
            next += count;
        }
    }
    ReleaseBlocks(batch);
    return result;
}
