// The text console: the 4000-byte screen of code page 437 cells, the text window,
// the current attribute, the cursor, the keyboard with its held-back scan codes,
// and ConsoleOut's writing with wrapping and scrolling. Shown on a terminal by a
// backend (the real one or the headless one of the tests).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/console/keys.h"

constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;
constexpr int ScreenBytes = ScreenColumns * ScreenRows * 2;

// The screen as 4000 bytes: rows top to bottom, cells (character, attribute).
using ScreenImage = std::array<std::uint8_t, ScreenBytes>;

// Byte offset of the cell at 1-based column x, row y.
constexpr int CellOffset(int x, int y) { return 160 * (y - 1) + 2 * (x - 1); }

// Video modes as the window managers read them at start-up.
constexpr std::uint8_t VideoModeColour = 3;
constexpr std::uint8_t VideoModeMonochrome = 7;
constexpr std::uint8_t VideoModeUnsupported = 0;

struct TextConsoleState {
    ScreenImage VideoImage{};
    // Text window, 1-based screen coordinates.
    std::uint8_t WindowLeft = 1, WindowTop = 1, WindowRight = 80, WindowBottom = 25;
    // Cursor, absolute screen column and row.
    std::uint8_t CursorX = 1, CursorY = 1;
    std::uint8_t CurrentAttribute = 0x07;
    std::uint8_t StartAttribute = 0x07;
    bool ConsoleBreakCheck = true;
    std::uint8_t VideoMode = VideoModeColour;
    // Cursor shape as the BIOS keeps it: start and end scan lines; start >= 16 hides it.
    std::uint8_t CursorStart = 6, CursorEnd = 7;
    // Scan code of an extended key, handed out by the next ReadKeyChar; -1 when none.
    int HeldScanCode = -1;
    // Keys read ahead by KeyWaiting, in arrival order.
    std::array<KeyCode, 16> PendingKeys{};
    int PendingCount = 0;
};

extern TextConsoleState TextConsole;

// The backend that shows the screen and reads keys.
struct ConsoleBackend {
    void (*Show)();                 // show VideoImage and the cursor; only changes go out
    KeyCode (*ReadKey)(bool wait);  // a key, KeyNone or KeyInterrupted
    void (*Bell)();
    void (*Shutdown)(bool keepPicture);  // give the terminal back
    // Holds the picture just shown for the given time; keys typed meanwhile stay
    // waiting for the next read, and a signal cuts the wait short.
    void (*Pause)(int milliseconds);
    // Shows the whole of VideoImage again, every cell, whatever the terminal holds.
    void (*Repaint)();
};

// The key that has the screen drawn anew: Ctrl-L. Every key wait answers it itself.
constexpr KeyCode RepaintKey = KeyCtrlL;

extern const ConsoleBackend* ActiveBackend;

// Called for every key press that reaches the program from the backend (the PC's
// keyboard interrupt); the break guard hooks in here. None at start.
using KeyboardHandler = void (*)();
extern KeyboardHandler KeyboardVector;

// Starts the console on a backend (the backend has set VideoMode and StartAttribute)
// and registers its exit procedure, which shows the last screen and gives the
// terminal back.
void StartConsole(const ConsoleBackend* backend);

// Shows the screen now (the window managers call this after every stack operation).
void ShowScreen();

// While the screen is held (holds nest), ShowScreen only notes that there is something
// to show, and the last release shows it in one update; for work that ends within a
// moment, such as answering one key. A key wait shows the screen all the same.
void HoldScreen();
void ReleaseScreen();
// Holds the screen for its own lifetime.
struct ScreenHold {
    ScreenHold() { HoldScreen(); }
    ~ScreenHold() { ReleaseScreen(); }
    ScreenHold(const ScreenHold&) = delete;
    ScreenHold& operator=(const ScreenHold&) = delete;
};

// Shows the screen and holds it as one picture of an animation for the given time.
// Keys typed meanwhile are kept for the next read; a terminating signal or a Ctrl-C
// ends the program as at every safe point.
void PauseScreen(int milliseconds);

void SetTextWindow(int x1, int y1, int x2, int y2);
void ClearWindow();
void InsertLine();
void DeleteLine();
void MoveCursor(int column, int row);
int CursorColumn();  // relative to the text window
int CursorRow();

void WriteText(std::string_view text);
void WriteChar(char c);
void WriteLineEnd();
// Writes text from outside the program (a document's line, a title) as glyphs only:
// every code, control codes included, becomes a cell; wrapping and scrolling as WriteText.
void WriteGlyphs(std::string_view text);

void SetTextColour(int value);
void SetBackColour(int value);
void SetHighIntensity();
void RestoreStartAttribute();

// Waits for a key; an extended key gives 0 and holds its scan code back.
// With the break check off, Ctrl-C gives KeyCtrlC (and stays pending for the check).
// Ctrl-L is no key for the caller: it has the screen drawn anew and the wait goes on.
int ReadKeyChar();
// ReadKeyChar's one or two reads as one key: a character c gives c, the 0 of an
// extended key and the scan code after it give ExtendedKey(scan).
KeyCode ReadKeyCode();
// True when a key (Ctrl-C's among them) or a held-back scan code is waiting.
bool KeyWaiting();

// Sets the cursor shape (start line 16 or more hides the cursor).
void SetConsoleCursorShape(std::uint8_t start, std::uint8_t end);

// Safe point for Ctrl-C with the break check on: empties the keyboard buffer, writes
// "^C" and a line end and ends with 255 (the "^C" also stays on the terminal after it
// has been given back).
void CheckConsoleBreak();
