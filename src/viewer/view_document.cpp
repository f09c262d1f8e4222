// The viewer's entry: opens and loads the document, runs the view in its windows and
// gives everything back; a print run is the print's own.
#include "viewer/view_document.h"

#include <string>

#include "platform/console/console.h"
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

// The rows of the document window of a view with these window arguments.
int ViewRows(const ViewerState& s) { return s.Y2 - s.Y1 < 8 ? 9 : s.Y2 - s.Y1 + 1; }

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

// Closes the view's two windows.
void CloseViewWindows() {
    CloseWindow(MainWindows, FindWindow(MainWindows, LegendWindowId));
    CloseWindow(MainWindows, MainWindows.WindowCount);
}

// The view's windows as opened before the load ended, and the window arguments as they
// were passed, for the case that the early page is taken back.
bool EarlyWindowsOpen = false;
std::uint8_t PassedX1 = 0, PassedY1 = 0, PassedX2 = 0, PassedY2 = 0;

// The first page of a large document, shown while the rest of it loads: the windows
// open, the page and the legend drawn and on the terminal at once.
void ShowEarlyPage(ViewerState& s) {
    PassedX1 = s.X1;
    PassedY1 = s.Y1;
    PassedX2 = s.X2;
    PassedY2 = s.Y2;
    OpenViewWindows(s);
    EarlyWindowsOpen = true;
    ShowFirstPage(s);
    ShowScreen();
}

// Takes the early page back: the windows closed, the arguments as passed.
void WithdrawEarlyPage(ViewerState& s) {
    CloseViewWindows();
    EarlyWindowsOpen = false;
    s.X1 = PassedX1;
    s.Y1 = PassedY1;
    s.X2 = PassedX2;
    s.Y2 = PassedY2;
}

}  // namespace

void ViewDocument(std::string_view documentName, bool print, int x1, int y1, int x2, int y2) {
    if (print) {
        PrintDocumentFile(documentName, x1, y1, x2, y2);
        return;
    }
    ViewerState s;
    StartViewerState(s, documentName, false, x1, y1, x2, y2);
    EarlyPage early;
    early.Rows = ViewRows(s);
    early.Show = ShowEarlyPage;
    early.Withdraw = WithdrawEarlyPage;
    EarlyWindowsOpen = false;
    // A load abandoned after its early page has taken the page back already.
    if (!OpenAndLoadDocument(s, &early)) return;
    if (!EarlyWindowsOpen) OpenViewWindows(s);
    EarlyWindowsOpen = false;
    // What could be read of a damaged file is shown, and then the file dialog over it.
    if (s.TextDamaged) {
        ShowFirstPage(s);
        ShowFileDialog();
    }
    CommandLoop(s);
    EndDocumentRun(s);
    CloseViewWindows();
}

void ViewOtherDocument(std::string_view documentName, std::string_view title) {
    OtherTitle = title;
    ShowingOther = true;
    ViewDocument(documentName, false, 4, 6, 77, 22);
    ShowingOther = false;
    OtherTitle.clear();
}
