// The program under memory limits in a real terminal: the document is read from its
// file again where it is needed, so one far larger than an address-space limit or a
// memory cgroup's limit loads whole, End reaches its last line, and no limit gives
// "out of memory" or the system's out-of-memory kill.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "e2e_support.h"
#include "memory_cgroup.h"

namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool UnderAddressSanitizer = true;
#else
constexpr bool UnderAddressSanitizer = false;
#endif

constexpr long long MiB = 1 << 20;

// A document of 60-character CR LF lines of about the given size, first line "Anfang",
// last line "Schluss".
std::string LinesDocument(long long bytes) {
    std::string text = "Anfang\r\n";
    text.reserve(static_cast<std::size_t>(bytes) + 64);
    for (long long i = 0; static_cast<long long>(text.size()) < bytes; ++i)
        text.append(60, static_cast<char>('a' + i % 26)).append("\r\n");
    return text + "Schluss\r\n";
}

// Menu: A, GROSS (the large document), README.
FixtureFiles DiskWith(const std::string& big) {
    return {{"A.DOC", "Erste Schritte\r\n"}, {"GROSS.TXT", big}, {"README.TXT", "Bitte zuerst lesen\r\n"}};
}

class MemoryLimits : public E2eTest {
protected:
    // Passes the title, opens the second entry and waits for either its first page or
    // the overflow dialog (or the program's end); true for the page.
    bool OpenLargeDocument() {
        PassTitle();
        SendKeys(Session, {"Down"});
        EXPECT_TRUE(WaitForCells(Session, [](const auto& cells) { return AttributeOf(CellAt(cells, 27, 9)) == 0x02; }));
        SendKeys(Session, {"Enter"});
        bool answered = WaitForPane(
            Session,
            [&](const std::string& pane) {
                return pane.find("Anfang") != std::string::npos || pane.find("Overflow-Error") != std::string::npos ||
                       WaitForExit(Session, 0).has_value();
            },
            60000);
        EXPECT_TRUE(answered) << CapturePane(Session);
        return CapturePane(Session).find("Anfang") != std::string::npos;
    }

    // After the page: End shows the last line, Esc and the closing end the program with 0.
    void CheckWholeDocumentAndLeave() {
        SendKeys(Session, {"End"});
        EXPECT_TRUE(WaitForText(Session, "Schluss", 30000)) << CapturePane(Session);
        SendKeys(Session, {"Escape"});
        EXPECT_TRUE(WaitForText(Session, "EXIT mit <Esc>")) << CapturePane(Session);
        LeaveProgram();
        EXPECT_EQ(WaitForExit(Session, 30000), 0) << CapturePane(Session);
    }

    // After the dialog: the space key closes it, and the program ends normally.
    void CloseDialogAndLeave() {
        EXPECT_TRUE(WaitForText(Session, "Datei zu gross!")) << CapturePane(Session);
        ASSERT_TRUE(WaitForText(Session, "Leertast")) << CapturePane(Session);
        SendKeys(Session, {"Space"});
        EXPECT_TRUE(WaitForTextGone(Session, "Overflow-Error")) << CapturePane(Session);
        LeaveProgram();
        EXPECT_EQ(WaitForExit(Session, 30000), 0) << CapturePane(Session);
    }
};

// A 120 MB document is read by many threads; under an address-space limit of half its
// size it loads whole (only an index of it is held, the threads reserve no heaps).
TEST_F(MemoryLimits, DocumentLargerThanAnAddressSpaceLimitLoads) {
    if (UnderAddressSanitizer) GTEST_SKIP() << "the sanitizer's shadow memory defeats an address-space limit";
    const std::string big = LinesDocument(120 * MiB);
    SessionOptions options;
    options.Prelude = "ulimit -v " + std::to_string(big.size() / 2 / 1024);
    Start(DiskWith(big), {}, options);
    ASSERT_TRUE(OpenLargeDocument()) << CapturePane(Session);
    CheckWholeDocumentAndLeave();
}

// Limits from well below to above the 60 MB document's size: each run shows the page
// and the whole document and ends normally; none ends with "out of memory", none needs
// the overflow dialog.
TEST_F(MemoryLimits, UnderAnyAddressSpaceLimitThePageNeverTheDialogNever203) {
    if (UnderAddressSanitizer) GTEST_SKIP() << "the sanitizer's shadow memory defeats an address-space limit";
    const std::string big = LinesDocument(60 * MiB);
    int loaded = 0, refused = 0;
    for (long long limit = 40 * MiB; limit <= 100 * MiB; limit += 30 * MiB) {
        SCOPED_TRACE("ulimit -v " + std::to_string(limit / 1024));
        SessionOptions options;
        options.Prelude = "ulimit -v " + std::to_string(limit / 1024);
        Start(DiskWith(big), {}, options);
        if (OpenLargeDocument()) {
            ++loaded;
            CheckWholeDocumentAndLeave();
        } else {
            const std::string pane = CapturePane(Session);
            EXPECT_EQ(pane.find("out of memory"), std::string::npos) << pane;
            EXPECT_FALSE(WaitForExit(Session, 0).has_value()) << pane;
            ++refused;
            CloseDialogAndLeave();
        }
        ExpectTerminalGivenBack();
        TearDown();
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(loaded, 3);
    EXPECT_EQ(refused, 0);
}

// Under a cgroup limit of 150 MB, a 200 MB document loads whole (not the system's
// out-of-memory kill, exit 137, nor the overflow dialog); so does a 40 MB one.
TEST_F(MemoryLimits, UnderAMemoryCgroupLimitALargerDocumentLoads) {
    // The sanitizer writes shadow memory of its own for what the program maps, which the
    // cgroup charges but the program cannot count.
    if (UnderAddressSanitizer) GTEST_SKIP() << "the sanitizer's shadow memory is charged to the cgroup";
    MemoryCgroup cgroup(150 * MiB, "tolwen-e2e");
    if (cgroup.Dir.empty()) GTEST_SKIP() << cgroup.Why;
    // The program alone joins the cgroup; the harness and tmux stay outside.
    SessionOptions options;
    options.Prelude = "echo 0 > " + ShellQuote(cgroup.Procs());
    {
        Start(DiskWith(LinesDocument(200 * MiB)), {}, options);
        EXPECT_TRUE(OpenLargeDocument()) << CapturePane(Session);
        EXPECT_FALSE(WaitForExit(Session, 0).has_value()) << "ended with " << WaitForExit(Session, 0).value_or(-1);
        CheckWholeDocumentAndLeave();
        ExpectTerminalGivenBack();
        TearDown();
    }
    {
        Start(DiskWith(LinesDocument(40 * MiB)), {}, options);
        EXPECT_TRUE(OpenLargeDocument()) << CapturePane(Session);
        CheckWholeDocumentAndLeave();
        ExpectTerminalGivenBack();
        TearDown();
    }
}

}  // namespace
