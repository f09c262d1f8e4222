// Putting the controlling terminal in place of standard input.
#include "platform/terminal/controlling_terminal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/runtime/runtime.h"

int KeysFromControllingTerminal(bool keepInput) {
    if (isatty(STDIN_FILENO)) return -1;
    int kept = -1;
    if (keepInput) {
        kept = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
        if (kept < 0) {
            std::fprintf(stderr, "tolwen: cannot read standard input: %s\n", std::strerror(errno));
            EndProgram(2);
        }
    }
    int terminal = open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (terminal < 0 || !isatty(terminal)) {
        int error = terminal < 0 ? errno : ENOTTY;
        if (terminal >= 0) close(terminal);
        if (!keepInput) return -1;
        std::fprintf(stderr, "tolwen: no terminal to read the keys from (/dev/tty: %s)\n", std::strerror(error));
        EndProgram(1);
    }
    // dup2 leaves the new standard input open across exec, as a standard stream is.
    if (dup2(terminal, STDIN_FILENO) < 0) {
        std::fprintf(stderr, "tolwen: cannot read keys from the terminal: %s\n", std::strerror(errno));
        EndProgram(1);
    }
    close(terminal);
    return kept;
}
