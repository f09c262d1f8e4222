// The look at a document's blocks in the file: each thread reads a block's bytes in
// large reads and scans them for the term and for bytes the decoding changes.
#include "viewer/block_filter.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/files/text_stream.h"
#include "platform/runtime/memory.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/workers.h"
#include "viewer/document_slice.h"
#include "viewer/piece_store.h"
#include "viewer/stretch_readers.h"

namespace {

constexpr std::uint8_t Backspace = 0x08, Tab = 0x09;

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
    bool TermHasBlank = false;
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
        may = BytesMayChangeTheTerm(buffer + fill, static_cast<std::size_t>(n), job.TermHasBlank, store.Utf8);
        fill += static_cast<std::size_t>(n);
        at += n;
        may = may || (fill >= job.Term.size() && Scan(buffer, buffer + fill - keep, *job.TermProbe) != nullptr);
        const std::size_t tail = std::min(keep, fill);
        std::memmove(buffer, buffer + fill - tail, tail);
        fill = tail;
    }
    if (may) NoteHit(job, b);
}

bool AnyOfPlain(const std::uint8_t* bytes, std::size_t count, bool tab, bool high) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t c = bytes[i];
        if (c == Backspace || (tab && c == Tab) || (high && c >= 0x80)) return true;
    }
    return false;
}

#if defined(__x86_64__)
// 64 bytes at a time: a backspace, a tab (where asked for; else the backspace again) and
// the high bit (where asked for) of each byte gathered into one mask.
bool AnyOfSse2(const std::uint8_t* bytes, std::size_t count, bool tab, bool high) {
    const __m128i bs = _mm_set1_epi8(static_cast<char>(Backspace));
    const __m128i ht = _mm_set1_epi8(static_cast<char>(tab ? Tab : Backspace));
    const __m128i highBit = _mm_set1_epi8(static_cast<char>(high ? 0x80 : 0));
    std::size_t i = 0;
    for (; i + 64 <= count; i += 64) {
        __m128i any = _mm_setzero_si128();
        for (std::size_t k = 0; k < 64; k += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + k));
            any = _mm_or_si128(any, _mm_or_si128(_mm_cmpeq_epi8(v, bs), _mm_cmpeq_epi8(v, ht)));
            any = _mm_or_si128(any, _mm_and_si128(v, highBit));
        }
        if (_mm_movemask_epi8(any) != 0) return true;
    }
    return AnyOfPlain(bytes + i, count - i, tab, high);
}

__attribute__((target("avx2"))) bool AnyOfAvx2(const std::uint8_t* bytes, std::size_t count, bool tab, bool high) {
    const __m256i bs = _mm256_set1_epi8(static_cast<char>(Backspace));
    const __m256i ht = _mm256_set1_epi8(static_cast<char>(tab ? Tab : Backspace));
    const __m256i highBit = _mm256_set1_epi8(static_cast<char>(high ? 0x80 : 0));
    std::size_t i = 0;
    for (; i + 128 <= count; i += 128) {
        __m256i any = _mm256_setzero_si256();
        for (std::size_t k = 0; k < 128; k += 32) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i + k));
            any = _mm256_or_si256(any, _mm256_or_si256(_mm256_cmpeq_epi8(v, bs), _mm256_cmpeq_epi8(v, ht)));
            any = _mm256_or_si256(any, _mm256_and_si256(v, highBit));
        }
        if (_mm256_movemask_epi8(any) != 0) return true;
    }
    return AnyOfSse2(bytes + i, count - i, tab, high);
}
#endif

}  // namespace

bool BytesMayChangeTheTerm(const std::uint8_t* bytes, std::size_t count, bool termHasBlank, bool utf8) {
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 ? AnyOfAvx2(bytes, count, termHasBlank, utf8) : AnyOfSse2(bytes, count, termHasBlank, utf8);
#else
    return AnyOfPlain(bytes, count, termHasBlank, utf8);
#endif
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
    job.TermHasBlank = term.find(' ') != std::string_view::npos;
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
