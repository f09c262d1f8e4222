// The real terminal backend on a fresh pseudo-terminal of 80 x 25 for the benchmarks:
// standard input and output on its slave side while a benchmark runs, and a thread that
// drains and counts what the program writes to it.
#pragma once

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <pty.h>
#include <thread>
#include <unistd.h>

#include "platform/console/console.h"
#include "platform/terminal/terminal.h"

// The backend started on a fresh pseudo-terminal, standard input and output on its
// slave side while the benchmark runs; a thread drains and counts what it writes.
struct PtyTerminal {
    int Master = -1;
    int SavedIn = -1, SavedOut = -1;
    const ConsoleBackend* Backend = nullptr;
    std::atomic<long> BytesOut{0};
    std::atomic<bool> Draining{true};
    std::thread Drain;
};

// Starts the backend on a new pseudo-terminal of 80 x 25.
inline bool StartPty(PtyTerminal& pty) {
    int slave = -1;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (openpty(&pty.Master, &slave, nullptr, nullptr, &size) != 0) return false;
    std::cout.flush();
    std::fflush(stdout);
    pty.SavedIn = dup(STDIN_FILENO);
    pty.SavedOut = dup(STDOUT_FILENO);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    close(slave);
    pty.Drain = std::thread([&pty] {
        char buffer[4096];
        while (pty.Draining) {
            ssize_t n = read(pty.Master, buffer, sizeof buffer);
            if (n <= 0) break;
            pty.BytesOut += n;
        }
    });
    setenv("TERM", "xterm-256color", 1);
    pty.Backend = StartTerminal();
    return true;
}

// Gives the terminal back and puts the benchmark's own input and output back.
inline void StopPty(PtyTerminal& pty) {
    pty.Backend->Shutdown(false);
    pty.Draining = false;
    dup2(pty.SavedIn, STDIN_FILENO);
    dup2(pty.SavedOut, STDOUT_FILENO);
    close(pty.SavedIn);
    close(pty.SavedOut);
    close(pty.Master);  // ends the drain thread's read
    pty.Drain.join();
}
