// Drawing a page of the line store into the document window.
#include "viewer/page.h"

#include "platform/console/console.h"

// Walks the node chain from top, one node per row, and records where it stopped; a null top leaves
// window, BottomLine and ShownRows unchanged.
LineNode* DrawPage(ViewerState& state, LineNode* top) {
    if (top == nullptr) {
        Beep();
        return state.BottomLine;
    }
    ClearWindow();
    // A PageHeight of 21 allows rows 1 to 23.
    const int rows = state.PageHeight + 2;
    LineNode* node = top;
    for (int row = 1;; ++row) {
        MoveCursor(2, row);
        WriteGlyphs(NodeText(node));
        // Tested after drawing, so BottomLine is the last node shown, never null.
        if (NextNode(node) == nullptr || row == rows) {
            state.ShownRows = row;
            state.BottomLine = node;
            return node;
        }
        node = NextNode(node);
    }
}

void Beep() {
    if (BeepOn) WriteChar(7);
    else KeyName = "- beep ! -";
}
