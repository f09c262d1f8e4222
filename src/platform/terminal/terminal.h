// The real console backend: shows the screen buffer on the terminal (set up by ncursesw,
// drawn by the screen writer), reads its keys as PC key codes and gives the terminal
// back on every way out.
#pragma once

#include "platform/console/console.h"

// Sets up the terminal (locale, ncurses modes, colours, keyboard input, crash handlers),
// sets TextConsole.VideoMode and StartAttribute and returns the backend record. A TERM
// that ncurses does not know, or that cannot place the cursor and clear the screen, is
// refused with a message on standard error and exit code 1.
// StartRuntime() must have installed the program's signal handlers before.
const ConsoleBackend* StartTerminal();

// Shows the whole buffer again, every cell (after a resize, and when the program goes
// on after a stop).
void TerminalRedraw();

// Gives the terminal back in its normal mode before the program stops (in the
// background it is not the program's: it is left alone). Until TerminalResume nothing
// is written to the terminal.
void TerminalSuspend();

// After a continue in the foreground: takes the terminal again (its modes, bracketed
// paste); TerminalRedraw then shows the whole picture.
void TerminalResume();

// True while suspended (stopped, or waiting for the foreground).
bool TerminalSuspended();

// True unless the terminal's foreground process group is another one than the
// program's: only then may the program write to it or change its modes.
bool HoldsTerminal();
