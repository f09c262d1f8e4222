// Keyboard input straight from the terminal: the bytes of standard input go through the
// key decoder (ncurses only draws), the wait for a key sleeps until a key or a signal
// comes, and stop, continue and resize are answered here. Also the start-up checks of
// the terminal and its modes for input (flow control off, so Ctrl+S and Ctrl+Q are keys).
#pragma once

#include <string_view>

#include "platform/console/keys.h"

// Refuses a standard input or output that is not a terminal: one line on standard
// error and exit code 1, before anything is written.
void RequireTerminal();

// Refuses a TERM that ncurses does not know or that cannot place the cursor and clear
// the screen: a message on standard error and exit code 1. Before ncurses starts.
void CheckTerminalCapabilities();

// What the input side asks of the screen side (terminal.cpp, which includes this
// header, so this side does not include its): TerminalSuspend, TerminalResume,
// TerminalRedraw, TerminalSuspended and HoldsTerminal.
struct TerminalScreenHooks {
    void (*Suspend)();
    void (*Resume)();
    void (*Redraw)();
    bool (*Suspended)();
    bool (*Held)();
};

// After ncurses has set its modes: flow control off (ncurses restores the modes found
// when it ends), no typeahead check, the terminal modes of the run on, a fresh key
// reader for UTF-8 or single-byte input.
void StartTerminalInput(bool utf8, TerminalScreenHooks screen);

// Switches the terminal modes of the run on or off: bracketed paste (pasted text arrives
// between markers and is dropped) and alternate scroll (a wheel turn on the alternate
// screen arrives as Up or Down; no mouse reporting, so selecting text still works). Off
// on every way out and while the program is stopped.
void SetTerminalModes(bool on);

// The bytes that switch those modes off (the crash handler's reset string holds them):
// alternate scroll goes off and then back to what the terminal had saved of it at the
// start, where the terminal can save it, so a terminal that has it on by default keeps it.
std::string_view TerminalModesOff();

// Holds the shown picture for the time (ConsoleBackend::Pause) without taking keys: the
// bytes typed meanwhile are read into the key reader for the next key read, so that a
// signal character among them acts at once. A signal that ends or stops the program
// cuts the pause short.
void TerminalPause(int milliseconds);

// The next key as a PC code (ConsoleBackend::ReadKey): with wait, sleeps until a key
// comes (KeyInterrupted when a signal came first); without, KeyNone when none is there.
KeyCode TerminalReadKey(bool wait);
