// The catalogue file TOLWEN.INF on fixture directories: reading, judging, the
// rewrite, document titles and the program ends on failures.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/catalogue_file.h"
#include "catalogue/directory_scan.h"
#include "catalogue/title_lines.h"
#include "fixture_dir.h"
#include "platform/console/console.h"
#include "platform/headless/headless_console.h"
#include "platform/runtime/runtime.h"
#include "platform/files/text_stream.h"
#include "state/program_state.h"
#include "unprivileged.h"

namespace fs = std::filesystem;

namespace {

// A document: its name without extension and its extension, as the scan gives them.
using Document = std::pair<std::string, std::string>;

const std::vector<Document> TwoDocuments = {{"A", ".DOC"}, {"README", ".TXT"}};

// The modification time of a file, in nanoseconds.
long long ModifiedAt(const std::string& name) {
    struct stat st {};
    if (stat(name.c_str(), &st) != 0) return -1;
    return st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
}

// Dates a file back to 2000, so that any rewrite shows in its modification time.
void BackDate(const std::string& name) {
    struct timespec times[2] = {{946684800, 0}, {946684800, 0}};
    utimensat(AT_FDCWD, name.c_str(), times, 0);
}

// Fills the catalogue as the scan does: the padded or cut name as provisional title.
void ScanAs(const std::vector<Document>& documents) {
    ResetCatalogue();
    for (const auto& [name, extension] : documents) {
        CatalogueEntry& entry = Catalogue.Entries[++Catalogue.Count];
        entry.FileName = name;
        entry.Extension = extension;
        std::string title = name.substr(0, 8);
        title.resize(8, ' ');
        entry.Title = title;
    }
}

// The placeholder the scan leaves in a directory without documents.
void ScanNoDocuments() {
    ResetCatalogue();
    Catalogue.Count = 1;
    Catalogue.Entries[1].Title = "- keine -";
}

// Creates the documents' files, plain text without a marked first line.
void CreateDocuments(const std::vector<Document>& documents) {
    for (const auto& [name, extension] : documents) FixtureDir::Write(name + extension, "Text\r\nmehr Text\r\n");
}

// The entries' titles, in catalogue order.
std::vector<std::string> Titles() {
    std::vector<std::string> titles;
    for (int i = 1; i <= Catalogue.Count; ++i) titles.push_back(Catalogue.Entries[i].Title.Str());
    return titles;
}

// The names, sorted as FixtureDir::Names gives them.
std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

class CatalogueFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseHeadlessConsole();
        StartConsole(ActiveBackend);
        ResetShellState();
        ResetCatalogue();
        IoChecking = true;
    }

    FixtureDir Dir;
};

TEST(ConvertCountTest, FollowsTheStandardIntegerConversionKeepingTheLowByteBlanksAndTabsAround) {
    const std::optional<int> none;
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"2", 2},        {" 2", 2},       {"   +7", 7},   {"2 ", 2},         {"\t2", 2},
        {" 2 \t ", 2},   {"0", 0},        {"zwei", none}, {"2 2", none},     {"", none},
        {"  ", none},    {"\t", none},    {"-", none},   {"$", none},       {"2x", none},
        {"$0A", 10},     {"$0a", 10},     {"$ff", 255},  {"-$01", 255},     {"$G", none},
        {"266", 10},     {"-254", 2},     {"-1", 255},   {"0000000040", 40},
        {"2147483647", 255},    // the largest 32-bit value
        {"2147483648", none},   // beyond it: not a number
        {"$FFFFFFFF", 255},     // hexadecimal wraps at 32 bits
        {"$100000002", none},
    };
    for (const auto& [text, value] : cases) {
        std::optional<std::uint8_t> got = ConvertCount(text);
        EXPECT_EQ(got.has_value(), value.has_value()) << '"' << text << '"';
        if (got && value) {
            EXPECT_EQ(*got, *value) << '"' << text << '"';
        }
    }
}

TEST(RemoveTitleMarkerTest, CutsUpToTheFirstMarker) {
    const std::pair<const char*, const char*> cases[] = {
        {"README  ", "README  "},
        {"README\xFA" "Anleitung", "Anleitung"},
        {"\xFA" "a\xFA" "b", "a\xFA" "b"},
        {"ende\xFA", ""},
    };
    for (const auto& [title, shown] : cases) {
        String30 text = title;
        RemoveTitleMarker(text);
        EXPECT_EQ(text.Str(), shown) << title;
    }
}

TEST_F(CatalogueFileTest, WithoutAFileItIsCreatedFromTheScanInCodePage437) {
    CreateDocuments(TwoDocuments);
    ScanAs(TwoDocuments);
    MergeCatalogueFile();
    EXPECT_EQ(FixtureDir::Read("TOLWEN.INF"), "Infos\r\n2\r\nA       \r\nREADME  \r\n");
    EXPECT_EQ(MenuTitle.Str(), "Infos");
    EXPECT_EQ(Titles(), (std::vector<std::string>{"A       ", "README  "}));
    EXPECT_TRUE(CatalogueStale);
    EXPECT_EQ(FixtureDir::Names(), Sorted({"A.DOC", "README.TXT", "TOLWEN.INF"}));
}

// Directory A.DOC, README.TXT; each case a catalogue file and what the merge makes of it.
struct FileCase {
    const char* What;
    std::string Content;
    std::string MenuTitle;
    std::vector<std::string> Titles;
    std::optional<std::string> Rewritten;  // the new file, or nullopt: left untouched
};

TEST_F(CatalogueFileTest, FittingFilesAreOnlyReadOthersAreRewritten) {
    const std::vector<FileCase> cases = {
        {"edited title and free text", "Meine Disk\r\n2\r\nA       \r\nREADME  Lies mich zuerst\r\n", "Meine Disk",
         {"A       ", "README  Lies mich zuerst"}, std::nullopt},
        {"lines ended by line feeds alone", "T\n2\nA       eins\nREADME  zwei\n", "T", {"A       eins", "README  zwei"},
         std::nullopt},
        {"count after a blank", "T\r\n 2\r\nA       eins\r\nREADME  zwei\r\n", "T", {"A       eins", "README  zwei"},
         std::nullopt},
        {"count in hexadecimal", "T\r\n$02\r\nA       eins\r\nREADME  zwei\r\n", "T", {"A       eins", "README  zwei"},
         std::nullopt},
        {"count 258 keeps its low byte", "T\r\n258\r\nA       eins\r\nREADME  zwei\r\n", "T",
         {"A       eins", "README  zwei"}, std::nullopt},
        {"count -254 keeps its low byte", "T\r\n-254\r\nA       eins\r\nREADME  zwei\r\n", "T",
         {"A       eins", "README  zwei"}, std::nullopt},
        {"only 10 characters of the count", "T\r\n00000000025\r\nA       eins\r\nREADME  zwei\r\n", "T",
         {"A       eins", "README  zwei"}, std::nullopt},
        {"a 40-character line gives 30", "T\r\n2\r\nA       \r\nREADME  1234567890123456789012345678901x\r\n", "T",
         {"A       ", "README  1234567890123456789012"}, std::nullopt},
        {"a fitting line with a marker", "T\r\n2\r\nA       \xFA" "Erste Datei\r\nREADME  \r\n", "T",
         {"Erste Datei", "README  "}, std::nullopt},
        {"count with a trailing blank", "T\r\n2 \r\nA       eins\r\nREADME  zwei\r\n", "T",
         {"A       eins", "README  zwei"}, std::nullopt},
        {"count between tabs", "T\r\n\t2\t\r\nA       eins\r\nREADME  zwei\r\n", "T",
         {"A       eins", "README  zwei"}, std::nullopt},
        // No number: the lines that follow are the title lines; the rewrite puts the count right.
        {"count as a word", "T\r\nzwei\r\nA       eins\r\nREADME  zwei\r\n", "T", {"A       eins", "README  zwei"},
         "T\r\n2\r\nA       eins\r\nREADME  zwei\r\n"},
        {"count as a word, a title missing", "T\r\nzwei\r\nA       eins\r\n", "T", {"A       eins", "README  "},
         "T\r\n2\r\nA       eins\r\nREADME  \r\n"},
        {"count line empty", "T\r\n\r\nA       eins\r\nREADME  zwei\r\n", "T", {"A       eins", "README  zwei"},
         "T\r\n2\r\nA       eins\r\nREADME  zwei\r\n"},
        {"count 266 reads as 10", "T\r\n266\r\nA       eins\r\nREADME  zwei\r\n", "T",
         {"A       eins", "README  zwei"}, "T\r\n2\r\nA       eins\r\nREADME  zwei\r\n"},
        {"a line shorter than 8 never fits", "T\r\n2\r\nA\r\nREADME  zwei\r\n", "T", {"A       ", "README  zwei"},
         "T\r\n2\r\nA       \r\nREADME  zwei\r\n"},
        {"a file that ends early", "T\r\n2\r\nA       eins\r\n", "T", {"A       eins", "README  "},
         "T\r\n2\r\nA       eins\r\nREADME  \r\n"},
        {"an empty file", "", "", {"A       ", "README  "}, "\r\n2\r\nA       \r\nREADME  \r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        FixtureDir row;
        CreateDocuments(TwoDocuments);
        FixtureDir::Write("TOLWEN.INF", c.Content);
        BackDate("TOLWEN.INF");
        const long long before = ModifiedAt("TOLWEN.INF");
        ScanAs(TwoDocuments);
        ResetShellState();
        MergeCatalogueFile();
        EXPECT_EQ(MenuTitle.Str(), c.MenuTitle);
        EXPECT_EQ(Titles(), c.Titles);
        EXPECT_EQ(FixtureDir::Read("TOLWEN.INF"), c.Rewritten.value_or(c.Content));
        EXPECT_EQ(ModifiedAt("TOLWEN.INF") == before, !c.Rewritten.has_value());
        EXPECT_EQ(CatalogueStale, c.Rewritten.has_value());
        EXPECT_EQ(FixtureDir::Names(), Sorted({"A.DOC", "README.TXT", "TOLWEN.INF"}));
    }
}

// Titles stay with their documents through additions, removals and renames of other
// documents, on real folders listed by the scan: long names sharing their first letters
// keep their aliases, every kept line stays whole.
TEST_F(CatalogueFileTest, TitlesStayWithTheirDocumentsWhateverElseComesOrGoes) {
    const std::string catalogue =
        "Meine Disk\r\n4\r\n"
        "A       Anfang\r\n"
        "HAND~812\xFA" "Handbuch, Teil 1: Installation und erste Schritte\r\n"
        "HAND~893\xFA" "Handbuch, Teil 2\r\n"
        "README  Lies mich\r\n";
    const std::string partOne = "HAND~812\xFA" "Handbuch, Teil 1: Installation und erste Schritte";
    const struct {
        const char* What;
        std::function<void()> Change;
        std::vector<std::string> Titles;
        std::string Lines;  // the title lines of the rewritten file
    } cases[] = {
        {"nothing changes", [] {}, {"A       Anfang", "Handbuch, Teil 1: Ins", "Handbuch, Teil 2", "README  Lies mich"},
         ""},
        {"a document sorting first is added", [] { FixtureDir::Write("0.TXT", "Text\r\n"); },
         {"0       ", "A       Anfang", "Handbuch, Teil 1: Ins", "Handbuch, Teil 2", "README  Lies mich"},
         "0       \r\nA       Anfang\r\n" + partOne + "\r\nHAND~893\xFA" "Handbuch, Teil 2\r\nREADME  Lies mich\r\n"},
        {"the first part is removed", [] { fs::remove("handbuch-teil1.txt"); },
         {"A       Anfang", "Handbuch, Teil 2", "README  Lies mich"},
         "A       Anfang\r\nHAND~893\xFA" "Handbuch, Teil 2\r\nREADME  Lies mich\r\n"},
        {"A is renamed", [] { fs::rename("A.DOC", "B.DOC"); },
         {"B       ", "Handbuch, Teil 1: Ins", "Handbuch, Teil 2", "README  Lies mich"},
         "B       \r\n" + partOne + "\r\nHAND~893\xFA" "Handbuch, Teil 2\r\nREADME  Lies mich\r\n"},
        // An alias gets a tagged line, which binds by the whole host name.
        {"a long name sharing the first letters is added",
         [] { FixtureDir::Write("handbuch-anhang.txt", "Text\r\n"); },
         {"A       Anfang", "HAND~684", "Handbuch, Teil 1: Ins", "Handbuch, Teil 2", "README  Lies mich"},
         "A       Anfang\r\nHAND~684" + TitleTag("handbuch-anhang.txt") + "\xFAHAND~684\r\n" + partOne + "\r\nHAND~893\xFA" "Handbuch, Teil 2\r\nREADME  Lies mich\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        FixtureDir row;
        for (const char* name : {"A.DOC", "handbuch-teil1.txt", "handbuch-teil2.txt", "README.TXT"})
            FixtureDir::Write(name, "Text\r\n");
        FixtureDir::Write("TOLWEN.INF", catalogue);
        c.Change();
        ResetShellState();
        ResetCatalogue();
        ScanDocuments("*.*");
        MergeCatalogueFile();
        EXPECT_EQ(Titles(), c.Titles);
        const std::string expected =
            c.Lines.empty() ? catalogue : "Meine Disk\r\n" + std::to_string(c.Titles.size()) + "\r\n" + c.Lines;
        EXPECT_EQ(FixtureDir::Read("TOLWEN.INF"), expected);
        // The next start keeps everything as it is.
        ResetShellState();
        ResetCatalogue();
        ScanDocuments("*.*");
        MergeCatalogueFile();
        EXPECT_FALSE(CatalogueStale);
        EXPECT_EQ(Titles(), c.Titles);
        EXPECT_EQ(FixtureDir::Read("TOLWEN.INF"), expected);
    }
}

// A title line belongs to its document wherever it stands: after a count that is too
// small or too large, in another order, in place of the count line, or twice (the first
// counts). Lines longer than the menu shows, and a menu title longer than 255
// characters, stay whole in the file.
TEST_F(CatalogueFileTest, TitleLinesAreFoundWhereverTheyStandAndKeptWhole) {
    const std::string longMenu(300, 'M');
    const std::string longReadme = "README  " + std::string(100, 'r');
    const struct {
        const char* What;
        std::string Content;
        std::vector<std::string> Titles;
        std::string Rewritten;
    } cases[] = {
        {"a count smaller than the lines", "T\r\n1\r\nA       eins\r\nREADME  zwei\r\n", {"A       eins", "README  zwei"},
         "T\r\n2\r\nA       eins\r\nREADME  zwei\r\n"},
        {"the lines in another order", "T\r\n2\r\nREADME  zwei\r\nA       eins\r\n", {"A       eins", "README  zwei"},
         "T\r\n2\r\nA       eins\r\nREADME  zwei\r\n"},
        {"no count line at all", "T\r\nREADME  zwei\r\nA       eins\r\n", {"A       eins", "README  zwei"},
         "T\r\n2\r\nA       eins\r\nREADME  zwei\r\n"},
        {"lines of removed documents between", "T\r\n4\r\nALT     weg\r\nA       eins\r\nX       \r\nREADME  zwei\r\n",
         {"A       eins", "README  zwei"}, "T\r\n2\r\nA       eins\r\nREADME  zwei\r\n"},
        {"a document's line twice", "T\r\n3\r\nA       eins\r\nA       nochmal\r\nREADME  zwei\r\n",
         {"A       eins", "README  zwei"}, "T\r\n2\r\nA       eins\r\nREADME  zwei\r\n"},
        {"long lines", longMenu + "\r\n1\r\n" + longReadme + "\r\n", {"A       ", longReadme.substr(0, 30)},
         longMenu + "\r\n2\r\nA       \r\n" + longReadme + "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        FixtureDir row;
        CreateDocuments(TwoDocuments);
        FixtureDir::Write("TOLWEN.INF", c.Content);
        ScanAs(TwoDocuments);
        ResetShellState();
        MergeCatalogueFile();
        EXPECT_EQ(Titles(), c.Titles);
        EXPECT_EQ(FixtureDir::Read("TOLWEN.INF"), c.Rewritten);
        EXPECT_TRUE(CatalogueNotUpdated.empty()) << CatalogueNotUpdated;
    }
    EXPECT_EQ(MenuTitle.Str(), std::string(255, 'M'));
}

// Each line is read in the encoding it is valid in: a catalogue written in code page
// 437 and then edited in a UTF-8 editor shows marker and umlauts of both kinds; kept
// lines go back as they stand, program-made lines in the file's main encoding.
TEST_F(CatalogueFileTest, EachLineIsReadInTheEncodingItIsValidIn) {
    const std::string content = "\x9A" "bersicht\r\n"                          // code page 437 Ü
                                "2\r\n"
                                "A       \xC2\xB7" "Gr\xC3\xBC\xC3\x9F" "e\r\n"  // UTF-8 · ü ß
                                "README  \xFA" "F\x81r alle\r\n";               // code page 437 · ü
    CreateDocuments(TwoDocuments);
    FixtureDir::Write("TOLWEN.INF", content);
    ScanAs(TwoDocuments);
    MergeCatalogueFile();
    EXPECT_EQ(MenuTitle.Str(), "\x9A" "bersicht");
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Gr\x81\xE1" "e", "F\x81r alle"}));
    EXPECT_FALSE(CatalogueStale);
    EXPECT_EQ(FixtureDir::Read("TOLWEN.INF"), content);

    // A third document: its line is made in code page 437, which two lines of three use.
    FixtureDir::Write("\xC3\x84" "RGER.TXT", "Text\r\n");  // ÄRGER.TXT
    std::vector<Document> three = TwoDocuments;
    three.push_back({"\x8E" "RGER", ".TXT"});
    ScanAs(three);
    MergeCatalogueFile();
    EXPECT_EQ(FixtureDir::Read("TOLWEN.INF"), "\x9A" "bersicht\r\n3\r\nA       \xC2\xB7" "Gr\xC3\xBC\xC3\x9F" "e\r\n"
                                              "README  \xFA" "F\x81r alle\r\n\x8E" "RGER   \r\n");
}

TEST_F(CatalogueFileTest, AMarkedFirstLineTitlesTheDocument) {
    // README: shorter than 8, so its line never fits and the file is judged stale each
    // time, but it already holds what would be written and is left untouched;
    // HANDBUCH: 8 characters, so its line fits and the file stays.
    FixtureDir::Write("A.DOC", "Text\r\n");
    FixtureDir::Write("README.TXT", "\xFA" "Die Anleitung zur Diskett\r\nText\r\n");
    FixtureDir::Write("HANDBUCH.TXT", "\xFA" "Handbuch\r\nText\r\n");
    const std::vector<Document> shortName = {{"A", ".DOC"}, {"README", ".TXT"}};
    const std::vector<Document> longName = {{"A", ".DOC"}, {"HANDBUCH", ".TXT"}};
    const std::string written = "Infos\r\n2\r\nA       \r\nREADME\xFA" "Die Anleitung zur Di\r\n";

    ScanAs(shortName);
    MergeCatalogueFile();
    EXPECT_EQ(Titles(), (std::vector<std::string>{"A       ", "Die Anleitung zur Di"}));
    EXPECT_EQ(FixtureDir::Read("TOLWEN.INF"), written);

    BackDate("TOLWEN.INF");
    const long long before = ModifiedAt("TOLWEN.INF");
    ScanAs(shortName);
    MergeCatalogueFile();
    EXPECT_TRUE(CatalogueStale);
    EXPECT_EQ(ModifiedAt("TOLWEN.INF"), before);
    EXPECT_EQ(FixtureDir::Read("TOLWEN.INF"), written);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"A       ", "Die Anleitung zur Di"}));

    fs::remove("TOLWEN.INF");
    ScanAs(longName);
    MergeCatalogueFile();
    const std::string fitting = "Infos\r\n2\r\nA       \r\nHANDBUCH\xFA" "Handbuch\r\n";
    EXPECT_EQ(FixtureDir::Read("TOLWEN.INF"), fitting);
    ScanAs(longName);
    MergeCatalogueFile();
    EXPECT_FALSE(CatalogueStale);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"A       ", "Handbuch"}));
}

// A folder without documents gets no catalogue; one that is there is rewritten with
// the placeholder, and nothing is opened for it.
TEST_F(CatalogueFileTest, NoFileIsCreatedWithoutDocumentsAnExistingOneHoldsThePlaceholder) {
    FixtureDir::Write("PROGRAMM.EXE", "MZ");
    ScanNoDocuments();
    MergeCatalogueFile();
    EXPECT_EQ(Titles(), (std::vector<std::string>{"- keine -"}));
    EXPECT_FALSE(FixtureDir::Exists("TOLWEN.INF"));
    EXPECT_EQ(CatalogueNotUpdated, "");
    FixtureDir::Write("TOLWEN.INF", "Infos\r\n1\r\nWEG     alt\r\n");
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        ScanNoDocuments();
        MergeCatalogueFile();
        EXPECT_TRUE(CatalogueStale);
        EXPECT_EQ(Titles(), (std::vector<std::string>{"- keine -"}));
        EXPECT_EQ(FixtureDir::Read("TOLWEN.INF"), "Infos\r\n1\r\n- keine -\r\n");
    }
}

TEST_F(CatalogueFileTest, AnExistingFileIsFoundInAnyCaseAndReplacedKeepingItsMode) {
    FixtureDir::Write("tolwen.inf", "Meine Disk\r\n1\r\nA       Anfang\r\n");
    chmod("tolwen.inf", 0600);
    CreateDocuments(TwoDocuments);
    ScanAs(TwoDocuments);
    MergeCatalogueFile();
    EXPECT_EQ(MenuTitle.Str(), "Meine Disk");
    EXPECT_EQ(FixtureDir::Read("tolwen.inf"), "Meine Disk\r\n2\r\nA       Anfang\r\nREADME  \r\n");
    EXPECT_EQ(FixtureDir::Names(), Sorted({"A.DOC", "README.TXT", "tolwen.inf"}));
    struct stat st {};
    ASSERT_EQ(stat("tolwen.inf", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(CatalogueFileTest, AFileInUtf8IsRewrittenInUtf8AnotherInCodePage437) {
    const struct {
        const char* What;
        std::string Content;
        std::string Rewritten;
    } cases[] = {
        {"UTF-8", "\xC3\x9C" "bersicht\r\n9\r\n", "\xC3\x9C" "bersicht\r\n2\r\nA       \r\nREADME  \r\n"},
        {"code page 437", "\x9A" "bersicht\r\n9\r\n", "\x9A" "bersicht\r\n2\r\nA       \r\nREADME  \r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        FixtureDir row;
        CreateDocuments(TwoDocuments);
        FixtureDir::Write("TOLWEN.INF", c.Content);
        ScanAs(TwoDocuments);
        MergeCatalogueFile();
        EXPECT_EQ(MenuTitle.Str(), "\x9A" "bersicht");
        EXPECT_EQ(FixtureDir::Read("TOLWEN.INF"), c.Rewritten);
    }
}

TEST_F(CatalogueFileTest, ADocumentThatCannotBeOpenedEndsTheProgramLeavingTheFile) {
    const std::string old = "Meine Disk\r\n1\r\nA       Anfang\r\n";
    const struct {
        const char* What;
        Document Broken;
        int Code;
    } cases[] = {
        {"a subdirectory as the scan names it", {"NOTES.", ".TXT"}, 2},
        {"a file removed after the scan", {"WEG", ".TXT"}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        FixtureDir row;
        CreateDocuments(TwoDocuments);
        fs::create_directory("NOTES.TXT");
        FixtureDir::Write("TOLWEN.INF", old);
        std::vector<Document> documents = TwoDocuments;
        documents.push_back(c.Broken);
        ScanAs(documents);
        const std::string message = "Fehler bei Datei " + c.Broken.first + c.Broken.second;
        EXPECT_EXIT(MergeCatalogueFile(), ::testing::ExitedWithCode(c.Code), message);
        EXPECT_EQ(FixtureDir::Read("TOLWEN.INF"), old);
        EXPECT_EQ(FixtureDir::Names(), Sorted({"A.DOC", "README.TXT", "NOTES.TXT", "TOLWEN.INF"}));
    }
}

TEST_F(CatalogueFileTest, AfterTheScanHostNamesInAnyCaseAreFoundAndFoldersAreNoDocuments) {
    // The scan delivers readme.txt as README.TXT; its title line fits, the file is only read.
    FixtureDir::Write("a.doc", "Text\r\n");
    FixtureDir::Write("readme.txt", "Text\r\n");
    const std::string fitting = "Meine Disk\r\n2\r\nA       Anfang\r\nREADME  Lies mich\r\n";
    FixtureDir::Write("tolwen.inf", fitting);
    ScanDocuments("*.*");
    MergeCatalogueFile();
    EXPECT_FALSE(CatalogueStale);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"A       Anfang", "README  Lies mich"}));

    // Folders named like documents change nothing: the file still fits and stays.
    for (const char* folder : {"NOTES.TXT", "docs", "Documents", "doku", "HANDBUCH.TXT", ".txt"})
        fs::create_directory(folder);
    BackDate("tolwen.inf");
    const long long before = ModifiedAt("tolwen.inf");
    ResetCatalogue();
    ScanDocuments("*.*");
    MergeCatalogueFile();
    EXPECT_FALSE(CatalogueStale);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"A       Anfang", "README  Lies mich"}));
    EXPECT_EQ(ModifiedAt("tolwen.inf"), before);
}

// In a folder and file the user may not write, a fitting catalogue works, and a stale
// one is left as it is: the menu gets the titles worked out, the reason is kept for
// the line on standard error at the end, and the program goes on.
TEST_F(CatalogueFileTest, AReadOnlyCatalogueIsLeftAsItIsAndTheReasonKept) {
    if (auto reason = CannotDropPrivileges()) GTEST_SKIP() << *reason;
    CreateDocuments(TwoDocuments);
    const std::string fitting = "Meine Disk\r\n2\r\nA       Anfang\r\nREADME  \r\n";
    FixtureDir::Write("TOLWEN.INF", fitting);
    chmod(".", 0555);
    EXPECT_EXIT(
        {
            BecomeUnprivileged();
            ScanAs(TwoDocuments);
            MergeCatalogueFile();
            std::fprintf(stderr, "menu [%s] first [%s]\n", MenuTitle.Str().c_str(), Titles()[0].c_str());
            std::_Exit(CatalogueNotUpdated.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "menu \\[Meine Disk\\] first \\[A       Anfang\\]");

    // The directory has a third document now: the file is stale and cannot be replaced;
    // the program still ends only where its run ends, with the line on standard error.
    chmod(".", 0755);
    FixtureDir::Write("ZUSATZ.TXT", "\xFA" "Zusatz\r\n");
    chmod(".", 0555);
    std::vector<Document> documents = TwoDocuments;
    documents.push_back({"ZUSATZ", ".TXT"});
    EXPECT_EXIT(
        {
            BecomeUnprivileged();
            ScanAs(documents);
            MergeCatalogueFile();
            std::fprintf(stderr, "titles [%s|%s|%s] reason [%s]\n", Titles()[0].c_str(), Titles()[1].c_str(),
                         Titles()[2].c_str(), CatalogueNotUpdated.c_str());
            EndProgram(7);
        },
        ::testing::ExitedWithCode(7),
        "titles \\[A       Anfang\\|README  \\|Zusatz\\] reason \\[Permission denied\\].*"
        "tolwen: TOLWEN.INF not updated: Permission denied\n");
    EXPECT_EQ(FixtureDir::Read("TOLWEN.INF"), fitting);
    EXPECT_EQ(FixtureDir::Names(), Sorted({"A.DOC", "README.TXT", "ZUSATZ.TXT", "TOLWEN.INF"}));
}

// Whatever keeps the catalogue from being read or written, the titles stand and the file
// is left as it is: a file that cannot be read, not a regular file, an immutable or
// append-only file or folder, a file size limit.
TEST_F(CatalogueFileTest, ACatalogueThatCannotBeReadOrWrittenIsNeverChanged) {
    if (auto reason = CannotDropPrivileges()) GTEST_SKIP() << *reason;
    const std::string stale = "Meine Disk\r\n1\r\nA       Anfang\r\n";
    const bool root = geteuid() == 0;
    const struct {
        const char* What;
        std::function<bool()> Prepare;  // false: cannot be set up here
        const char* Reason;
        std::vector<std::string> Titles;
    } cases[] = {
        {"a file that cannot be read", [] { return chmod("TOLWEN.INF", 0200) == 0; }, "Permission denied",
         {"A       ", "README  "}},
        {"a folder", [] { fs::remove("TOLWEN.INF"); return fs::create_directory("TOLWEN.INF"); }, "Is a directory",
         {"A       ", "README  "}},
        {"a FIFO", [] { fs::remove("TOLWEN.INF"); return mkfifo("TOLWEN.INF", 0666) == 0; }, "not a regular file",
         {"A       ", "README  "}},
        {"an immutable file",
         [root] { return root && std::system("chattr +i TOLWEN.INF 2>/dev/null") == 0; }, "Operation not permitted",
         {"A       Anfang", "README  "}},
        {"an append-only file",
         [root] { return root && std::system("chattr +a TOLWEN.INF 2>/dev/null") == 0; }, "Operation not permitted",
         {"A       Anfang", "README  "}},
        {"a file size limit", [] { return true; }, "File too large", {"A       Anfang", "README  "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        FixtureDir row;
        CreateDocuments(TwoDocuments);
        FixtureDir::Write("TOLWEN.INF", stale);
        GiveToUnprivileged(".");
        GiveToUnprivileged("TOLWEN.INF");
        if (!c.Prepare()) {
            std::printf("skipped here: %s\n", c.What);
            continue;
        }
        const bool limit = std::string(c.What) == "a file size limit";
        EXPECT_EXIT(
            {
                BecomeUnprivileged();
                struct rlimit was {};
                getrlimit(RLIMIT_FSIZE, &was);
                if (limit) {
                    struct rlimit none = was;
                    none.rlim_cur = 0;
                    setrlimit(RLIMIT_FSIZE, &none);
                    signal(SIGXFSZ, SIG_IGN);
                }
                ScanAs(TwoDocuments);
                MergeCatalogueFile();
                setrlimit(RLIMIT_FSIZE, &was);  // the test's own report goes to a file
                std::fprintf(stderr, "titles [%s|%s] reason [%s]\n", Titles()[0].c_str(), Titles()[1].c_str(),
                             CatalogueNotUpdated.c_str());
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(0),
            "titles \\[" + c.Titles[0] + "\\|" + c.Titles[1] + "\\] reason \\[" + c.Reason + "\\]");
        std::system("chattr -i -a TOLWEN.INF 2>/dev/null");
        if (fs::is_regular_file("TOLWEN.INF")) {
            chmod("TOLWEN.INF", 0644);
            EXPECT_EQ(FixtureDir::Read("TOLWEN.INF"), stale);
        }
        EXPECT_EQ(FixtureDir::Names(), Sorted({"A.DOC", "README.TXT", "TOLWEN.INF"}));
    }
}

// A folder that can only be added to: a stale catalogue is rewritten in place and a
// missing one is created whole; no temporary is left behind either way.
TEST_F(CatalogueFileTest, AnAppendOnlyFolderGetsItsCatalogueWithoutATemporary) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make a folder append-only";
    CreateDocuments(TwoDocuments);
    FixtureDir::Write("TOLWEN.INF", "Meine Disk\r\n1\r\nA       Anfang\r\n");
    if (std::system("chattr +a . 2>/dev/null") != 0) GTEST_SKIP() << "the file system has no append-only folders";
    ScanAs(TwoDocuments);
    MergeCatalogueFile();
    EXPECT_EQ(CatalogueNotUpdated, "");
    EXPECT_EQ(FixtureDir::Read("TOLWEN.INF"), "Meine Disk\r\n2\r\nA       Anfang\r\nREADME  \r\n");
    EXPECT_EQ(FixtureDir::Names(), Sorted({"A.DOC", "README.TXT", "TOLWEN.INF"}));
    std::system("chattr -a .");
    fs::remove("TOLWEN.INF");
    std::system("chattr +a .");
    ResetShellState();
    ScanAs(TwoDocuments);
    MergeCatalogueFile();
    EXPECT_EQ(CatalogueNotUpdated, "");
    EXPECT_EQ(FixtureDir::Read("TOLWEN.INF"), "Infos\r\n2\r\nA       \r\nREADME  \r\n");
    EXPECT_EQ(FixtureDir::Names(), Sorted({"A.DOC", "README.TXT", "TOLWEN.INF"}));
    std::system("chattr -a .");
}

// Cases judged stale at every start whose file already holds what would be written:
// nothing is written, so they work on a write-protected folder and file.
TEST_F(CatalogueFileTest, StaleButUpToDateFilesWorkReadOnlyAsAnOrdinaryUser) {
    if (auto reason = CannotDropPrivileges()) GTEST_SKIP() << *reason;
    const struct {
        const char* What;
        std::vector<std::pair<std::string, std::string>> Files;
        std::vector<Document> Documents;  // empty: the placeholder
        std::string Catalogue;
        const char* Shown;
    } cases[] = {
        {"a document titled by its first line", {{"README.TXT", "\xFA" "Bitte lesen\r\n"}}, {{"README", ".TXT"}},
         "Infos\r\n1\r\nREADME\xFA" "Bitte lesen\r\n", "Bitte lesen"},
        {"the placeholder", {{"PROGRAMM.EXE", "MZ"}}, {}, "Infos\r\n1\r\n- keine -\r\n", "- keine -"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        FixtureDir row;
        for (const auto& [name, bytes] : c.Files) FixtureDir::Write(name, bytes);
        FixtureDir::Write("TOLWEN.INF", c.Catalogue);
        chmod("TOLWEN.INF", 0444);
        BackDate("TOLWEN.INF");
        const long long before = ModifiedAt("TOLWEN.INF");
        chmod(".", 0555);
        EXPECT_EXIT(
            {
                BecomeUnprivileged();
                if (c.Documents.empty()) ScanNoDocuments();
                else ScanAs(c.Documents);
                MergeCatalogueFile();
                std::fprintf(stderr, "stale %d shown [%s]\n", CatalogueStale ? 1 : 0, Titles()[0].c_str());
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(0), std::string("stale 1 shown \\[") + c.Shown + "\\]");
        chmod(".", 0755);
        EXPECT_EQ(FixtureDir::Read("TOLWEN.INF"), c.Catalogue);
        EXPECT_EQ(ModifiedAt("TOLWEN.INF"), before);
    }
}

// A writable catalogue in a folder the user may not write: rewritten where it is.
TEST_F(CatalogueFileTest, AWritableFileInAReadOnlyFolderIsRewrittenInPlace) {
    if (auto reason = CannotDropPrivileges()) GTEST_SKIP() << *reason;
    CreateDocuments(TwoDocuments);
    FixtureDir::Write("TOLWEN.INF", "Meine Disk\r\n1\r\nA       Anfang\r\n");
    GiveToUnprivileged("TOLWEN.INF");
    struct stat before {};
    ASSERT_EQ(stat("TOLWEN.INF", &before), 0);
    chmod(".", 0555);
    EXPECT_EXIT(
        {
            BecomeUnprivileged();
            ScanAs(TwoDocuments);
            MergeCatalogueFile();
            std::_Exit(CatalogueStale ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    chmod(".", 0755);
    EXPECT_EQ(FixtureDir::Read("TOLWEN.INF"), "Meine Disk\r\n2\r\nA       Anfang\r\nREADME  \r\n");
    struct stat after {};
    ASSERT_EQ(stat("TOLWEN.INF", &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(FixtureDir::Names(), Sorted({"A.DOC", "README.TXT", "TOLWEN.INF"}));
}

// A catalogue that is a symbolic link to a file of its own folder stays a link and its
// target is rewritten; a link that leads out of the folder (planted by another user, or
// carried by an unpacked archive) or to no file is never written through: its target
// keeps every byte. One with a second hard link is not written; another
// user's file keeps its owner, group and mode when root rewrites it.
TEST_F(CatalogueFileTest, LinksOwnerGroupAndModeSurviveARewrite) {
    const std::string old = "Geteilt\r\n1\r\nA       Anfang\r\n";
    const std::string rewritten = "Geteilt\r\n2\r\nA       Anfang\r\nREADME  \r\n";
    const std::string shared = Dir.Path() + "/shared";
    fs::create_directory(shared);
    fs::create_directory("disk");
    fs::current_path("disk");
    CreateDocuments(TwoDocuments);

    FixtureDir::Write("KATALOG.INF", old);
    fs::create_symlink("KATALOG.INF", "TOLWEN.INF");
    ScanAs(TwoDocuments);
    MergeCatalogueFile();
    EXPECT_EQ(CatalogueNotUpdated, "");
    EXPECT_EQ(fs::read_symlink("TOLWEN.INF"), "KATALOG.INF");
    EXPECT_EQ(FixtureDir::Read("KATALOG.INF"), rewritten);
    EXPECT_EQ(Sorted(FixtureDir::Names()), Sorted({"A.DOC", "KATALOG.INF", "README.TXT", "TOLWEN.INF"}));
    fs::remove("TOLWEN.INF");
    fs::remove("KATALOG.INF");

    const std::string notes = "notizen\n";
    FixtureDir::Write(shared + "/notizen.txt", notes);
    for (const char* target : {"../shared/notizen.txt", "../disk/../shared/notizen.txt", "weg.inf"}) {
        SCOPED_TRACE(target);
        fs::create_symlink(target, "TOLWEN.INF");
        ScanAs(TwoDocuments);
        MergeCatalogueFile();
        EXPECT_EQ(Titles(), (std::vector<std::string>{"A       ", "README  "}));
        EXPECT_NE(CatalogueNotUpdated, "");
        EXPECT_EQ(FixtureDir::Read(shared + "/notizen.txt"), notes);
        EXPECT_EQ(fs::read_symlink("TOLWEN.INF"), target);
        EXPECT_EQ(Sorted(FixtureDir::Names()), Sorted({"A.DOC", "README.TXT", "TOLWEN.INF"}));
        fs::remove("TOLWEN.INF");
    }

    // A second hard link: never written through, so the other name keeps its bytes.
    FixtureDir::Write(shared + "/HARD.INF", old);
    fs::create_hard_link(shared + "/HARD.INF", "TOLWEN.INF");
    ScanAs(TwoDocuments);
    MergeCatalogueFile();
    EXPECT_EQ(CatalogueNotUpdated, "file with more than one hard link");
    EXPECT_EQ(FixtureDir::Read("TOLWEN.INF"), old);
    EXPECT_EQ(FixtureDir::Read(shared + "/HARD.INF"), old);
    EXPECT_EQ(fs::hard_link_count("TOLWEN.INF"), 2u);
    fs::remove("TOLWEN.INF");

    if (geteuid() != 0) return;  // only root may give a file to another user
    FixtureDir::Write("TOLWEN.INF", old);
    GiveToUnprivileged("TOLWEN.INF");
    chmod("TOLWEN.INF", 0640);
    struct stat before {};
    ASSERT_EQ(stat("TOLWEN.INF", &before), 0);
    ScanAs(TwoDocuments);
    MergeCatalogueFile();
    EXPECT_EQ(FixtureDir::Read("TOLWEN.INF"), rewritten);
    struct stat after {};
    ASSERT_EQ(stat("TOLWEN.INF", &after), 0);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
}

// A link planted by another user in a shared folder, pointing at a file of the user
// who browses it: the file is not touched, the link neither.
TEST_F(CatalogueFileTest, ALinkPlantedByAnotherUserIsNotWrittenThrough) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
    if (auto reason = CannotDropPrivileges()) GTEST_SKIP() << *reason;
    const std::string home = Dir.Path() + "/home";
    chmod(Dir.Path().c_str(), 0755);
    fs::create_directory(home);
    fs::create_directory("shared");
    chmod("shared", 01777);
    const std::string mine = "echo meine Datei\n";
    FixtureDir::Write(home + "/notizen.txt", mine);
    GiveToUnprivileged(home);
    GiveToUnprivileged(home + "/notizen.txt");
    fs::current_path("shared");
    CreateDocuments(TwoDocuments);
    fs::create_symlink(home + "/notizen.txt", "TOLWEN.INF");  // root's link, in a folder nobody can write
    EXPECT_EXIT(
        {
            BecomeUnprivileged();
            ScanAs(TwoDocuments);
            MergeCatalogueFile();
            std::fprintf(stderr, "reason [%s]\n", CatalogueNotUpdated.c_str());
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "reason \\[symbolic link to a file outside its folder\\]");
    EXPECT_EQ(FixtureDir::Read(home + "/notizen.txt"), mine);
    EXPECT_TRUE(fs::is_symlink("TOLWEN.INF"));
}

// A rewrite keeps the file's ACL and its extended attributes.
TEST_F(CatalogueFileTest, ARewriteKeepsTheAclAndExtendedAttributes) {
    CreateDocuments(TwoDocuments);
    FixtureDir::Write("TOLWEN.INF", "Meine Disk\r\n1\r\nA       Anfang\r\n");
    if (std::system("setfacl -m u:nobody:rw TOLWEN.INF 2>/dev/null") != 0 ||
        std::system("setfattr -n user.tolwen.test -v behalten TOLWEN.INF 2>/dev/null") != 0)
        GTEST_SKIP() << "no ACLs or extended attributes here (setfacl, setfattr)";
    auto attributes = [] {
        std::string out;
        FILE* pipe = popen("getfacl -c TOLWEN.INF 2>/dev/null; getfattr -d TOLWEN.INF 2>/dev/null", "r");
        char buffer[256];
        while (pipe != nullptr && fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
        if (pipe != nullptr) pclose(pipe);
        return out;
    };
    const std::string before = attributes();
    ASSERT_NE(before.find("user:nobody:rw-"), std::string::npos) << before;
    ASSERT_NE(before.find("user.tolwen.test=\"behalten\""), std::string::npos) << before;
    struct stat old {};
    ASSERT_EQ(stat("TOLWEN.INF", &old), 0);
    ScanAs(TwoDocuments);
    MergeCatalogueFile();
    EXPECT_EQ(FixtureDir::Read("TOLWEN.INF"), "Meine Disk\r\n2\r\nA       Anfang\r\nREADME  \r\n");
    EXPECT_EQ(attributes(), before);
    EXPECT_EQ(FixtureDir::Names(), Sorted({"A.DOC", "README.TXT", "TOLWEN.INF"}));
}

// A user whose file carries a group he is not in cannot give that group to a new file:
// the file is rewritten in place and keeps its group.
TEST_F(CatalogueFileTest, AGroupTheUserCannotGiveIsKeptByAnInPlaceRewrite) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to hand the file to another group";
    if (auto reason = CannotDropPrivileges()) GTEST_SKIP() << *reason;
    CreateDocuments(TwoDocuments);
    FixtureDir::Write("TOLWEN.INF", "Meine Disk\r\n1\r\nA       Anfang\r\n");
    GiveToUnprivileged(".");
    GiveToUnprivileged("TOLWEN.INF");
    ASSERT_EQ(chown("TOLWEN.INF", static_cast<uid_t>(-1), 0), 0);  // group root
    chmod("TOLWEN.INF", 0664);
    struct stat before {};
    ASSERT_EQ(stat("TOLWEN.INF", &before), 0);
    EXPECT_EXIT(
        {
            BecomeUnprivileged();
            ScanAs(TwoDocuments);
            MergeCatalogueFile();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(FixtureDir::Read("TOLWEN.INF"), "Meine Disk\r\n2\r\nA       Anfang\r\nREADME  \r\n");
    struct stat after {};
    ASSERT_EQ(stat("TOLWEN.INF", &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, 0u);
    EXPECT_EQ(after.st_mode & 07777, 0664u);
    EXPECT_EQ(FixtureDir::Names(), Sorted({"A.DOC", "README.TXT", "TOLWEN.INF"}));
}

// The temporaries a killed rewrite leaves (".NAME.tolwen-partial-XXXXXX") go at the
// next start, also when the file itself is up to date; one that a running write holds
// stays, and so does every file of the user's own, also one of the exact form beside
// another file.
TEST_F(CatalogueFileTest, TemporariesOfAKilledRunAreRemovedAtTheNextStartUsersFilesNever) {
    CreateDocuments(TwoDocuments);
    const std::string fitting = "T\r\n2\r\nA       \r\nREADME  \r\n";
    FixtureDir::Write("TOLWEN.INF", fitting);
    const std::vector<std::string> kept = {".TOLWEN.INF.backup", ".tolwen.inf.sicher", ".TOLWEN.INF.a1B2c3",
                                           "TOLWEN.INF.tolwen-partial-abcdef", ".TOLWEN.INF.tolwen-partial-toolong",
                                           ".TOLWEN.INF.tolwen-partial-ab.cde", ".TOLWEN.INF.tolwen-partial-held00",
                                           ".KATALOG.INF.tolwen-partial-Zz9999", ".Notizen.txt.tolwen-partial-sicher"};
    for (const std::string& name : kept) FixtureDir::Write(name, "Infos\r\n");
    for (const char* name : {".TOLWEN.INF.tolwen-partial-a1B2c3"})
        FixtureDir::Write(name, "Infos\r\n");
    int held = open(".TOLWEN.INF.tolwen-partial-held00", O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    ScanAs(TwoDocuments);
    MergeCatalogueFile();
    close(held);
    EXPECT_FALSE(CatalogueStale);
    std::vector<std::string> expected = kept;
    for (const char* name : {"A.DOC", "README.TXT", "TOLWEN.INF"}) expected.push_back(name);
    EXPECT_EQ(FixtureDir::Names(), Sorted(expected));
    EXPECT_EQ(FixtureDir::Read("TOLWEN.INF"), fitting);
}

// A directory the scan could not list says nothing about the documents: the catalogue
// keeps every byte, whatever its count.
TEST_F(CatalogueFileTest, AFailedListingLeavesTheFileAsItIs) {
    const std::string five = "Meine Disk\r\n5\r\nA       eins\r\nB       zwei\r\nC       drei\r\nD       vier\r\n"
                             "E       f\x81nf\r\n";
    FixtureDir::Write("TOLWEN.INF", five);
    ResetCatalogue();
    Catalogue.ListingFailed = true;
    MergeCatalogueFile();
    EXPECT_EQ(Catalogue.Count, 0);
    EXPECT_EQ(MenuTitle.Str(), "Meine Disk");
    EXPECT_EQ(FixtureDir::Read("TOLWEN.INF"), five);
    fs::remove("TOLWEN.INF");
    MergeCatalogueFile();
    EXPECT_FALSE(FixtureDir::Exists("TOLWEN.INF"));
}

// Kept lines of a UTF-8 catalogue go back byte for byte and whole, also the characters
// code page 437 lacks (shown as their stand-ins); lines the program makes are encoded
// anew, the PC symbols below 20h as their characters.
TEST_F(CatalogueFileTest, AUtf8CatalogueKeepsEveryCharacterThroughARewrite) {
    const std::string title = "\xE2\x80\x9EHandb\xC3\xBC" "cher\xE2\x80\x9C \xE2\x80\x93 5 \xE2\x82\xAC \xC2\xA7 3";
    const std::string lineA = "A       \xE2\x80\x9E" "Anfang\xE2\x80\x9C \xC2\xA7" "3";
    // 48 characters shown; the menu takes the first 30, which end with the first euro
    // sign's "EUR"; the file keeps the line whole.
    const std::string readme = "README  \xE2\x80\x93 Lies mich zuerst \xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC bitte";
    // From the document's marked first line; the stand-in ",," is the program's own text.
    const std::string zusatz = "ZUSATZ\xC2\xB7Zusatz \xC2\xA7 7 ,,";
    for (const std::string bom : {"", "\xEF\xBB\xBF"}) {
        SCOPED_TRACE(bom.empty() ? "without byte order mark" : "with byte order mark");
        FixtureDir row;
        CreateDocuments(TwoDocuments);
        FixtureDir::Write("ZUSATZ.TXT", "\xC2\xB7Zusatz \xC2\xA7 7 \xE2\x80\x9E\r\nText\r\n");
        FixtureDir::Write("TOLWEN.INF", bom + title + "\r\n2\r\n" + lineA + "\r\n" + readme + "\r\n");
        std::vector<Document> documents = TwoDocuments;
        documents.push_back({"ZUSATZ", ".TXT"});
        ScanAs(documents);
        ResetShellState();
        MergeCatalogueFile();
        EXPECT_EQ(MenuTitle.Str(), ",,Handb\x81" "cher\" - 5 EUR \x15 3");
        EXPECT_EQ(Titles(), (std::vector<std::string>{"A       ,,Anfang\" \x15" "3",
                                                      "README  - Lies mich zuerst EUR", "Zusatz \x15 7 ,,"}));
        const std::string expected = bom + title + "\r\n3\r\n" + lineA + "\r\n" + readme + "\r\n" + zusatz + "\r\n";
        EXPECT_EQ(FixtureDir::Read("TOLWEN.INF"), expected);
        // The next start finds the file stale (the short name's title never fits) but
        // up to date: not a byte changes.
        BackDate("TOLWEN.INF");
        const long long before = ModifiedAt("TOLWEN.INF");
        ScanAs(documents);
        MergeCatalogueFile();
        EXPECT_TRUE(CatalogueStale);
        EXPECT_EQ(FixtureDir::Read("TOLWEN.INF"), expected);
        EXPECT_EQ(ModifiedAt("TOLWEN.INF"), before);
    }
}

// The last line of a catalogue may lack its line end: it is a title line like any other
// and goes back byte for byte when the file is rewritten (in UTF-8 and in code page 437).
TEST_F(CatalogueFileTest, ALastLineWithoutLineEndIsKeptByteForByte) {
    struct Case {
        const char* Name;
        std::string Title, LineA, Readme;
    };
    const Case cases[] = {
        {"UTF-8", "\xE2\x80\x9EInfos\xE2\x80\x9C", "A       \xC2\xA7 Anfang",
         "README  \xE2\x80\x93 Lies mich \xE2\x82\xAC"},
        {"code page 437", "Infos \x84", "A       \x15 Anfang", "README  \xFA Lies mich \x94\xE1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FixtureDir row;
        CreateDocuments(TwoDocuments);
        FixtureDir::Write("ZUSATZ.TXT", "Text\r\n");
        FixtureDir::Write("TOLWEN.INF", c.Title + "\r\n2\r\n" + c.LineA + "\r\n" + c.Readme);
        std::vector<Document> documents = TwoDocuments;
        documents.push_back({"ZUSATZ", ".TXT"});
        ScanAs(documents);
        ResetShellState();
        MergeCatalogueFile();
        const std::string written = FixtureDir::Read("TOLWEN.INF");
        const std::string kept = c.Title + "\r\n3\r\n" + c.LineA + "\r\n" + c.Readme + "\r\n";
        EXPECT_EQ(written.substr(0, kept.size()), kept);
        EXPECT_NE(written.find("ZUSATZ"), std::string::npos) << written;
    }
}

}  // namespace
