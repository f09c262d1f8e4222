// The search input, the search and the line finder.
#include "viewer/search.h"

#include <algorithm>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/console/console.h"
#include "platform/runtime/runtime.h"
#include "viewer/legend.h"
#include "viewer/page.h"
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

// A term and the two of its positions whose bytes are tested first: a place is looked
// at only where both are right, so a term with one byte that the text rarely holds is
// skipped over at memory speed, whatever its other bytes are.
struct Probe {
    const std::uint8_t* Term = nullptr;
    std::size_t Length = 0;
    std::size_t A = 0, B = 0;  // positions in the term (the same one for one character)
};

// Picks the two positions whose bytes are the rarest in the sample (of equally rare
// ones the last for A, the first for B).
Probe MakeProbe(std::string_view term, const std::uint8_t* sample, std::size_t sampleSize) {
    std::uint32_t count[256] = {};
    for (std::size_t i = 0; i < sampleSize; ++i) ++count[sample[i]];
    Probe probe;
    probe.Term = Bytes(term.data());
    probe.Length = term.size();
    auto at = [&](std::size_t i) { return count[probe.Term[i]]; };
    std::size_t a = probe.Length - 1;
    for (std::size_t i = probe.Length - 1; i-- > 0;)
        if (at(i) < at(a)) a = i;
    // B: the rarest of the other positions, one with another byte than A's first.
    auto weight = [&](std::size_t i) {
        return (probe.Term[i] == probe.Term[a] ? std::uint64_t{1} << 32 : 0) + at(i);
    };
    std::size_t b = a;
    for (std::size_t i = 0; i < probe.Length; ++i)
        if (i != a && (b == a || weight(i) < weight(b))) b = i;
    probe.A = a;
    probe.B = b;
    return probe;
}

bool Matches(const std::uint8_t* at, const Probe& probe) { return std::memcmp(at, probe.Term, probe.Length) == 0; }

// The first place in [from, last) where the whole term begins; the term may run up to
// last + Length - 1. Scalar, for the ends of blocks and machines without SSE2.
const std::uint8_t* ScanPlain(const std::uint8_t* from, const std::uint8_t* last, const Probe& probe) {
    const std::uint8_t a = probe.Term[probe.A];
    while (from < last) {
        const auto* hit = static_cast<const std::uint8_t*>(std::memchr(from + probe.A, a, static_cast<std::size_t>(last - from)));
        if (hit == nullptr) return nullptr;
        const std::uint8_t* at = hit - probe.A;
        if (Matches(at, probe)) return at;
        from = at + 1;
    }
    return nullptr;
}

#if defined(__x86_64__)
const std::uint8_t* CheckHits(const std::uint8_t* p, unsigned mask, const Probe& probe) {
    while (mask != 0) {
        const std::uint8_t* at = p + __builtin_ctz(mask);
        if (Matches(at, probe)) return at;
        mask &= mask - 1;
    }
    return nullptr;
}

const std::uint8_t* ScanSse2(const std::uint8_t* from, const std::uint8_t* last, const Probe& probe) {
    const __m128i a = _mm_set1_epi8(static_cast<char>(probe.Term[probe.A]));
    const __m128i b = _mm_set1_epi8(static_cast<char>(probe.Term[probe.B]));
    const std::uint8_t* p = from;
    for (; last - p >= 16; p += 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + probe.A));
        __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + probe.B));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(x, a), _mm_cmpeq_epi8(y, b))));
        if (mask != 0)
            if (const std::uint8_t* at = CheckHits(p, mask, probe)) return at;
    }
    return ScanPlain(p, last, probe);
}

__attribute__((target("avx2"))) const std::uint8_t* ScanAvx2(const std::uint8_t* from, const std::uint8_t* last,
                                                              const Probe& probe) {
    const __m256i a = _mm256_set1_epi8(static_cast<char>(probe.Term[probe.A]));
    const __m256i b = _mm256_set1_epi8(static_cast<char>(probe.Term[probe.B]));
    const std::uint8_t* p = from;
    for (; last - p >= 64; p += 64) {
        __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + probe.A));
        __m256i y0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + probe.B));
        __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 + probe.A));
        __m256i y1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 + probe.B));
        __m256i h0 = _mm256_and_si256(_mm256_cmpeq_epi8(x0, a), _mm256_cmpeq_epi8(y0, b));
        __m256i h1 = _mm256_and_si256(_mm256_cmpeq_epi8(x1, a), _mm256_cmpeq_epi8(y1, b));
        if (_mm256_testz_si256(_mm256_or_si256(h0, h1), _mm256_or_si256(h0, h1))) continue;
        if (const std::uint8_t* at = CheckHits(p, static_cast<unsigned>(_mm256_movemask_epi8(h0)), probe)) return at;
        if (const std::uint8_t* at = CheckHits(p + 32, static_cast<unsigned>(_mm256_movemask_epi8(h1)), probe)) return at;
    }
    return ScanSse2(p, last, probe);
}

const std::uint8_t* Scan(const std::uint8_t* from, const std::uint8_t* last, const Probe& probe) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 ? ScanAvx2(from, last, probe) : ScanSse2(from, last, probe);
}
#else
const std::uint8_t* Scan(const std::uint8_t* from, const std::uint8_t* last, const Probe& probe) {
    return ScanPlain(from, last, probe);
}
#endif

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
    std::vector<NodeArena> Nodes;      // block First + i, marks sorted
    std::vector<std::int64_t> Counts;  // its pieces decoded
    std::size_t First = 0;
    std::size_t Count = 0;
};

// The most threads a batch of blocks is read by.
constexpr int MaxBatchThreads = 16;

void ReleaseBlocks(BlockBatch& batch);

// Reads the blocks [first, first + count) of a paged store again into batch, on several
// threads; a read error ends the program through FatalError with its number.
void DecodeBlocks(PieceStore& store, std::size_t first, std::size_t count, BlockBatch& batch) {
    if (batch.Nodes.size() < count) {
        batch.Nodes.resize(count);
        batch.Counts.resize(count);
    }
    batch.First = first;
    batch.Count = count;
    std::vector<DocumentSlice> slices(count);
    std::vector<DocumentSlice*> run(count);
    SliceShared shared;
    for (std::size_t i = 0; i < count; ++i) {
        SliceForBlock(store, slices[i], first + i);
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

// Blocks read again at once for a search: a few first, so a near hit comes soon, then more.
constexpr std::size_t FirstBatch = 16;
constexpr std::size_t LargestBatch = 128;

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
    Probe probe;
    bool probed = false;
    if (start < held) {
        probe = ProbeFrom(term, ChunkOf(block.Nodes, node), node);
        probed = true;
        const LineRef found = FindInBlock(block.Nodes, node, start, held, probe);
        if (found != NoLine) return found;
    }
    if (!store.Paged) return NoLine;
    // The blocks after it, read again several at once by the loader's threads.
    BlockBatch batch;
    LineRef result = NoLine;
    std::size_t size = FirstBatch;
    for (std::size_t next = b + 1; next < store.Blocks.size() && result == NoLine;
         next += size, size = std::min(2 * size, LargestBatch)) {
        SafePoint();
        size = std::min(size, store.Blocks.size() - next);
        DecodeBlocks(store, next, size, batch);
        for (std::size_t i = 0; i < size && result == NoLine; ++i) {
            if (batch.Counts[i] == 0) continue;
            const NodeArena& nodes = batch.Nodes[i];
            const LineRef from = store.Blocks[next + i].Piece;
            held = std::min(pieceAfter(next + i), from + batch.Counts[i]);
            if (!probed) {
                probe = ProbeFrom(term, nodes.First, nodes.FirstNode);
                probed = true;
            }
            result = FindInBlock(nodes, nodes.FirstNode, from, held, probe);
        }
    }
    ReleaseBlocks(batch);
    return result;
}
