// The viewer's entry: opens and loads the document, runs the view (or the print run)
// and gives everything back; a document that cannot be opened gets the file dialog,
// a print run on a printer that is not ready the device dialog.
#include "viewer/view_document.h"

#include <string>

#include "platform/console/console.h"
#include "platform/printer/printer.h"
#include "platform/files/text_stream.h"
#include "state/program_state.h"
#include "windows/wait_for_space.h"
#include "viewer/command_loop.h"
#include "viewer/legend.h"
#include "viewer/line_store.h"
#include "viewer/print.h"
#include "windows/window_manager.h"

namespace {

// Shows "Datei existiert nicht !" in the "Dateifehler" dialog and waits for the space key.
void ShowFileDialog() {
    OpenWindow(MainWindows, 27, 12, 53, 15, 224, "Dateifehler", DialogWindowId);
    MoveCursor(2, 1);
    WriteLineEnd();
    WriteText("  Datei existiert nicht !");
    WriteLineEnd();
    WaitForSpace();
    CloseWindow(MainWindows, FindWindow(MainWindows, DialogWindowId));
}

// Opens the document for reading; false when it cannot be opened. An empty name (the
// placeholder entry) names no file: it would bind the stream to standard input.
bool OpenDocument(ViewerState& state) {
    if (state.DocumentName.Empty()) return false;
    IoCheckingOff unchecked;
    BindStream(state.Document, state.DocumentName.View());
    // The loader reads the bytes itself and decides their encoding on the way.
    OpenReadBytes(state.Document);
    return LastIoError() == 0;
}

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
    ViewerState s;
    s.DocumentName = documentName;
    s.Print = print;
    s.X1 = static_cast<std::uint8_t>(x1);
    s.Y1 = static_cast<std::uint8_t>(y1);
    s.X2 = static_cast<std::uint8_t>(x2);
    s.Y2 = static_cast<std::uint8_t>(y2);

    // Printer check: only a print run needs the answer, so only a print run asks the
    // print system; a printer that is not ready refuses it before the file is read.
    if (s.Print && !PrinterReady()) {
        ShowDeviceDialog();
        return;
    }
    TextConsole.ConsoleBreakCheck = false;
    if (!OpenDocument(s)) {
        ShowFileDialog();
        TextConsole.ConsoleBreakCheck = true;
        return;
    }
    s.Abort = false;
    LoadDocument(s);
    if (s.Abort) {
        TextConsole.ConsoleBreakCheck = true;
        return;
    }
    if (s.Print) {
        PrintDocument(s);
    } else {
        OpenViewWindows(s);
        CommandLoop(s);
    }
    ReleaseLineStore(s);
    TextConsole.ConsoleBreakCheck = true;
    if (!s.Print) {
        CloseWindow(MainWindows, FindWindow(MainWindows, LegendWindowId));
        CloseWindow(MainWindows, MainWindows.WindowCount);
    }
}

void ViewOtherDocument(std::string_view documentName, std::string_view title) {
    OtherTitle = title;
    ShowingOther = true;
    ViewDocument(documentName, false, 4, 6, 77, 22);
    ShowingOther = false;
    OtherTitle.clear();
}
