// The state of one view or print run (ViewerState), the document's chain of display
// lines (LineNode) and the viewer settings that last for the whole run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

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

// Chunks and the nodes carved from them, in file order: a whole store, or the part of
// one that a loading thread builds.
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

struct ViewerState {
    String255 DocumentName;
    bool Print = false;
    // Interior corners of the document window (screen columns and rows from 1).
    std::uint8_t X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
    LineNode* Head = nullptr;
    LineNode* Tail = nullptr;
    String255 LineBuffer;
    std::uint8_t Key = 0;
    TextStream Document;
    bool Abort = false;
    std::uint8_t PageHeight = 0;
    // The longest piece stored, from the window arguments as they were passed.
    std::uint8_t WrapWidth = 0;
    // The nodes on the first and the last written row of the document window, and
    // how many rows from the top are written.
    LineNode* TopLine = nullptr;
    LineNode* BottomLine = nullptr;
    int ShownRows = 0;
    // The memory the nodes are carved from.
    NodeArena Nodes;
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
