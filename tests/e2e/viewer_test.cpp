// The viewer in a real terminal: a document opened from the menu, its first page and
// key legend, the page keys, the search, Esc back to the menu, and the file dialog and
// the overflow dialog.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.h"

namespace {

// The document's lines in code page 437: 40 lines, line 3 with umlauts, line 5 of 90
// characters (two pieces of 70 and 20 on the screen), line 30 with a search word.
std::vector<std::string> HandbookLines() {
    std::vector<std::string> lines;
    for (int i = 1; i <= 40; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "Zeile %02d: ", i);
        std::string line = number;
        if (i == 3) line += "Gr\x81\xE1" "e aus dem \x99lgarten";
        else if (i == 5) line += "Anfang einer langen Zeile, die der Betrachter nach siebzig Zeichen umbricht...";
        else if (i == 30) line += "Hier steht das Suchwort Kompass";
        else line += "Text der Zeile " + std::to_string(i);
        lines.push_back(line);
    }
    return lines;
}

// The document file: the lines with CR LF.
std::string HandbookFile() {
    std::string text;
    for (const auto& line : HandbookLines()) text += line + "\r\n";
    return text;
}

// The pieces the viewer shows, as UTF-8: each line cut after 70 characters.
std::vector<std::string> HandbookPieces() {
    std::vector<std::string> pieces;
    for (const auto& line : HandbookLines())
        for (std::size_t at = 0; at < line.size(); at += 70) pieces.push_back(Utf8(line.substr(at, 70)));
    return pieces;
}

// Menu: A, HANDBUCH, README; the handbook is the second entry.
FixtureFiles ViewerDisk() {
    return {
        {"A.DOC", "Erste Schritte\r\n"},
        {"HANDBUCH.TXT", HandbookFile()},
        {"README.TXT", "Bitte zuerst lesen\r\n"},
    };
}

constexpr int PageRows = 17;  // the document window's rows 6 to 22

// The document window's interior row r (1 to 17) as it shows the page from piece `top`
// (1-based): column 1 blank, the piece from column 2, blanks to the 74th column.
std::string PageRow(int top, int r) {
    static const std::vector<std::string> pieces = HandbookPieces();
    std::string text = " ";
    std::size_t index = static_cast<std::size_t>(top + r - 2);
    std::size_t width = 1;
    if (index < pieces.size()) {
        text += pieces[index];
        // Each UTF-8 character counts once.
        for (unsigned char ch : pieces[index])
            if ((ch & 0xC0) != 0x80) ++width;
    }
    return text + std::string(74 - width, ' ');
}

// The key-name field of the legend (row 24, columns 7 to 16).
std::string KeyNameField(const std::vector<PaneRow>& cells) { return CellsText(cells, 24, 7, 16); }

// Checks every row of the document window against the page from piece `top`.
void ExpectPage(const std::vector<PaneRow>& cells, int top) {
    for (int r = 1; r <= PageRows; ++r)
        EXPECT_EQ(CellsText(cells, 5 + r, 4, 77), PageRow(top, r)) << "window row " << r;
}

// Waits until the legend names `keyName` and the page begins with piece `top`.
bool WaitForView(const TmuxSession& session, const std::string& keyName, int top) {
    return WaitForCells(session, [&](const auto& cells) {
        return KeyNameField(cells) == keyName && CellsText(cells, 6, 4, 77) == PageRow(top, 1);
    });
}

using Viewer = E2eTest;

// Opening the second entry: window title, first page and legend with its colours; the
// page keys with their key names; the search; Esc gives the menu back as it was.
TEST_F(Viewer, PagesSearchesAndReturnsToTheMenu) {
    Start(ViewerDisk());
    PassTitle();
    SendKeys(Session, {"Down"});
    ASSERT_TRUE(WaitForCells(Session, [](const auto& cells) { return AttributeOf(CellAt(cells, 27, 9)) == 0x02; }));
    const std::string menu = CapturePane(Session, true);

    SendKeys(Session, {"Enter"});
    const std::string golden = Golden("viewer_first_page.txt");
    ASSERT_TRUE(WaitForCapture(Session, golden, false)) << CapturePane(Session);
    auto cells = CaptureCells(Session);
    ExpectPage(cells, 1);
    EXPECT_EQ(AttributeOf(CellAt(cells, 37, 5)), 0x2E);  // the title "HANDBUCH"
    EXPECT_EQ(AttributeOf(CellAt(cells, 3, 5)), 0x04);   // the frame
    EXPECT_EQ(AttributeOf(CellAt(cells, 6, 6)), 0x0E);   // the text

    // The legend from column 3: key parts black on light grey, the rest bright white.
    struct LegendItem {
        std::string Text;
        int KeyLength;
    };
    const LegendItem legend[] = {
        {" ==>", 0},           {"           ", 10},   {"\u2191\u2500", 1},        {"\u2193\u2500Zeilen ", 1},
        {"Home\u2500", 4},     {"End\u2500", 3},      {"PgUp\u2500", 4},          {"PgDn\u2500Seiten ", 4},
        {"F\u2500Such ", 1},   {"P\u2500Print ", 1},  {"ESC\u2500Ende", 3},
    };
    int x = 3;
    for (const auto& item : legend) {
        int index = 0;
        for (std::size_t at = 0; at < item.Text.size(); ++index) {
            std::size_t length = (item.Text[at] & 0x80) == 0 ? 1 : 3;
            SCOPED_TRACE("legend column " + std::to_string(x));
            EXPECT_EQ(CellAt(cells, x, 24).Text, item.Text.substr(at, length));
            EXPECT_EQ(AttributeOf(CellAt(cells, x, 24)), index < item.KeyLength ? 0x70 : 0x0F);
            at += length;
            ++x;
        }
    }
    EXPECT_EQ(x, 78);  // 75 columns

    // Pieces 1 to 41: the long line 5 gives pieces 5 and 6, so line n > 5 is piece n + 1.
    struct Step {
        std::vector<std::string> Keys;
        std::string Term;  // typed after the keys, then Enter
        std::string KeyName;
        int Top;
    };
    const Step steps[] = {
        {{"PageDown"}, "", "Page Down ", 17},   // the old bottom row on top
        {{"PageDown"}, "", "Page Down ", 27},   // the last page: the last 15 pieces, two blank rows
        {{"Down"}, "", "Ende      ", 27},       // refused at the end
        {{"PageUp"}, "", "Page Up   ", 11},     // back 16: the old top row at the bottom
        {{"Home"}, "", "Anfang    ", 1},
        {{"End"}, "", "Ende      ", 27},
        {{"Home"}, "", "Anfang    ", 1},
        {{"Down"}, "", "Zeile Down", 2},
        {{"Up"}, "", "Zeile Up  ", 1},
        {{"PageUp"}, "", "Anfang    ", 1},      // refused at the start
        {{"F"}, "Kompass", "gefunden !", 31},   // line 30 to the top
        {{"f"}, "Fehlanzeige", "nicht gef!", 31},
        {{"F"}, "Zeile 3", "gefunden !", 31},   // the top line itself is searched
        {{"F"}, "Zeile 12", "nicht gef!", 31},  // lines above the top are not
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Keys[0] + " " + step.Term + " -> " + step.KeyName);
        auto send = [&] {
            SendKeys(Session, step.Keys);
            if (!step.Term.empty()) {
                ASSERT_TRUE(WaitForText(Session, " Finde:")) << CapturePane(Session);
                SendText(Session, step.Term);
                // The prompt covers the legend's first 25 columns, the term from its 8th.
                std::string prompt = " Finde:" + step.Term;
                prompt += std::string(25 - prompt.size(), ' ');
                auto prompted = [&](const auto& cells) { return CellsText(cells, 24, 3, 27) == prompt; };
                ASSERT_TRUE(WaitForCells(Session, prompted)) << CapturePane(Session);
                SendKeys(Session, {"Enter"});
            }
        };
        if (step.KeyName == "Zeile Down") {
            // The bytes one line scroll sends to the terminal.
            std::string output = PaneOutputDuring(Session, send, [](const std::string& sent) {
                return sent.find("Zeile Down") != std::string::npos;
            });
            RecordProperty("DownKeyBytes", static_cast<int>(output.size()));
            std::cout << "[ bytes    ] one Down key in the viewer sent " << output.size() << " bytes\n";
        } else {
            send();
        }
        ASSERT_TRUE(WaitForView(Session, step.KeyName, step.Top))
            << "key name \"" << KeyNameField(CaptureCells(Session)) << "\"\n" << CapturePane(Session);
        ExpectPage(CaptureCells(Session), step.Top);
    }

    SendKeys(Session, {"Escape"});
    EXPECT_TRUE(WaitForCapture(Session, menu, true)) << CapturePane(Session);

    // The next view starts on the first page, and its legend names the last action of
    // the one before.
    SendKeys(Session, {"Enter"});
    EXPECT_TRUE(WaitForView(Session, "nicht gef!", 1)) << CapturePane(Session);
    SendKeys(Session, {"Escape"});
    EXPECT_TRUE(WaitForCapture(Session, menu, true)) << CapturePane(Session);
    LeaveProgram();
    EXPECT_EQ(WaitForExit(Session), 0);
}

// A man page written with its overstrike (as MAN_KEEP_FORMATTING=1 man -P cat writes it)
// shows its words alone, the bold ones in the bright form of the text colour (bright
// white beside the yellow text), the underlined ones as plain text; a UTF-8 ring and
// Venus sign show as their glyphs, only the file's tab as blanks; the search finds a
// bold word by its letters.
TEST_F(Viewer, OverstrikeAndGlyphsOfAManPage) {
    const std::string page = "N\bNA\bAM\bME\bE\n       l\bls\bs - list _\bd_\bi_\br\n"
                             "\xE2\x97\x8B Ring\tTab \xE2\x99\x80\n";
    Start({{"LS.TXT", page}});
    PassTitle();
    SendKeys(Session, {"Enter"});
    ASSERT_TRUE(WaitForText(Session, "ESC\u2500Ende")) << CapturePane(Session);
    auto cells = CaptureCells(Session);
    EXPECT_EQ(CellsText(cells, 6, 5, 8), "NAME") << CapturePane(Session);
    EXPECT_EQ(CellsText(cells, 7, 5, 25), "       ls - list dir ") << CapturePane(Session);
    EXPECT_EQ(CellsText(cells, 8, 5, 18), "\u25CB Ring  Tab \u2640 ") << CapturePane(Session);
    for (int x = 5; x <= 8; ++x) EXPECT_EQ(AttributeOf(CellAt(cells, x, 6)), 0x0F) << "bold column " << x;
    EXPECT_EQ(AttributeOf(CellAt(cells, 12, 7)), 0x0F);  // "l" of the bold "ls"
    EXPECT_EQ(AttributeOf(CellAt(cells, 14, 7)), 0x0E);  // the blank after it
    for (int x = 21; x <= 23; ++x) EXPECT_EQ(AttributeOf(CellAt(cells, x, 7)), 0x0E) << "underlined column " << x;
    EXPECT_EQ(AttributeOf(CellAt(cells, 5, 8)), 0x0E);

    SendKeys(Session, {"f"});
    ASSERT_TRUE(WaitForText(Session, "Finde:")) << CapturePane(Session);
    SendText(Session, "NAME");
    SendKeys(Session, {"Enter"});
    EXPECT_TRUE(WaitForCells(Session, [](const auto& c) { return CellsText(c, 24, 7, 16) == "gefunden !"; }))
        << CapturePane(Session);
    SendKeys(Session, {"Escape"});
    ASSERT_TRUE(WaitForText(Session, "Infos")) << CapturePane(Session);
    LeaveProgram();
    EXPECT_EQ(WaitForExit(Session), 0);
}

// The program's own manual page as `MAN_KEEP_FORMATTING=1 man -P cat` writes it: the
// section names and the program's name bold, no backspace glyph anywhere on the page,
// and the underlined words as plain text.
TEST_F(Viewer, ARealManPageWithItsOverstrike) {
    const std::string command = "MAN_KEEP_FORMATTING=1 MANWIDTH=70 man -P cat -l '" TOLWEN_BUILD_DIR "/tolwen.1' 2>/dev/null";
    std::string page;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) page.append(buffer, n);
        pclose(pipe);
    }
    ASSERT_NE(page.find("N\bNA\bAM\bME\bE"), std::string::npos) << "man wrote no overstrike";
    Start({{"TOLWEN.TXT", page}});
    PassTitle();
    SendKeys(Session, {"Enter"});
    ASSERT_TRUE(WaitForText(Session, "ESC\u2500Ende")) << CapturePane(Session);
    const std::string pane = CapturePane(Session);
    EXPECT_EQ(pane.find("\u25D8"), std::string::npos) << pane;
    auto cells = CaptureCells(Session);
    EXPECT_EQ(CellsText(cells, 8, 5, 8), "NAME") << pane;
    for (int x = 5; x <= 8; ++x) EXPECT_EQ(AttributeOf(CellAt(cells, x, 8)), 0x0F) << "NAME column " << x;
    EXPECT_EQ(CellsText(cells, 13, 12, 29), "tolwen [DIR | FILE") << pane;
    EXPECT_EQ(AttributeOf(CellAt(cells, 12, 13)), 0x0F);  // the bold program name
    EXPECT_EQ(AttributeOf(CellAt(cells, 20, 13)), 0x0E);  // "DIR", underlined: plain
    SendKeys(Session, {"Escape"});
    ASSERT_TRUE(WaitForText(Session, "Infos")) << CapturePane(Session);
    LeaveProgram();
    EXPECT_EQ(WaitForExit(Session), 0);
}

// A document removed after the scan: Enter gives the file dialog, the space key closes
// it and the menu is back on the same entry.
TEST_F(Viewer, RemovedDocumentGivesTheFileDialog) {
    Start(ViewerDisk());
    PassTitle();
    SendKeys(Session, {"Down"});
    ASSERT_TRUE(WaitForCells(Session, [](const auto& cells) { return AttributeOf(CellAt(cells, 27, 9)) == 0x02; }));
    const std::string menu = CapturePane(Session, true);
    std::filesystem::remove(Dir + "/HANDBUCH.TXT");

    SendKeys(Session, {"Enter"});
    ASSERT_TRUE(WaitForText(Session, "Leertaste")) << CapturePane(Session);
    auto cells = CaptureCells(Session);
    const char* dialog[] = {
        "\u250C        Dateifehler        \u2510",
        "\u2502                           \u2502",
        "\u2502  Datei existiert nicht !  \u2502",
        "\u2502                           \u2502",
        "\u2502  Dr\u00FCcke die Leertaste  !  \u2502",
        "\u2514\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
        "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2518",
    };
    for (int r = 0; r < 6; ++r) EXPECT_EQ(CellsText(cells, 11 + r, 26, 54), dialog[r]) << "row " << 11 + r;
    EXPECT_EQ(AttributeOf(CellAt(cells, 35, 11)), 0x2E);  // title bar
    EXPECT_EQ(AttributeOf(CellAt(cells, 29, 13)), 0x0E);  // message
    EXPECT_EQ(AttributeOf(CellAt(cells, 29, 15)), 0x8F);  // prompt: blinking bright white
    EXPECT_EQ(AttributeOf(CellAt(cells, 26, 11)), 0x04);  // frame

    SendKeys(Session, {"Space"});
    EXPECT_TRUE(WaitForCapture(Session, menu, true)) << CapturePane(Session);
    LeaveProgram();
    EXPECT_EQ(WaitForExit(Session), 0);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool UnderAddressSanitizer = true;
#else
constexpr bool UnderAddressSanitizer = false;
#endif

// A document of a million 60-character lines with CR LF (62 MB).
std::string BigDocument() {
    std::string text;
    text.reserve(62000000);
    for (int i = 0; i < 1000000; ++i) text.append(60, static_cast<char>('a' + i % 26)).append("\r\n");
    return text;
}

// A compressed document whose text is far beyond the address space left to the program
// (its text cannot be read again from the file, so it is held in memory): Enter gives the
// overflow dialog, the space key closes it and the menu is back as it was. (A plain file
// that large opens: only its index is held.)
TEST_F(Viewer, DocumentBeyondTheMemoryLimitGivesTheOverflowDialog) {
    if (UnderAddressSanitizer) GTEST_SKIP() << "the sanitizer's shadow memory defeats an address-space limit";
    const std::string big = BigDocument();
    // Half the text's size: the program starts in far less, and the text does not fit.
    SessionOptions options;
    options.Prelude = "ulimit -v " + std::to_string(big.size() / 2 / 1024);
    Dir = MakeFixture({{"A.DOC", "Erste Schritte\r\n"}, {"README.TXT", "Bitte zuerst lesen\r\n"}});
    {
        std::ofstream(Dir + "/GROSS.TXT", std::ios::binary) << big;
    }
    ASSERT_EQ(RunCommand("gzip -n " + ShellQuote(Dir + "/GROSS.TXT") + " && echo ok"), "ok\n");
    Session = StartSession(Dir, options);
    PassTitle();
    SendKeys(Session, {"Down"});
    ASSERT_TRUE(WaitForCells(Session, [](const auto& cells) { return AttributeOf(CellAt(cells, 27, 9)) == 0x02; }));
    const std::string menu = CapturePane(Session, true);

    SendKeys(Session, {"Enter"});
    ASSERT_TRUE(WaitForText(Session, "Leertast", 30000)) << CapturePane(Session);
    auto cells = CaptureCells(Session);
    // Interior columns 30 to 50, rows 14 to 16: the prompt is longer than a row and
    // wraps onto the third.
    const char* dialog[] = {
        "\u250C\u2524Overflow-Error\u251C\u2500\u2500\u2500\u2500\u2500\u2510",
        "\u2502 Datei zu gross!     \u2502",
        "\u2502  Dr\u00FCcke die Leertast\u2502",
        "\u2502e  !                 \u2502",
        "\u2514\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
        "\u2500\u2500\u2500\u2500\u2500\u2500\u2518",
    };
    for (int r = 0; r < 5; ++r) EXPECT_EQ(CellsText(cells, 13 + r, 29, 51), dialog[r]) << "row " << 13 + r;
    EXPECT_EQ(AttributeOf(CellAt(cells, 31, 13)), 0x2E);  // title bar
    EXPECT_EQ(AttributeOf(CellAt(cells, 31, 14)), 0x0E);  // message
    EXPECT_EQ(AttributeOf(CellAt(cells, 50, 15)), 0x8F);  // prompt: blinking bright white
    EXPECT_EQ(AttributeOf(CellAt(cells, 33, 16)), 0x8F);  // its wrapped end
    EXPECT_EQ(AttributeOf(CellAt(cells, 29, 14)), 0x04);  // frame

    SendKeys(Session, {"Space"});
    EXPECT_TRUE(WaitForCapture(Session, menu, true)) << CapturePane(Session);
    LeaveProgram();
    EXPECT_EQ(WaitForExit(Session), 0);
}

}  // namespace
