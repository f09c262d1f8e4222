// The term probe and its scans, and the scan for the bytes a look at a file watches out
// for: SSE2 and, where the processor has it, AVX2.
#include "viewer/byte_scan.h"

#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Compares all Length bytes, the two already tested included, so the caller must ensure that the
// whole term is readable from at.
bool Matches(const std::uint8_t* at, const Probe& probe) { return std::memcmp(at, probe.Term, probe.Length) == 0; }

// The first place in [from, last) where the whole term begins; the term may run up to
// last + Length - 1. Scalar, for the ends of blocks and machines without SSE2.
const std::uint8_t* ScanPlain(const std::uint8_t* from, const std::uint8_t* last, const Probe& probe) {
    // Only A's byte is searched for here; B plays no part in the scalar scan.
    const std::uint8_t a = probe.Term[probe.A];
    while (from < last) {
        // The search is shifted by A, so a hit at h means a term beginning at h - A. With A = 2
        // and places 100 to 109 to test, bytes 102 to 111 are searched, and a hit at 105 gives the
        // place 103.
        const auto* hit = static_cast<const std::uint8_t*>(std::memchr(from + probe.A, a, static_cast<std::size_t>(last - from)));
        if (hit == nullptr) return nullptr;
        const std::uint8_t* at = hit - probe.A;
        if (Matches(at, probe)) return at;
        // Goes on one place further, not a whole term further, since places may overlap: in "aaab"
        // the term "aab" begins at the second byte.
        from = at + 1;
    }
    return nullptr;
}

#if defined(__x86_64__)
// Bit k of mask stands for the place p + k. The bits are taken from the lowest up, so the place
// returned is the earliest one in the block.
const std::uint8_t* CheckHits(const std::uint8_t* p, unsigned mask, const Probe& probe) {
    while (mask != 0) {
        const std::uint8_t* at = p + __builtin_ctz(mask);
        if (Matches(at, probe)) return at;
        // Clears the lowest set bit: 10100 becomes 10000 in binary.
        mask &= mask - 1;
    }
    return nullptr;
}

const std::uint8_t* ScanSse2(const std::uint8_t* from, const std::uint8_t* last, const Probe& probe) {
    const __m128i a = _mm_set1_epi8(static_cast<char>(probe.Term[probe.A]));
    const __m128i b = _mm_set1_epi8(static_cast<char>(probe.Term[probe.B]));
    const std::uint8_t* p = from;
    // Needs 16 whole places before last, not just 16 readable bytes. The loads then end at last +
    // Length - 2 at the latest, the furthest byte a term beginning before last can cover.
    for (; last - p >= 16; p += 16) {
        // Both loads are shifted by their position in the term, so bit k of either comparison
        // speaks of the same beginning p + k.
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + probe.A));
        __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + probe.B));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(x, a), _mm_cmpeq_epi8(y, b))));
        if (mask != 0)
            if (const std::uint8_t* at = CheckHits(p, mask, probe)) return at;
    }
    return ScanPlain(p, last, probe);
}

// The attribute allows AVX2 instructions in this function alone; it may be called only after the
// processor has been asked for them.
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
        // One test covers all 64 places, so a block without a candidate costs no mask extraction.
        if (_mm256_testz_si256(_mm256_or_si256(h0, h1), _mm256_or_si256(h0, h1))) continue;
        // The lower half is checked before the upper one, or a later place could be returned
        // first.
        if (const std::uint8_t* at = CheckHits(p, static_cast<unsigned>(_mm256_movemask_epi8(h0)), probe)) return at;
        if (const std::uint8_t* at = CheckHits(p + 32, static_cast<unsigned>(_mm256_movemask_epi8(h1)), probe)) return at;
    }
    // At most 63 places are left; the 16-byte loop takes up to three blocks of them and the scalar
    // scan the last 15 or fewer.
    return ScanSse2(p, last, probe);
}

#endif

constexpr std::uint8_t Backspace = 0x08, Tab = 0x09;

std::size_t FirstOfPlain(const std::uint8_t* bytes, std::size_t count, bool tab, bool high) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t c = bytes[i];
        if (c == Backspace || (tab && c == Tab) || (high && c >= 0x80)) return i;
    }
    return count;
}

#if defined(__x86_64__)
// 32 bytes at a time: a backspace, a tab (where asked for; else the backspace again) and
// the high bit (where asked for) of each byte gathered into one mask.
std::size_t FirstOfSse2(const std::uint8_t* bytes, std::size_t count, bool tab, bool high) {
    const __m128i bs = _mm_set1_epi8(static_cast<char>(Backspace));
    const __m128i ht = _mm_set1_epi8(static_cast<char>(tab ? Tab : Backspace));
    // A zero mask switches the high-byte test off without a branch in the loop. The top bit alone
    // is enough, because movemask collects just that bit of each byte, and a comparison that holds
    // sets it too.
    const __m128i highBit = _mm_set1_epi8(static_cast<char>(high ? 0x80 : 0));
    std::size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 16));
        const __m128i m0 = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v0, bs), _mm_cmpeq_epi8(v0, ht)), _mm_and_si128(v0, highBit));
        const __m128i m1 = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v1, bs), _mm_cmpeq_epi8(v1, ht)), _mm_and_si128(v1, highBit));
        const auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(m0)) |
                          static_cast<std::uint32_t>(_mm_movemask_epi8(m1)) << 16;
        // Bit k is the byte at i + k: with i = 64, a match in byte 5 of v1 is bit 21 and gives 85.
        if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
    // The tail's result counts from bytes + i. When nothing is found there it is count - i, so the
    // sum is count, as promised.
    return i + FirstOfPlain(bytes + i, count - i, tab, high);
}

__attribute__((target("avx2"))) std::size_t FirstOfAvx2(const std::uint8_t* bytes, std::size_t count, bool tab,
                                                        bool high) {
    const __m256i bs = _mm256_set1_epi8(static_cast<char>(Backspace));
    const __m256i ht = _mm256_set1_epi8(static_cast<char>(tab ? Tab : Backspace));
    const __m256i highBit = _mm256_set1_epi8(static_cast<char>(high ? 0x80 : 0));
    std::size_t i = 0;
    for (; i + 64 <= count; i += 64) {
        const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
        const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i + 32));
        const __m256i m0 = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v0, bs), _mm256_cmpeq_epi8(v0, ht)),
                                           _mm256_and_si256(v0, highBit));
        const __m256i m1 = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v1, bs), _mm256_cmpeq_epi8(v1, ht)),
                                           _mm256_and_si256(v1, highBit));
        // movemask returns a signed int, negative when its byte 31 matches. Without the cast to 32
        // unsigned bits, widening would fill the upper half with ones.
        const std::uint64_t mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(m0)) |
                                   static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(m1))) << 32;
        if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctzll(mask));
    }
    return i + FirstOfSse2(bytes + i, count - i, tab, high);
}
#endif

}  // namespace

// The term must not be empty, since Length - 1 would wrap. The sample may be: all counts are then
// equal. A poor sample costs only speed, because every candidate is compared in full.
Probe MakeProbe(std::string_view term, const std::uint8_t* sample, std::size_t sampleSize) {
    std::uint32_t count[256] = {};
    for (std::size_t i = 0; i < sampleSize; ++i) ++count[sample[i]];
    Probe probe;
    probe.Term = reinterpret_cast<const std::uint8_t*>(term.data());
    probe.Length = term.size();
    auto at = [&](std::size_t i) { return count[probe.Term[i]]; };
    std::size_t a = probe.Length - 1;
    // Runs from the last position but one down to 0; the strict comparison keeps the later of
    // equally rare positions.
    for (std::size_t i = probe.Length - 1; i-- > 0;)
        if (at(i) < at(a)) a = i;
    // B: the rarest of the other positions, one with another byte than A's first.
    auto weight = [&](std::size_t i) {
        // The added 2^32 exceeds any count, so a position repeating A's byte is chosen only when
        // there is no other. For "anna" with a counted 5 times and n 900 times, A is 3 and B is 1,
        // although the a at 0 is rarer.
        return (probe.Term[i] == probe.Term[a] ? std::uint64_t{1} << 32 : 0) + at(i);
    };
    std::size_t b = a;
    // b == a means that nothing is chosen yet; with a term of one byte it stays so, and both tests
    // look at the same byte.
    for (std::size_t i = 0; i < probe.Length; ++i)
        if (i != a && (b == a || weight(i) < weight(b))) b = i;
    probe.A = a;
    probe.B = b;
    return probe;
}

#if defined(__x86_64__)
const std::uint8_t* Scan(const std::uint8_t* from, const std::uint8_t* last, const Probe& probe) {
    // Asked once, at the first call; the language makes this initialization safe when several
    // threads arrive together.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 ? ScanAvx2(from, last, probe) : ScanSse2(from, last, probe);
}
#else
const std::uint8_t* Scan(const std::uint8_t* from, const std::uint8_t* last, const Probe& probe) {
    return ScanPlain(from, last, probe);
}
#endif

std::size_t FirstBackspaceTabOrHigh(const std::uint8_t* bytes, std::size_t count, bool tab, bool high) {
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 ? FirstOfAvx2(bytes, count, tab, high) : FirstOfSse2(bytes, count, tab, high);
#else
    return FirstOfPlain(bytes, count, tab, high);
#endif
}

