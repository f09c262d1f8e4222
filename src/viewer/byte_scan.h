// Looking for a term in bytes at memory speed: two of its bytes, the rarest in a sample
// of the text, are tested 32 places at once, and the whole term only where both are right;
// and for the bytes a search's look at a file watches out for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// A term and the two of its positions whose bytes are tested first: a place is looked
// at only where both are right, so a term with one byte that the text rarely holds is
// skipped over at memory speed, whatever its other bytes are.
struct Probe {
    const std::uint8_t* Term = nullptr;  // the term's bytes (they must outlive the probe)
    std::size_t Length = 0;
    std::size_t A = 0, B = 0;  // positions in the term (the same one for one character)
};

// Picks the two positions whose bytes are the rarest in the sample (of equally rare
// ones the last for A, the first for B).
Probe MakeProbe(std::string_view term, const std::uint8_t* sample, std::size_t sampleSize);

// The offset of the first backspace, tab (where asked for) or byte from 80h up (where
// asked for) in bytes[0, count), or count. Safe on any thread.
std::size_t FirstBackspaceTabOrHigh(const std::uint8_t* bytes, std::size_t count, bool tab, bool high);

// The first place in [from, last) where the whole term begins; the term may run up to
// last + Length - 1. Safe on any thread.
const std::uint8_t* Scan(const std::uint8_t* from, const std::uint8_t* last, const Probe& probe);
