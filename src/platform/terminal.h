// The real console backend: shows the screen buffer on the terminal through ncursesw,
// reads its keys as PC key codes and gives the terminal back on every way out.
#pragma once

#include "platform/console.h"

// Sets up the terminal (locale, ncurses modes, colours, key sequences, crash handlers),
// sets TextConsole.VideoMode and StartAttribute and returns the backend record.
// StartRuntime() must have installed the program's signal handlers before.
const ConsoleBackend* StartTerminal();
