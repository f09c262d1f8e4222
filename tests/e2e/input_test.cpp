// The terminal's input in tmux as an adversary sends it: pasted text (with and without
// its end marker, with the terminal's signal characters in it), a burst of 300 keys in one write, key sequences whose bytes trickle
// in over a slow link, stale LINES and COLUMNS, a Ctrl-C the caller ignores, and
// SIGQUIT where core files are allowed.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.h"
#include "tmux_session.h"

namespace {

// 400 numbered lines.
std::string LongDocument() {
    std::string text;
    for (int i = 1; i <= 400; ++i) {
        char line[40];
        std::snprintf(line, sizeof line, "Zeile %03d: Text\r\n", i);
        text += line;
    }
    return text;
}

// Menu: A and HANDBUCH on rows 7 and 9.
FixtureFiles Disk() { return {{"A.DOC", "Erste Schritte\r\n"}, {"HANDBUCH.TXT", LongDocument()}}; }

// A tmux client in control mode: commands written to it reach the server at once, so
// bytes can be sent with exact gaps (a tmux process per byte would take milliseconds).
class ControlClient {
public:
    explicit ControlClient(const TmuxSession& session) : Target(session.Target) {
        std::string command = "env -u TMUX tmux -u -L " + session.Socket + " -f " +
                              ShellQuote(session.WorkDir + "/tmux.conf") + " -C attach -t main >/dev/null 2>&1";
        Pipe = popen(command.c_str(), "w");
    }
    ~ControlClient() {
        if (Pipe == nullptr) return;
        std::fputs("detach-client\n", Pipe);
        pclose(Pipe);
    }
    bool Ready() const { return Pipe != nullptr; }
    // The bytes one at a time, each the next of the gaps (in milliseconds, cycling) after
    // the one before it. False when this process handed a byte over more than 6 ms later
    // than planned (a loaded machine woke it late), so the gaps the program saw are unknown.
    bool Trickle(std::string_view bytes, const std::vector<int>& gapsMs) {
        using Clock = std::chrono::steady_clock;
        auto at = Clock::now();
        bool held = true;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (i > 0) at += std::chrono::milliseconds(gapsMs[(i - 1) % gapsMs.size()]);
            std::this_thread::sleep_until(at);
            std::fprintf(Pipe, "send-keys -H -t %s %02x\n", Target.c_str(), static_cast<unsigned char>(bytes[i]));
            std::fflush(Pipe);
            if (Clock::now() - at > std::chrono::milliseconds(6)) held = false;
        }
        return held;
    }

private:
    std::string Target;
    FILE* Pipe = nullptr;
};

class Input : public E2eTest {
protected:
    void Start(const SessionOptions& options = {}) { E2eTest::Start(Disk(), {}, options); }
    bool BarOn(int row) {
        return WaitForCells(Session, [row](const auto& cells) { return AttributeOf(CellAt(cells, 27, row)) == 0x02; });
    }
    void OpenHandbook() {
        SendKeys(Session, {"Down"});
        ASSERT_TRUE(BarOn(9)) << CapturePane(Session);
        SendKeys(Session, {"Enter"});
        ASSERT_TRUE(WaitForText(Session, "Zeile 001: Text")) << CapturePane(Session);
    }
    // Esc back to the menu, its bar still on the handbook, and the program ended normally.
    void LeaveTheView() {
        SendKeys(Session, {"Escape"});
        ASSERT_TRUE(BarOn(9)) << CapturePane(Session);
        LeaveProgram();
        EXPECT_EQ(WaitForExit(Session), 0);
    }
    // Waits until the first row of the document window shows line n.
    bool TopLine(int n, int timeoutMs = 5000) {
        char text[16];
        std::snprintf(text, sizeof text, "Zeile %03d", n);
        std::string wanted = text;
        return WaitForCells(
            Session, [&wanted](const auto& cells) { return CellsText(cells, 6, 5, 13) == wanted; }, timeoutMs);
    }
    // Pastes the text as a terminal does: between bracketed-paste markers when the
    // program has asked for them, else as typed keys.
    void Paste(const std::string& text) {
        RunTmux(Session, "set-buffer -b paste -- " + ShellQuote(text));
        RunTmux(Session, "paste-buffer -p -d -b paste -t " + Session.Target);
    }
    // Nothing of a paste acted: no search field, no print run, no dialog.
    void ExpectNothingHappened() {
        std::string pane = CapturePane(Session);
        EXPECT_EQ(pane.find("Finde"), std::string::npos) << pane;
        EXPECT_EQ(pane.find("Fehler"), std::string::npos) << pane;
        EXPECT_EQ(pane.find("Drucker"), std::string::npos) << pane;
    }
};

// Pasted text is no keys: in the menu its Enter opens nothing, in a document its "p"
// prints nothing and its "f" starts no search; the next key works as usual.
TEST_F(Input, PastedTextIsIgnored) {
    Start();
    PassTitle();
    Paste("Hallo\npf\n");
    SendKeys(Session, {"Down"});
    ASSERT_TRUE(BarOn(9)) << CapturePane(Session);
    EXPECT_EQ(CapturePane(Session).find("Zeile 001"), std::string::npos);
    SendKeys(Session, {"Enter"});
    ASSERT_TRUE(WaitForText(Session, "Zeile 001: Text")) << CapturePane(Session);
    Paste("p f Zeile 300\nP\nF\n\x1b");
    SendKeys(Session, {"Down"});
    EXPECT_TRUE(TopLine(2)) << CapturePane(Session);
    ExpectNothingHappened();
    LeaveTheView();
}

// Bracketed paste is on only while the program runs: after its end (normal or by a
// signal), and while it is stopped, a paste reaches the shell without markers; after fg
// it is ignored again.
TEST_F(Input, BracketedPasteIsOffOutsideTheProgram) {
    SessionOptions options;
    options.Command = "env PS1='prompt$ ' sh";
    Start(options);
    ASSERT_TRUE(WaitForText(Session, "prompt$"));
    SendText(Session, "\"$TOLWEN\"");
    SendKeys(Session, {"Enter"});
    PassTitle();
    SendKeys(Session, {"C-z"});
    ASSERT_TRUE(WaitForPane(Session, [](const std::string& pane) { return pane.find("EXIT mit") == std::string::npos; }))
        << CapturePane(Session);
    SendKeys(Session, {"Enter"});
    SendText(Session, "cat -v");
    SendKeys(Session, {"Enter"});
    Paste("stopped");
    SendKeys(Session, {"Enter", "C-d"});
    ASSERT_TRUE(WaitForText(Session, "stopped")) << CapturePane(Session);
    EXPECT_EQ(CapturePane(Session).find("^[[200~"), std::string::npos) << CapturePane(Session);
    SendText(Session, "fg");
    SendKeys(Session, {"Enter"});
    ASSERT_TRUE(WaitForText(Session, "EXIT mit")) << CapturePane(Session);
    Paste("\n");  // an Enter in the menu would open a document
    SendKeys(Session, {"Down"});
    ASSERT_TRUE(BarOn(9)) << CapturePane(Session);
    EXPECT_EQ(CapturePane(Session).find("Zeile 001"), std::string::npos);
    LeaveProgram();
    ASSERT_TRUE(WaitForText(Session, "prompt$")) << CapturePane(Session);
    SendText(Session, "cat -v");
    SendKeys(Session, {"Enter"});
    Paste("ended");
    SendKeys(Session, {"Enter", "C-d"});
    ASSERT_TRUE(WaitForText(Session, "ended")) << CapturePane(Session);
    EXPECT_EQ(CapturePane(Session).find("^[[20"), std::string::npos) << CapturePane(Session);

    // Ended by a signal: the same.
    SendText(Session, "\"$TOLWEN\"; echo \"EXIT=$?\"");
    SendKeys(Session, {"Enter"});
    PassTitle();
    int pid = ProgramPid(Session);
    ASSERT_GT(pid, 0);
    kill(pid, SIGTERM);
    ASSERT_TRUE(WaitForText(Session, "EXIT=143")) << CapturePane(Session);
    SendText(Session, "cat -v");
    SendKeys(Session, {"Enter"});
    Paste("terminated");
    SendKeys(Session, {"Enter", "C-d"});
    ASSERT_TRUE(WaitForText(Session, "terminated")) << CapturePane(Session);
    EXPECT_EQ(CapturePane(Session).find("^[[20"), std::string::npos) << CapturePane(Session);
}

// A paste that holds a Ctrl-C, Ctrl-\ or Ctrl-Z byte is text like any other, in the menu,
// a document, the search field and a dialog: nothing of it acts, and the next key acts
// once (one Down moves by one line).
TEST_F(Input, PastedSignalCharactersAreIgnored) {
    enum class Place { Menu, Document, SearchField, Dialog };
    struct PlaceCase {
        const char* Name;
        Place Where;
    };
    const PlaceCase places[] = {{"menu", Place::Menu},
                                {"document", Place::Document},
                                {"search field", Place::SearchField},
                                {"dialog", Place::Dialog}};
    struct ByteCase {
        const char* Name;
        char Byte;
    };
    const ByteCase bytes[] = {{"Ctrl-C", '\x03'}, {"Ctrl-\\", '\x1c'}, {"Ctrl-Z", '\x1a'}};
    for (const PlaceCase& place : places)
        for (const ByteCase& byte : bytes) {
            SCOPED_TRACE(std::string(place.Name) + ", " + byte.Name);
            Start();
            PassTitle();
            if (place.Where == Place::Dialog) RemoveDirectory(Dir + "/A.DOC");
            if (place.Where == Place::Document || place.Where == Place::SearchField) OpenHandbook();
            if (place.Where == Place::Dialog) {
                SendKeys(Session, {"Enter"});
                ASSERT_TRUE(WaitForText(Session, "Leertaste")) << CapturePane(Session);
            }
            if (place.Where == Place::SearchField) {
                SendKeys(Session, {"f"});
                ASSERT_TRUE(WaitForText(Session, "Finde:")) << CapturePane(Session);
            }
            const std::string before = CapturePane(Session);
            Paste(std::string("see you") + byte.Byte + " later\n");
            // Give a wrongly acting byte the time to show.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ASSERT_FALSE(WaitForExit(Session, 0).has_value()) << CapturePane(Session);
            EXPECT_EQ(CapturePane(Session), before);
            switch (place.Where) {
            case Place::Menu:
                SendKeys(Session, {"Down"});
                EXPECT_TRUE(BarOn(9)) << CapturePane(Session);
                break;
            case Place::Document:
                SendKeys(Session, {"Down"});
                EXPECT_TRUE(TopLine(2)) << CapturePane(Session);
                break;
            case Place::SearchField:
                // The field holds only what is typed now.
                SendText(Session, "Zeile 250");
                SendKeys(Session, {"Enter"});
                EXPECT_TRUE(TopLine(250)) << CapturePane(Session);
                SendKeys(Session, {"Down"});
                EXPECT_TRUE(TopLine(251)) << CapturePane(Session);
                break;
            case Place::Dialog:
                SendKeys(Session, {"Space"});
                ASSERT_TRUE(WaitForTextGone(Session, "Leertaste")) << CapturePane(Session);
                SendKeys(Session, {"Down"});
                EXPECT_TRUE(BarOn(9)) << CapturePane(Session);
                break;
            }
            if (place.Where == Place::Document || place.Where == Place::SearchField) {
                LeaveTheView();
            } else {
                LeaveProgram();
                EXPECT_EQ(WaitForExit(Session), 0);
            }
            ExpectTerminalGivenBack();
            TearDown();
        }
}

// A paste whose end marker never comes is given up after a second: keys after it count.
TEST_F(Input, APasteWithoutEndMarkerIsGivenUp) {
    Start();
    PassTitle();
    OpenHandbook();
    SendBytes(Session, "\x1b[200~pf\r");
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    SendKeys(Session, {"Down"});
    EXPECT_TRUE(TopLine(2)) << CapturePane(Session);
    ExpectNothingHappened();
    LeaveTheView();
}

// 300 Downs in one write: every one of them moves the page.
TEST_F(Input, ABurstOf300KeysLosesNone) {
    Start();
    PassTitle();
    OpenHandbook();
    std::string downs;
    for (int i = 0; i < 300; ++i) downs += "\x1b[B";
    SendBytes(Session, downs);
    EXPECT_TRUE(TopLine(301, 15000)) << CapturePane(Session);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(TopLine(301, 0)) << CapturePane(Session);
    LeaveTheView();
}

// Key sequences whose bytes arrive 6 to 12 ms apart are still one key each: Shift+Down
// moves the page, Shift+Up in the search field types nothing. Timing matters here, so the
// test runs alone (tests/CMakeLists.txt); a run whose bytes went out late is tried again,
// as a late byte would show a fault that is not there.
TEST_F(Input, SlowSequencesAreOneKeyEach) {
    // Gaps well below the 25 ms wait, so that delays in passing the bytes on do not push
    // one over it; a sequence still takes longer than 25 ms from its first byte to its
    // last, which a wait counted from the first byte would cut.
    const std::vector<int> gaps = {6, 10, 12};
    const int attempts = 3;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        Start();
        PassTitle();
        OpenHandbook();
        bool held = false;
        {
            ControlClient client(Session);
            ASSERT_TRUE(client.Ready());
            held = client.Trickle("\x1b[1;2B", gaps);
            held = client.Trickle("\x1b[1;2B", gaps) && held;
            if (held) {
                EXPECT_TRUE(TopLine(3)) << CapturePane(Session);
                SendKeys(Session, {"f"});
                ASSERT_TRUE(WaitForText(Session, "Finde:")) << CapturePane(Session);
                held = client.Trickle("\x1b[1;2A", gaps);
                held = client.Trickle("\xC3\xBC", gaps) && held;  // an umlaut in two bytes: typed
                held = client.Trickle("\x7f", gaps) && held;      // and taken back
            }
        }  // the control client detaches before its session may end
        if (held) {
            SendText(Session, "Zeile 250");
            SendKeys(Session, {"Enter"});
            EXPECT_TRUE(TopLine(250)) << CapturePane(Session);
            EXPECT_TRUE(WaitForText(Session, "gefunden")) << CapturePane(Session);
            LeaveTheView();
            return;
        }
        if (attempt < attempts) TearDown();
    }
    GTEST_SKIP() << "the machine was too busy to send bytes 6 to 12 ms apart in " << attempts << " runs";
}

// The size is the terminal's: exported LINES and COLUMNS of another terminal change
// nothing, neither on a terminal too small nor on one that fits.
TEST_F(Input, StaleLinesAndColumnsAreIgnored) {
    SessionOptions small;
    small.Width = 79;
    small.Height = 24;
    small.Environment = {"LINES=25", "COLUMNS=80"};
    Start(small);
    EXPECT_EQ(WaitForExit(Session), 1);
    EXPECT_TRUE(WaitForText(Session, "nicht unterst\u00FCtzt.")) << CapturePane(Session);
    TearDown();

    SessionOptions fits;
    fits.Environment = {"LINES=20", "COLUMNS=70"};
    Start(fits);
    PassTitle();
    LeaveProgram();
    EXPECT_EQ(WaitForExit(Session), 0);
}

// A Ctrl-C that the caller ignores (trap '' INT) stays ignored: in the menu and in a
// document it does nothing, and the program ends normally.
TEST_F(Input, AnIgnoredCtrlCStaysIgnored) {
    SessionOptions options;
    options.Prelude = "trap '' INT";
    Start(options);
    PassTitle();
    SendKeys(Session, {"C-c"});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    SendKeys(Session, {"Down"});
    ASSERT_TRUE(BarOn(9)) << CapturePane(Session);
    SendKeys(Session, {"Enter"});
    ASSERT_TRUE(WaitForText(Session, "Zeile 001: Text")) << CapturePane(Session);
    SendKeys(Session, {"C-c"});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    SendKeys(Session, {"Down"});
    EXPECT_TRUE(TopLine(2)) << CapturePane(Session);
    EXPECT_EQ(CapturePane(Session).find("^C"), std::string::npos);
    SendKeys(Session, {"Escape"});
    ASSERT_TRUE(BarOn(9)) << CapturePane(Session);
    LeaveProgram();
    EXPECT_EQ(WaitForExit(Session), 0);
    ExpectTerminalGivenBack();
}

// SIGQUIT ends the program cleanly with the signal's status, and where core files are
// allowed it leaves none (it would hold the document's text).
TEST_F(Input, SigquitLeavesNoCoreFile) {
    std::ifstream patternFile("/proc/sys/kernel/core_pattern");
    std::string pattern;
    std::getline(patternFile, pattern);
    if (pattern.empty() || pattern[0] == '|' || pattern[0] == '/')
        GTEST_SKIP() << "core files do not go to the current folder here (core_pattern " << pattern << ")";
    SessionOptions options;
    options.Prelude = "ulimit -c unlimited";
    Start(options);
    PassTitle();
    OpenHandbook();
    int pid = ProgramPid(Session);
    ASSERT_GT(pid, 0);
    kill(pid, SIGQUIT);
    EXPECT_EQ(WaitForExit(Session), 128 + SIGQUIT);
    ExpectTerminalGivenBack();
    for (const auto& entry : std::filesystem::directory_iterator(Dir))
        EXPECT_NE(entry.path().filename().string().rfind("core", 0), 0u) << entry.path();
}

}  // namespace
