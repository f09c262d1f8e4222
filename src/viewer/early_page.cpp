// The early page: the first pieces of the stretches read so far, copied into a small
// store of the page's own and handed to the view.
#include "viewer/early_page.h"

#include "viewer/node_arena.h"
#include "viewer/piece_store.h"

namespace {

// The first pieces known so far: how many (at most a page), and whether the load can add
// no piece before them any more until it ends (the stretches that keep their pieces are
// read, or the text has ended); Pieces is -1 when a stretch among them went wrong.
struct FirstPieces {
    int Pieces = 0;
    bool Final = false;
};

// Walks the pieces of the stretches read from the first on, at most rows of them, and
// hands each to take.
template <typename Take>
FirstPieces WalkFirstPieces(const EarlyWatch& w, int rows, Take take) {
    FirstPieces known;
    int i = 0;
    for (; i < w.Count && known.Pieces < rows; ++i) {
        const DocumentSlice& slice = *w.Slices[i];
        // A stretch that keeps no pieces ends what the page may show before the load ends.
        if (slice.CountOnly) break;
        if (i >= w.Prefix) return known;  // not read yet
        if (SliceTroubled(slice)) return {-1, false};
        const NodeArena& nodes = slice.Nodes;
        for (const LineNode* n = nodes.FirstNode; n != nullptr && known.Pieces < rows;
             n = n == nodes.LastNode ? nullptr : NextNode(n)) {
            take(n);
            ++known.Pieces;
        }
        if (slice.EndedByCtrlZ) {
            known.Final = true;
            return known;
        }
    }
    known.Final = known.Pieces < rows;
    return known;
}

}  // namespace

// Shows the view's first page once the stretches read from the first on hold a page of
// pieces, or once they hold all the pieces the load keeps before its end (a long first
// line, a short text before a Ctrl-Z): a copy of them in a small store of its own,
// drawn and given back again. Those are the document's first pieces, so the rows shown
// are its first rows; what the page shows is drawn once more from the whole store when
// the load is over, which fills the rows left blank where more pieces follow far on
// (only the cells that differ reach the terminal: none, unless more pieces came or the
// encoding decided for the whole text changes a piece shown).
void TryEarlyPage(EarlyWatch& w) {
    while (w.Prefix < w.Count && w.Done[w.Prefix].load(std::memory_order_acquire)) ++w.Prefix;
    const int rows = w.Page->Rows;
    const FirstPieces known = WalkFirstPieces(w, rows, [](const LineNode*) {});
    // An empty text (a Ctrl-Z first) waits for the view's own empty page.
    if (known.Pieces <= 0 || (known.Pieces < rows && !known.Final)) return;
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

