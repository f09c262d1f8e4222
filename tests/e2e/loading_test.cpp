// Loading and searching in a real terminal: a tabbed document laid out at its tab
// stops, a document that keeps growing while it is read, keys typed while a document
// loads, a first page of few pieces filled in, and the signals that end the program
// while a document loads or a search runs.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.h"

namespace {

// Bytes the process has read so far (from /proc/PID/io), or -1.
long BytesRead(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/io");
    std::string name;
    long value = -1;
    while (in >> name >> value)
        if (name == "rchar:") return value;
    return -1;
}

// Lines "Zeile 0000001 ..." of 40 bytes each, about the given size.
std::string NumberedLines(long bytes) {
    std::string text;
    text.reserve(static_cast<std::size_t>(bytes));
    char line[64];
    for (long n = 1; static_cast<long>(text.size()) + 40 <= bytes; ++n) {
        std::snprintf(line, sizeof line, "Zeile %07ld mit etwas Text dahinter\r\n", n);
        text += line;
    }
    return text;
}

// Appends to a file, as a log being written, until stopped (or a few hundred MB).
struct GrowingFile {
    std::atomic<bool> Stop{false};
    std::thread Writer;

    explicit GrowingFile(const std::string& path) {
        Writer = std::thread([this, path] {
            std::ofstream out(path, std::ios::binary | std::ios::app);
            std::string block;
            while (block.size() < (64u << 10)) block += "angehaengte Zeile\r\n";
            for (long written = 0; !Stop.load() && written < (400L << 20); written += static_cast<long>(block.size())) {
                out.write(block.data(), static_cast<std::streamsize>(block.size()));
                out.flush();
            }
        });
    }
    ~GrowingFile() {
        Stop.store(true);
        Writer.join();
    }
};

using Loading = E2eTest;

// Tabs advance to the next multiple of 8 columns; a tab's blanks are cut at 70 like
// any character, the search finds the blanks, and no tab shows as its glyph.
TEST_F(Loading, ATabbedDocumentIsLaidOutAtItsTabStops) {
    std::string text = "Name:\tWert\r\n\tEingerueckt\r\n1234567\t8\r\n" + std::string(66, 'a') + "\tweiter\r\n";
    Start({{"TABS.TXT", text}});
    PassTitle();
    SendKeys(Session, {"Enter"});
    ASSERT_TRUE(WaitForText(Session, "Name:   Wert")) << CapturePane(Session);
    std::vector<PaneRow> cells = CaptureCells(Session);
    // The text begins in the window's second interior column, screen column 5.
    EXPECT_EQ(CellsText(cells, 6, 5, 16), "Name:   Wert");
    EXPECT_EQ(CellsText(cells, 7, 5, 23), "        Eingerueckt");
    EXPECT_EQ(CellsText(cells, 8, 5, 13), "1234567 8");
    EXPECT_EQ(CellsText(cells, 9, 5, 74), std::string(66, 'a') + "    ");
    EXPECT_EQ(CellsText(cells, 10, 5, 12), "  weiter");
    EXPECT_EQ(CapturePane(Session).find("\u25CB"), std::string::npos) << CapturePane(Session);
    SendKeys(Session, {"PgDn", "f"});
    ASSERT_TRUE(WaitForText(Session, "Finde:")) << CapturePane(Session);
    SendText(Session, "e:   W");
    SendKeys(Session, {"Enter"});
    ASSERT_TRUE(WaitForText(Session, "gefunden !")) << CapturePane(Session);
    EXPECT_EQ(CellsText(CaptureCells(Session), 6, 5, 16), "Name:   Wert");
    SendKeys(Session, {"Escape"});
    LeaveProgram();
    EXPECT_EQ(WaitForExit(Session), 0);
}

// A document that keeps growing while it is read is read up to the size it had when
// it was opened: the view comes, End reaches its end, and SIGTERM ends the program.
// Ctrl-C and SIGTERM while such a document loads end it too.
TEST_F(Loading, AGrowingDocumentIsReadToItsSizeAndSignalsAreAnswered) {
    struct Case {
        const char* Name;
        bool WaitForView;  // signal once the view is shown, else once reading has begun
        const char* Key;   // tmux key to send, or none: SIGTERM
        int ExitCode;
    };
    const Case cases[] = {
        {"SIGTERM in the view", true, nullptr, 128 + SIGTERM},
        {"SIGTERM while loading", false, nullptr, 128 + SIGTERM},
        {"Ctrl-C while loading", false, "C-c", 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Start({{"LOG.TXT", NumberedLines(12L << 20)}});
        PassTitle();
        int pid = ProgramPid(Session);
        ASSERT_GT(pid, 0);
        long before = BytesRead(pid);
        {
            GrowingFile growing(Dir + "/LOG.TXT");
            SendKeys(Session, {"Enter"});
            if (c.WaitForView) {
                ASSERT_TRUE(WaitForText(Session, "Zeile 0000001", 20000)) << CapturePane(Session);
                SendKeys(Session, {"End"});
                EXPECT_TRUE(WaitForText(Session, "Ende      ", 20000)) << CapturePane(Session);
            } else {
                auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (BytesRead(pid) < before + 1'000'000 && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (c.Key != nullptr) {
                SendKeys(Session, {c.Key});
                // Should the load have ended just before, a key press ends the view with 200.
                if (!WaitForExit(Session, 1000).has_value()) SendKeys(Session, {"Down"});
            } else {
                kill(pid, SIGTERM);
            }
            EXPECT_EQ(WaitForExit(Session, 20000), c.ExitCode);
        }
        if (c.ExitCode == 200) {
            EXPECT_TRUE(WaitForText(Session, "Runtime error 200 at ")) << CapturePane(Session);
        }
        ExpectTerminalGivenBack();
        TearDown();
    }
}

// Keys typed while a large document loads (the program looks at its input meanwhile, for
// a Ctrl-C) are all kept, in order, and act once it is loaded: the page they lead to is
// the one the same keys give on the loaded document.
TEST_F(Loading, KeysTypedWhileALargeDocumentLoadsAreKept) {
    Start({{"GROSS.TXT", NumberedLines(400L << 20)}});
    PassTitle();
    int pid = ProgramPid(Session);
    ASSERT_GT(pid, 0);
    long before = BytesRead(pid);
    SendKeys(Session, {"Enter"});
    // Typed once the load is under way, so the program's looks at its input meet them.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (BytesRead(pid) < before + 4'000'000 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::vector<std::string> keys = {"PgDn", "PgDn", "Down", "PgDn", "Up", "Down", "Down"};
    SendKeys(Session, keys);
    auto topLine = [this] { return CellsText(CaptureCells(Session), 6, 5, 17); };
    // The keys have acted once the page has left the first line and holds still.
    std::string during;
    ASSERT_TRUE(WaitForPane(Session, [&](const std::string&) {
        std::string now = topLine();
        bool settled = now.rfind("Zeile ", 0) == 0 && now != "Zeile 0000001" && now == during;
        during = now;
        return settled;
    }, 30000)) << CapturePane(Session);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    during = topLine();
    // The same keys on the loaded document, one after the other.
    SendKeys(Session, {"Home"});
    ASSERT_TRUE(WaitForPane(Session, [&](const std::string&) { return topLine() == "Zeile 0000001"; }))
        << CapturePane(Session);
    for (const std::string& key : keys) {
        std::string before = CapturePane(Session);
        SendKeys(Session, {key});
        ASSERT_TRUE(WaitForPane(Session, [&](const std::string& pane) { return pane != before; })) << key;
    }
    EXPECT_EQ(topLine(), during) << CapturePane(Session);
    SendKeys(Session, {"Escape"});
    LeaveProgram();
    EXPECT_EQ(WaitForExit(Session), 0);
}

// A large document whose first lines hold fewer pieces than a page before a long line
// (its first rows come while the rest loads, blank rows below them): the terminal then
// shows the whole first page, and Down typed right after Enter moves it by one line.
TEST_F(Loading, AFirstPageOfFewPiecesBeforeALongLineIsFilledInTheTerminal) {
    Start({{"LANG.TXT", "eins\r\nzwei\r\n" + std::string(30L << 20, 'z') + "\r\n" + NumberedLines(30L << 20)}});
    PassTitle();
    SendKeys(Session, {"Enter", "Down"});
    auto row = [this](int y) { return CellsText(CaptureCells(Session), y, 5, 17); };
    ASSERT_TRUE(WaitForPane(Session, [&](const std::string&) { return row(22) == "Zeile 0000012"; }, 30000))
        << CapturePane(Session);
    std::vector<PaneRow> cells = CaptureCells(Session);
    EXPECT_EQ(CellsText(cells, 6, 5, 17), "zwei         ");
    for (int y = 7; y <= 9; ++y) EXPECT_EQ(CellsText(cells, y, 5, 74), std::string(70, 'z'));
    EXPECT_EQ(CellsText(cells, 10, 5, 74), std::string(45, 'z') + std::string(25, ' '));
    EXPECT_EQ(CellsText(cells, 11, 5, 17), "Zeile 0000001");
    EXPECT_EQ(CellsText(cells, 22, 5, 17), "Zeile 0000012");
    SendKeys(Session, {"Escape"});
    LeaveProgram();
    EXPECT_EQ(WaitForExit(Session), 0);
}

// SIGTERM and Ctrl-C right after a search over a large document has begun end the
// program through its safe points, with the terminal given back.
TEST_F(Loading, SignalsDuringASearchEndTheProgram) {
    const std::string document = NumberedLines(60L << 20);
    for (bool ctrlC : {false, true}) {
        SCOPED_TRACE(ctrlC ? "Ctrl-C" : "SIGTERM");
        Start({{"GROSS.TXT", document}});
        PassTitle();
        SendKeys(Session, {"Enter"});
        ASSERT_TRUE(WaitForText(Session, "Zeile 0000001", 20000)) << CapturePane(Session);
        SendKeys(Session, {"f"});
        ASSERT_TRUE(WaitForText(Session, "Finde:")) << CapturePane(Session);
        SendText(Session, "Zeichenkette");
        int pid = ProgramPid(Session);
        ASSERT_GT(pid, 0);
        SendKeys(Session, {"Enter"});
        if (ctrlC) {
            SendKeys(Session, {"C-c"});
            // Should the search have ended first, the next key press ends the view with 200.
            if (!WaitForExit(Session, 1000).has_value()) SendKeys(Session, {"Down"});
            EXPECT_EQ(WaitForExit(Session, 10000), 200);
            EXPECT_TRUE(WaitForText(Session, "Runtime error 200 at ")) << CapturePane(Session);
        } else {
            kill(pid, SIGTERM);
            EXPECT_EQ(WaitForExit(Session, 10000), 128 + SIGTERM);
        }
        ExpectTerminalGivenBack();
        TearDown();
    }
}

}  // namespace
