// The catalogue file TOLWEN.INF in a real terminal: an edited file that fits gives the
// menu its title and the entries their lines and is never written; a document that
// cannot be read keeps its title and gives the file dialog.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "e2e_support.h"

namespace {

namespace fs = std::filesystem;

// Reads a whole file; empty when it does not exist.
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The file's modification time in nanoseconds.
long long ModificationTime(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return -1;
    return static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
}

// Sets the file's modification time into the past, so that a rewrite in the same second shows.
void BackdateFile(const std::string& path) {
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) - std::chrono::hours(24));
}

using CatalogueFile = E2eTest;

// A catalogue edited to fit the directory: a new menu title, free text behind the first
// padded name, and a marker that hides the second one. The menu and the viewer's window
// carry these titles, and the file keeps its bytes and its time.
TEST_F(CatalogueFile, EditedFileGivesTheTitlesAndStaysUntouched) {
    const std::string edited =
        "Handb\x81" "cher f\x81r Lehrer\r\n"
        "2\r\n"
        "A       Erste Schritte\r\n"
        "README  \xFA" "Bitte zuerst lesen\r\n";
    Start({{"A.DOC", "Eins\r\n"}, {"README.TXT", "Zwei\r\n"}, {"TOLWEN.INF", edited}});
    const std::string catalogue = Dir + "/TOLWEN.INF";
    BackdateFile(catalogue);
    const long long before = ModificationTime(catalogue);
    PassTitle();

    auto cells = CaptureCells(Session);
    // Window 2 (frame columns 25 to 52): the title centred on the bar, the items centred
    // in 24 columns from column 27.
    EXPECT_EQ(CellsText(cells, 5, 26, 51), "  Handb\u00FCcher f\u00FCr Lehrer   ");
    EXPECT_EQ(CellsText(cells, 7, 27, 50), " A       Erste Schritte ");
    EXPECT_EQ(CellsText(cells, 9, 27, 50), "   Bitte zuerst lesen   ");
    EXPECT_EQ(CellAt(cells, 25, 11).Text, "\u2514");  // the window's height follows the two entries

    // The viewer's window bears the entry's shown title.
    SendKeys(Session, {"Down", "Enter"});
    EXPECT_TRUE(WaitForText(Session, "\u2500\u2500Bitte zuerst lesen\u2500\u2500")) << CapturePane(Session);
    EXPECT_TRUE(WaitForText(Session, "Zwei")) << CapturePane(Session);
    SendKeys(Session, {"Escape"});
    ASSERT_TRUE(WaitForTextGone(Session, "Zwei")) << CapturePane(Session);
    LeaveProgram();
    EXPECT_EQ(WaitForExit(Session), 0);

    EXPECT_EQ(FileBytes(catalogue), edited);
    EXPECT_EQ(ModificationTime(catalogue), before);
}

// A document the user may not read (in a folder he may read) does not stop the start:
// its entry keeps its line's title, opening it gives "Dateifehler", the program goes
// on and ends normally, and the document keeps its bytes. Folders named like documents
// (NOTES.TXT, HANDBUCH.TXT) and a file named TXT beside it are no documents.
TEST_F(CatalogueFile, APrivateDocumentKeepsItsTitleAndGivesTheFileDialog) {
    const std::string stale = "Meine Infos\r\n1\r\nGEHEIM  Nur f\x81r mich\r\n";
    Dir = MakeFixture({{"A.DOC", "Eins\r\n"}, {"GEHEIM.TXT", "Text\r\n"}, {"TXT", "Text\r\n"}, {"TOLWEN.INF", stale}});
    for (const char* folder : {"NOTES.TXT", "HANDBUCH.TXT"}) fs::create_directory(Dir + "/" + folder);
    chmod((Dir + "/GEHEIM.TXT").c_str(), 0);
    chmod(Dir.c_str(), 0755);
    SessionOptions options;
    // Root may read anything: the program runs as the user nobody then.
    if (geteuid() == 0) options.Prelude = "exec setpriv --reuid=nobody --regid=nogroup --clear-groups \"$TOLWEN\"";
    Session = StartSession(Dir, options);
    PassTitle();
    ASSERT_TRUE(WaitForText(Session, "GEHEIM  Nur f\u00FCr mich")) << CapturePane(Session);
    SendKeys(Session, {"Down", "Enter"});
    EXPECT_TRUE(WaitForText(Session, "Dateifehler")) << CapturePane(Session);
    SendKeys(Session, {"Space"});
    ASSERT_TRUE(WaitForTextGone(Session, "Dateifehler")) << CapturePane(Session);
    LeaveProgram();
    EXPECT_EQ(WaitForExit(Session), 0);
    EXPECT_EQ(FileBytes(Dir + "/GEHEIM.TXT"), "Text\r\n");
    ExpectTerminalGivenBack();
}

}  // namespace
