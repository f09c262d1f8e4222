// Program entry: starts the modules on the terminal and runs the shell.
#include "platform/runtime.h"
#include "platform/terminal.h"
#include "shell/shell.h"

int main() {
    StartRuntime();
    StartModules(StartTerminal());
    RunShell();
}
