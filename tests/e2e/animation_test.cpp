// The paced animations in a real terminal: a key typed while one runs is kept for the
// wait that follows it, and Ctrl-C or SIGTERM still end the program at once.
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "e2e_support.h"

namespace {

const FixtureFiles Disk = {{"README.TXT", "Bitte zuerst lesen\r\n"}};

// Well inside the closing sequence, which runs for about one and a half seconds.
void WaitIntoTheClosingSequence() { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }

using Animation = E2eTest;

TEST_F(Animation, KeysTypedDuringTheAnimationsAreKeptForTheirWaits) {
    for (const char* term : {"tmux-256color", "screen", "xterm-256color", "linux"}) {
        SCOPED_TRACE(term);
        SessionOptions options;
        options.Term = term;
        Start(Disk, {}, options);
        // Typed at once, while the title box grows (or even before): it ends the title's wait.
        SendKeys(Session, {"Space"});
        ASSERT_TRUE(WaitForText(Session, "EXIT mit <Esc>")) << CapturePane(Session);
        ASSERT_TRUE(WaitForPane(Session, [](const std::string& pane) { return pane.find("README") != std::string::npos; }));
        // Typed while the windows shrink and slide: it ends the credits' wait.
        SendKeys(Session, {"Escape"});
        WaitIntoTheClosingSequence();
        SendKeys(Session, {"x"});
        EXPECT_EQ(WaitForExit(Session), 0) << CapturePane(Session);
        ExpectTerminalGivenBack();
        TearDown();
    }
}

TEST_F(Animation, CtrlCAndSigtermEndTheProgramDuringTheClosingSequence) {
    struct Case {
        const char* Name;
        bool Terminate;  // SIGTERM instead of Ctrl-C
        int ExitCode;
    };
    for (Case c : {Case{"Ctrl-C: error 200", false, 200}, Case{"SIGTERM: the signal's own end", true, 128 + SIGTERM}}) {
        SCOPED_TRACE(c.Name);
        Start(Disk);
        PassTitle();
        SendKeys(Session, {"Escape"});
        WaitIntoTheClosingSequence();
        if (c.Terminate) ::kill(ProgramPid(Session), SIGTERM);
        else SendKeys(Session, {"C-c"});
        // It ends in the middle of the animation: the credits never show (a Ctrl-C
        // seen only at their wait would end with "^C" and 255).
        EXPECT_EQ(WaitForExit(Session, 5000), c.ExitCode) << CapturePane(Session);
        EXPECT_EQ(CapturePane(Session).find("viel Spa"), std::string::npos) << CapturePane(Session);
        ExpectTerminalGivenBack();
        TearDown();
    }
}

// Ctrl-C while the title box grows (the program reads it itself, in the animation's
// pauses) ends the program at once with error 200: the box never gets its text. A run in
// which the growth was over before the key went out is tried again, as there a Ctrl-C
// rightly gives "^C".
TEST_F(Animation, CtrlCWhileTheTitleBoxGrowsEndsWithError200) {
    for (int attempt = 1; attempt <= 3; ++attempt) {
        Start(Disk);
        ASSERT_TRUE(WaitForText(Session, "\u250C", 5000)) << CapturePane(Session);
        const bool growing = CapturePane(Session).find("Tolwen-Soft") == std::string::npos;
        SendKeys(Session, {"C-c"});
        if (!growing) {
            TearDown();
            continue;
        }
        EXPECT_EQ(WaitForExit(Session, 5000), 200) << CapturePane(Session);
        EXPECT_TRUE(WaitForText(Session, "Runtime error 200 at ")) << CapturePane(Session);
        EXPECT_EQ(CapturePane(Session).find("Weiter mit"), std::string::npos) << CapturePane(Session);
        ExpectTerminalGivenBack();
        return;
    }
    GTEST_SKIP() << "the title box had grown before the key could be sent, in 3 runs";
}

}  // namespace
