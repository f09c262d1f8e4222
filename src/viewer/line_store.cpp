// Document loading into the chain of display lines, and its release.
#include "viewer/line_store.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/console.h"
#include "platform/memory.h"
#include "platform/runtime.h"
#include "windows/wait_for_space.h"
#include "windows/window_manager.h"

namespace {

constexpr std::size_t NodeAlign = alignof(LineNode);
// Nodes are carved from chunks of this size while memory is plentiful.
constexpr std::size_t ChunkBytes = 256 * 1024;
constexpr std::size_t ChunkHeader = (sizeof(LineChunk) + NodeAlign - 1) & ~(NodeAlign - 1);
// Links of 4 bytes each, the length byte and the characters: the size a node counts
// for when it is weighed against the free memory.
constexpr std::int64_t CountedNodeOverhead = 9;

// Shows "Datei zu gross!" in its dialog and waits for the space key.
void ShowOverflowDialog() {
    OpenWindow(MainWindows, 30, 14, 50, 16, 0, "Overflow-Error", 50);
    MoveCursor(2, 1);
    WriteText("Datei zu gross!");
    WaitForSpace();
    CloseWindow(MainWindows, FindWindow(MainWindows, 50));
}

// Takes a new chunk with room for at least one node of the footprint, or returns false
// when the node does not fit the free memory. A chunk is smaller than ChunkBytes when
// little memory is left, so the last free bytes are still used.
bool TakeChunk(ViewerState& state, std::size_t textLength, std::size_t footprint) {
    std::int64_t free = FreeMemory();
    if (CountedNodeOverhead + static_cast<std::int64_t>(textLength) > free) return false;
    std::size_t least = ChunkHeader + footprint;
    std::size_t size = least;
    if (free / 2 > static_cast<std::int64_t>(least))
        size = std::min(ChunkBytes, static_cast<std::size_t>(free / 2));
    size = std::max(size, least);
    auto* chunk = new (AllocateBlock(size)) LineChunk{state.Chunks, size, ChunkHeader};
    state.Chunks = chunk;
    return true;
}

}  // namespace

std::size_t NodeFootprint(std::size_t length) {
    return std::max(sizeof(LineNode), (LineTextOffset + length + NodeAlign - 1) & ~(NodeAlign - 1));
}

void AppendLine(ViewerState& state, std::string_view piece) {
    std::size_t length = std::min<std::size_t>(piece.size(), 255);
    std::size_t footprint = NodeFootprint(length);
    LineChunk* chunk = state.Chunks;
    // Room already held in the current chunk needs no more memory from the system.
    if (chunk == nullptr || chunk->Size - chunk->Used < footprint) {
        if (!TakeChunk(state, length, footprint)) {
            ShowOverflowDialog();
            state.Abort = true;
            return;
        }
        chunk = state.Chunks;
    }
    auto* bytes = reinterpret_cast<unsigned char*>(chunk) + chunk->Used;
    chunk->Used += footprint;
    auto* node = new (bytes) LineNode{state.Tail, nullptr, static_cast<std::uint8_t>(length)};
    std::memcpy(bytes + LineTextOffset, piece.data(), length);
    if (state.Tail == nullptr) state.Head = node;
    else state.Tail->Next = node;
    state.Tail = node;
}

void LoadDocument(ViewerState& state) {
    int wrap = state.X2 - state.X1 - 3;
    state.WrapWidth = static_cast<std::uint8_t>(std::clamp(wrap, 1, 255));
    bool firstLine = true;
    RefreshFreeMemory();
    while (!state.Abort && !AtEndOfFile(state.Document)) {
        SafePoint();
        ReadLine(state.Document, state.LineBuffer, 255);
        // A first line carrying the title marker holds the menu title: it is never shown.
        if (firstLine && state.LineBuffer.View().find('\xFA') != std::string_view::npos)
            state.LineBuffer = " ";
        firstLine = false;
        std::string_view rest = state.LineBuffer.View();
        do {
            std::size_t n = std::min<std::size_t>(rest.size(), state.WrapWidth);
            AppendLine(state, rest.substr(0, n));
            rest.remove_prefix(n);
        } while (!state.Abort && !rest.empty());
    }
    CloseStream(state.Document);
    // Nothing of a partly read document stays in memory.
    if (state.Abort) ReleaseLineStore(state);
}

void ReleaseLineStore(ViewerState& state) {
    LineChunk* chunk = state.Chunks;
    while (chunk != nullptr) {
        LineChunk* next = chunk->Next;
        std::size_t size = chunk->Size;
        chunk->~LineChunk();
        ReleaseBlock(chunk, size);
        chunk = next;
    }
    state.Chunks = nullptr;
    state.Head = nullptr;
    state.Tail = nullptr;
}
