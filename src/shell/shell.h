// The program's flow: module start-ups, title, catalogue, main screen, menu loop
// and the shut-down.
#pragma once

// Starts every module in its order on the given console backend.
struct ConsoleBackend;
void StartModules(const ConsoleBackend* backend);

// The shell's own work from the saved attribute to the end; ends the program.
[[noreturn]] void RunShell();

// The menu loop alone: shows the menu until Esc, opening documents on Enter.
void MenuLoop();
