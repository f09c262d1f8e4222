// Ctrl-C, signals and start-up refusals of the real program in tmux: each way out with
// its exit code and its text, and the terminal in its normal mode afterwards; a stop
// and a continue; the idle program that does not wake up.
#include <csignal>
#include <chrono>
#include <filesystem>
#include <optional>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "file_bytes.h"
#include "e2e_support.h"
#include "tmux_session.h"

namespace {

// A short document and a long one (many lines take a while to load).
FixtureFiles Disk() {
    std::string handbook;
    for (int i = 1; i <= 40; ++i) handbook += "Zeile " + std::to_string(i) + " des Handbuchs\r\n";
    return {{"A.DOC", "Erste Schritte\r\n"}, {"HANDBUCH.TXT", handbook}};
}

// The pane's text, waiting until it shows the text.
void ExpectText(const TmuxSession& session, const std::string& text) {
    EXPECT_TRUE(WaitForText(session, text)) << "missing: " << text << "\n" << CapturePane(session);
}

// One field of /proc/PID/status as a number, or -1.
long StatusField(int pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, field.size() + 1, field + ":") == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
}

// Bytes the process has read so far (from /proc/PID/io), or -1.
long BytesRead(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/io");
    std::string name;
    long value = -1;
    while (in >> name >> value)
        if (name == "rchar:") return value;
    return -1;
}

class Signals : public E2eTest {
protected:
    void Start(const FixtureFiles& files, const SessionOptions& options = {}) { E2eTest::Start(files, {}, options); }
    // Moves the bar to the handbook and opens it.
    void OpenHandbook() {
        SendKeys(Session, {"Down"});
        ASSERT_TRUE(WaitForCells(Session, [](const auto& cells) { return AttributeOf(CellAt(cells, 27, 9)) == 0x02; }))
            << CapturePane(Session);
        SendKeys(Session, {"Enter"});
        ASSERT_TRUE(WaitForText(Session, "Zeile 1 des Handbuchs")) << CapturePane(Session);
    }
};

// Ctrl-C in the menu: "^C" and exit code 255, every window closed first.
TEST_F(Signals, CtrlCInTheMenuEndsWithCaretC) {
    Start(Disk());
    PassTitle();
    SendKeys(Session, {"C-c"});
    EXPECT_EQ(WaitForExit(Session), 255);
    ExpectText(Session, "^C");
    EXPECT_EQ(CapturePane(Session).find("Infos"), std::string::npos) << CapturePane(Session);
    ExpectTerminalGivenBack();
}

// Ctrl-C inside a document does nothing at once; the next key press ends the program
// with error 200, after the windows have closed.
TEST_F(Signals, CtrlCInADocumentThenAKeyEndsWithError200) {
    Start(Disk());
    PassTitle();
    OpenHandbook();
    SendKeys(Session, {"C-c"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(WaitForExit(Session, 0).has_value());
    EXPECT_NE(CapturePane(Session).find("Zeile 1 des Handbuchs"), std::string::npos) << CapturePane(Session);
    SendKeys(Session, {"Down"});
    EXPECT_EQ(WaitForExit(Session), 200);
    ExpectText(Session, "Runtime error 200 at ");
    EXPECT_EQ(CapturePane(Session).find("Zeile 1 des Handbuchs"), std::string::npos) << CapturePane(Session);
    ExpectTerminalGivenBack();
}

// Ctrl-C while a large document loads ends the program at once with error 200.
TEST_F(Signals, CtrlCWhileALargeDocumentLoadsEndsWithError200) {
    std::string large;
    large.reserve(3 * 12'000'000);
    for (int i = 0; i < 12'000'000; ++i) large += "x\r\n";
    Start({{"GROSS.TXT", large}});
    PassTitle();
    int pid = ProgramPid(Session);
    ASSERT_GT(pid, 0);
    long before = BytesRead(pid);
    SendKeys(Session, {"Enter"});
    // Ctrl-C once the program has begun to read the document.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (BytesRead(pid) < before + 1'000'000 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    SendKeys(Session, {"C-c"});
    EXPECT_EQ(WaitForExit(Session, 10000), 200);
    ExpectText(Session, "Runtime error 200 at ");
    ExpectTerminalGivenBack();
}

// SIGQUIT and the other signals whose default ends the process end it through the exit
// chain and give the terminal back; SIGPIPE and SIGXFSZ are ignored and the program goes on.
TEST_F(Signals, OtherSignalsLeaveASaneTerminal) {
    struct SignalCase {
        const char* Name;
        int Signal;
        int ExitCode;  // -1: the program goes on
    };
    const SignalCase cases[] = {
        {"SIGQUIT", SIGQUIT, 128 + SIGQUIT},   {"SIGUSR1", SIGUSR1, 128 + SIGUSR1},
        {"SIGUSR2", SIGUSR2, 128 + SIGUSR2},
        {"SIGALRM", SIGALRM, 128 + SIGALRM},   {"SIGVTALRM", SIGVTALRM, 128 + SIGVTALRM},
        {"SIGPIPE", SIGPIPE, -1},              {"SIGXFSZ", SIGXFSZ, -1},
    };
    SessionOptions options;
    options.Prelude = "ulimit -c 0";  // SIGQUIT would leave a core file
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Start(Disk(), options);
        PassTitle();
        int pid = ProgramPid(Session);
        ASSERT_GT(pid, 0);
        kill(pid, c.Signal);
        if (c.ExitCode < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            EXPECT_FALSE(WaitForExit(Session, 0).has_value());
            SendKeys(Session, {"Down"});
            EXPECT_TRUE(WaitForCells(Session, [](const auto& cells) { return AttributeOf(CellAt(cells, 27, 9)) == 0x02; }))
                << CapturePane(Session);
            LeaveProgram();
            EXPECT_EQ(WaitForExit(Session), 0);
        } else {
            EXPECT_EQ(WaitForExit(Session), c.ExitCode);
        }
        ExpectTerminalGivenBack();
        TearDown();
    }
}

// With a file size limit of 0 the catalogue cannot be written: the write fails as a
// write error, not as a death by SIGXFSZ; the menu is shown all the same, no temporary
// file is left in the folder, and after the end one line on standard error says why.
TEST_F(Signals, AFileSizeLimitLeavesTheCatalogueUnwrittenAndNoTemporary) {
    SessionOptions options;
    options.Prelude = "ulimit -f 0";
    Start({{"README.TXT", "Hallo\r\n"}}, options);
    PassTitle();
    LeaveProgram();
    std::optional<int> code = WaitForExit(Session);
    ASSERT_TRUE(code.has_value()) << CapturePane(Session);
    EXPECT_EQ(*code, 0);
    EXPECT_TRUE(WaitForText(Session, "tolwen: TOLWEN.INF not updated: File too large")) << CapturePane(Session);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(Dir)) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"README.TXT"});
    ExpectTerminalGivenBack();
}

// Ctrl-Z gives the terminal back to the shell and stops; fg draws the whole picture again.
TEST_F(Signals, StopAndContinueRedrawTheScreen) {
    SessionOptions options;
    options.Command = "env PS1='prompt$ ' sh";
    Start(Disk(), options);
    ASSERT_TRUE(WaitForText(Session, "prompt$"));
    SendText(Session, "\"$TOLWEN\"");
    SendKeys(Session, {"Enter"});
    PassTitle();
    SendKeys(Session, {"Down"});
    ASSERT_TRUE(WaitForCells(Session, [](const auto& cells) { return AttributeOf(CellAt(cells, 27, 9)) == 0x02; }));
    std::string picture = CapturePane(Session);
    SendKeys(Session, {"C-z"});
    ASSERT_TRUE(WaitForPane(Session, [](const std::string& pane) { return pane.find("EXIT mit") == std::string::npos; }))
        << CapturePane(Session);
    EXPECT_EQ(PaneFormat(Session, "#{alternate_on}"), "0");
    EXPECT_EQ(PaneFormat(Session, "#{cursor_flag}"), "1");
    SendKeys(Session, {"Enter"});
    SendText(Session, "stty -a | tr ' ' '\\n' | grep -x -e icanon -e -icanon -e echo -e -echo | tr '\\n' ,X");
    SendKeys(Session, {"Enter"});
    ExpectText(Session, "icanon,echo,prompt$");
    SendText(Session, "fg");
    SendKeys(Session, {"Enter"});
    EXPECT_TRUE(WaitForCapture(Session, picture, false)) << CapturePane(Session);
    SendKeys(Session, {"Down"});
    EXPECT_TRUE(WaitForCells(Session, [](const auto& cells) { return AttributeOf(CellAt(cells, 27, 7)) == 0x02; }))
        << CapturePane(Session);
    LeaveProgram();
    ExpectText(Session, "prompt$");
}

// A standard input or output that is not a terminal is refused at once with one line
// on standard error and exit code 1; nothing is written to the output.
TEST_F(Signals, NonTerminalInputOrOutputIsRefused) {
    struct RedirectCase {
        const char* Input;
        const char* Message;
    };
    const RedirectCase cases[] = {
        {"< /dev/null", "tolwen: standard input is not a terminal"},
        {"> out.txt", "tolwen: standard output is not a terminal"},
        {">&-", "tolwen: standard output is not a terminal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Input);
        SessionOptions options;
        options.Input = c.Input;
        Start(Disk(), options);
        EXPECT_EQ(WaitForExit(Session), 1);
        ExpectText(Session, c.Message);
        EXPECT_EQ(FileBytes(Dir + "/out.txt"), "");
        ExpectTerminalGivenBack();
        TearDown();
    }
}

// Waiting for a key in the menu or in a document, the program does not wake up.
TEST_F(Signals, IdleProgramDoesNotWakeUp) {
    Start(Disk());
    PassTitle();
    int pid = ProgramPid(Session);
    ASSERT_GT(pid, 0);
    for (const char* place : {"menu", "document"}) {
        SCOPED_TRACE(place);
        if (std::string(place) == "document") OpenHandbook();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        long before = StatusField(pid, "voluntary_ctxt_switches") + StatusField(pid, "nonvoluntary_ctxt_switches");
        std::this_thread::sleep_for(std::chrono::seconds(3));
        long after = StatusField(pid, "voluntary_ctxt_switches") + StatusField(pid, "nonvoluntary_ctxt_switches");
        EXPECT_LE(after - before, 1) << "context switches in 3 s while idle";
    }
}

}  // namespace
