// The pieces by number: a block found by its checkpoint, decoded from the file into one
// of a few cached arenas, and a piece found in it through every 64th node noted.
#include "viewer/piece_store.h"

#include <algorithm>

#include "platform/runtime/memory.h"
#include "platform/runtime/runtime.h"
#include "viewer/document_slice.h"

namespace {

// Every this many nodes of a decoded block one is noted, so a piece is at most this
// many steps from a noted one.
constexpr std::int64_t PieceStep = 64;

// Where the file no longer holds a piece.
const std::uint8_t EmptyNode[2] = {0, 0};

bool PollSafePoint() {
    SafePoint();
    return false;
}

// Notes every PieceStep-th node of the block's arena and counts them.
void NoteNodes(CachedBlock& c) {
    c.Every.clear();
    c.Count = 0;
    const NodeArena& nodes = c.Nodes;
    for (const LineNode* n = nodes.FirstNode; n != nullptr; n = n == nodes.LastNode ? nullptr : NextNode(n)) {
        if (c.Count % PieceStep == 0) c.Every.push_back(n);
        ++c.Count;
    }
}

// Reads block b of the file again into c.
void DecodeBlock(PieceStore& store, CachedBlock& c, std::size_t b) {
    ReleaseArena(c.Nodes);
    c.Every.clear();
    c.Count = 0;
    c.Block = -1;
    DocumentSlice slice;
    SliceForBlock(store, slice, b);
    slice.Poll = PollSafePoint;
    const std::size_t capacity = store.ReadBytes;
    auto* buffer = static_cast<std::uint8_t*>(TryAllocatePages(capacity));
    if (buffer == nullptr) FatalError(ErrorHeapOverflow);
    RunSlice(slice, buffer, capacity);
    ReleasePages(buffer, capacity);
    if (slice.IoError != 0 || slice.Overflow || slice.OutOfMemory) {
        ReleaseArena(slice.Nodes);
        FatalError(slice.IoError != 0 ? slice.IoError : ErrorHeapOverflow);
    }
    SortCharMarks(slice.Nodes);
    c.Nodes = slice.Nodes;
    slice.Nodes = NodeArena{};
    NoteNodes(c);
    c.Block = static_cast<std::int64_t>(b);
}

// The cached block b, decoded now when it is not cached.
CachedBlock& BlockAt(PieceStore& store, std::size_t b) {
    if (!store.Paged) return store.Cache[0];
    CachedBlock* pick = &store.Cache[0];
    for (CachedBlock& c : store.Cache) {
        if (c.Block == static_cast<std::int64_t>(b)) {
            pick = &c;
            break;
        }
        if (c.Used < pick->Used) pick = &c;
    }
    if (pick->Block != static_cast<std::int64_t>(b)) DecodeBlock(store, *pick, b);
    pick->Used = ++store.Clock;
    return *pick;
}

// The block holding the piece.
std::size_t BlockIndexOf(const PieceStore& store, std::int64_t index) {
    auto after = std::upper_bound(store.Blocks.begin(), store.Blocks.end(), index,
                                  [](std::int64_t i, const PieceCheckpoint& c) { return i < c.Piece; });
    return static_cast<std::size_t>(after - store.Blocks.begin()) - 1;
}

const LineNode* NodeInBlock(const CachedBlock& c, std::int64_t k) {
    if (k < 0 || k >= c.Count) return reinterpret_cast<const LineNode*>(EmptyNode);
    const LineNode* n = c.Every[static_cast<std::size_t>(k / PieceStep)];
    for (std::int64_t i = k % PieceStep; i > 0; --i) n = NextNode(n);
    return n;
}

}  // namespace

void StoreInMemory(PieceStore& store, NodeArena& arena) {
    ReleasePieceStore(store);
    CachedBlock& c = store.Cache[0];
    c.Nodes = arena;
    arena = NodeArena{};
    NoteNodes(c);
    c.Block = 0;
    store.Count = c.Count;
    store.Blocks.assign(1, PieceCheckpoint{0, 0});
}

void StoreFromFile(PieceStore& store, const TextStream& stream, std::int64_t size, bool utf8, std::uint8_t wrapWidth,
                   std::vector<PieceCheckpoint> checkpoints, std::int64_t count) {
    ReleasePieceStore(store);
    store.Paged = true;
    store.Stream = &stream;
    store.Size = size;
    store.Utf8 = utf8;
    store.WrapWidth = wrapWidth;
    store.Blocks = std::move(checkpoints);
    store.Count = count;
    if (store.Blocks.empty()) store.Count = 0;
}

PieceRef FetchPiece(PieceStore& store, std::int64_t index) {
    std::int64_t first = 0;
    const LineNode* node = nullptr;
    const CachedBlock& c = FetchBlockOf(store, index, first, node);
    return {node, &c.Nodes};
}

const CachedBlock& FetchBlockOf(PieceStore& store, std::int64_t index, std::int64_t& first, const LineNode*& node) {
    const std::size_t b = BlockIndexOf(store, index);
    CachedBlock& c = BlockAt(store, b);
    first = store.Blocks[b].Piece;
    // A block that now holds more pieces than were counted shows only as many.
    const std::int64_t next = b + 1 < store.Blocks.size() ? store.Blocks[b + 1].Piece : store.Count;
    const std::int64_t k = index - first;
    node = k < next - first ? NodeInBlock(c, k) : reinterpret_cast<const LineNode*>(EmptyNode);
    return c;
}

void SliceForBlock(const PieceStore& store, DocumentSlice& slice, std::size_t b) {
    slice.Stream = store.Stream;
    slice.Begin = store.Blocks[b].Offset;
    slice.Bound = b + 1 < store.Blocks.size() ? store.Blocks[b + 1].Offset : store.Size;
    slice.End = store.Size;
    slice.WrapWidth = store.WrapWidth;
    slice.Decoding = store.Utf8 ? SliceDecoding::Utf8 : SliceDecoding::Cp437;
    slice.PieceLimit = (b + 1 < store.Blocks.size() ? store.Blocks[b + 1].Piece : store.Count) - store.Blocks[b].Piece;
}

void ReleasePieceStore(PieceStore& store) {
    for (CachedBlock& c : store.Cache) {
        ReleaseArena(c.Nodes);
        c = CachedBlock{};
    }
    store = PieceStore{};
}
