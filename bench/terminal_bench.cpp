// The real terminal backend on a pseudo-terminal: how soon a lone Esc is delivered
// (it must not wait for a sequence longer than the short Esc delay), how soon Alt+letter
// is, and what showing the screen with one changed cell sends.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <pty.h>
#include <thread>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "platform/console.h"
#include "platform/terminal.h"

namespace {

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
bool StartPty(PtyTerminal& pty) {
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
void StopPty(PtyTerminal& pty) {
    pty.Backend->Shutdown(false);
    pty.Draining = false;
    dup2(pty.SavedIn, STDIN_FILENO);
    dup2(pty.SavedOut, STDOUT_FILENO);
    close(pty.SavedIn);
    close(pty.SavedOut);
    close(pty.Master);  // ends the drain thread's read
    pty.Drain.join();
}

// Types the bytes on the terminal's keyboard and times the read of the key they make.
void TimeKey(benchmark::State& state, const char* bytes, int expected) {
    PtyTerminal pty;
    if (!StartPty(pty)) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    for (auto _ : state) {
        if (write(pty.Master, bytes, std::char_traits<char>::length(bytes)) < 0) break;
        int key = pty.Backend->ReadKey(true);
        if (key != expected) {
            state.SkipWithError("wrong key");
            break;
        }
    }
    StopPty(pty);
}

void BM_LoneEsc(benchmark::State& state) { TimeKey(state, "\x1b", 27); }
BENCHMARK(BM_LoneEsc)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_AltLetter(benchmark::State& state) { TimeKey(state, "\x1b" "d", ExtendedKey(0x20)); }
BENCHMARK(BM_AltLetter)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// Shows the screen after changing one cell; counts the bytes sent per showing.
void BM_ShowOneChangedCell(benchmark::State& state) {
    PtyTerminal pty;
    if (!StartPty(pty)) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    for (int i = 0; i < ScreenBytes; i += 2) TextConsole.VideoImage[i] = static_cast<std::uint8_t>('A' + (i / 2) % 26);
    pty.Backend->Show();
    usleep(100000);
    long before = pty.BytesOut;
    int n = 0;
    for (auto _ : state) {
        TextConsole.VideoImage[CellOffset(1 + n % 80, 1 + n / 80 % 25)] ^= 1;
        pty.Backend->Show();
        ++n;
    }
    usleep(100000);
    state.counters["bytes_per_show"] =
        benchmark::Counter(static_cast<double>(pty.BytesOut - before) / (n > 0 ? n : 1));
    StopPty(pty);
}
BENCHMARK(BM_ShowOneChangedCell);

}  // namespace
