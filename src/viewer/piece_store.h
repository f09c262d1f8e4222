// The document's pieces reached by number: read again from the file where they are
// needed (from a checkpoint every few thousand pieces, into a small cache), or, for a
// text that cannot be read again, kept in memory whole.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/files/text_stream.h"
#include "viewer/document_slice.h"
#include "viewer/node_arena.h"
#include "viewer/viewer_state.h"

// A piece: its node and the arena holding it (for its marks). Valid until the next
// FetchPiece on the same store.
struct PieceRef {
    const LineNode* Node = nullptr;
    const NodeArena* Nodes = nullptr;
};

// Makes the finished arena the whole store (a text held in memory); arena is empty afterwards.
void StoreInMemory(PieceStore& store, NodeArena& arena);

// Makes the store read its pieces again from the open stream (size bytes as opened) at
// the checkpoints (ascending, the first at piece 0), count pieces in all.
void StoreFromFile(PieceStore& store, const TextStream& stream, std::int64_t size, bool utf8, std::uint8_t wrapWidth,
                   std::vector<PieceCheckpoint> checkpoints, std::int64_t count);

// The piece with the given number (0 to Count - 1). Where the file no longer holds it
// (shrunk or rewritten since it was read) an empty piece stands in; a read error ends the
// program through FatalError with its number.
PieceRef FetchPiece(PieceStore& store, std::int64_t index);

// The decoded block holding the piece, and the piece's node in it; for the search,
// which scans a block's nodes as a whole. first: the block's first piece number.
const CachedBlock& FetchBlockOf(PieceStore& store, std::int64_t index, std::int64_t& first, const LineNode*& node);

// Sets slice up to read block b of a paged store again (its pieces in file order).
void SliceForBlock(const PieceStore& store, DocumentSlice& slice, std::size_t b);

// Gives every block and the index back; the store is empty afterwards.
void ReleasePieceStore(PieceStore& store);
