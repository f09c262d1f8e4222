// Program entry: starts the modules on the terminal and runs the shell.
#include <string>

#include "platform/runtime/event_log.h"
#include "platform/runtime/memory.h"
#include "platform/runtime/runtime.h"
#include "platform/terminal/controlling_terminal.h"
#include "platform/terminal/terminal.h"
#include "platform/terminal/terminal_input.h"
#include "shell/command_line.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
    // First of all, so that no allocation can fail by an exception.
    StartMemory();
    std::string startFile = HandleCommandLine(argc, argv);
    // Keys come from the terminal also when standard input is a pipe (then the document).
    const int standardInput = KeysFromControllingTerminal(startFile == StandardInputOperand);
    RequireTerminal();
    StartRuntime();
    StartEventLog();
    StartModules(StartTerminal());
    RunShell(startFile, standardInput);
}
