// The print run with the printer stream bound to a file: page headers and breaks, the
// name in the header and the notice, the empty document, the device dialog, and the
// view that the run leaves as it was; and the text the print system is sent.
#include <string>
#include <vector>

#include "address_limit.h"
#include "platform/text/cp437.h"
#include "platform/runtime/memory.h"
#include "platform/printer/printer.h"
#include "platform/files/text_stream.h"
#include "viewer/line_store.h"
#include "viewer/print.h"
#include "viewer/view_document.h"
#include "viewer_test_fixture.h"

namespace {

constexpr const char* PrintoutFile = "OUT.PRN";

bool Ready() { return true; }
bool NotReady() { return false; }

class PrintTest : public ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        PrinterReadyAnswer = Ready;
        PrinterJobAnswer = Ready;
        BindStream(PrinterOut, PrintoutFile);
        OpenWrite(PrinterOut);
    }
    void TearDown() override {
        if (PrinterOut.Mode != StreamMode::Closed) CloseStream(PrinterOut);
        PrinterReadyAnswer = NotReady;
        PrinterJobAnswer = NotReady;
        ViewerTest::TearDown();
    }

    // What the print runs so far have written.
    static std::string Printout() {
        CloseStream(PrinterOut);
        return FixtureDir::Read(PrintoutFile);
    }

    // A print run of the document, answered with Space at the notice.
    static void PrintRun(const std::string& name) {
        ScriptKeys({KeySpace});
        ViewDocument(name, true, 4, 6, 77, 22);
    }
};

// The printout of "Zeile 01" to "Zeile NN" as the layout describes it: 23 lines a page,
// each page under its header, eight empty lines between pages, four at the end.
std::string ExpectedPrintout(const std::string& name, int count) {
    std::string out;
    char line[96];
    for (int i = 1; i <= count; ++i) {
        if ((i - 1) % 23 == 0) {
            if (i > 1)
                for (int k = 0; k < 8; ++k) out += "\r\n";
            std::snprintf(line, sizeof line, "Seite%2d%60s\r\n", (i - 1) / 23 + 1, name.c_str());
            out += line;
        }
        std::snprintf(line, sizeof line, "Zeile %02d\r\n", i);
        out += line;
    }
    return out + "\r\n\r\n\r\n\r\n";
}

// The printout's lines, split at CR LF.
std::vector<std::string> PrintedLines(const std::string& printout) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t end; (end = printout.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(printout.substr(at, end - at));
    EXPECT_EQ(at, printout.size()) << "text after the last line end";
    return lines;
}

TEST_F(PrintTest, PagesHoldTwentyThreeLinesUnderANumberedHeader) {
    struct Case {
        int Lines;
        int LastPage;
    };
    for (Case c : {Case{1, 1}, Case{23, 1}, Case{24, 2}, Case{46, 2}, Case{47, 3}, Case{230, 10}}) {
        SCOPED_TRACE(std::to_string(c.Lines) + " lines");
        WriteFile("DOC.TXT", NumberedLines(c.Lines));
        BindStream(PrinterOut, PrintoutFile);
        OpenWrite(PrinterOut);
        PrintRun("DOC.TXT");
        std::string printout = Printout();
        EXPECT_EQ(printout, ExpectedPrintout("DOC", c.Lines));
        std::vector<std::string> lines = PrintedLines(printout);
        // Every page but the last takes 32 printer lines; the last its lines, header and four.
        int lastPageLines = c.Lines - 23 * (c.LastPage - 1);
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(32 * (c.LastPage - 1) + 1 + lastPageLines + 4));
        EXPECT_EQ(lines[0], "Seite 1" + std::string(57, ' ') + "DOC");
        EXPECT_EQ(lines[lines.size() - 5], c.Lines < 10 ? "Zeile 0" + std::to_string(c.Lines)
                                                         : "Zeile " + std::to_string(c.Lines));
        if (c.LastPage >= 2) {
            EXPECT_EQ(lines[24], "");
            EXPECT_EQ(lines[31], "");
            EXPECT_EQ(lines[32], "Seite 2" + std::string(57, ' ') + "DOC");
            EXPECT_EQ(lines[33], "Zeile 24");
        }
        if (c.LastPage == 10) {
            EXPECT_EQ(lines[32 * 9], "Seite10" + std::string(57, ' ') + "DOC");
        }
    }
}

// Lines come out exactly as stored: cut at 70, blanks and control codes kept, a tab
// as the blanks up to its stop, the title line of a first line with "·" as one blank.
TEST_F(PrintTest, LinesArePrintedAsStored) {
    std::string longLine(75, 'x');
    WriteFile("DOC.TXT", "\xFA" "Titel\r\n" + longLine + "\r\n  \x15 3\t\xC9\xCD\xBB  \r\n\r\nEnde");
    PrintRun("DOC.TXT");
    std::vector<std::string> lines = PrintedLines(Printout());
    ASSERT_EQ(lines.size(), 1u + 6 + 4);
    EXPECT_EQ(lines[1], " ");
    EXPECT_EQ(lines[2], std::string(70, 'x'));
    EXPECT_EQ(lines[3], "xxxxx");
    EXPECT_EQ(lines[4], "  \x15 3   \xC9\xCD\xBB  ");
    EXPECT_EQ(lines[5], "");
    EXPECT_EQ(lines[6], "Ende");
}

// The name is the part before the first dot; without a dot it is empty, in the header,
// the notice's title and its message.
TEST_F(PrintTest, NameIsThePartBeforeTheFirstDot) {
    struct Case {
        const char* File;
        const char* Name;
    };
    for (Case c : {Case{"HANDBUCH.TXT", "HANDBUCH"}, Case{"A.B.TXT", "A"}, Case{"LIESMICH", ""}}) {
        SCOPED_TRACE(c.File);
        UseHeadlessConsole();
        StartMainWindows();
        WriteFile(c.File, "eins\r\nzwei\r\n");
        BindStream(PrinterOut, PrintoutFile);
        OpenWrite(PrinterOut);
        PrintRun(c.File);
        std::string name = c.Name;
        std::vector<std::string> lines = PrintedLines(Printout());
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "Seite 1" + std::string(60 - name.size(), ' ') + name);
        EXPECT_EQ(lines[0].size(), 67u);

        // The notice at the Space prompt: frame on row 12, interior columns 15 to 65.
        ASSERT_EQ(Headless.Snapshots.size(), 1u);
        const ScreenImage& notice = Headless.Snapshots[0];
        EXPECT_NE(ImageRowCodes(notice, 12).find("Druckerausgabe von " + name), std::string::npos);
        std::string message = "     " + name + " wird gedruckt ! Bitte warten !";
        EXPECT_EQ(ImageRowCodes(notice, 13).substr(14, 51), " " + message + std::string(50 - message.size(), ' '));
        EXPECT_EQ(ImageRowCodes(notice, 14).substr(14, 51), std::string(51, ' '));
        EXPECT_EQ(ImageRowCodes(notice, 15).substr(14, 25), "  Dr\x81" "cke die Leertaste  !");
        EXPECT_EQ(MainWindows.WindowCount, 0);
    }
}

TEST_F(PrintTest, EmptyDocumentBeepsAndPrintsNothing) {
    for (const char* text : {"", "\x1A" "nach dem Ende\r\n"}) {
        WriteFile("DOC.TXT", text);
        BindStream(PrinterOut, PrintoutFile);
        OpenWrite(PrinterOut);
        int bells = Headless.BellCount;
        ViewDocument("DOC.TXT", true, 4, 6, 77, 22);
        EXPECT_EQ(Headless.BellCount, bells + 1);
        EXPECT_TRUE(Headless.Snapshots.empty());  // no window, no prompt
        EXPECT_EQ(Printout(), "");
    }
    // With the bell off the key-name field says so instead.
    BeepOn = false;
    BindStream(PrinterOut, PrintoutFile);
    OpenWrite(PrinterOut);
    ViewDocument("DOC.TXT", true, 4, 6, 77, 22);
    EXPECT_EQ(KeyName.View(), "- beep ! -");
    EXPECT_EQ(Printout(), "");
}

// P in a view: the run prints and the view comes back on the same page; with the
// printer not ready the device dialog comes instead.
TEST_F(PrintTest, PrintKeyKeepsTheViewsPage) {
    WriteFile("DOC.TXT", NumberedLines(30));
    std::int64_t held = HeldMemory();
    ScriptKeys({KeyDown, 'p', KeySpace, KeyEsc});
    ViewDocument("DOC.TXT", false, 4, 6, 77, 22);
    ASSERT_EQ(Headless.Snapshots.size(), 4u);
    EXPECT_NE(ImageRowCodes(Headless.Snapshots[2], 13).find("DOC wird gedruckt !"), std::string::npos);
    EXPECT_EQ(Headless.Snapshots[3], Headless.Snapshots[1]);
    ExpectPage(Headless.Snapshots[3], 2, 17);
    EXPECT_EQ(HeldMemory(), held);
    EXPECT_EQ(Printout(), ExpectedPrintout("DOC", 30));

    UseHeadlessConsole();
    StartMainWindows();
    PrinterReadyAnswer = NotReady;
    BindStream(PrinterOut, PrintoutFile);
    OpenWrite(PrinterOut);
    ScriptKeys({KeyDown, 'P', KeySpace, KeyEsc});
    ViewDocument("DOC.TXT", false, 4, 6, 77, 22);
    ASSERT_EQ(Headless.Snapshots.size(), 4u);
    const ScreenImage& dialog = Headless.Snapshots[2];
    EXPECT_NE(ImageRowCodes(dialog, 8).find("Ger\x84te-Fehler"), std::string::npos);
    EXPECT_EQ(ImageRowCodes(dialog, 10).substr(19, 41), "  Der Drucker ist nicht eingeschaltet !  ");
    EXPECT_EQ(ImageRowCodes(dialog, 12).substr(19, 41), "  Dr\x81" "cke die Leertaste  !" + std::string(16, ' '));
    EXPECT_EQ(Headless.Snapshots[3], Headless.Snapshots[1]);
    EXPECT_EQ(Printout(), "");
}

// A server that is ready but will not create the job: nothing has been sent, so the
// run gives the same device dialog, never opens the printing notice and prints nothing.
TEST_F(PrintTest, JobTheServerDoesNotCreateGivesTheDeviceDialog) {
    PrinterJobAnswer = NotReady;
    WriteFile("DOC.TXT", NumberedLines(30));
    ScriptKeys({KeyDown, 'P', KeySpace, KeyEsc});
    ViewDocument("DOC.TXT", false, 4, 6, 77, 22);
    ASSERT_EQ(Headless.Snapshots.size(), 4u);
    const ScreenImage& dialog = Headless.Snapshots[2];
    EXPECT_NE(ImageRowCodes(dialog, 8).find("Ger\x84te-Fehler"), std::string::npos);
    EXPECT_EQ(ImageRowCodes(dialog, 10).substr(19, 41), "  Der Drucker ist nicht eingeschaltet !  ");
    EXPECT_EQ(ImageRowCodes(dialog, 13).find("wird gedruckt"), std::string::npos);
    EXPECT_EQ(Headless.Snapshots[3], Headless.Snapshots[1]);
    EXPECT_EQ(Printout(), "");
}

// A printer that is not ready refuses the run before the file is read: a missing file
// then gives the device dialog, not the file dialog, and break checking is untouched.
TEST_F(PrintTest, DeviceDialogComesBeforeTheFileIsOpened) {
    PrinterReadyAnswer = NotReady;
    TextConsole.ConsoleBreakCheck = false;
    ScriptKeys({KeySpace});
    ViewDocument("FEHLT.TXT", true, 4, 6, 77, 22);
    ASSERT_EQ(Headless.Snapshots.size(), 1u);
    EXPECT_NE(ImageRowCodes(Headless.Snapshots[0], 8).find("Ger\x84te-Fehler"), std::string::npos);
    EXPECT_EQ(ImageRowCodes(Headless.Snapshots[0], 13).find("Datei"), std::string::npos);
    EXPECT_FALSE(TextConsole.ConsoleBreakCheck);
    EXPECT_EQ(MainWindows.WindowCount, 0);
}

// Only a print run asks the print system whether the printer is ready: a view, and a
// view of a file that is missing, never do; each print run asks once.
TEST_F(PrintTest, OnlyAPrintRunAsksWhetherThePrinterIsReady) {
    static int asked;
    PrinterReadyAnswer = [] {
        ++asked;
        return true;
    };
    WriteFile("DOC.TXT", NumberedLines(5));
    struct Case {
        const char* Name;
        bool Print;
        std::vector<int> Keys;
        int Asked;
    };
    const Case cases[] = {
        {"DOC.TXT", false, {KeyDown, KeyEsc}, 0},
        {"FEHLT.TXT", false, {KeySpace}, 0},
        {"DOC.TXT", false, {'p', KeySpace, KeyEsc}, 1},
        {"DOC.TXT", false, {'P', KeySpace, 'p', KeySpace, KeyEsc}, 2},
        {"DOC.TXT", true, {KeySpace}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Name << (c.Print ? " print run" : " view") << ", "
                                        << c.Keys.size() << " keys");
        asked = 0;
        for (int key : c.Keys) ScriptKeys({key});
        ViewDocument(c.Name, c.Print, 4, 6, 77, 22);
        EXPECT_EQ(ScriptRemaining(), 0);
        EXPECT_EQ(asked, c.Asked);
        EXPECT_EQ(MainWindows.WindowCount, 0);
    }
}

// After a print run the view goes on with break checking on: Ctrl-C in the view then
// ends the program with "^C", where before the run it was only a key.
TEST_F(PrintTest, BreakCheckingStaysOnAfterAPrintRun) {
    WriteFile("DOC.TXT", NumberedLines(5));
    EXPECT_EXIT(
        {
            ScriptKeys({ScriptBreak, 'p', KeySpace, ScriptBreak, KeyEsc});
            ViewDocument("DOC.TXT", false, 4, 6, 77, 22);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(255), "");
}

// A print run reads the document from its file again: while it prints, it holds no
// copy of the document (the memory it holds then is a small part of the document's size),
// no dialog comes, the whole document is printed, and the view from which it was started
// goes on.
TEST_F(PrintTest, APrintRunHoldsNoCopyOfTheDocument) {
    {
        std::string text;
        for (int i = 0; i < 100000; ++i) text += std::string(60, static_cast<char>('a' + i % 26)) + "\r\n";
        WriteFile("DOC.TXT", text);
    }
    ViewerState view;
    view.X1 = 4;
    view.Y1 = 6;
    view.X2 = 77;
    view.Y2 = 22;
    BindStream(view.Document, "DOC.TXT");
    OpenReadBytes(view.Document);
    LoadDocument(view);
    ASSERT_FALSE(view.Abort);
    static std::int64_t before, atNotice;
    before = HeldMemory();
    atNotice = -1;
    // The notice is shown (ShowScreen) once the print run has loaded the document.
    Headless.OnShow = [] {
        if (atNotice < 0) atNotice = HeldMemory() - before;
    };
    ScriptKeys({KeySpace});
    ViewDocument("DOC.TXT", true, 4, 6, 77, 22);
    Headless.OnShow = nullptr;
    EXPECT_GE(atNotice, 0);
    EXPECT_LT(atNotice, 1 << 20) << "the print run holds a copy";
    bool dialog = false;
    for (const ScreenImage& image : Headless.Snapshots)
        dialog = dialog || ImageRowCodes(image, 14).find("Datei zu gross!") != std::string::npos;
    EXPECT_FALSE(dialog);
    std::size_t documentLines = 0, wrong = 0;
    for (const std::string& line : PrintedLines(Printout()))
        if (line.size() == 60) {
            wrong += line != std::string(60, static_cast<char>('a' + documentLines % 26));
            ++documentLines;
        }
    EXPECT_EQ(documentLines, 100000u);
    EXPECT_EQ(wrong, 0u);
    EXPECT_NE(view.Head, NoLine);
    EXPECT_EQ(MainWindows.WindowCount, 0);
    ReleaseLineStore(view);
}

// What the print system gets: every code page 437 code as its glyph, so no byte reaches
// the printer as a control code; form feed and the line end keep their meaning, and 09h
// is the ring, since a document's tabs are blanks by then.
TEST(PrinterTextTest, CodesBecomeTheirGlyphsInUtf8) {
    struct Case {
        const char* Cp437;
        const char* Utf8;
    };
    for (Case c : {Case{"\x15 \x14 \x07", "\u00A7 \u00B6 \u2022"}, Case{"\xC9\xCD\xBB\xBA\xC8\xBC", "╔═╗║╚╝"},
                   Case{"\xDA\xC4\xBF\xB3\xC0\xD9\xC3\xB4\xC5", "┌─┐│└┘├┤┼"}, Case{"\x84\x94\x81\xE1\x8E\x99\x9A", "äöüßÄÖÜ"},
                   Case{"\x1B[2J\x7F\x01", "←[2J⌂☺"}, Case{"a\tb\fc\r\n", "a\u25CBb\fc\r\n"},
                   Case{"\xFA\xF8\xFD\xFF", "·°²\u00A0"}}) {
        SCOPED_TRACE(c.Utf8);
        EXPECT_EQ(PrinterText(c.Cp437), c.Utf8);
    }
    EXPECT_EQ(PrinterText(std::string(1, '\0')), " ");

    std::string all;
    for (int code = 0; code < 256; ++code) all += static_cast<char>(code);
    std::string text = PrinterText(all);
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        bool kept = byte == '\f' || byte == '\r' || byte == '\n';
        EXPECT_TRUE(byte >= 0x20 || kept) << "control byte " << int(byte) << " at " << i;
        EXPECT_NE(byte, 0x7F);
        // No C1 control (U+0080 to U+009F, encoded C2 80 to C2 9F).
        if (byte == 0xC2 && i + 1 < text.size()) {
            EXPECT_GE(static_cast<unsigned char>(text[i + 1]), 0xA0) << "C1 control at " << i;
        }
    }
}

}  // namespace
