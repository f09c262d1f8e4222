// Opening and loading a document for a view or a print run; a document that cannot be
// opened gets the file dialog.
#include "viewer/document_run.h"

#include "platform/console/console.h"
#include "platform/files/text_stream.h"
#include "platform/runtime/runtime.h"
#include "viewer/line_store.h"
#include "windows/wait_for_space.h"
#include "windows/window_ids.h"
#include "windows/window_manager.h"

void ShowFileDialog() {
    OpenWindow(MainWindows, 27, 12, 53, 15, 224, "Dateifehler", DialogWindowId);
    MoveCursor(2, 1);
    WriteLineEnd();
    WriteText("  Datei existiert nicht !");
    WriteLineEnd();
    WaitForSpace();
    CloseWindow(MainWindows, FindWindow(MainWindows, DialogWindowId));
}

namespace {

// Opens the document for reading; 0 or the DOS number of the failure. An empty name
// (the placeholder entry) names no file: it would bind the stream to standard input.
int OpenDocument(ViewerState& state) {
    if (state.DocumentName.Empty()) return ErrorFileNotFound;
    IoCheckingOff unchecked;
    BindStream(state.Document, state.DocumentName.View());
    // The loader reads the bytes itself and decides their encoding on the way.
    OpenReadBytes(state.Document);
    return LastIoError();
}

}  // namespace

void StartViewerState(ViewerState& s, std::string_view documentName, bool print, int x1, int y1, int x2, int y2) {
    s.DocumentName = documentName;
    s.Print = print;
    s.X1 = static_cast<std::uint8_t>(x1);
    s.Y1 = static_cast<std::uint8_t>(y1);
    s.X2 = static_cast<std::uint8_t>(x2);
    s.Y2 = static_cast<std::uint8_t>(y2);
}

bool OpenAndLoadDocument(ViewerState& s, const EarlyPage* early) {
    TextConsole.ConsoleBreakCheck = false;
    if (int error = OpenDocument(s); error != 0) {
        // A text that had to be read into memory first and does not fit it.
        if (error == ErrorHeapOverflow) ShowOverflowDialog();
        else ShowFileDialog();
        TextConsole.ConsoleBreakCheck = true;
        return false;
    }
    s.Abort = false;
    s.TextDamaged = s.Document.Damaged;
    LoadDocument(s, early);
    if (s.Abort) {
        TextConsole.ConsoleBreakCheck = true;
        return false;
    }
    return true;
}

void EndDocumentRun(ViewerState& s) {
    ReleaseLineStore(s);
    TextConsole.ConsoleBreakCheck = true;
}
