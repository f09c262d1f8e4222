// tolwen started in ordinary Linux directories: a home-like folder full of folders and
// other entries named like documents, and a write-protected disk whose catalogue is up
// to date although it is judged stale at every start.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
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

using RealDirectory = E2eTest;

// Folders named doc…, dok…, txt… or with a document's extension, a hidden folder, a FIFO,
// a dangling link and a link to a folder beside one document: the program starts, offers
// the one document, writes its catalogue, and removes a temporary that a killed run left.
TEST_F(RealDirectory, FoldersAndOtherEntriesBesideADocumentAreNoDocuments) {
    Dir = MakeFixture({{"liesmich.txt", "Hallo aus dem Heimatordner\r\n"}, {".TOLWEN.INF.k1ll3d", "Inf"}});
    for (const char* folder : {"docs", "Documents", "doku", "txt", "NOTES.TXT", "HANDBUCH.TXT", ".config", "bestand"})
        fs::create_directory(Dir + "/" + folder);
    ASSERT_EQ(mkfifo((Dir + "/pipe.txt").c_str(), 0644), 0);
    fs::create_symlink("nirgends.txt", Dir + "/weg.txt");
    fs::create_directory_symlink("docs", Dir + "/DOCLINK.DOC");
    Session = StartSession(Dir);
    PassTitle();
    auto cells = CaptureCells(Session);
    EXPECT_EQ(CellsText(cells, 7, 27, 50), "        LIESMICH        ") << CapturePane(Session);
    EXPECT_EQ(CellAt(cells, 25, 9).Text, "\u2514") << CapturePane(Session);  // one entry only
    SendKeys(Session, {"Enter"});
    EXPECT_TRUE(WaitForText(Session, "Hallo aus dem Heimatordner")) << CapturePane(Session);
    SendKeys(Session, {"Escape"});
    ASSERT_TRUE(WaitForTextGone(Session, "Hallo aus dem Heimatordner")) << CapturePane(Session);
    LeaveProgram();
    EXPECT_EQ(WaitForExit(Session), 0);
    EXPECT_EQ(FileBytes(Dir + "/TOLWEN.INF"), "Infos\r\n1\r\nLIESMICH\r\n");
    EXPECT_FALSE(fs::exists(Dir + "/.TOLWEN.INF.k1ll3d"));
    ExpectTerminalGivenBack();
}

// A disk whose folder and files the user may not write, with a catalogue that the rules
// rewrite at every start (a document titled by its first line under a short name) but
// that already holds exactly those bytes: the program runs as an ordinary user and the
// catalogue is not touched.
TEST_F(RealDirectory, AWriteProtectedDiskWithAnUpToDateCatalogueWorks) {
    const std::string catalogue = "Schreibgesch\x81tzt\r\n2\r\nA       Erste Schritte\r\nREADME\xFA" "Bitte zuerst lesen\r\n";
    Dir = MakeFixture({{"A.DOC", "Eins\r\n"}, {"README.TXT", "\xFA" "Bitte zuerst lesen\r\nZwei\r\n"},
                       {"TOLWEN.INF", catalogue}});
    for (const char* name : {"A.DOC", "README.TXT", "TOLWEN.INF"}) chmod((Dir + "/" + name).c_str(), 0444);
    const auto written = fs::last_write_time(Dir + "/TOLWEN.INF") - std::chrono::hours(24);
    fs::last_write_time(Dir + "/TOLWEN.INF", written);
    chmod(Dir.c_str(), 0555);
    SessionOptions options;
    // Root may write anything: the program runs as the user nobody then.
    if (geteuid() == 0) options.Prelude = "exec setpriv --reuid=nobody --regid=nogroup --clear-groups \"$TOLWEN\"";
    Session = StartSession(Dir, options);
    PassTitle();
    auto cells = CaptureCells(Session);
    EXPECT_EQ(CellsText(cells, 5, 26, 51), "     Schreibgesch\u00FCtzt     ") << CapturePane(Session);
    EXPECT_EQ(CellsText(cells, 9, 27, 50), "   Bitte zuerst lesen   ") << CapturePane(Session);
    LeaveProgram();
    EXPECT_EQ(WaitForExit(Session), 0) << CapturePane(Session);
    EXPECT_EQ(FileBytes(Dir + "/TOLWEN.INF"), catalogue);
    EXPECT_EQ(fs::last_write_time(Dir + "/TOLWEN.INF"), written);
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(Dir)) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"A.DOC", "README.TXT", "TOLWEN.INF"}));
    ExpectTerminalGivenBack();
}

}  // namespace
