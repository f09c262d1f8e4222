// The program's flow: module start-ups, title, catalogue, main screen, menu loop
// and the shut-down.
#pragma once

// Starts every module in its order on the given console backend.
struct ConsoleBackend;
void StartModules(const ConsoleBackend* backend);

#include <string_view>

// The shell's own work from the saved attribute to the end; ends the program. With a
// start file (a host name in the current directory), that file is shown at once, in
// place of the title box, and the menu follows it.
// The start file "-" is standard input's document (on the descriptor given): shown at
// once in place of the title box and the menu; Esc ends the program.
[[noreturn]] void RunShell(std::string_view startFile = {}, int standardInput = -1);

// Shows the start file as if it had been chosen in the menu: a menu document with its
// entry selected, any other file titled with its name.
void ShowStartFile(std::string_view hostName);

// The menu loop alone: shows the menu until Esc, opening documents on Enter.
void MenuLoop();
