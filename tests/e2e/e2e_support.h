// Shared pieces of the end-to-end tests: a test fixture that owns a fixture directory
// and a tmux session, golden screens, waits on the pane's text and cells, PC attribute
// bytes read back from the pane's colours, and a record of the bytes sent to the pane.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tmux_session.h"

using FixtureFiles = std::vector<std::pair<std::string, std::string>>;

// One fixture directory and one session per test; TearDown also serves between the
// cases of a table.
class E2eTest : public ::testing::Test {
protected:
    // Makes the fixture directory (plus the named empty subdirectories) and starts tolwen in it.
    void Start(const FixtureFiles& files, const std::vector<std::string>& subdirectories = {},
               const SessionOptions& options = {});
    // Waits for the title box, presses a key and waits until the menu is drawn.
    void PassTitle();
    // Esc in the menu, then a key on the closing credits.
    void LeaveProgram();
    // The terminal after the end: line editing, echo and the signal characters on, cursor
    // visible, alternate screen left.
    void ExpectTerminalGivenBack();
    void TearDown() override;

    std::string Dir;
    TmuxSession Session;
};

// Expects that every process of an ended session ended by itself and that the program's
// sanitizers reported nothing.
void ExpectCleanEnd(const SessionEnd& end);

// A golden screen of tests/e2e/golden/, as UTF-8 text.
std::string Golden(std::string_view name);

// Polls the pane's text until the condition holds; false after the timeout.
bool WaitForPane(const TmuxSession& session, const std::function<bool(const std::string&)>& condition,
                 int timeoutMs = 5000);
// Polls the pane's cells until the condition holds; false after the timeout.
bool WaitForCells(const TmuxSession& session, const std::function<bool(const std::vector<PaneRow>&)>& condition,
                  int timeoutMs = 5000);
// Waits until the pane shows exactly this capture (with colours when asked).
bool WaitForCapture(const TmuxSession& session, const std::string& expected, bool colours, int timeoutMs = 5000);

// The PC attribute byte (foreground + 16 x background, blink 80h) that a cell shows on a
// 16-colour terminal; -1 for the terminal's default colours.
int AttributeOf(const PaneCell& cell);
// The characters of columns x1 to x2 of row y (1-based), joined.
std::string CellsText(const std::vector<PaneRow>& rows, int y, int x1, int x2);

// Code page 437 text as UTF-8, for ASCII and the German letters the fixtures use.
std::string Utf8(std::string_view cp437);

// Bytes the program sends to its terminal while `action` runs: the pane's output is piped
// to a file from before the action until `done` holds for what has arrived.
std::string PaneOutputDuring(const TmuxSession& session, const std::function<void()>& action,
                             const std::function<bool(const std::string&)>& done, int timeoutMs = 5000);
