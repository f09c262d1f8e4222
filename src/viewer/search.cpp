// The search input, the search and the line finder.
#include "viewer/search.h"

#include "menu/menu.h"
#include "platform/console.h"
#include "viewer/legend.h"
#include "viewer/page.h"
#include "windows/window_manager.h"

bool SearchMode = false;
String12 SearchTerm;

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
    LineNode* found = FindLine(state.TopLine, term);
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

LineNode* FindLine(LineNode* start, std::string_view term) {
    if (start == nullptr) {
        Beep();
        return nullptr;
    }
    for (LineNode* node = start; node != nullptr; node = node->Next)
        if (NodeText(node).find(term) != std::string_view::npos) return node;
    return nullptr;
}
