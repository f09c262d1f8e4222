// The early page: the first pieces of the stretches read so far, copied into a small
// store of the page's own and handed to the view.
#include "viewer/early_page.h"

#include "viewer/node_arena.h"
#include "viewer/piece_store.h"

namespace {

// Walks the pieces of the stretches read from the first on, at most rows of them, and
// hands each to take; the number walked, or -1 when a stretch among them went wrong.
template <typename Take>
int WalkFirstPieces(const EarlyWatch& w, int rows, Take take) {
    int pieces = 0;
    for (int i = 0; i < w.Prefix && pieces < rows; ++i) {
        const DocumentSlice& slice = *w.Slices[i];
        if (SliceTroubled(slice)) return -1;
        if (slice.CountOnly) break;  // a stretch that keeps no pieces ends what the page may show
        const NodeArena& nodes = slice.Nodes;
        for (const LineNode* n = nodes.FirstNode; n != nullptr && pieces < rows;
             n = n == nodes.LastNode ? nullptr : NextNode(n)) {
            take(n);
            ++pieces;
        }
        if (slice.EndedByCtrlZ) break;
    }
    return pieces;
}

}  // namespace

// Shows the view's first page once the stretches read from the first on hold a page
// of pieces: a copy of them in a small store of its own, drawn and given back again.
// What the page shows is drawn once more from the whole store when the load is over
// (only the cells that differ reach the terminal: none, unless the encoding decided for
// the whole text changes a piece shown).
void TryEarlyPage(EarlyWatch& w) {
    while (w.Prefix < w.Count && w.Done[w.Prefix].load(std::memory_order_acquire)) ++w.Prefix;
    const int rows = w.Page->Rows;
    if (WalkFirstPieces(w, rows, [](const LineNode*) {}) < rows) return;
    NodeArena page;
    page.ChunkHint = static_cast<std::size_t>(rows) * (MaxPieceLength + 2);  // a page's nodes at most
    bool copied = true;
    WalkFirstPieces(w, rows, [&](const LineNode* n) {
        if (copied) copied = PutNode(page, reinterpret_cast<const std::uint8_t*>(n) + 1, n->Length) == PutResult::Done;
    });
    if (copied) {
        FinishArena(page);
        ViewerState& state = *w.State;
        StoreInMemory(state.Pieces, page);
        state.Head = 0;
        state.Tail = state.Pieces.Count - 1;
        w.Page->Show(state);
        ReleasePieceStore(state.Pieces);
        state.Head = state.Tail = state.TopLine = state.BottomLine = NoLine;
        w.Shown = true;
    }
    ReleaseArena(page);
}

