// Drawing a page of the line store into the document window.
#include "viewer/page.h"

#include <algorithm>

#include "platform/console/console.h"
#include "platform/text/document_line.h"
#include "viewer/node_arena.h"
#include "viewer/piece_store.h"

namespace {

// The bright form of the window's text colour: at high intensity, or bright white where
// the text is bright already (the usual yellow), so that bold stands out.
std::uint8_t BrightForm(std::uint8_t attribute) {
    const std::uint8_t foreground = attribute & 0x0F;
    return static_cast<std::uint8_t>((attribute & 0xF0) | ((foreground & 0x08) != 0 ? 0x0F : foreground | 0x08));
}

}  // namespace

void WriteNodeText(ViewerState& state, LineRef line) {
    const PieceRef piece = FetchPiece(state.Pieces, line);
    const std::string_view text = NodeText(piece.Node);
    const MarkRunSpan runs = NodeMarkRuns(*piece.Nodes, piece.Node);
    std::size_t at = 0;
    for (const CharMarkRun* run = runs.First; run != runs.Last; ++run) {
        if ((run->Marks & CodeBright) == 0 || run->From >= text.size()) continue;
        const std::size_t to = std::min<std::size_t>(run->To, text.size());
        WriteGlyphs(text.substr(at, run->From - at));
        const std::uint8_t attribute = TextConsole.CurrentAttribute;
        TextConsole.CurrentAttribute = BrightForm(attribute);
        WriteGlyphs(text.substr(run->From, to - run->From));
        TextConsole.CurrentAttribute = attribute;
        at = to;
    }
    WriteGlyphs(text.substr(at));
}

LineRef DrawPage(ViewerState& state, LineRef top) {
    if (top == NoLine) {
        Beep();
        return state.BottomLine;
    }
    ClearWindow();
    const int rows = state.PageHeight + 2;
    LineRef line = top;
    for (int row = 1;; ++row) {
        MoveCursor(2, row);
        WriteNodeText(state, line);
        if (line >= state.Tail || row == rows) {
            state.ShownRows = row;
            state.BottomLine = line;
            return line;
        }
        ++line;
    }
}

void Beep() {
    if (BeepOn) WriteChar(7);
    else KeyName = "- beep ! -";
}
