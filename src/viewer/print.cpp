// The print run: page headers, page breaks and the printing notice.
#include "viewer/print.h"

#include <string>

#include "platform/console/console.h"
#include "platform/printer/printer.h"
#include "platform/runtime/runtime.h"
#include "platform/files/text_stream.h"
#include "platform/text/document_line.h"
#include "viewer/document_run.h"
#include "viewer/node_arena.h"
#include "viewer/page.h"
#include "viewer/piece_store.h"
#include "windows/wait_for_space.h"
#include "windows/window_manager.h"

namespace {

// Empty printer lines between two pages, and after the last document line.
constexpr int LinesBetweenPages = 8;
constexpr int LinesAfterDocument = 4;
// The header's fields: the page number, and the name right-aligned behind it.
constexpr int PageNumberWidth = 2;
constexpr int NameFieldWidth = 60;

void WriteEmptyLines(int count) {
    for (int i = 0; i < count; ++i) WriteLineEnd(PrinterOut);
}

// "Seite", the page number in two columns, the name right-aligned in sixty.
void WriteHeader(int page, std::string_view name) {
    WriteText(PrinterOut, "Seite");
    WriteInteger(PrinterOut, page, PageNumberWidth);
    if (name.size() < NameFieldWidth) WriteText(PrinterOut, std::string(NameFieldWidth - name.size(), ' '));
    WriteText(PrinterOut, name);
    WriteLineEnd(PrinterOut);
}

// Writes a node's text; a code below 20h that stands for a character's glyph (a UTF-8
// "♀") goes as that glyph, while the file's own control bytes keep their meaning.
void WriteDocumentText(ViewerState& state, LineRef line) {
    const PieceRef piece = FetchPiece(state.Pieces, line);
    const std::string_view text = NodeText(piece.Node);
    const MarkRunSpan runs = NodeMarkRuns(*piece.Nodes, piece.Node);
    std::size_t at = 0;
    for (const CharMarkRun* run = runs.First; run != runs.Last; ++run) {
        if ((run->Marks & CodeGlyph) == 0 || run->From >= text.size()) continue;
        const std::size_t to = std::min<std::size_t>(run->To, text.size());
        WriteText(PrinterOut, text.substr(at, run->From - at));
        WriteGlyphText(PrinterOut, text.substr(run->From, to - run->From));
        at = to;
    }
    WriteText(PrinterOut, text.substr(at));
}

}  // namespace

void ShowDeviceDialog() {
    OpenWindow(MainWindows, 20, 9, 60, 12, 224, "Ger\x84te-Fehler", DialogWindowId);
    MoveCursor(2, 1);
    WriteLineEnd();
    WriteText("  Der Drucker ist nicht eingeschaltet !");
    WriteLineEnd();
    WriteText("    ");
    WaitForSpace();
    CloseWindow(MainWindows, FindWindow(MainWindows, DialogWindowId));
}

std::string_view PrintName(std::string_view documentName) {
    std::size_t dot = documentName.find('.');
    return dot == std::string_view::npos ? std::string_view{} : documentName.substr(0, dot);
}

void PrintDocument(ViewerState& state) {
    if (state.Head == NoLine) {
        Beep();
        return;
    }
    // The job comes first: a server that will not take it has been sent nothing yet.
    if (!BeginPrinterJob(state.DocumentName.View())) {
        ShowDeviceDialog();
        return;
    }
    std::string_view name = PrintName(state.DocumentName.View());
    std::string title = "Druckerausgabe von ";
    title += name;
    OpenWindow(MainWindows, 15, 13, 65, 16, 0, title, PrintWindowId);
    MoveCursor(2, 1);
    WriteText("     ");
    WriteText(name);
    WriteText(" wird gedruckt ! Bitte warten !");
    WriteLineEnd();
    ShowScreen();  // the notice stands while the printer is fed

    int page = 1;
    int lines = 0;
    WriteHeader(page, name);
    for (LineRef line = state.Head; line <= state.Tail; ++line) {
        SafePoint();
        if (lines > state.Y2) {
            ++page;
            lines = 0;
            WriteEmptyLines(LinesBetweenPages);
            WriteHeader(page, name);
        }
        WriteDocumentText(state, line);
        WriteLineEnd(PrinterOut);
        ++lines;
    }
    WriteEmptyLines(LinesAfterDocument);
    EndPrintRun(PrinterOut);

    MoveCursor(1, 2);
    WriteText("      ");
    WaitForSpace();
    CloseWindow(MainWindows, MainWindows.WindowCount);
}

void PrintDocumentFile(std::string_view documentName, int x1, int y1, int x2, int y2) {
    // Only a print run needs the printer, so only a print run asks the print system; a
    // printer that is not ready refuses it before the file is read.
    if (!PrinterReady()) {
        ShowDeviceDialog();
        return;
    }
    ViewerState s;
    StartViewerState(s, documentName, true, x1, y1, x2, y2);
    if (!OpenAndLoadDocument(s)) return;
    // A damaged file prints what could be read, after the file dialog has said so.
    if (s.TextDamaged) ShowFileDialog();
    PrintDocument(s);
    EndDocumentRun(s);
}
