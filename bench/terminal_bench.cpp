// The real terminal backend on a pseudo-terminal: how soon a lone Esc is delivered
// (it must not wait for a sequence longer than the short Esc delay), how soon Alt+letter
// is, and what showing the screen with one changed cell sends.
#include <cstdio>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "platform/console/console.h"
#include "pty_terminal.h"

namespace {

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
