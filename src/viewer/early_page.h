// A view's first page while the rest of a large document still loads: what the view
// hands the loader, and the loader's watch over its first stretches.
#pragma once

#include <array>
#include <atomic>

#include "viewer/document_slice.h"
#include "viewer/viewer_state.h"

// A view's first page while the rest of a large document is still being read. Show gets
// the state being loaded with its store holding the document's first pieces, Rows of them
// or fewer where the first stretch holds fewer (valid only during the call), and draws
// them; the store is released afterwards and Head is none again. Withdraw takes that picture back when the load ends in an overflow after all
// (the index of a huge document that does not fit), before the overflow dialog is shown.
struct EarlyPage {
    int Rows = 0;
    void (*Show)(ViewerState& state) = nullptr;
    void (*Withdraw)(ViewerState& state) = nullptr;
};

// The first pass's stretches as a view's early page watches them: which are read, how
// many from the first on are known to be, and whether the page is shown.
struct EarlyWatch {
    const EarlyPage* Page = nullptr;
    ViewerState* State = nullptr;
    DocumentSlice* const* Slices = nullptr;  // in file order
    int Count = 0;
    std::array<std::atomic<bool>, MaxSlicesPerLoad> Done{};
    int Prefix = 0;
    bool Shown = false;
};

// Shows the view's first page once the stretches read from the first on hold a page of
// pieces, or all the pieces the load keeps before its end (Done of each set by the
// thread that read it); called by the program's own thread after each stretch it has
// read, until the page is shown.
void TryEarlyPage(EarlyWatch& watch);
