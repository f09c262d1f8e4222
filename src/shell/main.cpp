// Program entry: starts the modules on the terminal and runs the shell.
#include "platform/runtime.h"
#include "platform/terminal.h"
#include "platform/terminal_input.h"
#include "platform/text_stream.h"
#include "shell/shell.h"

int main() {
    RequireTerminal();
    StartRuntime();
    StartTextStreams();
    StartModules(StartTerminal());
    RunShell();
}
