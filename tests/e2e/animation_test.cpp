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

}  // namespace
