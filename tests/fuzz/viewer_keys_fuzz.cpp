// Fuzz target: the viewer's keys over a loaded document on the headless console. A
// model of the page written here (top line, rows shown, the search over the reference
// pieces, the dialogs' waits for the space key) says what the document window must
// show at every key read; the window must show exactly those pieces from its top row
// on, blanks below and beside them, in one attribute, and the view must end with its
// windows closed. Input: a flags byte (bit 0: the printer is ready, bit 1: the document
// is repeated to about 64 KiB, many pages), the number of keys, one byte a key, then
// the document.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/headless/headless_console.h"
#include "platform/printer/printer.h"
#include "viewer/view_document.h"
#include "viewer/viewer_state.h"
#include "state/program_state.h"
#include "windows/window_manager.h"

namespace {

// The key a byte stands for: the viewer's keys first, then other keys and characters.
int KeyOf(std::uint8_t b) {
    static constexpr int Keys[] = {KeyUp,  KeyDown,   KeyPgUp, KeyPgDn, KeyHome, KeyEnd, KeyF2,
                                   'f',    'p',       KeyEnter, KeyEsc, KeyBackspace, KeySpace,
                                   KeyF1,  KeyLeft,   KeyDelete};
    if (b < 32) return Keys[b % 16];
    return b;
}

constexpr int PageHeight = 15;       // the standard window's rows 6 to 22, less two
constexpr int Rows = PageHeight + 2;  // rows a page shows
constexpr int WrapWidth = 70;

// What the document window shows at a key read: pieces [Top, Top + Shown), or nothing
// to check while a dialog covers it.
struct Expected {
    bool Covered = false;
    std::size_t Top = 0;
    int Shown = 0;
};

// The model of one view.
struct Model {
    const std::vector<std::string>& Pieces;
    const std::vector<int>& Keys;
    bool PrinterReady = false;
    std::size_t Next = 0;       // the next script key
    int Exhausted = 0;          // reads after the script ran out
    std::size_t Top = 0;
    int Shown = 0;
    std::vector<Expected> Reads;

    std::size_t Count() const { return Pieces.size(); }
    std::size_t Bottom() const { return Top + static_cast<std::size_t>(Shown) - 1; }
    bool BottomHasNext() const { return Shown > 0 && Bottom() + 1 < Count(); }

    // One blocking key read: what the window shows now, then the key (Esc and Space in
    // turn once the script has run out).
    int Read(bool covered) {
        Reads.push_back({covered, Top, Shown});
        if (Next < Keys.size()) return Keys[Next++];
        return ++Exhausted % 2 == 1 ? KeyEsc : KeySpace;
    }
    void Draw(std::size_t top) {
        if (Count() == 0) return;
        Top = top;
        Shown = static_cast<int>(std::min<std::size_t>(Rows, Count() - top));
    }
    // A dialog waits for the space key; an extended key's scan code never is one.
    void WaitForSpace() {
        while (Read(true) != KeySpace) {
        }
    }
    std::size_t LastPageTop() const { return Count() > PageHeight ? Count() - PageHeight : 0; }

    void Extended(int scan) {
        switch (scan) {
            case 0x51:  // PgDn
                if (BottomHasNext()) Draw(Count() - 1 - Bottom() < PageHeight ? LastPageTop() : Bottom());
                break;
            case 0x49:  // PgUp
                if (Top != 0) Draw(Top > PageHeight + 1 ? Top - 1 - PageHeight : 0);
                break;
            case 0x50:  // Down: the rows move up
                if (BottomHasNext()) ++Top;
                break;
            case 0x48:  // Up: the rows move down; a short page grows
                if (Top > 0) {
                    --Top;
                    if (Shown < Rows) ++Shown;
                }
                break;
            case 0x47:  // Home
                if (Top > 0) Draw(0);
                break;
            case 0x4F:  // End
                if (BottomHasNext()) Draw(LastPageTop());
                break;
            default:
                break;
        }
    }
    void Search() {
        std::string term;
        int code;
        do {
            code = Read(false);
            if (code >= 32 && code <= 125) {
                if (term.size() < 12) term += static_cast<char>(code);
            } else if (code == KeyBackspace && !term.empty()) {
                term.pop_back();
            }
        } while (code != KeyEnter && code != KeyEsc);
        if (term.empty() || code == KeyEsc || Count() == 0) return;
        for (std::size_t i = Top; i < Count(); ++i)
            if (Pieces[i].find(term) != std::string::npos) {
                Draw(i);
                return;
            }
    }
    void Run() {
        Draw(0);
        for (;;) {
            int key = Read(false);
            if (key & ExtendedKeyFlag) {
                Extended(key & 0xFF);
                continue;
            }
            if (key == KeyEsc) return;
            if (key == 'f' || key == 'F') Search();
            if (key == 'p' || key == 'P') {
                // Not ready: the device dialog. Ready: the printing notice, unless the
                // document is empty, which only beeps.
                if (!PrinterReady || Count() > 0) WaitForSpace();
            }
        }
    }
};

// Checks the document window of a picture against what the model expects: the
// characters in the window's attribute, those overstruck by themselves in its bright form
// (high intensity, or bright white where the text is bright already).
void CheckPage(const ScreenImage& image, const Expected& e, const std::vector<ReferencePiece>& pieces,
               std::uint8_t attribute) {
    for (int row = 1; row <= Rows; ++row) {
        const int y = 5 + row;
        std::string text, marks;
        if (row <= e.Shown) {
            text = pieces[e.Top + static_cast<std::size_t>(row) - 1].Text;
            marks = pieces[e.Top + static_cast<std::size_t>(row) - 1].Marks;
        }
        text.resize(WrapWidth, ' ');
        marks.resize(WrapWidth, '\0');
        text = " " + text + "   ";
        marks = std::string(1, '\0') + marks + std::string(3, '\0');
        for (int x = 4; x <= 77; ++x) {
            const auto at = static_cast<std::size_t>(x - 4);
            FUZZ_CHECK(image[CellOffset(x, y)] == static_cast<std::uint8_t>(text[at]));
            const std::uint8_t bright = (attribute & 0x08) ? static_cast<std::uint8_t>((attribute & 0xF0) | 0x0F)
                                                           : static_cast<std::uint8_t>(attribute | 0x08);
            const std::uint8_t shown = (marks[at] & 1) ? bright : attribute;
            FUZZ_CHECK(image[CellOffset(x, y) + 1] == shown);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    EnterScratchDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const bool ready = data[0] & 1;
    const std::size_t keyCount = std::min<std::size_t>(data[1], size - 2);
    std::vector<int> keys;
    for (std::size_t i = 0; i < keyCount; ++i) keys.push_back(KeyOf(data[2 + i]));
    std::string bytes(reinterpret_cast<const char*>(data + 2 + keyCount), size - 2 - keyCount);
    if ((data[0] & 2) && !bytes.empty()) {
        const std::string once = bytes + "\r\n";
        while (bytes.size() < (64u << 10)) bytes += once;
    }
    KeepPlain(bytes);
    WriteWholeFile("DOC.TXT", bytes);
    const std::vector<ReferencePiece> marked = ReferenceRead(bytes, WrapWidth).Pieces;
    std::vector<std::string> pieces;
    for (const ReferencePiece& piece : marked) pieces.push_back(piece.Text);
    Model model{pieces, keys, ready, 0, 0, 0, 0, {}};
    model.Run();

    UseHeadlessConsole();
    StartMainWindows();
    ResetViewerSettings();
    ResetShellState();
    PrinterReadyAnswer = ready ? +[] { return true; } : +[] { return false; };
    PrinterJobAnswer = PrinterReadyAnswer;  // no print run here ever reaches a print server
    // A print run writes to a file here.
    BindStream(PrinterOut, "OUT.PRN");
    OpenWrite(PrinterOut);
    const int windows = MainWindows.WindowCount;
    for (int key : keys) ScriptKeys({key});
    ViewDocument("DOC.TXT", false, 4, 6, 77, 22);
    FUZZ_CHECK(MainWindows.WindowCount == windows);
    FUZZ_CHECK(Headless.Snapshots.size() == model.Reads.size());
    FUZZ_CHECK(ScriptRemaining() == static_cast<int>(keys.size() - std::min(model.Next, keys.size())));
    FUZZ_CHECK(Headless.ExhaustedReads == model.Exhausted);
    const std::uint8_t attribute = Headless.Snapshots[0][CellOffset(4, 6) + 1];
    for (std::size_t i = 0; i < model.Reads.size(); ++i)
        if (!model.Reads[i].Covered) CheckPage(Headless.Snapshots[i], model.Reads[i], marked, attribute);
    CloseStream(PrinterOut);
    ShutDownWindowManager(MainWindows);
    return 0;
}
