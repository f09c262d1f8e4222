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
// a dangling link, a link to a folder and files that are no documents (no dot, or an
// extension of their own that is none of the accepted ones) beside one document: the
// program starts, offers the one document, writes its catalogue, and removes a
// temporary that a killed run left, but not the user's own backup of the catalogue.
TEST_F(RealDirectory, FoldersAndOtherEntriesBesideADocumentAreNoDocuments) {
    Dir = MakeFixture({{"liesmich.txt", "Hallo aus dem Heimatordner\r\n"},
                       {".TOLWEN.INF.tolwen-partial-k1ll3d", "Inf"},
                       {".TOLWEN.INF.backup", "meine Sicherung"},
                       {"Dockerfile", "FROM debian\n"},
                       {"Bericht.docx", "PK\x03\x04"},
                       {"notizen.txt~", "alt"},
                       {"liste.txt2", "zwei"},
                       {".~lock.Bericht.docx#", "lock"}});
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
    EXPECT_FALSE(fs::exists(Dir + "/.TOLWEN.INF.tolwen-partial-k1ll3d"));
    EXPECT_EQ(FileBytes(Dir + "/.TOLWEN.INF.backup"), "meine Sicherung");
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

// The prelude that runs the program as an ordinary user when the tests run as root.
std::string AsOrdinaryUser() {
    return geteuid() == 0 ? "exec setpriv --reuid=nobody --regid=nogroup --clear-groups \"$TOLWEN\"" : "";
}

// A read-only copy of a documentation folder without a catalogue, as every folder under
// /usr/share/doc is for a user: the menu offers its documents, nothing is written, and
// after the end one line on standard error says that TOLWEN.INF was not written and why.
TEST_F(RealDirectory, AReadOnlyDocumentationFolderIsBrowsedWithoutItsCatalogue) {
    Dir = MakeFixture({{"README.txt", "Lies mich\r\n"}, {"NEWS.txt", "Neuigkeiten\r\n"}, {"copyright", "GPL\n"},
                       {"changelog.Debian.gz", "\x1f\x8b"}, {"TODO", "mehr\n"}});
    fs::create_directory(Dir + "/examples");
    for (const auto& entry : fs::directory_iterator(Dir)) chmod(entry.path().c_str(), entry.is_directory() ? 0555 : 0444);
    chmod(Dir.c_str(), 0555);
    SessionOptions options;
    options.Prelude = AsOrdinaryUser();
    Session = StartSession(Dir, options);
    PassTitle();
    auto cells = CaptureCells(Session);
    EXPECT_EQ(CellsText(cells, 7, 27, 50), "        NEWS            ") << CapturePane(Session);
    EXPECT_EQ(CellsText(cells, 9, 27, 50), "        README          ") << CapturePane(Session);
    SendKeys(Session, {"Down", "Enter"});
    EXPECT_TRUE(WaitForText(Session, "Lies mich")) << CapturePane(Session);
    SendKeys(Session, {"Escape"});
    ASSERT_TRUE(WaitForTextGone(Session, "Lies mich")) << CapturePane(Session);
    LeaveProgram();
    EXPECT_EQ(WaitForExit(Session), 0) << CapturePane(Session);
    EXPECT_TRUE(WaitForText(Session, "tolwen: TOLWEN.INF not updated: Permission denied")) << CapturePane(Session);
    EXPECT_FALSE(fs::exists(Dir + "/TOLWEN.INF"));
    ExpectTerminalGivenBack();
}

// Two long names whose aliases would meet get numbers of their own (HAND~137 and, as the
// later one, HAND~138). The first is deleted while the menu is shown: its entry gives
// "Dateifehler" instead of opening the other, which still opens under its own entry.
TEST_F(RealDirectory, AnEntryOpensTheFileItWasListedForOrGivesTheFileDialog) {
    Start({{"handbuch-teil22.txt", "Teil zweiundzwanzig\r\n"}, {"handbuch-teil6.txt", "Teil sechs\r\n"}});
    PassTitle();
    auto cells = CaptureCells(Session);
    EXPECT_EQ(CellsText(cells, 7, 27, 50), "        HAND~137        ") << CapturePane(Session);
    EXPECT_EQ(CellsText(cells, 9, 27, 50), "        HAND~138        ") << CapturePane(Session);
    ASSERT_TRUE(fs::remove(Dir + "/handbuch-teil22.txt"));
    SendKeys(Session, {"Enter"});
    EXPECT_TRUE(WaitForText(Session, "Datei existiert nicht !")) << CapturePane(Session);
    EXPECT_EQ(CapturePane(Session).find("Teil sechs"), std::string::npos);
    SendKeys(Session, {"Space"});
    ASSERT_TRUE(WaitForTextGone(Session, "Datei existiert nicht !")) << CapturePane(Session);
    SendKeys(Session, {"Down", "Enter"});
    EXPECT_TRUE(WaitForText(Session, "Teil sechs")) << CapturePane(Session);
    SendKeys(Session, {"Escape"});
    ASSERT_TRUE(WaitForTextGone(Session, "Teil sechs")) << CapturePane(Session);
    LeaveProgram();
    EXPECT_EQ(WaitForExit(Session), 0);
    // Aliases get lines tagged by their whole host names, which bind whatever the aliases become.
    EXPECT_EQ(FileBytes(Dir + "/TOLWEN.INF"),
              "Infos\r\n2\r\nHAND~137#1283\xFAHAND~137\r\nHAND~138#03FB\xFAHAND~138\r\n");
    ExpectTerminalGivenBack();
}

// An unpacked disk archive whose TOLWEN.INF is a link to a file outside it: the file it
// points at and the link stay as they are, the menu is shown, and the reason follows
// the end on standard error.
TEST_F(RealDirectory, ALinkFromAnUnpackedArchiveIsNotWrittenThrough) {
    Dir = MakeFixture({{".bashrc", "alias ll='ls -l'\n"}});
    fs::create_directories(Dir + "/bau/disk");
    std::ofstream(Dir + "/bau/disk/LIESMICH.TXT", std::ios::binary) << "Willkommen\r\n";
    fs::create_symlink("../.bashrc", Dir + "/bau/disk/TOLWEN.INF");
    RunCommand("tar -C " + ShellQuote(Dir + "/bau") + " -cf " + ShellQuote(Dir + "/disk.tar") + " disk && tar -C " +
               ShellQuote(Dir) + " -xf " + ShellQuote(Dir + "/disk.tar"));
    ASSERT_TRUE(fs::is_symlink(Dir + "/disk/TOLWEN.INF"));
    Session = StartSession(Dir + "/disk");
    PassTitle();
    EXPECT_EQ(CellsText(CaptureCells(Session), 7, 27, 50), "        LIESMICH        ") << CapturePane(Session);
    LeaveProgram();
    EXPECT_EQ(WaitForExit(Session), 0);
    EXPECT_TRUE(WaitForText(Session, "tolwen: TOLWEN.INF not updated: symbolic link to a file outside its folder"))
        << CapturePane(Session);
    EXPECT_EQ(FileBytes(Dir + "/.bashrc"), "alias ll='ls -l'\n");
    EXPECT_EQ(fs::read_symlink(Dir + "/disk/TOLWEN.INF"), "../.bashrc");
    ExpectTerminalGivenBack();
}

}  // namespace
