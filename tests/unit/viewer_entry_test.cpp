// The viewer's entry: the view's windows and the screen after Esc, the file dialog,
// the enlargement of a small window, the print key, and the overflow dialog.
#include <sys/resource.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "platform/runtime/memory.h"
#include "platform/files/text_stream.h"
#include "address_limit.h"
#include "viewer/view_document.h"
#include "viewer/line_store.h"
#include "viewer_test_fixture.h"

namespace {

class EntryTest : public ViewerTest {
protected:
    // Fills the screen with a pattern, as the main screen would.
    static void FillScreen() {
        for (int i = 0; i < ScreenBytes; i += 2) {
            TextConsole.VideoImage[i] = static_cast<std::uint8_t>('A' + (i / 2) % 26);
            TextConsole.VideoImage[i + 1] = 0x1E;
        }
    }
};

TEST_F(EntryTest, ViewOpensItsWindowsAndEscBringsTheScreenBack) {
    WriteFile("DOC.TXT", NumberedLines(30));
    FillScreen();
    const ScreenImage before = TextConsole.VideoImage;
    std::int64_t held = HeldMemory();
    ScriptKeys({KeyPgDn, KeyEsc});
    ViewDocument("DOC.TXT", false, 4, 6, 77, 22);
    ASSERT_EQ(Headless.Snapshots.size(), 2u);
    const ScreenImage& shown = Headless.Snapshots[0];
    ExpectPage(shown, 1, 17);
    EXPECT_NE(ImageRowCodes(shown, 5).find("Testdokument"), std::string::npos);
    EXPECT_EQ(ImageRowCodes(shown, 24).substr(2, 4), " ==>");
    EXPECT_EQ(ImageRowCodes(shown, 1), ImageRowCodes(before, 1));  // outside the windows nothing changes
    EXPECT_EQ(ImageRowCodes(shown, 25), ImageRowCodes(before, 25));
    EXPECT_EQ(TextConsole.VideoImage, before);
    EXPECT_EQ(MainWindows.WindowCount, 0);
    EXPECT_TRUE(TextConsole.ConsoleBreakCheck);
    EXPECT_EQ(HeldMemory(), held);
}

// A name that finds no readable file, the empty name of the placeholder entry among them
// (which must not read standard input), gives the file dialog and nothing else.
TEST_F(EntryTest, UnopenableDocumentShowsTheFileDialog) {
    WriteFile("LOCKED.TXT", "geheim\r\n");
    chmod("LOCKED.TXT", 0);
    bool root = geteuid() == 0;
    for (const char* name : {"FEHLT.TXT", "", "LOCKED.TXT"}) {
        if (root && std::string(name) == "LOCKED.TXT") continue;  // root reads every file
        SCOPED_TRACE(std::string("name \"") + name + "\"");
        UseHeadlessConsole();
        StartMainWindows();
        FillScreen();
        const ScreenImage before = TextConsole.VideoImage;
        ScriptKeys({'x', KeySpace});
        ViewDocument(name, false, 4, 6, 77, 22);
        ASSERT_EQ(Headless.Snapshots.size(), 2u);
        const ScreenImage& dialog = Headless.Snapshots[0];
        EXPECT_NE(ImageRowCodes(dialog, 11).find("Dateifehler"), std::string::npos);
        EXPECT_EQ(ImageRowCodes(dialog, 13).substr(26, 27), "  Datei existiert nicht !  ");
        EXPECT_EQ(ImageRowCodes(dialog, 15).substr(26, 27), "  Dr\x81" "cke die Leertaste  !  ");
        EXPECT_EQ(ImageRowCodes(dialog, 24), ImageRowCodes(before, 24));  // no legend
        EXPECT_EQ(TextConsole.VideoImage, before);
        EXPECT_EQ(MainWindows.WindowCount, 0);
        EXPECT_TRUE(TextConsole.ConsoleBreakCheck);
        EXPECT_EQ(ScriptRemaining(), 0);
    }
    chmod("LOCKED.TXT", 0644);
}

// X2 - X1 = 53 and Y2 - Y1 = 7: the window grows to columns 10 to 64 and rows 6 to 14,
// the legend keeps the columns passed, and lines are cut for the width passed (50).
TEST_F(EntryTest, SmallWindowIsEnlargedButLinesKeepTheWidthPassed) {
    WriteFile("DOC.TXT", std::string(60, 'x') + "\r\n" + NumberedLines(20));
    ScriptKeys({KeyEnd, KeyEsc});
    ViewDocument("DOC.TXT", false, 20, 8, 73, 15);
    ASSERT_EQ(Headless.Snapshots.size(), 2u);
    const ScreenImage& first = Headless.Snapshots[0];
    EXPECT_EQ(ImageRowCodes(first, 6).substr(10, 51), std::string(50, 'x') + " ");
    EXPECT_EQ(ImageRowCodes(first, 7).substr(10, 11), std::string(10, 'x') + " ");
    EXPECT_EQ(ImageRowCodes(first, 14).substr(10, 8), "Zeile 07");  // PageHeight 7: nine rows
    EXPECT_EQ(ImageRowCodes(first, 15).substr(10, 8).find("Zeile"), std::string::npos);
    // The legend row keeps columns 19 to 74 (too narrow for the whole legend).
    EXPECT_EQ(first[CellOffset(18, 24)], ' ');
    EXPECT_EQ(first[CellOffset(75, 24)], ' ');
    EXPECT_NE(ImageRowCodes(first, 24).substr(18, 56).find("ESC\xC4" "Ende"), std::string::npos);
    // End shows the last PageHeight lines from the top row.
    const ScreenImage& end = Headless.Snapshots[1];
    EXPECT_EQ(ImageRowCodes(end, 6).substr(10, 8), "Zeile 14");
    EXPECT_EQ(ImageRowCodes(end, 12).substr(10, 8), "Zeile 20");
    EXPECT_EQ(ImageRowCodes(end, 13).substr(10, 8), "        ");
}

// Two print runs from a view (P and p), each ended with Space at its notice: both reach
// the printer and the view stays on its page.
TEST_F(EntryTest, PrintKeyLeavesTheViewAsItWas) {
    static std::string printed;
    printed.clear();
    PrinterSink = [](std::string_view bytes) { printed.append(bytes); };
    PrinterReadyAnswer = [] { return true; };
    PrinterJobAnswer = [] { return true; };
    StartPrinterOut();
    WriteFile("DOC.TXT", NumberedLines(30));
    std::int64_t held = HeldMemory();
    ScriptKeys({KeyDown, 'P', KeySpace, 'p', KeySpace, KeyEsc});
    ViewDocument("DOC.TXT", false, 4, 6, 77, 22);
    PrinterSink = nullptr;
    PrinterJobAnswer = nullptr;
    ASSERT_EQ(Headless.Snapshots.size(), 6u);
    EXPECT_EQ(Headless.Snapshots[3], Headless.Snapshots[1]);
    EXPECT_EQ(Headless.Snapshots[5], Headless.Snapshots[1]);
    ExpectPage(Headless.Snapshots[5], 2, 17);
    EXPECT_EQ(HeldMemory(), held);
    std::size_t second = printed.find("Seite 1", 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(printed.substr(0, second), printed.substr(second));
    EXPECT_NE(printed.find("Zeile 30\r\n\r\n\r\n\r\n\r\n"), std::string::npos);
}

// A large document's first page comes while the rest still loads, and the view then
// goes on from the whole store: a page read as UTF-8 at first shows as code page 437
// when code page 437 lines late in the file outweigh its UTF-8, the windows are opened
// once, and Esc brings the screen back as it was.
TEST_F(EntryTest, ALargeDocumentsEarlyPageGivesWayToThePageOfTheWholeStore) {
    {
        std::ofstream out("BIG.TXT", std::ios::binary);
        for (int i = 0; i < 150000; ++i) out << "Gr\xC3\xBC\xC3\x9F" "e " << std::string(52, static_cast<char>('a' + i % 26)) << "\r\n";
        // 9.3 MB; then more single umlaut bytes of code page 437 than UTF-8 characters before.
        for (int i = 0; i < 1100; ++i) out << std::string(300, '\x84') << "\r\n";
    }
    FillScreen();
    const ScreenImage before = TextConsole.VideoImage;
    std::int64_t held = HeldMemory();
    int shows = Headless.ShowCount;
    ScriptKeys({KeyDown, KeyEsc});
    ViewDocument("BIG.TXT", false, 4, 6, 77, 22);
    ASSERT_EQ(Headless.Snapshots.size(), 2u);
    EXPECT_GT(Headless.ShowCount, shows);
    // Code page 437 keeps the bytes; read as UTF-8 the row would begin "Gr\x81\xE1" "e a".
    EXPECT_EQ(ImageRowCodes(Headless.Snapshots[0], 6).substr(4, 9), "Gr\xC3\xBC\xC3\x9F" "e a");
    EXPECT_EQ(ImageRowCodes(Headless.Snapshots[1], 6).substr(4, 9), "Gr\xC3\xBC\xC3\x9F" "e b");
    EXPECT_EQ(MainWindows.WindowCount, 0);
    EXPECT_EQ(TextConsole.VideoImage, before);
    EXPECT_EQ(HeldMemory(), held);
}

// A document whose first stretch holds fewer pieces than a page (two short lines, then
// a line of a mebibyte, of which four pieces are kept) and more lines only far on: its
// early page shows those six rows over blank ones while the rest loads, every picture
// on the way shows nothing but the document's first rows (each row of the page of the
// whole store, or blank below them), the page of the whole store then fills the rest,
// and a key typed meanwhile moves from there. Read by several threads and by this one.
TEST_F(EntryTest, AnEarlyPageOfFewerPiecesThanAPageIsFilledWhenTheLoadEnds) {
    static std::vector<ScreenImage> shown;
    const std::string longLine(1 << 20, 'z');
    const std::vector<std::string> first = {"eins", "zwei", std::string(70, 'z'), std::string(70, 'z'),
                                            std::string(70, 'z'), std::string(45, 'z')};
    for (int lines : {150000, 5000}) {
        SCOPED_TRACE(std::to_string(lines) + " lines far on");
        {
            std::ofstream out("BIG.TXT", std::ios::binary);
            out << "eins\r\nzwei\r\n" << longLine << "\r\n";
            char line[32];
            for (int i = 1; i <= lines; ++i) {
                std::snprintf(line, sizeof line, "Zeile %06d ", i);
                out << line << std::string(48, static_cast<char>('a' + i % 26)) << "\r\n";
            }
        }
        shown.clear();
        Headless.Snapshots.clear();
        Headless.OnShow = [] { shown.push_back(TextConsole.VideoImage); };
        ScriptKeys({KeyDown, KeyEsc});
        ViewDocument("BIG.TXT", false, 4, 6, 77, 22);
        Headless.OnShow = nullptr;
        ASSERT_EQ(Headless.Snapshots.size(), 2u);
        const ScreenImage& whole = Headless.Snapshots[0];
        for (int row = 1; row <= 6; ++row) EXPECT_EQ(PageRow(whole, row), first[static_cast<std::size_t>(row - 1)]);
        for (int row = 7; row <= 17; ++row) {
            char want[32];
            std::snprintf(want, sizeof want, "Zeile %06d", row - 6);
            EXPECT_EQ(PageRow(whole, row).substr(0, 12), want);
        }
        // Down, typed while the document loaded, moves the page of the whole store.
        for (int row = 1; row <= 16; ++row) EXPECT_EQ(PageRow(Headless.Snapshots[1], row), PageRow(whole, row + 1));
        // The pictures before the first key wait, from the one with the document's title on.
        int early = 0;
        bool seenWindow = false;
        for (const ScreenImage& image : shown) {
            if (image == whole) break;
            seenWindow = seenWindow || ImageRowCodes(image, 5).find("Testdokument") != std::string::npos;
            if (!seenWindow) continue;
            int filled = 0;
            while (filled < 17 && !PageRow(image, filled + 1).empty()) ++filled;
            for (int row = 1; row <= 17; ++row) {
                SCOPED_TRACE("row " + std::to_string(row));
                EXPECT_EQ(PageRow(image, row), row <= filled ? PageRow(whole, row) : "");
            }
            if (filled == 6 && ImageRowCodes(image, 24).find("PgDn") != std::string::npos) ++early;
        }
        EXPECT_GE(early, 1);
        EXPECT_EQ(MainWindows.WindowCount, 0);
    }
}

// A document far larger than the memory left opens: only its index is held, End shows
// its last page, and all is given back afterwards.
TEST_F(EntryTest, DocumentLargerThanTheMemoryLeftOpensAndEndShowsItsLastPage) {
    if (UnderAddressSanitizer) GTEST_SKIP() << "the sanitizer's shadow memory defeats an address-space limit";
    {
        std::ofstream out("BIG.TXT", std::ios::binary);
        for (int i = 0; i < 400000; ++i) out << std::string(60, static_cast<char>('a' + i % 26)) << "\r\n";
    }
    EXPECT_EXIT(
        {
            FillScreen();
            const ScreenImage before = TextConsole.VideoImage;
            std::int64_t held = HeldMemory();
            LimitAddressSpace(16L * 1024 * 1024);
            ScriptKeys({KeyEnd, KeyEsc});
            ViewDocument("BIG.TXT", false, 4, 6, 77, 22);
            bool dialog = false;
            for (const ScreenImage& image : Headless.Snapshots)
                dialog = dialog || ImageRowCodes(image, 14).find("Datei zu gross!") != std::string::npos;
            // The last page: the last of its 15 rows holds line 399999.
            bool last = !Headless.Snapshots.empty() &&
                        ImageRowCodes(Headless.Snapshots.back(), 20).substr(4, 60) ==
                            std::string(60, static_cast<char>('a' + 399999 % 26));
            bool ok = !dialog && last && TextConsole.VideoImage == before && MainWindows.WindowCount == 0 &&
                      TextConsole.ConsoleBreakCheck && HeldMemory() == held;
            std::fprintf(stderr, "%s: dialog %d last %d\n", ok ? "opened" : "not opened", dialog, last);

            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "opened");
}

// When the memory left shrinks while the rest of a large document loads (all but 8 MiB
// going elsewhere as the early page reaches the terminal), the view goes on: only the
// document's index is held, so no overflow follows the page, End shows the last line, and
// once the view is left the screen and the memory are as before.
TEST_F(EntryTest, MemoryTakenAfterTheEarlyPageLeavesTheViewWhole) {
    if (UnderAddressSanitizer) GTEST_SKIP() << "the sanitizer's shadow memory defeats an address-space limit";
    {
        std::ofstream out("BIG.TXT", std::ios::binary);
        for (int i = 0; i < 320000; ++i) out << std::string(60, static_cast<char>('a' + i % 26)) << "\r\n";  // 19.8 MB
    }
    EXPECT_EXIT(
        {
            LimitAddressSpace(400L << 20);
            static void* taken;
            static std::size_t takenBytes;
            bool sound = true;
            for (int attempt = 0; attempt < 3 && sound; ++attempt) {
                FillScreen();
                const ScreenImage before = TextConsole.VideoImage;
                std::int64_t held = HeldMemory();
                Headless.Snapshots.clear();
                int shows = Headless.ShowCount;
                taken = nullptr;
                Headless.OnShow = [] {
                    if (taken != nullptr) return;
                    takenBytes = static_cast<std::size_t>(FreeMemory() - (8 << 20));
                    taken = AllocateBlock(takenBytes);
                };
                ScriptKeys({KeyEnd, KeyEsc});
                ViewDocument("BIG.TXT", false, 4, 6, 77, 22);
                Headless.OnShow = nullptr;
                bool early = taken != nullptr && Headless.ShowCount > shows;
                bool dialog = false;
                for (const ScreenImage& image : Headless.Snapshots)
                    dialog = dialog || ImageRowCodes(image, 14).find("Datei zu gross!") != std::string::npos;
                // The last page: its 15th row holds line 319999.
                bool last = !Headless.Snapshots.empty() &&
                            ImageRowCodes(Headless.Snapshots.back(), 20).substr(4, 60) ==
                                std::string(60, static_cast<char>('a' + 319999 % 26));
                sound = early && !dialog && last && TextConsole.VideoImage == before && MainWindows.WindowCount == 0;
                if (taken != nullptr) ReleaseBlock(taken, takenBytes);
                sound = sound && HeldMemory() == held;
                std::fprintf(stderr, "attempt %d: early %d dialog %d last %d windows %d\n", attempt, early, dialog, last,
                             MainWindows.WindowCount);
            }
            std::fprintf(stderr, "%s\n", sound ? "whole" : "wrong");
            std::_Exit(sound ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "whole");
}

// When even the document's index no longer fits once its early page is shown (a checkpoint
// at every piece, and all but 1 MiB of the memory going elsewhere as the page reaches the
// terminal), the early page is taken back before "Datei zu gross!" is shown, and once the
// dialog is left the screen and the memory are as before.
TEST_F(EntryTest, AnIndexThatNoLongerFitsTakesTheEarlyPageBack) {
    if (UnderAddressSanitizer) GTEST_SKIP() << "the sanitizer's shadow memory defeats an address-space limit";
    {
        std::ofstream out("BIG.TXT", std::ios::binary);
        for (int i = 0; i < 320000; ++i) out << std::string(60, static_cast<char>('a' + i % 26)) << "\r\n";  // 19.8 MB
    }
    EXPECT_EXIT(
        {
            LimitAddressSpace(400L << 20);
            PiecesPerCheckpoint = 1;
            static void* taken;
            static std::size_t takenBytes;
            FillScreen();
            const ScreenImage before = TextConsole.VideoImage;
            const std::int64_t held = HeldMemory();
            Headless.Snapshots.clear();
            taken = nullptr;
            // The memory goes as soon as the early page (its first row the document's first
            // line) reaches the terminal.
            Headless.OnShow = [] {
                if (taken != nullptr || ImageRowCodes(TextConsole.VideoImage, 6).substr(4, 60) != std::string(60, 'a')) return;
                takenBytes = static_cast<std::size_t>(FreeMemory() - (1 << 20));
                taken = AllocateBlock(takenBytes);
            };
            ScriptKeys({KeySpace});
            ViewDocument("BIG.TXT", false, 4, 6, 77, 22);
            Headless.OnShow = nullptr;
            // The dialog (read its key) stands over the screen without the view's windows.
            bool dialog = false;
            bool withdrawn = false;
            for (const ScreenImage& image : Headless.Snapshots)
                if (!dialog && ImageRowCodes(image, 14).find("Datei zu gross!") != std::string::npos) {
                    dialog = true;
                    withdrawn = ImageRowCodes(image, 6).substr(4, 60) != std::string(60, 'a');
                }
            const bool early = taken != nullptr;
            if (taken != nullptr) ReleaseBlock(taken, takenBytes);
            const bool sound = early && dialog && withdrawn && TextConsole.VideoImage == before &&
                               MainWindows.WindowCount == 0 && HeldMemory() == held;
            std::fprintf(stderr, "early %d dialog %d withdrawn %d windows %d: %s\n", early, dialog, withdrawn,
                         MainWindows.WindowCount, sound ? "taken back" : "wrong");
            std::_Exit(sound ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "taken back");
}

}  // namespace
