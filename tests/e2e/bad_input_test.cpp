// Bad input in a real terminal: documents full of escape sequences and C1 bytes,
// documents that change between the menu and Enter, hostile file names, a long run of
// random keys, and a huge sparse file that must not hold off Ctrl-C or SIGTERM.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.h"

namespace {

namespace fs = std::filesystem;

// The legend row's text, shown while a document is open.
constexpr const char* LegendText = "F\u2500Such P\u2500Print";

class BadInput : public E2eTest {
protected:
    // Opens the entry under the bar and waits for the view.
    void OpenEntry() {
        SendKeys(Session, {"Enter"});
        ASSERT_TRUE(WaitForText(Session, LegendText)) << CapturePane(Session);
    }
    // Esc in the view, and the menu is back.
    void CloseView() {
        SendKeys(Session, {"Escape"});
        ASSERT_TRUE(WaitForTextGone(Session, LegendText)) << CapturePane(Session);
    }
    // Leaves the program from the menu and checks a clean end.
    void ExpectCleanEnd() {
        LeaveProgram();
        EXPECT_EQ(WaitForExit(Session), 0);
        ExpectTerminalGivenBack();
    }
};

// A document of random bytes and terminal commands (clear screen, window title, OSC 52
// clipboard, alternate screen, reset, status reports, C1 forms of CSI, OSC and DCS):
// every byte is a glyph on the page, and the pane's title and clipboard keep what a
// command before the program had set.
TEST_F(BadInput, RandomBytesAndEscapeSequencesStayGlyphs) {
    const std::string commands[] = {
        "\x1b[2J", "\x1b[H", "\x1b]2;pwned\x07", "\x1b]0;pwned\x1b\\", "\x1b]52;c;cHduZWQ=\x07",
        "\x1b[?1049l", "\x1b[?1049h", "\x1b" "c", "\x1b[6n", "\x1b[5n", "\x9b" "2J", "\x9d" "2;pwned\x9c",
        "\x90q\x9c", "\x1bP+q544e\x1b\\", "\x07", "\x0e", "\x05",
    };
    std::mt19937 random(1101);
    std::string document = "Anfang\x1b[2J\x9b\x9d\x90\x9c|Ende\r\n";
    for (int line = 0; line < 400; ++line) {
        const int length = static_cast<int>(random() % 90);
        for (int i = 0; i < length; ++i) {
            if (random() % 8 == 0) {
                document += commands[random() % std::size(commands)];
            } else {
                char c = static_cast<char>(random() % 256);
                document += c == '\x1a' ? '.' : c;  // a Ctrl-Z would end the text
            }
        }
        document += "\r\n";
    }
    // Under each terminal type the library sends its own sequences; none of the document's.
    for (const char* term : {"tmux-256color", "xterm-256color", "screen", "linux"}) {
        SCOPED_TRACE(term);
        SessionOptions options;
        options.Term = term;
        options.TmuxSettings = {"set -g set-clipboard on"};
        // Title and clipboard as a command before the program sets them ("vorher" in base64).
        options.Prelude = "printf '\\033]2;vorher\\007\\033]52;c;dm9yaGVy\\007'";
        Start({{"BYTES.TXT", document}}, {}, options);
        PassTitle();
        const std::string buffersBefore = RunTmux(Session, "list-buffers -F '#{buffer_sample}'");
        ASSERT_EQ(PaneFormat(Session, "#{pane_title}"), "vorher");
        ASSERT_EQ(buffersBefore, "vorher\n");
        const std::string alternate = PaneFormat(Session, "#{alternate_on}");

        OpenEntry();
        EXPECT_NE(CapturePane(Session).find("Anfang\u2190[2J\u00A2\u00A5\u00C9\u00A3|Ende"), std::string::npos)
            << CapturePane(Session);
        for (int i = 0; i < 8; ++i) SendKeys(Session, {"PageDown"});
        SendKeys(Session, {"Up", "PageUp", "Down", "PageDown"});
        ASSERT_TRUE(WaitForTextGone(Session, "Anfang")) << CapturePane(Session);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));

        const std::string page = CapturePane(Session);
        EXPECT_NE(page.find("Software f\u00FCr Lehrer"), std::string::npos) << "the screen was cleared:\n" << page;
        EXPECT_NE(page.find(LegendText), std::string::npos) << page;
        EXPECT_EQ(PaneFormat(Session, "#{pane_title}"), "vorher");
        EXPECT_EQ(RunTmux(Session, "list-buffers -F '#{buffer_sample}'"), buffersBefore);
        EXPECT_EQ(PaneFormat(Session, "#{alternate_on}"), alternate);
        CloseView();
        ExpectCleanEnd();
        TearDown();
    }
}

// The chosen document changes between the scan and Enter: a shorter or empty file is
// shown as it is now; a FIFO, a directory or a link to a device is never opened (no
// hang) and gives the file dialog. The menu comes back as it was each time.
TEST_F(BadInput, DocumentChangedBetweenMenuAndEnter) {
    struct ChangeCase {
        const char* Name;
        std::function<void(const std::string& path)> Change;
        const char* Shown;     // text the view shows, or nullptr for the file dialog
        const char* NotShown;  // text that must not be on the page
    };
    const ChangeCase cases[] = {
        {"truncated to its first line", [](const std::string& p) { ASSERT_EQ(truncate(p.c_str(), 13), 0); },
         "Erste Zeile", "Zweite Zeile"},
        {"truncated to nothing", [](const std::string& p) { ASSERT_EQ(truncate(p.c_str(), 0), 0); }, nullptr,
         "Erste Zeile"},
        {"replaced by another file",
         [](const std::string& p) {
             std::string other = p + ".neu";
             { std::ofstream(other, std::ios::binary) << "Neuer Inhalt\r\n"; }
             fs::rename(other, p);
         },
         "Neuer Inhalt", "Erste Zeile"},
        {"replaced by a FIFO",
         [](const std::string& p) {
             fs::remove(p);
             ASSERT_EQ(mkfifo(p.c_str(), 0644), 0);
         },
         nullptr, nullptr},
        {"replaced by a directory",
         [](const std::string& p) {
             fs::remove(p);
             fs::create_directory(p);
         },
         nullptr, nullptr},
        {"replaced by a link to a device",
         [](const std::string& p) {
             fs::remove(p);
             fs::create_symlink("/dev/zero", p);
         },
         nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Start({{"A.DOC", "Erste Schritte\r\n"}, {"WECHSEL.TXT", "Erste Zeile\r\nZweite Zeile\r\n"}});
        PassTitle();
        SendKeys(Session, {"Down"});
        ASSERT_TRUE(WaitForCells(Session, [](const auto& cells) { return AttributeOf(CellAt(cells, 27, 9)) == 0x02; }));
        const std::string menu = CapturePane(Session, true);
        c.Change(Dir + "/WECHSEL.TXT");

        const bool truncatedToNothing = c.Shown == nullptr && c.NotShown != nullptr;
        if (c.Shown != nullptr || truncatedToNothing) {
            OpenEntry();
            const std::string page = CapturePane(Session);
            if (c.Shown != nullptr) {
                EXPECT_NE(page.find(c.Shown), std::string::npos) << page;
            }
            EXPECT_EQ(page.find(c.NotShown), std::string::npos) << page;
            SendKeys(Session, {"Escape"});
        } else {
            SendKeys(Session, {"Enter"});
            ASSERT_TRUE(WaitForText(Session, "Datei existiert nicht !")) << CapturePane(Session);
            SendKeys(Session, {"Space"});
        }
        EXPECT_TRUE(WaitForCapture(Session, menu, true)) << CapturePane(Session);
        ExpectCleanEnd();
        TearDown();
    }
}

// Host names with a line feed, escape sequences and bytes that are no UTF-8: the menu
// lists them by their 8.3 aliases, nothing of them reaches the terminal as a command,
// and each one opens.
TEST_F(BadInput, HostileFileNamesBecomeAliasesAndOpen) {
    struct NameCase {
        std::string Host;
        const char* Alias;  // the menu entry: the alias without its extension
        const char* Text;   // the document's line
    };
    const NameCase cases[] = {
        {"2J\x1b[2J.doc", "2J2J~391", "Inhalt mit Bildschirm"},
        {"\x1b]2;pwned\x07.txt", "2PWN~105", "Inhalt mit Titel"},
        {"a\nb.txt", "AB~218", "Inhalt mit Zeilenende"},
        {"\xff\xfe\x9b.txt", "~579", "Inhalt ohne UTF-8"},
    };
    FixtureFiles files;
    for (const auto& c : cases) files.push_back({c.Host, std::string(c.Text) + "\r\n"});
    SessionOptions options;
    options.Prelude = "printf '\\033]2;vorher\\007'";
    Start(files, {}, options);
    PassTitle();
    const std::string menu = CapturePane(Session);
    for (const auto& c : cases) EXPECT_NE(menu.find(c.Alias), std::string::npos) << c.Alias << "\n" << menu;
    // The entries in name order: 2J2J~391, 2PWN~105, AB~218, ~579.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        OpenEntry();
        EXPECT_NE(CapturePane(Session).find(cases[i].Text), std::string::npos) << CapturePane(Session);
        CloseView();
        SendKeys(Session, {"Down"});
    }
    EXPECT_EQ(PaneFormat(Session, "#{pane_title}"), "vorher");
    EXPECT_NE(CapturePane(Session).find("Software f\u00FCr Lehrer"), std::string::npos);
    ExpectCleanEnd();
}

// A thousand random key presses from a fixed seed, in the menu, the view and the search
// field. The keys are drawn for the place the program is in (Esc only where it goes
// back, never in the menu), so after them Esc leads out of the program.
TEST_F(BadInput, AThousandRandomKeysThenEscLeadsOut) {
    enum class Place { Menu, View, Search };
    const std::vector<std::string> menuKeys = {"Up", "Down", "Home", "End", "Left", "Right", "Space", "F1",
                                               "PageUp", "PageDown", "F2", "F5", "Tab", "BSpace", "x", "7",
                                               "\u00E4", "M-d", "IC", "DC", "Enter"};
    const std::vector<std::string> viewKeys = {"Up", "Down", "Home", "End", "PageUp", "PageDown", "Left", "Right",
                                               "F1", "F2", "F3", "F10", "Tab", "BSpace", "Space", "Enter", "x",
                                               "9", "\u00FC", "M-x", "IC", "DC", "f", "F", "Escape"};
    const std::vector<std::string> searchKeys = {"a", "e", "Z", "1", " ", "~", "\u00F6", "Up", "F2", "BSpace",
                                                 "Enter", "Escape"};
    std::string document;
    for (int i = 1; i <= 120; ++i) document += "Zeile " + std::to_string(i) + " mit Text und Ziel\r\n";
    Start({{"A.DOC", "Erste Schritte\r\n"}, {"LANG.TXT", document}, {"README.TXT", "Bitte zuerst lesen\r\n"}});
    PassTitle();

    std::mt19937 random(4711);
    Place place = Place::Menu;
    int termLength = 0;     // characters in the search field
    bool haveTerm = false;  // a term has been searched for
    std::vector<std::string> batch;
    auto send = [&] {
        if (!batch.empty()) SendKeys(Session, batch);
        batch.clear();
    };
    // An Esc and the key after it that reach the program together are Alt+key, as on any
    // terminal. So an Esc goes on its own once the place it leaves is on the screen, and
    // the next key only once the screen shows that it has acted, however slow the machine.
    auto sendEsc = [&](Place from) {
        const char* shown = from == Place::View ? LegendText : "Finde:";
        ASSERT_TRUE(WaitForText(Session, shown)) << CapturePane(Session);
        SendKeys(Session, {"Escape"});
        ASSERT_TRUE(WaitForTextGone(Session, shown)) << CapturePane(Session);
    };
    for (int n = 0; n < 1000; ++n) {
        const auto& keys = place == Place::Menu ? menuKeys : place == Place::View ? viewKeys : searchKeys;
        const std::string& key = keys[random() % keys.size()];
        const Place from = place;
        if (place == Place::Menu && key == "Enter") place = Place::View;
        else if (place == Place::View && key == "Escape") place = Place::Menu;
        // F3 searches again for the last term, and reads one as F does while there is none.
        else if (place == Place::View && (key == "f" || key == "F" || (key == "F3" && !haveTerm)))
            place = Place::Search, termLength = 0;
        else if (place == Place::Search && key == "Enter") place = Place::View, haveTerm = haveTerm || termLength > 0;
        else if (place == Place::Search && key == "Escape") place = Place::View;
        else if (place == Place::Search && key == "BSpace") termLength = std::max(termLength - 1, 0);
        else if (place == Place::Search && key.size() == 1 && key[0] >= ' ' && key[0] <= '}') ++termLength;
        if (key == "Escape") {
            send();
            sendEsc(from);
            if (HasFatalFailure()) return;
            continue;
        }
        batch.push_back(key);
        if (batch.size() == 20) {
            send();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    send();
    if (place == Place::Search) sendEsc(Place::Search);
    if (HasFatalFailure()) return;
    if (place != Place::Menu) CloseView();
    ASSERT_TRUE(WaitForText(Session, "EXIT mit <Esc>")) << CapturePane(Session);
    ExpectCleanEnd();
}

// A 40 GB sparse document without a line end, and no catalogue, so the start-up reads
// each document's first line: the menu comes at once, and while the document loads,
// Ctrl-C ends the program with error 200 and SIGTERM with its own status, at once.
TEST_F(BadInput, HugeSparseFileAnswersCtrlCAndSigtermAtOnce) {
    struct StopCase {
        const char* Name;
        int Signal;  // 0: Ctrl-C typed
        int ExitCode;
    };
    const StopCase cases[] = {{"Ctrl-C", 0, 200}, {"SIGTERM", SIGTERM, 128 + SIGTERM}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Start({{"A.DOC", "Erste Schritte\r\n"}, {"SPARSE.TXT", ""}});
        // Grown while the title box waits for its key, before the scan.
        ASSERT_EQ(truncate((Dir + "/SPARSE.TXT").c_str(), 40LL << 30), 0);
        PassTitle();
        ASSERT_TRUE(WaitForText(Session, "SPARSE")) << CapturePane(Session);
        SendKeys(Session, {"Down", "Enter"});
        // Loading the whole file takes many seconds: it is still under way.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ASSERT_FALSE(WaitForExit(Session, 0).has_value()) << CapturePane(Session);
        const auto sent = std::chrono::steady_clock::now();
        if (c.Signal == 0) SendKeys(Session, {"C-c"});
        else kill(ProgramPid(Session), c.Signal);
        EXPECT_EQ(WaitForExit(Session, 2000), c.ExitCode) << CapturePane(Session);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
        EXPECT_LT(took.count(), 2000);
        ExpectTerminalGivenBack();
        TearDown();
    }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SanitizedBuild = true;
#else
constexpr bool SanitizedBuild = false;
#endif

// Address-space limits around what the program needs to start and to scan, found from
// below: each run either works (title, menu, closing) or ends with "out of memory" and
// error 203, the terminal given back; never an abort, and never a message that blames
// the terminal or claims an empty directory. Below that the dynamic loader alone fails.
TEST_F(BadInput, LowMemoryEndsWith203AndSaysSo) {
    if (SanitizedBuild) GTEST_SKIP() << "the sanitizer's shadow memory defeats an address-space limit";
    enum class Outcome { Loader, OutOfMemory, Started };
    bool reached = false;  // a run got as far as the program's own code
    auto run = [&](int kib) {
        SCOPED_TRACE("ulimit -v " + std::to_string(kib));
        SessionOptions options;
        options.Prelude = "ulimit -v " + std::to_string(kib);
        Start({{"A.DOC", "Erste Schritte\r\n"}, {"README.TXT", "Bitte zuerst lesen\r\n"}}, {}, options);
        auto exited = [&] { return WaitForExit(Session, 0).has_value(); };
        bool started = false;
        EXPECT_TRUE(WaitForPane(Session, [&](const std::string& pane) {
            return pane.find("Weiter mit beliebiger Taste") != std::string::npos || exited();
        }));
        if (!exited()) {
            SendKeys(Session, {"Space"});
            EXPECT_TRUE(WaitForPane(Session, [&](const std::string& pane) {
                return pane.find("EXIT mit <Esc>") != std::string::npos || exited();
            }));
            started = !exited();
        }
        const std::string pane = CapturePane(Session);
        EXPECT_EQ(pane.find("cannot use the terminal"), std::string::npos) << pane;
        EXPECT_EQ(pane.find("Keine Datei vorhanden"), std::string::npos) << pane;
        if (started) {
            // Esc, then a key on the credits, unless memory runs out on the way there.
            SendKeys(Session, {"Escape"});
            EXPECT_TRUE(WaitForPane(Session, [&](const std::string& pane) {
                return pane.find("viel Spa") != std::string::npos || exited();
            }));
            if (!exited()) SendKeys(Session, {"Space"});
        }
        std::optional<int> code = WaitForExit(Session);
        EXPECT_TRUE(code.has_value()) << CapturePane(Session);
        const std::string after = CapturePane(Session);
        const bool ours = after.find("Weiter mit") != std::string::npos ||
                          after.find("tolwen: out of memory") != std::string::npos;
        Outcome outcome = started ? Outcome::Started : Outcome::OutOfMemory;
        if (!ours && !reached && code && (*code == 127 || *code == 128 + SIGSEGV)) {
            // Too little for the dynamic loader to map the libraries: the program never
            // ran. That happens only below every limit at which it did.
            outcome = Outcome::Loader;
        } else {
            reached = true;
            if (code && *code != 0) {
                EXPECT_EQ(*code, 203) << after;
                EXPECT_NE(after.find("tolwen: out of memory"), std::string::npos) << after;
            }
            ExpectTerminalGivenBack();
        }
        TearDown();
        return outcome;
    };
    // Coarse steps up to the first limit at which the program runs at all.
    int low = 4096;
    while (low < (1 << 20) && run(low) == Outcome::Loader) low += 2048;
    ASSERT_LT(low, 1 << 20);
    // Then fine steps from just below it until the menu comes, and a little beyond.
    reached = false;
    int ended = 0, started = 0;
    for (int kib = low - 2048; kib < (1 << 20) && started < 3; kib += 128) {
        Outcome outcome = run(kib);
        if (outcome == Outcome::OutOfMemory) ++ended;
        if (outcome == Outcome::Started) ++started;
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(ended, 0);
    EXPECT_EQ(started, 3);
}

}  // namespace
