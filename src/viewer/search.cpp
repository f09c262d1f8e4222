// The search input, the search and the line finder.
#include "viewer/search.h"

#include <cstring>

#include "menu/menu.h"
#include "platform/console.h"
#include "viewer/legend.h"
#include "viewer/page.h"
#include "windows/window_manager.h"

bool SearchMode = false;
String12 SearchTerm;
String12 LastSearchTerm;
bool SearchAgainMode = false;

namespace {

// Searches from start on and shows the result: a hit becomes the top line.
void SearchFrom(ViewerState& state, LineNode* start, std::string_view term) {
    // Past the last line nothing is found (the callers sound the bell for an empty store).
    LineNode* found = start != nullptr ? FindLineIn(state.Nodes, start, term) : nullptr;
    MoveCursor(1, 1);
    if (found != nullptr) {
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
    int code;
    do {
        code = ReadKeyCode();
        if (code >= 32 && code <= 125) {
            SearchTerm.Append(static_cast<char>(code));
            MoveCursor(8, 1);
            WriteText(SearchTerm.View());
        } else if (code == 8) {
            if (!SearchTerm.Empty()) SearchTerm = SearchTerm.View().substr(0, SearchTerm.Size() - 1);
            MoveCursor(8, 1);
            WriteText(SearchTerm.View());
            WriteChar(' ');
        }
    } while (code != 13 && code != 27);
    if (!SearchTerm.Empty() && code != 27) SearchDocument(state, SearchTerm.View());
    SearchMode = false;
}

void SearchDocument(ViewerState& state, std::string_view term) {
    LastSearchTerm = term;
    // An empty store: the bell, then "nicht gef!".
    if (state.TopLine == nullptr) FindLine(nullptr, term);
    SearchFrom(state, state.TopLine, term);
}

void SearchAgain(ViewerState& state) {
    SearchAgainMode = false;
    if (state.TopLine == nullptr) FindLine(nullptr, LastSearchTerm.View());
    SearchFrom(state, state.TopLine != nullptr ? NextNode(state.TopLine) : nullptr, LastSearchTerm.View());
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

// The first place from `from` on, before `end`, where term (at least one character) begins.
const std::uint8_t* FindBytes(const std::uint8_t* from, const std::uint8_t* end, std::string_view term) {
    if (end - from < static_cast<std::ptrdiff_t>(term.size())) return nullptr;
    return static_cast<const std::uint8_t*>(
        memmem(from, static_cast<std::size_t>(end - from), term.data(), term.size()));
}

}  // namespace

LineNode* FindLineIn(const NodeArena& nodes, LineNode* start, std::string_view term) {
    if (start == nullptr || term.empty()) return FindLine(start, term);
    const LineChunk* chunk = nodes.First;
    while (chunk != nullptr && !(Bytes(start) >= Bytes(chunk) && Bytes(start) < Bytes(chunk) + chunk->Size))
        chunk = chunk->Next;
    if (chunk == nullptr) return FindLine(start, term);
    // The nodes of a chunk lie one after the other: the term is looked for in all of
    // them at once, and a place found counts when it lies inside one node's text.
    const std::uint8_t* node = Bytes(start);
    while (chunk != nullptr) {
        const std::uint8_t* end = chunk->End;
        for (const std::uint8_t* at = FindBytes(node, end, term); at != nullptr; at = FindBytes(at + 1, end, term)) {
            while (node + node[0] + 2 <= at) node += node[0] + 2;
            if (at > node && at + term.size() <= node + 1 + node[0])
                return reinterpret_cast<LineNode*>(const_cast<std::uint8_t*>(node));
        }
        chunk = chunk->Next;
        if (chunk != nullptr) node = Bytes(chunk) + ChunkLeadBytes;
    }
    return nullptr;
}
