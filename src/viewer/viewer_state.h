// The state of one view or print run (ViewerState), the document's display lines
// (LineNode, reached by number through PieceStore) and the viewer settings that last for
// the whole run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <array>
#include <vector>

#include "platform/runtime/short_string.h"
#include "platform/files/text_stream.h"

// One display line, laid out in the store's chunks without links: its length byte,
// exactly Length characters of code page 437 text and the length byte once more. The
// next node lies directly behind it and the previous one directly before it (found
// through that one's trailing length); a chunk's nodes are framed by an end mark
// (a byte no length takes) followed by the link to the neighbouring chunk's node.
struct LineNode {
    std::uint8_t Length = 0;
};

// The end mark that frames a chunk's nodes; no piece is this long.
constexpr std::uint8_t ChunkEndMark = 0xFF;
// The longest piece a node holds.
constexpr std::size_t MaxPieceLength = ChunkEndMark - 1;

// The node's text.
inline std::string_view NodeText(const LineNode* node) {
    return {reinterpret_cast<const char*>(node) + 1, node->Length};
}

// The node after node, or none after the last one.
inline LineNode* NextNode(const LineNode* node) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(node) + node->Length + 2;
    if (*p != ChunkEndMark) return reinterpret_cast<LineNode*>(const_cast<std::uint8_t*>(p));
    LineNode* next;
    std::memcpy(&next, p + 1, sizeof next);
    return next;
}

// The node before node, or none before the first one.
inline LineNode* PrevNode(const LineNode* node) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(node) - 1;
    if (*p != ChunkEndMark) return reinterpret_cast<LineNode*>(const_cast<std::uint8_t*>(p - *p - 1));
    LineNode* prev;
    std::memcpy(&prev, p - sizeof prev, sizeof prev);
    return prev;
}

// A piece of accounted memory from which the line store carves its nodes one after
// the other; the store's chunks are chained in file order.
struct LineChunk {
    LineChunk* Next = nullptr;
    std::size_t Size = 0;  // bytes of the whole chunk, header included
    std::uint8_t* End = nullptr;  // the end mark behind its last node
};

// Where a chunk's first node lies.
constexpr std::size_t ChunkLeadBytes = sizeof(LineChunk) + sizeof(LineNode*) + 1;

// A run of marked characters of a node (bright, or a code that stands for its glyph:
// the marks of document_line.h), for the few lines that have any.
struct CharMarkRun {
    const LineNode* Node;
    std::uint8_t From, To;  // the characters [From, To) of the node's text
    std::uint8_t Marks;
};
struct CharMarks;  // the runs of an arena, kept by node

// Chunks and the nodes carved from them, in file order: a text held whole, a block of
// pieces read again from the file, or an early page's first pieces.
struct NodeArena {
    LineChunk* First = nullptr;
    LineChunk* Last = nullptr;
    std::uint8_t* Pos = nullptr;    // where the next node goes in Last
    std::uint8_t* Limit = nullptr;  // where the room for nodes in Last ends
    LineNode* FirstNode = nullptr;
    LineNode* LastNode = nullptr;
    std::size_t ChunkHint = 0;      // bytes the nodes still to come are expected to take (0: unknown)
    CharMarks* Marks = nullptr;     // none while no node has a marked character
};

// A place the pieces can be read again from: the file offset where a line begins, and
// the number of pieces before that line (in its stretch while loading, in the whole
// text afterwards).
struct PieceCheckpoint {
    std::int64_t Offset = 0;
    std::int64_t Piece = 0;
};

// Checkpoints noted while loading, in pages of the accounted memory, shared by short
// lists (a loading thread takes nothing from the heap, so it reserves no heap of its own);
// grown and given back by GrowCheckpoints and ReleaseCheckpoints (node_arena).
struct CheckpointList {
    PieceCheckpoint* Items = nullptr;
    std::size_t Count = 0;
    std::size_t Capacity = 0;  // items the slot or the pages hold
};

// A block of pieces decoded: the nodes of the pieces from one checkpoint to the next.
struct CachedBlock {
    std::int64_t Block = -1;  // none
    NodeArena Nodes;
    std::vector<const LineNode*> Every;  // every 64th node, from the first
    std::int64_t Count = 0;              // nodes decoded
    std::uint64_t Used = 0;              // when last used, for the choice of the one to reuse
};

// The document's pieces (piece_store): read again from the file, or held in memory.
struct PieceStore {
    std::int64_t Count = 0;  // pieces of the document
    bool Paged = false;      // read again from Stream; else the whole text is Cache[0]
    const TextStream* Stream = nullptr;
    std::int64_t Size = 0;   // the file's size when it was opened: nothing beyond is read
    bool Utf8 = false;       // the encoding decided for the whole text
    std::uint8_t WrapWidth = 70;
    std::size_t ReadBytes = 64 << 10;  // the read buffer of a block read again
    std::vector<PieceCheckpoint> Blocks;  // in file order, Piece ascending; Blocks[0] at piece 0
    std::array<CachedBlock, 3> Cache;
    std::uint64_t Clock = 0;
};

// A line of the document by its piece number; NoLine: none.
using LineRef = std::int64_t;
constexpr LineRef NoLine = -1;

struct ViewerState {
    String255 DocumentName;
    bool Print = false;
    // Interior corners of the document window (screen columns and rows from 1).
    std::uint8_t X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
    LineRef Head = NoLine;
    LineRef Tail = NoLine;
    String255 LineBuffer;
    std::uint8_t Key = 0;
    TextStream Document;
    bool Abort = false;
    std::uint8_t PageHeight = 0;
    // The longest piece stored, from the window arguments as they were passed.
    std::uint8_t WrapWidth = 0;
    // The nodes on the first and the last written row of the document window, and
    // how many rows from the top are written.
    LineRef TopLine = NoLine;
    LineRef BottomLine = NoLine;
    int ShownRows = 0;
    // The memory the nodes of a text read line by line are carved from while it loads.
    NodeArena Nodes;
    // The document's pieces once loaded.
    PieceStore Pieces;
    // The store holds the text only up to where the file was damaged (corrupt or cut
    // compressed data): the file dialog follows the first page.
    bool TextDamaged = false;
};

// Program-wide viewer settings; they keep their values from one view to the next.
extern String12 KeyName;      // the legend's key-name field, always 10 characters
extern bool BeepOn;           // the bell switch, toggled by F2
extern bool SearchMode;       // on between the key F and the end of the search input
extern String12 SearchTerm;   // the last search term typed
extern String12 LastSearchTerm;  // the term of the last search made, for F3
extern bool SearchAgainMode;  // on between F3 and the search it makes

// Sets the program-wide viewer settings to their start values (for a new run and tests).
void ResetViewerSettings();
