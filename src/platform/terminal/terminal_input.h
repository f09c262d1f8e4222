// Keyboard input straight from the terminal: the bytes of standard input go through the
// key decoder (ncurses only draws), the wait for a key sleeps until a key or a signal
// comes, and stop, continue and resize are answered here. Also the start-up checks of
// the terminal and its modes for input (flow control off, so Ctrl+S and Ctrl+Q are keys).
#pragma once

// Refuses a standard input or output that is not a terminal: one line on standard
// error and exit code 1, before anything is written.
void RequireTerminal();

// Refuses a TERM that ncurses does not know or that cannot place the cursor and clear
// the screen: a message on standard error and exit code 1. Before ncurses starts.
void CheckTerminalCapabilities();

// What the input side asks of the screen side (terminal.cpp, which includes this
// header, so this side does not include its): give the terminal back before a stop, and
// draw the whole screen again after a continue or a resize.
struct TerminalScreenHooks {
    void (*Suspend)();
    void (*Redraw)();
};

// After ncurses has set its modes: flow control off (ncurses restores the modes found
// when it ends), no typeahead check, bracketed paste on, a fresh key reader for UTF-8
// or single-byte input.
void StartTerminalInput(bool utf8, TerminalScreenHooks screen);

// Switches the terminal's bracketed paste on or off (on: pasted text arrives between
// markers and is dropped). Off on every way out and while the program is stopped.
void SetBracketedPaste(bool on);

// The next key as a PC code (ConsoleBackend::ReadKey): with wait, sleeps until a key
// comes (KeyInterrupted when a signal came first); without, KeyNone when none is there.
int TerminalReadKey(bool wait);
