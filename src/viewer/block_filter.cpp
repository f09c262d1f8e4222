// The look at a document's blocks in the file: each thread reads a block's bytes in
// large reads and scans them for the term and for bytes the decoding changes.
#include "viewer/block_filter.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstring>

#include "platform/files/text_stream.h"
#include "platform/runtime/memory.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/workers.h"
#include "platform/text/document_line.h"
#include "platform/text/utf8.h"
#include "viewer/document_slice.h"
#include "viewer/piece_store.h"
#include "viewer/stretch_readers.h"

namespace {

// Bytes read at once: large enough that a read costs little, small enough to stay in the
// processor's cache for the two scans.
constexpr std::size_t LookBytes = 256 << 10;
// The most threads a look runs on.
constexpr int MaxLookThreads = 16;

struct LookJob {
    const PieceStore* Store = nullptr;
    std::size_t First = 0;
    std::string_view Term;
    const Probe* TermProbe = nullptr;
    // The first block that may hold the term: the blocks after it are not looked at.
    std::atomic<std::size_t> FirstHit{SIZE_MAX};
    std::atomic<int> Error{0};
};

void NoteHit(LookJob& job, std::size_t b) {
    std::size_t seen = job.FirstHit.load();
    while (b < seen && !job.FirstHit.compare_exchange_weak(seen, b)) {
    }
}

// Looks at block job.First + item.
void LookAtBlock(StretchReader& reader, int item, void* argument) {
    LookJob& job = *static_cast<LookJob*>(argument);
    const PieceStore& store = *job.Store;
    const std::size_t b = job.First + static_cast<std::size_t>(item);
    if (b > job.FirstHit.load(std::memory_order_relaxed)) return;
    DocumentSlice slice;
    SliceForBlock(store, slice, b);
    // A block's lines end where the next block's first line begins; the last block's at the
    // end of the file as it was opened.
    const std::int64_t end = slice.Bound;
    std::uint8_t* buffer = reader.Buffer;
    const std::size_t keep = job.Term.size() - 1;  // a term may lie across two reads
    std::size_t fill = 0;
    bool may = false;
    for (std::int64_t at = slice.Begin; at < end && !may;) {
        if (!ReaderMayGoOn(reader) || b > job.FirstHit.load(std::memory_order_relaxed)) return;
        const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(
            static_cast<std::int64_t>(reader.Capacity - fill), end - at));
        int error = 0;
        long n;
        while ((n = ReadBytesAt(*store.Stream, at, buffer + fill, want, error)) == ReadInterrupted)
            if (!ReaderMayGoOn(reader)) return;
        if (n < 0) {
            job.Error.store(error);
            return;
        }
        if (n == 0) break;  // the file is shorter now
        may = BytesMayChangeTheTerm(buffer + fill, static_cast<std::size_t>(n), job.Term, store.Utf8, at + n < end);
        fill += static_cast<std::size_t>(n);
        at += n;
        may = may || (fill >= job.Term.size() && Scan(buffer, buffer + fill - keep, *job.TermProbe) != nullptr);
        const std::size_t tail = std::min(keep, fill);
        std::memmove(buffer, buffer + fill - tail, tail);
        fill = tail;
    }
    if (may) NoteHit(job, b);
}

bool Printable(std::string_view term) {
    for (char c : term)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

// True when the character's codes in a piece are not empty and hold none of the term's
// bytes: it then lies outside every place of the term and joins none of its parts.
bool ApartFromTheTerm(char32_t ch, std::string_view term) {
    std::string_view codes;
    if (!FixedReading(ch, codes) || codes.empty()) return false;
    for (char c : codes)
        if (term.find(c) != std::string_view::npos) return false;
    return true;
}

}  // namespace

bool BytesMayChangeTheTerm(const std::uint8_t* bytes, std::size_t count, std::string_view term, bool utf8,
                           bool cut) {
    const bool tab = term.find(' ') != std::string_view::npos;
    const bool printable = Printable(term);
    for (std::size_t i = FirstBackspaceTabOrHigh(bytes, count, tab, utf8); i < count; i += FirstBackspaceTabOrHigh(bytes + i, count - i, tab, utf8)) {
        if (bytes[i] < 0x80 || !printable) return true;  // a backspace or a tab, or any such byte
        char32_t ch;
        const int length = DecodeUtf8(bytes + i, count - i, ch);
        if (length == 0 && cut) return true;  // the rest of the character lies beyond
        if (length > 0 && !ApartFromTheTerm(ch, term)) return true;
        i += length > 0 ? static_cast<std::size_t>(length) : 1;  // a malformed byte is its own code
    }
    return false;
}

std::size_t FirstBlockThatMayHold(const PieceStore& store, std::size_t first, std::size_t count, std::string_view term,
                                  const Probe& probe) {
    if (count == 0 || term.empty()) return first;
    count = std::min<std::size_t>(count, INT_MAX);  // the rest in a look after this one
    LookJob job;
    job.Store = &store;
    job.First = first;
    job.Term = term;
    job.TermProbe = &probe;
    // A thread for each LookBytes of the file at least: a small text is looked at on this
    // thread alone, without starting any.
    const std::int64_t from = store.Blocks[first].Offset;
    const std::int64_t to = first + count < store.Blocks.size() ? store.Blocks[first + count].Offset : store.Size;
    const std::int64_t share = std::max<std::int64_t>(1, (to - from) / static_cast<std::int64_t>(LookBytes));
    std::array<StretchReader, MaxLookThreads> readers;
    const int threads = static_cast<int>(std::min<std::int64_t>(
        {AvailableCores(), MaxLookThreads, static_cast<std::int64_t>(count), share}));
    int ready = 0;
    for (; ready < threads; ++ready) {
        readers[ready].Buffer = static_cast<std::uint8_t*>(TryAllocatePages(LookBytes));
        if (readers[ready].Buffer == nullptr) break;
        readers[ready].Capacity = LookBytes;
    }
    SliceShared shared;
    if (ready > 0) RunTasks(readers.data(), ready, static_cast<int>(count), shared, LookAtBlock, &job);
    for (int i = 0; i < ready; ++i) ReleasePages(readers[i].Buffer, readers[i].Capacity);
    // A signal that stopped the threads ends the program here.
    if (shared.Stop.load()) SafePoint();
    if (job.Error.load() != 0) FatalError(job.Error.load());
    if (ready == 0 || shared.Stop.load()) FatalError(ErrorHeapOverflow);
    return std::min(job.FirstHit.load(), first + count);
}
