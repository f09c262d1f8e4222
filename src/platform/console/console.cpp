// Console writing, scrolling and key reading over the shared screen buffer.
#include "platform/console/console.h"

#include <cstdio>
#include <cstring>

#include "platform/runtime/event_log.h"
#include "platform/runtime/runtime.h"

// Draws text into the cell image in TextConsole and reads keys through ActiveBackend. Writers put
// glyphs and attributes at the cursor, inside the text window, and nothing is sent per glyph: a
// show passes the picture on. ShowScreen can be put off by nested holds, while key waits, pauses
// and the exit procedure show regardless. Keys go from the backend, directly or through the buffer
// that KeyWaiting fills, to ReadKeyChar, which splits extended keys in two.
TextConsoleState TextConsole;
const ConsoleBackend* ActiveBackend = nullptr;
KeyboardHandler KeyboardVector = nullptr;

namespace {

ExitProcedure SavedExit = nullptr;
int ScreenHolds = 0;
bool ShowHeld = false;
bool EndedByBreak = false;  // the console's Ctrl-C ends the program

// Clears the note before showing, so a show forced in the middle of a hold settles the earlier
// request and the last release does not repeat it.
void ShowNow() {
    ShowHeld = false;
    if (ActiveBackend != nullptr) ActiveBackend->Show();
}

// The last picture must go out before Shutdown gives the terminal back. FinalRestore is cleared so
// that RestoreOnly does not shut the backend down a second time, and SavedExit hands the chain to
// the procedure registered before this one.
void ConsoleExit() {
    ShowNow();
    if (ActiveBackend != nullptr && ActiveBackend->Shutdown != nullptr) ActiveBackend->Shutdown(true);
    // The picture left on the terminal is the screen after every window has closed;
    // the "^C" follows it, as a shell shows it.
    if (EndedByBreak) {
        std::fputs("^C\n", stdout);
        std::fflush(stdout);
    }
    FinalRestore = nullptr;
    ExitChain = SavedExit;
}

// A key press has reached the program.
void KeyArrived() {
    if (KeyboardVector != nullptr) KeyboardVector();
}

void RestoreOnly() {
    if (ActiveBackend != nullptr && ActiveBackend->Shutdown != nullptr) ActiveBackend->Shutdown(true);
}

std::uint8_t* Cell(int x, int y) { return TextConsole.VideoImage.data() + CellOffset(x, y); }

void BlankRow(int y) {
    auto& c = TextConsole;
    for (int x = c.WindowLeft; x <= c.WindowRight; ++x) {
        Cell(x, y)[0] = ' ';
        Cell(x, y)[1] = c.CurrentAttribute;
    }
}

void CopyRow(int from, int to) {
    auto& c = TextConsole;
    std::memmove(Cell(c.WindowLeft, to), Cell(c.WindowLeft, from), 2 * (c.WindowRight - c.WindowLeft + 1));
}

// Goes from the top down, so each row is copied before it is overwritten; the other direction
// would spread the bottom row over the window.
void ScrollUp() {
    auto& c = TextConsole;
    for (int y = c.WindowTop; y < c.WindowBottom; ++y) CopyRow(y + 1, y);
    BlankRow(c.WindowBottom);
}

void NextRow() {
    auto& c = TextConsole;
    if (c.CursorY >= c.WindowBottom) ScrollUp();
    else ++c.CursorY;
}

// Stores one glyph at the cursor and moves on, wrapping and scrolling.
void PutGlyph(std::uint8_t code) {
    auto& c = TextConsole;
    Cell(c.CursorX, c.CursorY)[0] = code;
    Cell(c.CursorX, c.CursorY)[1] = c.CurrentAttribute;
    // The wrap comes right after the last column is filled, not before the next glyph, so a glyph
    // in the bottom right cell scrolls the window at once.
    if (c.CursorX >= c.WindowRight) {
        c.CursorX = c.WindowLeft;
        NextRow();
    } else {
        ++c.CursorX;
    }
}

// Backspace steps left without erasing and stops at the window's edge; a line feed keeps the
// column, which is why WriteLineEnd sends 13 and then 10.
void PutOne(std::uint8_t code) {
    auto& c = TextConsole;
    switch (code) {
    case 7:
        if (ActiveBackend != nullptr) ActiveBackend->Bell();
        return;
    case 8:
        if (c.CursorX > c.WindowLeft) --c.CursorX;
        return;
    case 10:
        NextRow();
        return;
    case 13:
        c.CursorX = c.WindowLeft;
        return;
    default:
        PutGlyph(code);
        return;
    }
}

}  // namespace

void StartConsole(const ConsoleBackend* backend) {
    ActiveBackend = backend;
    ScreenHolds = 0;
    ShowHeld = false;
    TextConsole.CurrentAttribute = TextConsole.StartAttribute;
    SavedExit = ExitChain;
    ExitChain = ConsoleExit;
    FinalRestore = RestoreOnly;
}

void ShowScreen() {
    if (ScreenHolds > 0) ShowHeld = true;
    else ShowNow();
}

void HoldScreen() { ++ScreenHolds; }

void ReleaseScreen() {
    if (ScreenHolds > 0 && --ScreenHolds == 0 && ShowHeld) ShowNow();
}

void PauseScreen(int milliseconds) {
    SafePoint();
    ShowNow();
    if (ActiveBackend != nullptr && ActiveBackend->Pause != nullptr) ActiveBackend->Pause(milliseconds);
    // Acts at once on a signal that cut the wait short.
    SafePoint();
}

void SetTextWindow(int x1, int y1, int x2, int y2) {
    // A window that does not fit the screen is refused whole and the old one stays, so the casts
    // below lose nothing.
    if (x1 < 1 || x1 > x2 || x2 > ScreenColumns || y1 < 1 || y1 > y2 || y2 > ScreenRows) return;
    auto& c = TextConsole;
    c.WindowLeft = static_cast<std::uint8_t>(x1);
    c.WindowTop = static_cast<std::uint8_t>(y1);
    c.WindowRight = static_cast<std::uint8_t>(x2);
    c.WindowBottom = static_cast<std::uint8_t>(y2);
    c.CursorX = c.WindowLeft;
    c.CursorY = c.WindowTop;
}

void ClearWindow() {
    auto& c = TextConsole;
    for (int y = c.WindowTop; y <= c.WindowBottom; ++y) BlankRow(y);
    c.CursorX = c.WindowLeft;
    c.CursorY = c.WindowTop;
}

void InsertLine() {
    auto& c = TextConsole;
    // From the bottom up, the reverse of ScrollUp, because the rows move down.
    for (int y = c.WindowBottom; y > c.CursorY; --y) CopyRow(y - 1, y);
    BlankRow(c.CursorY);
}

void DeleteLine() {
    auto& c = TextConsole;
    for (int y = c.CursorY; y < c.WindowBottom; ++y) CopyRow(y + 1, y);
    BlankRow(c.WindowBottom);
}

void MoveCursor(int column, int row) {
    auto& c = TextConsole;
    // With WindowLeft 10, column 3 is screen column 12. A target outside the window leaves the
    // cursor where it was.
    int x = c.WindowLeft + column - 1;
    int y = c.WindowTop + row - 1;
    if (column < 1 || row < 1 || x > c.WindowRight || y > c.WindowBottom) return;
    c.CursorX = static_cast<std::uint8_t>(x);
    c.CursorY = static_cast<std::uint8_t>(y);
}

int CursorColumn() { return TextConsole.CursorX - TextConsole.WindowLeft + 1; }
int CursorRow() { return TextConsole.CursorY - TextConsole.WindowTop + 1; }

void CheckConsoleBreak() {
    CheckTerminateSignal();
    if (!TextConsole.ConsoleBreakCheck || BreakSignal == 0) return;
    // Cleared before EndProgram, so text written by exit procedures does not enter this branch
    // again.
    BreakSignal = 0;
    LogEvent("signal", "Ctrl-C ends the program (break check on)");
    BreakKeyWaiting = 0;
    TextConsole.HeldScanCode = -1;
    TextConsole.PendingCount = 0;
    if (ActiveBackend != nullptr)
        while (ActiveBackend->ReadKey(false) >= 0) {
        }
    PutOne('^');
    PutOne('C');
    PutOne(13);
    PutOne(10);
    EndedByBreak = true;
    EndProgram(255);
}

void WriteText(std::string_view text) {
    CheckConsoleBreak();
    for (char ch : text) PutOne(static_cast<std::uint8_t>(ch));
}

void WriteGlyphs(std::string_view text) {
    CheckConsoleBreak();
    for (char ch : text) PutGlyph(static_cast<std::uint8_t>(ch));
}

void WriteChar(char ch) {
    CheckConsoleBreak();
    PutOne(static_cast<std::uint8_t>(ch));
}

void WriteLineEnd() {
    CheckConsoleBreak();
    PutOne(13);
    PutOne(10);
}

void SetTextColour(int value) {
    auto& a = TextConsole.CurrentAttribute;
    // Keeps the background in bits 4 to 6: on 0x17, value 14 gives 0x1E and value 30 gives 0x9E,
    // since 16 and up also set bit 7.
    a = static_cast<std::uint8_t>((a & 0x70) | (value & 0x0F) | (value >= 16 ? 0x80 : 0));
}

void SetBackColour(int value) {
    auto& a = TextConsole.CurrentAttribute;
    a = static_cast<std::uint8_t>((a & 0x8F) | ((value & 0x07) << 4));
}

void SetHighIntensity() { TextConsole.CurrentAttribute |= 0x08; }

void RestoreStartAttribute() { TextConsole.CurrentAttribute = TextConsole.StartAttribute; }

int ReadKeyChar() {
    auto& c = TextConsole;
    // Comes before the break check, so nothing gets between the 0 and the scan code of one key.
    if (c.HeldScanCode >= 0) {
        int scan = c.HeldScanCode;
        c.HeldScanCode = -1;
        return scan;
    }
    for (;;) {
        SafePoint();
        CheckConsoleBreak();
        if (BreakKeyWaiting != 0) {
            // With the check off, Ctrl-Break's key is handed over as code 3; the break
            // itself stays pending until the check is on again.
            BreakKeyWaiting = 0;
            return KeyCtrlC;
        }
        KeyCode key;
        // KeyArrived already ran for these keys in KeyWaiting, so this branch does not call it.
        if (c.PendingCount > 0) {
            key = c.PendingKeys[0];
            for (int i = 1; i < c.PendingCount; ++i) c.PendingKeys[i - 1] = c.PendingKeys[i];
            --c.PendingCount;
        } else {
            // The picture goes out before the wait, hold or not. Without a backend Esc is
            // delivered, so the call does not wait forever. An interrupted read goes round the
            // loop, where SafePoint and CheckConsoleBreak look at the signal.
            ShowNow();
            key = ActiveBackend != nullptr ? ActiveBackend->ReadKey(true) : KeyEsc;
            if (key == KeyInterrupted || key == KeyNone) continue;
            KeyArrived();
        }
        if (key == RepaintKey) {
            // Output of other programs may have covered the picture.
            if (ActiveBackend != nullptr && ActiveBackend->Repaint != nullptr) ActiveBackend->Repaint();
            continue;
        }
        if (IsExtendedKey(key)) {
            // The PC's two-byte form: 0 now, the scan code at the next read.
            c.HeldScanCode = ScanCodeOf(key);
            // F1, which is 0x13B, gives 0 here and 0x3B at the next call.
            return 0;
        }
        return key & 0xFF;
    }
}

KeyCode ReadKeyCode() {
    int c = ReadKeyChar();
    if (c != 0) return c;
    return ExtendedKey(ReadKeyChar());
}

bool KeyWaiting() {
    auto& c = TextConsole;
    if (c.HeldScanCode >= 0 || c.PendingCount > 0 || BreakKeyWaiting != 0) return true;
    if (ActiveBackend == nullptr) return false;
    // A peek that finds a key keeps it for the next ReadKeyChar.
    KeyCode key = ActiveBackend->ReadKey(false);
    if (key < 0) return false;
    KeyArrived();
    // The early return above means a key is read ahead only when none is pending, so this fills
    // one slot at most.
    c.PendingKeys[c.PendingCount++] = key;
    return true;
}

void SetConsoleCursorShape(std::uint8_t start, std::uint8_t end) {
    TextConsole.CursorStart = start;
    TextConsole.CursorEnd = end;
}
