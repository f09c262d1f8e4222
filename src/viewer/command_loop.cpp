// The command loop of a view and its movements through the line store.
#include "viewer/command_loop.h"

#include "platform/console/console.h"
#include "viewer/legend.h"
#include "viewer/page.h"
#include "viewer/print.h"
#include "viewer/search.h"
#include "windows/window_manager.h"

namespace {

bool HasNext(const ViewerState& s, LineRef line) { return line != NoLine && line < s.Tail; }
bool HasPrev(LineRef line) { return line != NoLine && line > 0; }

// The line count lines before line, stopping at the first line.
LineRef BackBy(LineRef line, int count) {
    for (int i = 0; i < count && HasPrev(line); ++i) --line;
    return line;
}

// Moves the page one line forward: the rows move up and only the new bottom row is written.
void ScrollForward(ViewerState& s) {
    ++s.TopLine;
    ++s.BottomLine;
    MoveCursor(1, 1);
    DeleteLine();
    MoveCursor(2, s.PageHeight + 2);
    WriteNodeText(s, s.BottomLine);
}

// Moves the page one line back: the rows move down and only the new top row is written.
// On a short last page the bottom line only moves down a row and stays the last
// written node until the page is full, so no line is ever shown twice.
void ScrollBackward(ViewerState& s) {
    MoveCursor(2, 1);
    InsertLine();
    --s.TopLine;
    if (s.ShownRows < s.PageHeight + 2) ++s.ShownRows;
    else --s.BottomLine;
    WriteNodeText(s, s.TopLine);
}

// Shows the last page: the document's last PageHeight lines from the top row.
void LastPage(ViewerState& s) {
    s.TopLine = BackBy(s.Tail, s.PageHeight - 1);
    DrawPage(s, s.TopLine);
}

// Shows the first page.
void FirstPage(ViewerState& s) {
    s.TopLine = s.Head;
    DrawPage(s, s.TopLine);
}

// Inverts the bell switch and names its new state.
void ToggleBell(ViewerState&) {
    BeepOn = !BeepOn;
    KeyName = BeepOn ? " beep on  " : " beep off ";
}

bool Always(const ViewerState&) { return true; }
bool BottomHasNext(const ViewerState& s) { return HasNext(s, s.BottomLine); }
bool TopHasPrev(const ViewerState& s) { return HasPrev(s.TopLine); }
bool TopIsNotHead(const ViewerState& s) { return s.TopLine != s.Head; }

// One extended key: when Possible holds, Done names the key (nullptr: the movement
// names itself) and Move runs; otherwise Refused names the limit, or the bell sounds.
struct KeyCommand {
    KeyCode Key;
    bool (*Possible)(const ViewerState&);
    const char* Done;
    void (*Move)(ViewerState&);
    const char* Refused;  // nullptr: Beep
};

constexpr KeyCommand KeyCommands[] = {
    {KeyF2, Always, nullptr, ToggleBell, nullptr},
    {KeyPgDn, BottomHasNext, "Page Down ", PageForward, "Ende      "},
    {KeyPgUp, TopIsNotHead, "Page Up   ", PageBackward, "Anfang    "},
    {KeyDown, BottomHasNext, "Zeile Down", ScrollForward, "Ende      "},
    {KeyUp, TopHasPrev, "Zeile Up  ", ScrollBackward, "Anfang    "},
    {KeyHome, TopHasPrev, "Anfang    ", FirstPage, nullptr},
    {KeyEnd, BottomHasNext, "Ende      ", LastPage, nullptr},
};

// Raises the legend window; a search that F or F3 asked for runs in its row first (the
// term read there, a hit made the top line); then the legend is drawn and the document
// window raised again.
void ShowLegend(ViewerState& s) {
    RaiseWindow(MainWindows, FindWindow(MainWindows, LegendWindowId));
    MoveCursor(1, 1);
    if (SearchMode) ReadSearchTerm(s);
    if (SearchAgainMode) SearchAgain(s);
    DrawLegend();
    RaiseWindow(MainWindows, FindWindow(MainWindows, DocumentWindowId));
}

}  // namespace

void PageForward(ViewerState& s) {
    s.TopLine = s.BottomLine;
    LineRef probe = s.TopLine;
    for (int i = 0; i < s.PageHeight; ++i) {
        if (probe == s.Tail) {
            s.TopLine = BackBy(s.Tail, s.PageHeight - 1);
            break;
        }
        ++probe;
    }
    DrawPage(s, s.TopLine);
}

void PageBackward(ViewerState& s) {
    LineRef probe = HasPrev(s.TopLine) ? s.TopLine - 1 : NoLine;
    for (int i = 0; i < s.PageHeight; ++i) probe = HasPrev(probe) ? probe - 1 : s.Head;
    s.TopLine = probe;
    DrawPage(s, s.TopLine);
}

void ExtendedKeyCommand(ViewerState& s, std::uint8_t scanCode) {
    for (const KeyCommand& command : KeyCommands) {
        if (command.Key != ExtendedKey(scanCode)) continue;
        if (command.Possible(s)) {
            if (command.Done != nullptr) KeyName = command.Done;
            command.Move(s);
        } else if (command.Refused != nullptr) {
            KeyName = command.Refused;
        } else {
            Beep();
        }
        return;
    }
}

void ShowFirstPage(ViewerState& s) {
    s.TopLine = s.Head;
    DrawPage(s, s.TopLine);
    ShowLegend(s);
}

void CommandLoop(ViewerState& s) {
    ShowFirstPage(s);
    do {
        MoveCursor(1, s.PageHeight);
        s.Key = UpperCaseKey(ReadKeyChar());
        if (s.Key == 'F') {
            SearchMode = true;
            ShowLegend(s);
        }
        if (s.Key == 'P') PrintDocumentFile(s.DocumentName.View(), 4, 6, 77, 22);
        if (s.Key == 0 && KeyWaiting()) {
            // An extended key: its scan code is the second read.
            s.Key = UpperCaseKey(ReadKeyChar());
            // F3 searches for the last term again; before any search it is F.
            if (ExtendedKey(s.Key) == KeyF3) {
                if (LastSearchTerm.Empty()) SearchMode = true;
                else SearchAgainMode = true;
                ScreenHold hold;
                ShowLegend(s);
                continue;
            }
            // The movement and the legend reach the terminal as one update.
            ScreenHold hold;
            ExtendedKeyCommand(s, s.Key);
            ShowLegend(s);
        }
    } while (s.Key != KeyEsc);
}
