// The viewer's entry: opens and loads the document, runs the view in its windows and
// gives everything back; a print run is the print's own.
#include "viewer/view_document.h"

#include <string>

#include "state/program_state.h"
#include "viewer/command_loop.h"
#include "viewer/document_run.h"
#include "viewer/legend.h"
#include "viewer/print.h"
#include "windows/window_manager.h"

namespace {

// The title of a view of a file that is none of the menu's documents, while it runs.
std::string OtherTitle;
bool ShowingOther = false;

// The display title of the entry chosen in the menu (or of the other file shown).
std::string_view ChosenTitle() {
    if (ShowingOther) return OtherTitle;
    if (SelectedIndex < 1 || SelectedIndex > CatalogueSlots) return {};
    return Catalogue.Entries[SelectedIndex].Title.View();
}

// Opens the legend row and the document window, a too small window enlarged.
void OpenViewWindows(ViewerState& s) {
    OpenWindow(MainWindows, s.X1 - 1, 24, s.X2 + 1, 24, StyleFrameless, "", LegendWindowId);
    if (s.X2 - s.X1 < 54) {
        s.X1 = 10;
        s.X2 = 64;
    }
    if (s.Y2 - s.Y1 < 8) {
        s.Y1 = 6;
        s.Y2 = 14;
    }
    s.PageHeight = static_cast<std::uint8_t>(s.Y2 - s.Y1 - 1);
    OpenWindow(MainWindows, s.X1, s.Y1, s.X2, s.Y2, StyleNoBrackets | StyleTitleCentred, ChosenTitle(),
               DocumentWindowId);
}

}  // namespace

void ViewDocument(std::string_view documentName, bool print, int x1, int y1, int x2, int y2) {
    if (print) {
        PrintDocumentFile(documentName, x1, y1, x2, y2);
        return;
    }
    ViewerState s;
    StartViewerState(s, documentName, false, x1, y1, x2, y2);
    if (!OpenAndLoadDocument(s)) return;
    OpenViewWindows(s);
    CommandLoop(s);
    EndDocumentRun(s);
    CloseWindow(MainWindows, FindWindow(MainWindows, LegendWindowId));
    CloseWindow(MainWindows, MainWindows.WindowCount);
}

void ViewOtherDocument(std::string_view documentName, std::string_view title) {
    OtherTitle = title;
    ShowingOther = true;
    ViewDocument(documentName, false, 4, 6, 77, 22);
    ShowingOther = false;
    OtherTitle.clear();
}
