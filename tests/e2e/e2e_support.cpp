// Shared pieces of the end-to-end tests.
#include "e2e_support.h"

#include "file_bytes.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Polls a condition every 20 ms until it holds or the time is up.
bool Poll(const std::function<bool()>& condition, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tested before the clock, so a timeout of 0 still gives it one try, as
    // TopLine(301, 0) relies on. A slow condition is not interrupted and can run past the
    // deadline.
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The tmux command line for the session's server, as the harness builds it.
std::string TmuxCommand(const TmuxSession& session) {
    // The trailing space lets callers append a tmux subcommand directly.
    return "env -u TMUX tmux -u -L " + session.Socket + " -f " + ShellQuote(session.WorkDir + "/tmux.conf") + " ";
}

// Curses colour numbers (the pane's) and CGA colour numbers (the PC's) map onto each
// other through the same table.
constexpr int ColourSwap[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

void E2eTest::Start(const FixtureFiles& files, const std::vector<std::string>& subdirectories,
                    const SessionOptions& options) {
    // Dir and Session are overwritten here, so a test that starts again has to call TearDown first
    // or the earlier directory and session are lost.
    Dir = MakeFixture(files);
    for (const auto& name : subdirectories) fs::create_directory(Dir + "/" + name);
    Session = StartSession(Dir, options);
}

void E2eTest::PassTitle() {
    // A failing ASSERT leaves just this helper; the calling test carries on with its next
    // statement.
    ASSERT_TRUE(WaitForText(Session, "Weiter mit beliebiger Taste")) << CapturePane(Session);
    SendKeys(Session, {"Space"});
    ASSERT_TRUE(WaitForText(Session, "EXIT mit <Esc>")) << CapturePane(Session);
    // The menu's bar (green on black) stands on its first row once the menu is drawn.
    ASSERT_TRUE(WaitForCells(Session, [](const auto& cells) { return AttributeOf(CellAt(cells, 27, 7)) == 0x02; }))
        << CapturePane(Session);
}

void E2eTest::LeaveProgram() {
    SendKeys(Session, {"Escape"});
    ASSERT_TRUE(WaitForText(Session, "viel Spa")) << CapturePane(Session);
    // This does not wait for the end of the program; callers follow it with WaitForExit or a wait
    // for the shell's prompt.
    SendKeys(Session, {"Space"});
}

void E2eTest::ExpectTerminalGivenBack() {
    std::string modes = ModesAfterExit(Session);
    // The leading space keeps "-icanon" from matching. Around echo, the spaces also keep out
    // longer names such as echoe and echok.
    EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
    EXPECT_EQ(modes.find("-icanon"), std::string::npos) << modes;
    EXPECT_NE(modes.find(" echo "), std::string::npos) << modes;
    EXPECT_EQ(modes.find("-echo "), std::string::npos) << modes;
    EXPECT_NE(modes.find("isig"), std::string::npos) << modes;
    EXPECT_EQ(modes.find("-isig"), std::string::npos) << modes;
    EXPECT_EQ(PaneFormat(Session, "#{cursor_flag}"), "1");
    EXPECT_EQ(PaneFormat(Session, "#{alternate_on}"), "0");
}

void E2eTest::TearDown() {
    // The session ends before its directory is removed. The checks are EXPECTs, so the removal
    // runs even when they fail. After a test's own TearDown call, gtest calls it once more, with
    // Dir empty.
    ExpectCleanEnd(EndSession(Session));
    RemoveDirectory(Dir);
    Dir.clear();
}

void ExpectCleanEnd(const SessionEnd& end) {
    std::string killed;
    for (const auto& process : end.Killed) killed += "\n  " + process;
    EXPECT_TRUE(end.Killed.empty()) << "still running long after the terminal was gone, killed:" << killed;
    EXPECT_EQ(end.SanitizerReports, "") << "the program's sanitizers reported errors";
}

std::string Golden(std::string_view name) {
    return FileBytes(std::string(TOLWEN_SOURCE_DIR) + "/tests/e2e/golden/" + std::string(name));
}

bool WaitForPane(const TmuxSession& session, const std::function<bool(const std::string&)>& condition,
                 int timeoutMs) {
    return Poll([&] { return condition(CapturePane(session)); }, timeoutMs);
}

bool WaitForCells(const TmuxSession& session, const std::function<bool(const std::vector<PaneRow>&)>& condition,
                  int timeoutMs) {
    return Poll([&] { return condition(CaptureCells(session)); }, timeoutMs);
}

bool WaitForCapture(const TmuxSession& session, const std::string& expected, bool colours, int timeoutMs) {
    return Poll([&] { return CapturePane(session, colours) == expected; }, timeoutMs);
}

int AttributeOf(const PaneCell& cell) {
    // A background above 7 has no PC form, because bit 7 of the attribute byte means blink.
    if (cell.Foreground < 0 || cell.Background < 0 || cell.Foreground > 15 || cell.Background > 7) return -1;
    // Bold and the colours 8 to 15 both end up as the intensity bit, added once. Bold red (1) on
    // blue (4) gives 4 + 8 = 12, plus 16 x 1, which is 1Ch; with blink it is 9Ch.
    int foreground = ColourSwap[cell.Foreground & 7] + (cell.Foreground >= 8 || cell.Bold ? 8 : 0);
    int background = ColourSwap[cell.Background];
    return foreground + 16 * background + (cell.Blink ? 0x80 : 0);
}

std::string CellsText(const std::vector<PaneRow>& rows, int y, int x1, int x2) {
    std::string text;
    // Both ends count: columns 5 to 13 are nine cells, the length of "Zeile 001". CellAt takes the
    // column first, unlike this function.
    for (int x = x1; x <= x2; ++x) text += CellAt(rows, x, y).Text;
    return text;
}

std::string Utf8(std::string_view cp437) {
    std::string text;
    for (char ch : cp437) {
        // Where char is signed, byte 84h is negative and would match no case without the cast.
        switch (static_cast<unsigned char>(ch)) {
        case 0x84: text += "\u00E4"; break;
        case 0x94: text += "\u00F6"; break;
        case 0x81: text += "\u00FC"; break;
        case 0x8E: text += "\u00C4"; break;
        case 0x99: text += "\u00D6"; break;
        case 0x9A: text += "\u00DC"; break;
        case 0xE1: text += "\u00DF"; break;
        case 0xFA: text += "\u00B7"; break;
        default:
            // An unlisted high byte fails the test but is still appended unchanged.
            if (static_cast<unsigned char>(ch) >= 0x80) ADD_FAILURE() << "no UTF-8 form for byte " << int(ch & 0xFF);
            text += ch;
        }
    }
    return text;
}

std::string PaneOutputDuring(const TmuxSession& session, const std::function<void()>& action,
                             const std::function<bool(const std::string&)>& done, int timeoutMs) {
    // cat renames its file when the pipe closes, so the whole record is there once the
    // final name exists.
    std::string part = session.WorkDir + "/output.part";
    std::string whole = session.WorkDir + "/output";
    // The paths are quoted for the shell that runs the pipe, and the whole command once more for
    // the shell that std::system starts.
    std::string pipe = "cat > " + ShellQuote(part) + "; mv " + ShellQuote(part) + " " + ShellQuote(whole);
    std::system((TmuxCommand(session) + "pipe-pane -O -t " + session.Target + " " + ShellQuote(pipe)).c_str());
    action();
    // Until cat has created the file, FileBytes gives an empty string, so `done` must cope with
    // empty and partial output.
    bool arrived = Poll([&] { return done(FileBytes(part)); }, timeoutMs);
    // Without a command, pipe-pane closes the pipe; cat then reaches its end of input and mv runs.
    // This happens after a timeout too, so the call can wait up to about twice timeoutMs.
    std::system((TmuxCommand(session) + "pipe-pane -t " + session.Target).c_str());
    bool closed = Poll([&] { return fs::exists(whole); }, timeoutMs);
    EXPECT_TRUE(arrived && closed) << "the pane's output did not arrive";
    std::string output = FileBytes(whole);
    // A leftover file would make the next recording's exists check succeed too early.
    fs::remove(whole);
    return output;
}
