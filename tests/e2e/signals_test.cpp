// Ctrl-C, signals and start-up refusals of the real program in tmux: each way out with
// its exit code and its text, and the terminal in its normal mode afterwards; a stop
// and a continue; a stopped job told to end from a job-control shell and from outside;
// the idle program that does not wake up.
#include <csignal>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <fstream>
#include <iostream>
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

// Ctrl-\ typed (read by the program itself) ends it as SIGQUIT does: cleanly, with the
// signal's status, in the menu and in a document.
TEST_F(Signals, TypedCtrlBackslashEndsAsSigquit) {
    SessionOptions options;
    options.Prelude = "ulimit -c 0";
    for (bool inDocument : {false, true}) {
        SCOPED_TRACE(inDocument ? "document" : "menu");
        Start(Disk(), options);
        PassTitle();
        if (inDocument) OpenHandbook();
        SendKeys(Session, {"C-\\"});
        EXPECT_EQ(WaitForExit(Session), 128 + SIGQUIT) << CapturePane(Session);
        ExpectTerminalGivenBack();
        TearDown();
    }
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

// Writes a document of numbered CR LF lines of about the given size, in large blocks.
void WriteLargeDocument(const std::string& path, long bytes) {
    std::ofstream out(path, std::ios::binary);
    std::string block;
    long line = 0;
    for (long written = 0; written < bytes;) {
        block.clear();
        while (block.size() < (1u << 20)) {
            char text[80];
            int n = std::snprintf(text, sizeof text, "Zeile %09ld eines grossen Dokuments, zum Abbrechen\r\n", ++line);
            block.append(text, static_cast<std::size_t>(n));
        }
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
        written += static_cast<long>(block.size());
    }
}

// Every ending in the middle of a large document's load (its store then holds hundreds of
// MB) gives the terminal back at once, before that memory is given back: the pane leaves
// the program's screen, and the program ends as the signal says. The time from the signal
// until the pane shows the terminal given back is reported.
TEST_F(Signals, EndingsInTheMiddleOfALargeLoadGiveTheTerminalBackFirst) {
    constexpr long Size = 512L << 20;
    struct EndCase {
        const char* Name;
        int Signal;  // 0: Ctrl-C typed
        int ExitCode;
    };
    const EndCase cases[] = {{"SIGTERM", SIGTERM, 128 + SIGTERM}, {"SIGINT from outside", SIGINT, 200},
                             {"SIGHUP", SIGHUP, 128 + SIGHUP},    {"SIGQUIT", SIGQUIT, 128 + SIGQUIT},
                             {"SIGUSR1", SIGUSR1, 128 + SIGUSR1}, {"Ctrl-C typed", 0, 200}};
    SessionOptions options;
    options.Prelude = "ulimit -c 0";
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Start({{"A.DOC", "Erste Schritte\r\n"}}, options);
        // Written while the title box waits, before the scan; removed with the folder.
        WriteLargeDocument(Dir + "/GROSS.TXT", Size);
        PassTitle();
        ASSERT_TRUE(WaitForText(Session, "GROSS")) << CapturePane(Session);
        int pid = ProgramPid(Session);
        ASSERT_GT(pid, 0);
        long before = BytesRead(pid);
        SendKeys(Session, {"Down", "Enter"});
        // A quarter of it read: the load is under way.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (BytesRead(pid) < before + Size / 4 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto sent = std::chrono::steady_clock::now();
        if (c.Signal == 0) SendKeys(Session, {"C-c"});
        else kill(pid, c.Signal);
        bool restored = false, keyAfter = false;
        while (!restored && std::chrono::steady_clock::now() - sent < std::chrono::seconds(10)) {
            restored = PaneFormat(Session, "#{alternate_on}") == "0";
            // Should the load have ended just before a typed Ctrl-C reached the program,
            // the document holds it (code 3) and the next key press ends the view with 200.
            if (!restored && !keyAfter && c.Signal == 0 &&
                std::chrono::steady_clock::now() - sent > std::chrono::seconds(2)) {
                SendKeys(Session, {"Down"});
                keyAfter = true;
            }
        }
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent).count();
        EXPECT_TRUE(restored) << CapturePane(Session);
        EXPECT_EQ(WaitForExit(Session, 20000), c.ExitCode) << CapturePane(Session);
        std::cout << "[ restored ] " << c.Name << ": terminal given back " << took << " ms after the signal"
                  << (keyAfter ? " (the load had ended: a key after it)" : "") << "\n";
        ExpectTerminalGivenBack();
        TearDown();
    }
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

// The state letter of a process (R, S, T, Z, ...) from /proc/PID/stat; 0 once it is gone.
char ProcessState(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    std::size_t end = stat.rfind(')');
    return end == std::string::npos || end + 2 >= stat.size() ? 0 : stat[end + 2];
}

// Waits until the process is in the state (0: gone or a zombie); false after the timeout.
bool WaitForState(int pid, char state, int timeoutMs = 5000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        char now = ProcessState(pid);
        if (now == state || (state == 0 && now == 'Z')) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// A job-control shell in the pane: the program runs as its job.
class JobControl : public Signals {
protected:
    // Starts bash with the prompt "prompt$ " and the program as its foreground job;
    // returns once the menu is shown.
    void StartJob() {
        SessionOptions options;
        options.Command = "env PS1='prompt$ ' bash --norc --noprofile -i";
        Start(Disk(), options);
        ASSERT_TRUE(WaitForText(Session, "prompt$"));
        SendText(Session, "\"$TOLWEN\"");
        SendKeys(Session, {"Enter"});
        PassTitle();
        Pid = ProgramPid(Session);
        ASSERT_GT(Pid, 0);
    }
    // The shell's terminal modes are its own (line editing, echo and the signal
    // characters), and the shell knows the job ended by SIGTERM: its `jobs` says so (the
    // report of a job's end may come only after the next command has run).
    void ExpectShellModesAndEnd() {
        SendText(Session, "stty -a | tr ' ' '\\n' | grep -x -e isig -e -isig -e icanon -e -icanon -e echo -e -echo "
                          "| tr '\\n' ,; echo MODES; jobs; echo JOBS");
        SendKeys(Session, {"Enter"});
        // The shell may put its report of the end between the outputs.
        ASSERT_TRUE(WaitForText(Session, "JOBS\nprompt$")) << CapturePane(Session);
        const std::string pane = CapturePane(Session);
        EXPECT_NE(pane.find("isig,icanon,echo,"), std::string::npos) << pane;
        EXPECT_NE(pane.find("Terminated"), std::string::npos) << pane;
        EXPECT_EQ(PaneFormat(Session, "#{alternate_on}"), "0");
        EXPECT_EQ(PaneFormat(Session, "#{cursor_flag}"), "1");
    }
    // The shell's modes alone, after a normal end.
    void ExpectShellModes() {
        SendText(Session, "stty -a | tr ' ' '\\n' | grep -x -e isig -e -isig -e icanon -e -icanon -e echo -e -echo "
                          "| tr '\\n' ,; echo MODES");
        SendKeys(Session, {"Enter"});
        EXPECT_TRUE(WaitForText(Session, "isig,icanon,echo,MODES")) << CapturePane(Session);
        EXPECT_EQ(PaneFormat(Session, "#{alternate_on}"), "0");
        EXPECT_EQ(PaneFormat(Session, "#{cursor_flag}"), "1");
    }
    int Pid = -1;
};

// Ctrl-Z, then `kill %1` (SIGTERM and SIGCONT to the stopped job): the program ends at
// once without touching the terminal, which is the shell's, in the shell's modes.
TEST_F(JobControl, CtrlZThenKillEndsTheStoppedJob) {
    StartJob();
    SendKeys(Session, {"C-z"});
    ASSERT_TRUE(WaitForState(Pid, 'T')) << CapturePane(Session);
    ASSERT_TRUE(WaitForText(Session, "Stopped")) << CapturePane(Session);
    SendText(Session, "kill %1");
    SendKeys(Session, {"Enter"});
    EXPECT_TRUE(WaitForState(Pid, 0)) << "state " << ProcessState(Pid) << "\n" << CapturePane(Session);
    ExpectShellModesAndEnd();
}

// SIGTSTP from outside, then SIGTERM and SIGCONT, in four places: the program stops as
// with Ctrl-Z and then ends at once, in the background, leaving the terminal alone.
TEST_F(JobControl, SignalsFromOutsideEndAStoppedProgram) {
    enum class Place { Menu, Document, SearchField, Dialog };
    const std::pair<const char*, Place> places[] = {
        {"menu", Place::Menu}, {"document", Place::Document}, {"search field", Place::SearchField},
        {"dialog", Place::Dialog}};
    for (const auto& [name, place] : places) {
        SCOPED_TRACE(name);
        StartJob();
        if (place == Place::Document || place == Place::SearchField) OpenHandbook();
        if (place == Place::SearchField) {
            SendKeys(Session, {"f"});
            ASSERT_TRUE(WaitForText(Session, "Finde:")) << CapturePane(Session);
        }
        if (place == Place::Dialog) {
            RemoveDirectory(Dir + "/A.DOC");
            SendKeys(Session, {"Enter"});
            ASSERT_TRUE(WaitForText(Session, "Leertaste")) << CapturePane(Session);
        }
        kill(Pid, SIGTSTP);
        ASSERT_TRUE(WaitForState(Pid, 'T')) << CapturePane(Session);
        ASSERT_TRUE(WaitForText(Session, "Stopped")) << CapturePane(Session);
        const auto sent = std::chrono::steady_clock::now();
        kill(Pid, SIGTERM);
        kill(Pid, SIGCONT);
        EXPECT_TRUE(WaitForState(Pid, 0)) << "state " << ProcessState(Pid) << "\n" << CapturePane(Session);
        std::cout << "[ ended    ] " << name << ": gone "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent).count()
                  << " ms after SIGCONT\n";
        ExpectShellModesAndEnd();
        TearDown();
    }
}

// A stopped program continued in the background (bg, or SIGCONT alone) stops again as a
// background job that needs its terminal does (SIGTTOU) and draws nothing; fg
// brings it back whole, and its keys work.
TEST_F(JobControl, AContinuedBackgroundJobStopsAgainUntilFg) {
    StartJob();
    std::string picture = CapturePane(Session);
    SendKeys(Session, {"C-z"});
    ASSERT_TRUE(WaitForState(Pid, 'T')) << CapturePane(Session);
    ASSERT_TRUE(WaitForText(Session, "Stopped")) << CapturePane(Session);
    SendText(Session, "bg");
    SendKeys(Session, {"Enter"});
    ASSERT_TRUE(WaitForText(Session, "\"$TOLWEN\" &")) << CapturePane(Session);
    EXPECT_TRUE(WaitForState(Pid, 'T')) << CapturePane(Session);
    // The shell tells of the second stop (at its next prompt at the latest).
    SendKeys(Session, {"Enter"});
    EXPECT_TRUE(WaitForPane(Session, [](const std::string& pane) {
        std::size_t first = pane.find("Stopped");
        return first != std::string::npos && pane.find("Stopped", first + 1) != std::string::npos;
    })) << CapturePane(Session);
    kill(Pid, SIGCONT);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(ProcessState(Pid), 'T');
    EXPECT_EQ(CapturePane(Session).find("EXIT mit"), std::string::npos) << CapturePane(Session);
    EXPECT_EQ(PaneFormat(Session, "#{alternate_on}"), "0");
    SendText(Session, "fg");
    SendKeys(Session, {"Enter"});
    EXPECT_TRUE(WaitForCapture(Session, picture, false)) << CapturePane(Session);
    SendKeys(Session, {"Down"});
    EXPECT_TRUE(WaitForCells(Session, [](const auto& cells) { return AttributeOf(CellAt(cells, 27, 9)) == 0x02; }))
        << CapturePane(Session);
    LeaveProgram();
    ASSERT_TRUE(WaitForText(Session, "prompt$")) << CapturePane(Session);
    ExpectShellModes();
}

// The terminal taken from a job that never stopped (a bash subshell ended by Ctrl-C
// hands it to the shell while the rest of its pipeline runs): the program, ending in the
// background, still gives back what it set up, the alternate screen among it.
TEST_F(JobControl, ATerminalTakenWithoutAStopIsStillGivenBack) {
    SessionOptions options;
    options.Command = "env PS1='prompt$ ' bash --norc --noprofile -i";
    Start(Disk(), options);
    ASSERT_TRUE(WaitForText(Session, "prompt$"));
    // The pipe's writer hands the terminal to the shell ($$) once GO exists, then ends.
    const std::string go = Dir + "/GO";
    SendText(Session, "perl -MPOSIX -e '$SIG{TTOU} = \"IGNORE\"; open(my $t, \"+<\", \"/dev/tty\") or die; "
                      "select(undef, undef, undef, 0.02) until -e $ARGV[1]; tcsetpgrp(fileno($t), $ARGV[0]); "
                      "sleep 2' $$ " + ShellQuote(go) + " | \"$TOLWEN\"");
    SendKeys(Session, {"Enter"});
    ASSERT_TRUE(WaitForText(Session, "EXIT mit")) << CapturePane(Session);
    ASSERT_EQ(PaneFormat(Session, "#{alternate_on}"), "1");
    int pid = -1;
    for (std::istringstream children(FileBytes("/proc/" + std::to_string(Session.PanePid) + "/task/" +
                                               std::to_string(Session.PanePid) + "/children"));
         children >> pid;)
        if (FileBytes("/proc/" + std::to_string(pid) + "/comm").rfind("tolwen", 0) == 0) break;
    ASSERT_GT(pid, 0);
    // Field 8 of /proc/PID/stat: the terminal's foreground group; field 5: the process's.
    auto statField = [pid](int n) {
        std::istringstream stat(FileBytes("/proc/" + std::to_string(pid) + "/stat"));
        std::string field;
        for (int i = 1; i <= n && stat >> field; ++i) {}
        return field;
    };
    std::ofstream(go).put('\n');
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (statField(8) == statField(5) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(statField(8), statField(5)) << "the terminal was not taken";
    kill(pid, SIGTERM);
    EXPECT_TRUE(WaitForState(pid, 0)) << "state " << ProcessState(pid) << "\n" << CapturePane(Session);
    ASSERT_TRUE(WaitForText(Session, "prompt$", 8000)) << CapturePane(Session);
    EXPECT_EQ(PaneFormat(Session, "#{alternate_on}"), "0");
    ExpectShellModes();
}

// A standard output that is not a terminal is refused at once with one line on standard
// error and exit code 1; nothing is written to the output. (A standard input that is
// not one is the document, with keys from the terminal: see sources_test.)
TEST_F(Signals, NonTerminalInputOrOutputIsRefused) {
    struct RedirectCase {
        const char* Input;
        const char* Message;
    };
    const RedirectCase cases[] = {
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
