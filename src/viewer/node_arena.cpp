// Chunks of the line store: taken from and given back to the accounted memory under
// one lock, since several loading threads take them at once.
#include "viewer/node_arena.h"

#include <algorithm>
#include <array>
#include <bit>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/runtime/memory.h"

namespace {

// The accounting of the memory is shared by all threads.
std::mutex MemoryLock;

// Chunks of this size while memory is plentiful: one huge page each.
constexpr std::size_t ChunkBytes = 2u << 20;
constexpr std::size_t Page = 4096;
// Before a chunk's first node: the link to the previous chunk's last node and an end mark.
constexpr std::size_t ChunkLead = ChunkLeadBytes;
// Behind the last node: an end mark and the link to the next chunk's first node.
constexpr std::size_t ChunkTail = 1 + sizeof(LineNode*);
// Links of 4 bytes each and the length byte: what a node counts for, besides its
// characters, when it is weighed against the free memory.
constexpr std::int64_t CountedNodeOverhead = 9;

std::uint8_t* Bytes(LineChunk* chunk) { return reinterpret_cast<std::uint8_t*>(chunk); }

}  // namespace

PutResult TakeChunk(NodeArena& arena, std::size_t length) {
    std::size_t least = (ChunkLead + length + 2 + ChunkTail + Page - 1) / Page * Page;
    void* block = nullptr;
    std::size_t size = least;
    {
        std::lock_guard<std::mutex> hold(MemoryLock);
        std::int64_t free = FreeMemory();
        if (CountedNodeOverhead + static_cast<std::int64_t>(length) > free) return PutResult::Overflow;
        // With little memory left the chunks get smaller, so the last free bytes are still used.
        // A chunk no larger than the nodes still expected: a small document takes few pages.
        // From half a huge page on, a whole one is cheaper to fill than its small pages.
        std::size_t wanted = arena.ChunkHint > 0 && arena.ChunkHint < ChunkBytes / 2
                                 ? (arena.ChunkHint + Page - 1) / Page * Page
                                 : ChunkBytes;
        if (free / 2 > static_cast<std::int64_t>(least))
            size = std::max(least, std::min(wanted, static_cast<std::size_t>(free / 2)) / Page * Page);
        block = TryAllocatePages(size);
    }
    if (block == nullptr) return PutResult::OutOfMemory;
    if (arena.ChunkHint > 0) arena.ChunkHint = arena.ChunkHint > size ? arena.ChunkHint - size : 0;
    auto* chunk = new (block) LineChunk{nullptr, size, nullptr};
    std::uint8_t* lead = Bytes(chunk) + sizeof(LineChunk);
    std::memcpy(lead, &arena.LastNode, sizeof(LineNode*));
    lead[sizeof(LineNode*)] = ChunkEndMark;
    std::uint8_t* first = lead + sizeof(LineNode*) + 1;
    if (arena.Last == nullptr) {
        arena.First = chunk;
        arena.FirstNode = reinterpret_cast<LineNode*>(first);
    } else {
        // The old chunk ends here and links on to the node about to be written.
        arena.Pos[0] = ChunkEndMark;
        std::memcpy(arena.Pos + 1, &first, sizeof first);
        arena.Last->End = arena.Pos;
        arena.Last->Next = chunk;
    }
    arena.Last = chunk;
    arena.Pos = first;
    arena.Limit = Bytes(chunk) + size - ChunkTail;
    return PutResult::Done;
}

namespace {

// Checkpoint lists shorter than a page share pages, so that a load's many stretches
// (up to 256, each noting a few dozen checkpoints) do not take a page each: a shared page
// holds slots of one size behind its header, and a list moves to the next larger slot as
// it fills, and from the largest slot to pages of its own.
struct SlotPage {
    SlotPage* Next = nullptr;  // the next page of the same slot size with a free slot
    SlotPage* Prev = nullptr;
    std::uint32_t Free = 0;    // a bit for each free slot
    std::uint8_t Size = 0;     // the slot size: an index into SlotsPerPage
};
constexpr std::size_t SlotHeader = 32;
static_assert(sizeof(SlotPage) <= SlotHeader);
constexpr std::size_t SlotSizes = 5;
constexpr std::array<std::uint32_t, SlotSizes> SlotsPerPage = {16, 8, 4, 3, 2};
// Items of a list in pages of its own: one page at first.
constexpr std::size_t PageItems = Page / sizeof(PieceCheckpoint);

constexpr std::size_t SlotItems(std::size_t size) {
    return (Page - SlotHeader) / sizeof(PieceCheckpoint) / SlotsPerPage[size];
}

// The shared pages with a free slot, by slot size; under MemoryLock.
std::array<SlotPage*, SlotSizes> OpenSlotPages{};

// The slot size of a list that holds capacity items; SlotSizes when it has pages of its own.
std::size_t SlotSizeOf(std::size_t capacity) {
    for (std::size_t size = 0; size < SlotSizes; ++size)
        if (SlotItems(size) == capacity) return size;
    return SlotSizes;
}

void Unlink(SlotPage* page) {
    if (page->Prev != nullptr) page->Prev->Next = page->Next;
    else OpenSlotPages[page->Size] = page->Next;
    if (page->Next != nullptr) page->Next->Prev = page->Prev;
    page->Next = page->Prev = nullptr;
}

void Link(SlotPage* page) {
    page->Prev = nullptr;
    page->Next = OpenSlotPages[page->Size];
    if (page->Next != nullptr) page->Next->Prev = page;
    OpenSlotPages[page->Size] = page;
}

// A free slot of the size, from a shared page with room or a new one; none when the page
// does not fit the free memory or the system refuses it. Under MemoryLock.
PieceCheckpoint* TakeSlot(std::size_t size) {
    SlotPage* page = OpenSlotPages[size];
    if (page == nullptr) {
        if (FreeMemory() <= static_cast<std::int64_t>(Page)) return nullptr;
        void* block = TryAllocatePages(Page);
        if (block == nullptr) return nullptr;
        page = new (block) SlotPage;
        page->Size = static_cast<std::uint8_t>(size);
        page->Free = (1u << SlotsPerPage[size]) - 1;
        Link(page);
    }
    const int slot = std::countr_zero(page->Free);
    page->Free &= page->Free - 1;
    if (page->Free == 0) Unlink(page);
    return reinterpret_cast<PieceCheckpoint*>(reinterpret_cast<std::uint8_t*>(page) + SlotHeader +
                                              slot * SlotItems(size) * sizeof(PieceCheckpoint));
}

// Gives a slot back; its page goes back to the system with its last slot. Under MemoryLock.
void GiveSlot(PieceCheckpoint* items, std::size_t size) {
    auto* page = reinterpret_cast<SlotPage*>(reinterpret_cast<std::uintptr_t>(items) & ~std::uintptr_t{Page - 1});
    const std::size_t at = static_cast<std::size_t>(reinterpret_cast<std::uint8_t*>(items) -
                                                    reinterpret_cast<std::uint8_t*>(page) - SlotHeader);
    const bool wasFull = page->Free == 0;
    page->Free |= 1u << (at / (SlotItems(size) * sizeof(PieceCheckpoint)));
    if (page->Free == (1u << SlotsPerPage[size]) - 1) {
        if (!wasFull) Unlink(page);
        page->~SlotPage();
        ReleasePages(page, Page);
    } else if (wasFull) {
        Link(page);
    }
}

}  // namespace

bool GrowCheckpoints(CheckpointList& list) {
    const std::size_t from = list.Capacity == 0 ? SlotSizes : SlotSizeOf(list.Capacity);
    // The next slot size, or pages of the list's own: one page after the largest slot.
    const std::size_t to = list.Capacity == 0 ? 0 : from + 1 < SlotSizes ? from + 1 : SlotSizes;
    const std::size_t capacity = to < SlotSizes ? SlotItems(to) : from < SlotSizes ? PageItems : 2 * list.Capacity;
    PieceCheckpoint* items = nullptr;
    {
        std::lock_guard<std::mutex> hold(MemoryLock);
        if (to < SlotSizes) {
            items = TakeSlot(to);
        } else {
            const std::size_t bytes = capacity * sizeof(PieceCheckpoint);
            if (FreeMemory() <= static_cast<std::int64_t>(bytes)) return false;
            items = static_cast<PieceCheckpoint*>(TryAllocatePages(bytes));
        }
    }
    if (items == nullptr) return false;
    if (list.Count > 0) std::memcpy(items, list.Items, list.Count * sizeof(PieceCheckpoint));
    const std::size_t count = list.Count;
    ReleaseCheckpoints(list);
    list.Items = items;
    list.Count = count;
    list.Capacity = capacity;
    return true;
}

void ReleaseCheckpoints(CheckpointList& list) {
    if (list.Items != nullptr) {
        std::lock_guard<std::mutex> hold(MemoryLock);
        const std::size_t size = SlotSizeOf(list.Capacity);
        if (size < SlotSizes) GiveSlot(list.Items, size);
        else ReleasePages(list.Items, list.Capacity * sizeof(PieceCheckpoint));
    }
    list = CheckpointList{};
}

void FinishArena(NodeArena& arena) {
    if (arena.Last == nullptr) return;
    LineNode* none = nullptr;
    arena.Pos[0] = ChunkEndMark;
    std::memcpy(arena.Pos + 1, &none, sizeof none);
    arena.Last->End = arena.Pos;
}

void TrimArena(NodeArena& arena) {
    LineChunk* chunk = arena.Last;
    if (chunk == nullptr) return;
    std::size_t used = static_cast<std::size_t>(arena.Pos + ChunkTail - Bytes(chunk));
    std::size_t size = (used + Page - 1) / Page * Page;
    if (size >= chunk->Size) return;
    std::lock_guard<std::mutex> hold(MemoryLock);
    ShrinkPages(chunk, chunk->Size, size);
    chunk->Size = size;
    arena.Limit = arena.Pos;
}

// The mark runs of an arena. Only lines with overstrike or a character standing for a
// control code's glyph have any, so they are kept apart from the nodes.
struct CharMarks {
    std::vector<CharMarkRun> Runs;
};

void AddCharMarks(NodeArena& arena, std::size_t from, std::size_t to, std::uint8_t marks) {
    if (arena.Marks == nullptr) arena.Marks = new CharMarks;
    arena.Marks->Runs.push_back(
        {arena.LastNode, static_cast<std::uint8_t>(from), static_cast<std::uint8_t>(to), marks});
}

namespace {

bool RunBefore(const CharMarkRun& a, const CharMarkRun& b) {
    return std::less<const LineNode*>{}(a.Node, b.Node) || (a.Node == b.Node && a.From < b.From);
}

}  // namespace

void SortCharMarks(NodeArena& arena) {
    if (arena.Marks != nullptr) std::sort(arena.Marks->Runs.begin(), arena.Marks->Runs.end(), RunBefore);
}

MarkRunSpan NodeMarkRuns(const NodeArena& arena, const LineNode* node) {
    if (arena.Marks == nullptr) return {};
    const std::vector<CharMarkRun>& runs = arena.Marks->Runs;
    const CharMarkRun key{node, 0, 0, 0};
    auto first = std::lower_bound(runs.begin(), runs.end(), key, RunBefore);
    auto last = first;
    while (last != runs.end() && last->Node == node) ++last;
    if (first == last) return {};
    return {&*first, &*first + (last - first)};
}

void ResetArena(NodeArena& arena) {
    LineChunk* first = arena.First;
    if (first == nullptr) return;
    NodeArena rest;
    rest.First = first->Next;
    ReleaseArena(rest);
    delete arena.Marks;
    arena.Marks = nullptr;
    first->Next = nullptr;
    first->End = nullptr;
    std::uint8_t* start = Bytes(first) + ChunkLead;
    arena.Last = first;
    arena.Pos = start;
    arena.Limit = Bytes(first) + first->Size - ChunkTail;
    arena.FirstNode = reinterpret_cast<LineNode*>(start);
    arena.LastNode = nullptr;
    arena.ChunkHint = 0;
}

void ReleaseArena(NodeArena& arena) {
    delete arena.Marks;
    std::lock_guard<std::mutex> hold(MemoryLock);
    for (LineChunk* chunk = arena.First; chunk != nullptr;) {
        LineChunk* next = chunk->Next;
        std::size_t size = chunk->Size;
        chunk->~LineChunk();
        ReleasePages(chunk, size);
        chunk = next;
    }
    arena = NodeArena{};
}
