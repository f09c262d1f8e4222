// Fuzz target: the print run from a document file to what the printer is sent. The
// printout (the printer stream bound to a file) must be the reference pieces in the
// page layout worked out here: a "Seite" header with the page number and the name
// before the first dot, 23 lines a page, eight empty lines between pages, four after
// the last line, CR LF line ends; an empty document prints nothing. The job text made
// of it must hold each code as its glyph in UTF-8 (form feed, CR and LF as they are;
// a document's tabs are blanks by then, so 09h is its ring glyph). The first input byte chooses the document's name, the rest is the document.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "platform/headless/headless_console.h"
#include "platform/printer/printer.h"
#include "viewer/view_document.h"
#include "viewer/viewer_state.h"
#include "state/program_state.h"
#include "windows/window_manager.h"

namespace {

// The printout of the pieces as the layout describes it.
std::string ExpectedPrintout(const std::vector<std::string>& pieces, const std::string& name) {
    std::string out;
    if (pieces.empty()) return out;
    char header[128];
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i % 23 == 0) {
            if (i > 0)
                for (int k = 0; k < 8; ++k) out += "\r\n";
            std::snprintf(header, sizeof header, "Seite%2zu%60s\r\n", i / 23 + 1, name.c_str());
            out += header;
        }
        out += pieces[i];
        out += "\r\n";
    }
    return out + "\r\n\r\n\r\n\r\n";
}

// The job text of printer bytes: printable ASCII, form feed, CR and LF as they are,
// every other code its glyph in UTF-8.
std::string ExpectedJobText(std::string_view printout) {
    std::string out;
    for (char c : printout) {
        auto code = static_cast<std::uint8_t>(c);
        if ((code >= 0x20 && code < 0x7F) || c == '\f' || c == '\r' || c == '\n') out += c;
        else ReferenceAppendUtf8(out, ReferenceGlyphs()[code]);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    EnterScratchDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static const char* const Names[] = {"DOC.TXT", "LIESMICH.DOK", "README", "X.ME"};
    const std::string file = Names[data[0] % 4];
    const std::string name = file.substr(0, file.find('.') == std::string::npos ? 0 : file.find('.'));
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    KeepPlain(bytes);
    WriteWholeFile(file, bytes);
    const std::string expected = ExpectedPrintout(ReferencePieces(bytes, 70), name);

    UseHeadlessConsole();
    StartMainWindows();
    ResetViewerSettings();
    ResetShellState();
    PrinterReadyAnswer = [] { return true; };
    PrinterJobAnswer = [] { return true; };  // the job is taken without a print server
    BindStream(PrinterOut, "OUT.PRN");
    OpenWrite(PrinterOut);
    ScriptKeys({KeySpace});
    ViewDocument(file, true, 4, 6, 77, 22);
    FUZZ_CHECK(MainWindows.WindowCount == 0);
    CloseStream(PrinterOut);
    FUZZ_CHECK(LastIoError() == 0);
    const std::string printout = ReadWholeFile("OUT.PRN");
    FUZZ_CHECK(printout == expected);
    FUZZ_CHECK(PrinterText(printout) == ExpectedJobText(printout));
    std::remove(file.c_str());
    ShutDownWindowManager(MainWindows);
    return 0;
}
