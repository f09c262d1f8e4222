// The state of one view or print run (ViewerState), the document's chain of display
// lines (LineNode) and the viewer settings that last for the whole run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/short_string.h"
#include "platform/text_stream.h"

// One display line: the links, the length byte and, directly behind them in the same
// piece of memory, exactly Length characters of code page 437 text.
struct LineNode {
    LineNode* Prev = nullptr;
    LineNode* Next = nullptr;
    std::uint8_t Length = 0;
};

// Where a node's characters begin, counted from the node's first byte.
constexpr std::size_t LineTextOffset = offsetof(LineNode, Length) + 1;

// The node's text.
inline std::string_view NodeText(const LineNode* node) {
    return {reinterpret_cast<const char*>(node) + LineTextOffset, node->Length};
}

// A piece of accounted memory from which the line store carves its nodes one after
// the other; the store's chunks are chained newest first.
struct LineChunk {
    LineChunk* Next = nullptr;
    std::size_t Size = 0;  // bytes of the whole chunk, header included
    std::size_t Used = 0;  // bytes taken, header included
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
    LineChunk* Chunks = nullptr;
};

// Program-wide viewer settings; they keep their values from one view to the next.
extern String12 KeyName;      // the legend's key-name field, always 10 characters
extern bool BeepOn;           // the bell switch, toggled by F2
extern bool SearchMode;       // on between the key F and the end of the search input
extern String12 SearchTerm;   // the last search term typed

// Sets the program-wide viewer settings to their start values (for a new run and tests).
void ResetViewerSettings();
