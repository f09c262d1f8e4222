// The whole program on the headless console: start-up order, title, main screen,
// menu loop and the end with exit code 0.
#include <gtest/gtest.h>

#include "platform/headless/headless_console.h"
#include "platform/runtime/runtime.h"
#include "platform/files/text_stream.h"
#include "fixture_dir.h"
#include "shell/shell.h"

namespace {

// Runs the program in a directory on scripted keys; the process ends inside.
[[noreturn]] void RunProgram(std::initializer_list<int> keys) {
    UseHeadlessConsole();
    StartRuntime();
    StartModules(ActiveBackend);
    ScriptKeys(keys);
    RunShell();
}

TEST(ProgramDeathTest, EscInTheMenuEndsWithExitCodeZeroAndAClearScreen) {
    FixtureDir dir;
    FixtureDir::Write("README.TXT", "Hallo\r\n");
    FixtureDir::Write("A.DOC", "Eins\r\n");
    // Title key, Esc in the menu, a key for the credits; the last screen is blank.
    EXPECT_EXIT(RunProgram({'x', KeyEsc, 'y'}), ::testing::ExitedWithCode(0), "^\\s*$");
}

TEST(ProgramDeathTest, CtrlCInTheMenuEndsWith255AndClosesEveryWindow) {
    FixtureDir dir;
    FixtureDir::Write("README.TXT", "Hallo\r\n");
    // The exit chain closes the menu and the main screen's windows: the background
    // pattern is what stays.
    EXPECT_EXIT(RunProgram({'x', KeyDown, ScriptBreak}), ::testing::ExitedWithCode(255), "^(-{80}\n){24}-{80}\n$");
}

}  // namespace
