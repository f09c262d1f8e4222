// The line store's memory: nodes carved one after the other from accounted chunks,
// the chunks framed so that the nodes link without pointers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "viewer/viewer_state.h"

enum class PutResult : std::uint8_t { Done, Overflow, OutOfMemory };

// Takes a new chunk with room for a node of length characters: Overflow when the
// node does not fit the free memory, OutOfMemory when the system refuses the chunk.
// Safe to call from several threads.
PutResult TakeChunk(NodeArena& arena, std::size_t length);

// Copies a short piece: whole words, the last one overlapping the one before, so a
// copy of a few bytes costs a few instructions (an inlined block copy of unknown length
// starts slowly on some processors, and most pieces are short).
inline void CopyPiece(std::uint8_t* to, const std::uint8_t* from, std::size_t length) {
    if (length >= 8) {
        std::uint64_t word;
        std::size_t at = 0;
        for (; at + 8 < length; at += 8) {
            std::memcpy(&word, from + at, 8);
            std::memcpy(to + at, &word, 8);
        }
        std::memcpy(&word, from + length - 8, 8);
        std::memcpy(to + length - 8, &word, 8);
    } else if (length >= 4) {
        std::uint32_t a, b;
        std::memcpy(&a, from, 4);
        std::memcpy(&b, from + length - 4, 4);
        std::memcpy(to, &a, 4);
        std::memcpy(to + length - 4, &b, 4);
    } else {
        for (std::size_t i = 0; i < length; ++i) to[i] = from[i];
    }
}

// Appends a node holding text[0, length) (length at most MaxPieceLength).
inline PutResult PutNode(NodeArena& arena, const std::uint8_t* text, std::size_t length) {
    if (static_cast<std::size_t>(arena.Limit - arena.Pos) < length + 2) {
        PutResult result = TakeChunk(arena, length);
        if (result != PutResult::Done) return result;
    }
    std::uint8_t* p = arena.Pos;
    p[0] = static_cast<std::uint8_t>(length);
    CopyPiece(p + 1, text, length);
    p[length + 1] = static_cast<std::uint8_t>(length);
    arena.LastNode = reinterpret_cast<LineNode*>(p);
    arena.Pos = p + length + 2;
    return PutResult::Done;
}

// Appends count empty nodes (a zero length before and after each).
inline PutResult PutEmptyNodes(NodeArena& arena, std::size_t count) {
    while (count > 0) {
        std::size_t room = static_cast<std::size_t>(arena.Limit - arena.Pos) / 2;
        if (room == 0) {
            PutResult result = TakeChunk(arena, 0);
            if (result != PutResult::Done) return result;
            continue;
        }
        std::size_t n = std::min(count, room);
        std::memset(arena.Pos, 0, 2 * n);
        arena.LastNode = reinterpret_cast<LineNode*>(arena.Pos + 2 * n - 2);
        arena.Pos += 2 * n;
        count -= n;
    }
    return PutResult::Done;
}

// Moves the list into a larger slot of a page shared with other lists, or, once it needs a
// page's worth, into pages of its own (twice as many each time); false when they do not
// fit the free memory or the system refuses them. Safe to call from several threads.
bool GrowCheckpoints(CheckpointList& list);

// Gives the list's pages back; the list is empty afterwards. Safe from several threads.
void ReleaseCheckpoints(CheckpointList& list);

// Closes the arena's last chunk behind its last node, so the last node has no next one.
void FinishArena(NodeArena& arena);

// Gives the unused pages behind the finished arena's last node back; nothing more
// is appended to it afterwards. Safe to call from several threads.
void TrimArena(NodeArena& arena);

// Empties the arena but keeps its first chunk for the nodes put next (the others and the
// marks given back), so an arena filled again and again takes no fresh pages.
void ResetArena(NodeArena& arena);

// Gives every chunk of the arena back; the arena is empty afterwards. Safe to call
// from several threads.
void ReleaseArena(NodeArena& arena);

// Notes that the characters [from, to) of the arena's last node carry marks.
void AddCharMarks(NodeArena& arena, std::size_t from, std::size_t to, std::uint8_t marks);
// Puts the arena's mark runs in the order NodeMarkRuns looks them up in; called once
// the store is complete.
void SortCharMarks(NodeArena& arena);
// The mark runs of node in the sorted arena, in text order: [first, last); empty when
// it has none.
struct MarkRunSpan {
    const CharMarkRun* First = nullptr;
    const CharMarkRun* Last = nullptr;
};
MarkRunSpan NodeMarkRuns(const NodeArena& arena, const LineNode* node);
