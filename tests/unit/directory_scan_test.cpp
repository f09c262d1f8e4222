// The directory scan: sorting, the document filter, the catalogue entries and the
// limits, on small directories made for each case.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/catalogue_file.h"
#include "catalogue/directory_scan.h"
#include "platform/files/directory.h"
#include "platform/headless/headless_console.h"
#include "fixture_dir.h"
#include "state/program_state.h"
#include "unprivileged.h"
#include "windows/window_manager.h"

namespace {

// Runs ListDirectory and ScanDocuments over real files, links and pipes and checks what they leave
// in shared program state: Catalogue, MenuSpacing and, for the error dialog, the headless screen.
// A test writes its files by relative name into the current directory, scans with "*.*", then
// reads the result back through Listed and Entry. Because that state is global, SetUp rebuilds it
// for each test, and a test that scans repeatedly must reset the catalogue itself. Keys have to be
// scripted before a scan that is expected to open the dialog.
class ScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseHeadlessConsole();
        // The manager is global and outlives a test, so a fresh one is assigned before the main
        // windows are started on it.
        MainWindows = WindowManager{};
        StartMainWindows();
        ResetShellState();
        ResetCatalogue();
    }

    void TearDown() override {
        ShutDownWindowManager(MenuWindows);
        ShutDownWindowManager(MainWindows);
    }

    // Keeps the order ListDirectory delivers, since the tests check sorting as well as content.
    std::vector<std::string> Listed() {
        std::vector<std::string> names;
        for (const ListedName& n : ListDirectory("*.*")) names.emplace_back(n.Name.View());
        return names;
    }

    // Entries count from 1, so i runs from 1 to Catalogue.Count. The bars make padding visible:
    // A.DOC reads "[A       |A|.DOC]", its title filled with blanks to eight characters while the
    // file name stays bare.
    std::string Entry(int i) {
        const CatalogueEntry& e = Catalogue.Entries[i];
        return "[" + e.Title.Str() + "|" + e.FileName.Str() + "|" + e.Extension.Str() + "]";
    }

    // As a member it exists before SetUp and lasts until after TearDown, so the directory is there
    // for the whole test.
    FixtureDir dir;
};

TEST_F(ScanTest, SortsTheListAndTakesTheDocuments) {
    for (auto name : {"README.TXT", "COMMAND.COM", "A.DOC", "INFO.EXE", "READ.ME"}) FixtureDir::Write(name, "");
    // Folders carry a trailing backslash, which takes part in the comparison: "..\" precedes ".\"
    // because a dot (0x2E) is lower than a backslash (0x5C). READ.ME precedes README.TXT for the
    // same reason, dot before M.
    EXPECT_EQ(Listed(), (std::vector<std::string>{"..\\", ".\\", "A.DOC", "COMMAND.COM", "INFO.EXE", "READ.ME",
                                                   "README.TXT"}));
    ScanDocuments("*.*");
    ASSERT_EQ(Catalogue.Count, 3);
    EXPECT_EQ(Entry(1), "[A       |A|.DOC]");
    EXPECT_EQ(Entry(2), "[READ    |READ|.ME]");
    EXPECT_EQ(Entry(3), "[README  |README|.TXT]");
    EXPECT_EQ(MenuSpacing, 2);
}

// The digit 9 (0x39) sorts before A (0x41), "A" before the longer "A.TXT", and "A.TXT" before
// "AB.TXT" because the dot is lower than B.
TEST_F(ScanTest, ComparesByCodesWithTheShorterPrefixFirst) {
    for (auto name : {"AB.TXT", "A.TXT", "9.TXT", "B.TXT", "A"}) FixtureDir::Write(name, "");
    EXPECT_EQ(Listed(), (std::vector<std::string>{"..\\", ".\\", "9.TXT", "A", "A.TXT", "AB.TXT", "B.TXT"}));
}

TEST_F(ScanTest, OnlyRegularFilesWithTheirOwnAcceptedExtensionAreDocuments) {
    // Folders whatever their names (plain, hidden, read-only, reached through a link) and
    // entries that are no regular file beside the documents.
    for (const char* folder : {"DOKUMENT", "NOTES.TXT", "docs", "Documents", "doku", "bes", "Handbuch.doc", ".txtdir"})
        std::filesystem::create_directory(folder);
    std::filesystem::create_directory("LESEN.ME");
    chmod("LESEN.ME", 0555);
    std::filesystem::create_directory_symlink("docs", "DOCLINK.DOC");
    std::filesystem::create_symlink("nowhere", "WEG.TXT");
    ASSERT_EQ(mkfifo("PIPE.TXT", 0644), 0);
    // Files without a dot, or whose own extension is none of the accepted ones although
    // an alias would cut it to one, or that only begin with a dot.
    for (const char* file : {"TXT", "Dockerfile", "Doku", "Bestellung", "Bericht.docx", "notizen.txt~",
                             "#notizen.txt#", "liste.txt2", ".~lock.Bericht.docx#", ".txt", "readme.txt.bak"})
        FixtureDir::Write(file, "");
    // Documents: the extension in any case, also after an alias and in a hidden name.
    for (const char* file : {"README.TXT", "lange anleitung.doc", "Notiz.Me", ".versteckt.bes"})
        FixtureDir::Write(file, "");
    ScanDocuments("*.*");
    std::vector<std::string> entries;
    for (int i = 1; i <= Catalogue.Count; ++i) entries.push_back(Entry(i));
    // Order follows the DOS alias, not the host name: the hidden file loses its leading dot,
    // becomes VERS~210 and so comes last. An alias of eight characters fills the title without
    // padding.
    EXPECT_EQ(entries, (std::vector<std::string>{"[LANG~403|LANG~403|.DOC]", "[NOTIZ   |NOTIZ|.ME]",
                                                  "[README  |README|.TXT]", "[VERS~210|VERS~210|.BES]"}));
    EXPECT_FALSE(Catalogue.ListingFailed);
}

TEST_F(ScanTest, LimitsAndSpacingByDocumentCount) {
    struct Case {
        int documents;
        int count;
        int spacing;
    };
    // Ten entries are the most the catalogue takes, and the spacing drops from 2 to 1 between
    // eight and nine documents.
    const Case cases[] = {{15, 10, 1}, {9, 9, 1}, {8, 8, 2}};
    for (const Case& c : cases) {
        FixtureDir caseDir;
        ResetCatalogue();
        // Numbers start at 10 so that all have two digits and code order equals numeric order.
        // With 15 files, DOC10 to DOC24, the ten kept end at DOC19, which is 9 + count.
        for (int i = 0; i < c.documents; ++i) FixtureDir::Write("DOC" + std::to_string(10 + i) + ".TXT", "");
        ScanDocuments("*.*");
        EXPECT_EQ(Catalogue.Count, c.count) << c.documents;
        EXPECT_EQ(MenuSpacing, c.spacing) << c.documents;
        EXPECT_EQ(Catalogue.Entries[1].FileName.View(), "DOC10");
        EXPECT_EQ(Catalogue.Entries[c.count].FileName.View(), "DOC" + std::to_string(9 + c.count));
    }
}

// A folder of many other files costs only their names: the files looked at are the
// documents' (and the names that look like one), whatever else the folder holds.
TEST_F(ScanTest, OnlyNamesThatMayBeDocumentsAreLookedAt) {
    for (int i = 0; i < 3000; ++i) FixtureDir::Write("file" + std::to_string(i) + ".dat", "x");
    for (auto name : {"LIESMICH.TXT", "notizen.txt", "READ.ME", "COMMAND.COM", "liste.txt2"}) FixtureDir::Write(name, "");
    std::filesystem::create_directory("ALT.DOC");  // a folder named like a document
    const std::uint64_t before = ExaminedEntries;
    ScanDocuments("*.*");
    EXPECT_EQ(Catalogue.Count, 3);
    // The three documents and the folder named like one.
    EXPECT_EQ(ExaminedEntries - before, 4u);
}

// The placeholder counts as an entry, so a Count of 1 does not prove that a document exists; its
// empty file name and extension tell it apart.
TEST_F(ScanTest, NoDocumentGivesThePlaceholder) {
    FixtureDir::Write("COMMAND.COM", "");
    FixtureDir::Write("TOLWEN.EXE", "");
    std::filesystem::create_directory("PROGS");
    ScanDocuments("*.*");
    ASSERT_EQ(Catalogue.Count, 1);
    EXPECT_EQ(Entry(1), "[- keine -||]");
}

TEST_F(ScanTest, NoEntryAtAllShowsTheErrorDialog) {
    // A directory removed while the program stands in it lists nothing, not even "." and "..".
    std::filesystem::create_directory(std::filesystem::path(dir.Path()) / "gone");
    std::filesystem::current_path(std::filesystem::path(dir.Path()) / "gone");
    std::filesystem::remove(std::filesystem::path(dir.Path()) / "gone");
    // The dialog must ignore x and close only on the space bar. Each of the two key waits leaves
    // one snapshot, and the first shows the dialog before any key.
    ScriptKeys({'x', KeySpace});
    ScanDocuments("*.*");
    // The test has to leave the removed directory before the fixture is cleaned up.
    std::filesystem::current_path(dir.Path());
    EXPECT_EQ(Catalogue.Count, 0);
    ASSERT_EQ(Headless.Snapshots.size(), 2u);
    EXPECT_EQ(ImageTextAt(Headless.Snapshots[0], 19, 9, 33), "┌┤Fehler├───────────────────────┐");
    EXPECT_EQ(ImageTextAt(Headless.Snapshots[0], 20, 10, 31), "   Keine Datei vorhanden !     ");
    EXPECT_EQ(ImageTextAt(Headless.Snapshots[0], 20, 11, 31), "  Drücke die Leertaste  !      ");
    // A cell is a character byte followed by its attribute byte, hence the + 1.
    EXPECT_EQ(Headless.Snapshots[0][CellOffset(22, 11) + 1], 0x8F);  // blinking bright white
    EXPECT_EQ(MainWindows.WindowCount, 0);
    EXPECT_EQ(RowText(10), std::string(80, ' '));  // the dialog is closed again
    EXPECT_EQ(MenuSpacing, 2);
    // This flag separates a failed listing from a folder that merely has no documents, where the
    // placeholder is entered instead.
    EXPECT_TRUE(Catalogue.ListingFailed);
}

TEST_F(ScanTest, AFolderThatCannotBeListedKeepsItsCatalogueByteForByte) {
    if (auto reason = CannotDropPrivileges()) GTEST_SKIP() << *reason;
    const std::string five = "Meine Disk\r\n5\r\nA       eins\r\nB       zwei\r\nC       drei\r\nD       vier\r\n"
                             "E       f\x81nf\r\n";
    for (auto name : {"A.TXT", "B.TXT", "C.TXT", "D.TXT", "E.TXT"}) FixtureDir::Write(name, "Text\r\n");
    FixtureDir::Write("TOLWEN.INF", five);
    // Searchable and writable, but not readable: the names cannot be listed, the
    // catalogue can still be opened and a new one could be created.
    chmod(".", 0333);
    // Root ignores permission bits, so the scan runs in a child process that gives up its
    // privileges. The child's Catalogue is lost to the parent; its result comes back through the
    // exit code and stderr. The menu title is still read from the file although no entry is.
    EXPECT_EXIT(
        {
            BecomeUnprivileged();
            ScriptKeys({'x', KeySpace});
            ScanDocuments("*.*");
            MergeCatalogueFile();
            std::fprintf(stderr, "count %d menu [%s]\n", Catalogue.Count, MenuTitle.Str().c_str());
            std::_Exit(Catalogue.ListingFailed ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "count 0 menu \\[Meine Disk\\]");
    // Listing the names below needs read permission again.
    chmod(".", 0755);
    EXPECT_EQ(FixtureDir::Read("TOLWEN.INF"), five);
    EXPECT_EQ(FixtureDir::Names(), (std::vector<std::string>{"A.TXT", "B.TXT", "C.TXT", "D.TXT", "E.TXT", "TOLWEN.INF"}));
}

TEST_F(ScanTest, ManyAndStrangeNamesNeverBlockAndStayPrintable) {
    for (int i = 0; i < 300; ++i) FixtureDir::Write("file number " + std::to_string(i) + ".txt", "");
    FixtureDir::Write("esc\x1b[31m.txt", "");
    FixtureDir::Write("bell\x07.doc", "");
    FixtureDir::Write("\xc3\xbc" "ber.txt", "");  // "über" in UTF-8
    ASSERT_EQ(mkfifo((std::filesystem::path(dir.Path()) / "PIPE.TXT").c_str(), 0644), 0);
    std::vector<std::string> names = Listed();
    EXPECT_EQ(names.size(), 305u);  // every name but the FIFO's, "." and ".." too
    ScanDocuments("*.*");
    EXPECT_EQ(Catalogue.Count, 10);
    for (int i = 1; i <= Catalogue.Count; ++i)
        for (char c : Catalogue.Entries[i].Title.View()) EXPECT_GE(static_cast<unsigned char>(c), 32) << Entry(i);
}

TEST_F(ScanTest, ExactlyTheLimitIsStillSorted) {
    // Written from F1000 down to F891, whereas sorted order puts F1000 first and F891 next, so
    // creation order alone cannot pass.
    for (int i = 0; i < 110; ++i) FixtureDir::Write("F" + std::to_string(1000 - i) + ".TXT", "");
    std::vector<std::string> names = Listed();  // 110 files plus "." and ".."
    ASSERT_EQ(names.size(), 112u);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

}  // namespace
