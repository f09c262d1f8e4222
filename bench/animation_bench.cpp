// Pacing of the animations on the real terminal backend: how long the title box's
// growth and the whole closing sequence take, how many pictures a second they show and
// how long the shortest and longest picture stand. A key typed before each run waits
// through the animation and ends the wait that follows it.
#include <algorithm>
#include <chrono>
#include <vector>

#include <benchmark/benchmark.h>

#include "catalogue/catalogue.h"
#include "platform/console/console.h"
#include "pty_terminal.h"
#include "shell/colour_scheme.h"
#include "shell/main_screen.h"
#include "shell/title_screen.h"
#include "windows/window_manager.h"

namespace {

using Clock = std::chrono::steady_clock;

// The terminal backend with its pause wrapped: each pause's start is the moment its
// picture went out.
const ConsoleBackend* RealBackend = nullptr;
std::vector<Clock::time_point> PictureTimes;

void RecordingPause(int milliseconds) {
    PictureTimes.push_back(Clock::now());
    RealBackend->Pause(milliseconds);
}

ConsoleBackend RecordingBackend;

// Runs the animation once per iteration on the pseudo-terminal and reports its pacing.
template <typename Prepare, typename Animate>
void MeasureAnimation(benchmark::State& state, Prepare prepare, Animate animate) {
    PtyTerminal pty;
    if (!StartPty(pty)) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    RealBackend = pty.Backend;
    RecordingBackend = *pty.Backend;
    RecordingBackend.Pause = RecordingPause;
    StartConsole(&RecordingBackend);
    StartMainWindows();
    ApplyColourScheme();
    double seconds = 0, pictures = 0, shortest = 1e9, longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        prepare();
        PictureTimes.clear();
        // Typed before the animation starts; read by the wait at its end.
        if (write(pty.Master, "x", 1) != 1) state.SkipWithError("cannot type");
        state.ResumeTiming();
        Clock::time_point start = Clock::now();
        animate();
        Clock::time_point end = Clock::now();
        seconds += std::chrono::duration<double>(end - start).count();
        pictures += static_cast<double>(PictureTimes.size());
        for (std::size_t i = 1; i < PictureTimes.size(); ++i) {
            double held = std::chrono::duration<double, std::milli>(PictureTimes[i] - PictureTimes[i - 1]).count();
            shortest = std::min(shortest, held);
            longest = std::max(longest, held);
        }
    }
    ShutDownWindowManager(MainWindows);
    StopPty(pty);
    state.counters["pictures"] = pictures / static_cast<double>(state.iterations());
    state.counters["pictures_per_second"] = pictures / seconds;
    state.counters["shortest_picture_ms"] = shortest;
    state.counters["longest_picture_ms"] = longest;
}

void BM_TitleBoxGrowth(benchmark::State& state) {
    MeasureAnimation(state, [] {}, [] { ShowTitle(); });
}
BENCHMARK(BM_TitleBoxGrowth)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The whole closing sequence, from the menu's Esc to the end of the credits' wait.
void BM_ClosingSequence(benchmark::State& state) {
    MeasureAnimation(
        state,
        [] {
            Catalogue.Count = 3;
            for (int i = 1; i <= 3; ++i) Catalogue.Entries[i].Title = "DOKUMENT";
            ClearWindow();
            FillBackground('-');
            OpenMainScreen();
        },
        [] { PlayClosingSequence(); });
}
BENCHMARK(BM_ClosingSequence)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
