// --list and --update on fixture folders: the lines listed, the file written and the
// exit codes, the same file as a whole start on the headless screen writes, nothing
// changed by --list, and folders an ordinary user may not write.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/title_lines.h"
#include "fixture_dir.h"
#include "platform/headless/headless_console.h"
#include "platform/runtime/runtime.h"
#include "platform/text/locale_text.h"
#include "shell/catalogue_commands.h"
#include "shell/shell.h"
#include "state/program_state.h"
#include "unprivileged.h"

namespace fs = std::filesystem;

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// Makes the folder (below the current one) holding exactly these files.
void MakeFolder(const std::string& folder, const Files& files) {
    fs::create_directory(folder);
    for (const auto& [name, bytes] : files) FixtureDir::Write(folder + "/" + name, bytes);
}

// Runs the whole program on the headless screen in the folder, as a user who starts it
// and leaves at once (a key for the title, Esc in the menu, a key for the credits);
// the program's exit code.
int StartIn(const std::string& folder) {
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(folder.c_str()) != 0) std::_Exit(98);
        // The last picture the headless screen prints at the end is not wanted here.
        if (!freopen("/dev/null", "w", stdout)) std::_Exit(98);
        // A fresh program's state, not what the test's own runs left.
        ResetShellState();
        ResetCatalogue();
        UseHeadlessConsole();
        StartRuntime();
        StartModules(ActiveBackend);
        ScriptKeys({'x', KeyEsc, 'y'});
        RunShell();
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Everything a folder holds that a change would show: each name with its kind, size,
// mode, inode, modification time and bytes.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> snapshot;
    struct stat self {};
    lstat(folder.c_str(), &self);
    snapshot["."] = std::to_string(self.st_mtim.tv_sec) + "." + std::to_string(self.st_mtim.tv_nsec);
    for (const auto& entry : fs::directory_iterator(folder)) {
        struct stat st {};
        lstat(entry.path().c_str(), &st);
        std::string state = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                            std::to_string(st.st_ino) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                            std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_ctim.tv_sec) + "." +
                            std::to_string(st.st_ctim.tv_nsec);
        if (S_ISREG(st.st_mode)) state += " " + FixtureDir::Read(entry.path());
        snapshot[entry.path().filename()] = state;
    }
    return snapshot;
}

// Sets the modification time of every file of the folder into the past, so that any
// write shows.
void BackDateAll(const std::string& folder) {
    for (const auto& entry : fs::directory_iterator(folder))
        fs::last_write_time(entry.path(), fs::last_write_time(entry.path()) - std::chrono::hours(48));
}

struct ListRun {
    int Code = -1;
    std::string Out, Err;
};

// --list in the folder, in-process.
ListRun ListIn(const std::string& folder) {
    const fs::path back = fs::current_path();
    fs::current_path(folder);
    ListRun run;
    run.Code = ListCatalogue(run.Out, run.Err);
    fs::current_path(back);
    return run;
}

struct UpdateRun {
    int Code = -1;
    std::string Err;
};

// --update in the folder, in-process.
UpdateRun UpdateIn(const std::string& folder) {
    const fs::path back = fs::current_path();
    fs::current_path(folder);
    UpdateRun run;
    run.Code = UpdateCatalogue(run.Err);
    fs::current_path(back);
    return run;
}

// The folder's catalogue bytes, or "(none)".
std::string CatalogueOf(const std::string& folder) {
    const std::string path = folder + "/TOLWEN.INF";
    return FixtureDir::Exists(path) ? FixtureDir::Read(path) : "(none)";
}

// Twelve documents, each with a title line: the menu offers ten, the file keeps all.
Files TwelveDocuments() {
    std::string file = "Zw\x94lf\r\n12\r\n";
    Files files;
    for (int i = 1; i <= 12; ++i) {
        const std::string number = std::to_string(100 + i);
        files.push_back({"k" + number + ".txt", "Text\r\n"});
        file += "K" + number + "    Titel " + number + "\r\n";
    }
    files.push_back({"TOLWEN.INF", file});
    return files;
}

std::string TwelveDocumentsList() {
    std::string list;
    for (int i = 1; i <= 12; ++i) {
        const std::string number = std::to_string(100 + i);
        list += "K" + number + "    \tK" + number + "    Titel " + number + "\tk" + number + ".txt";
        if (i > 10) list += std::string("\t") + NotInMenuMark;
        list += "\n";
    }
    return list;
}

std::string TwelveDocumentsCatalogue() {
    std::string file = "Zw\x94lf\r\n10\r\n";
    for (int i = 1; i <= 12; ++i) file += "K" + std::to_string(100 + i) + "    Titel " + std::to_string(100 + i) + "\r\n";
    return file;
}

// The tagged line of a document: its key, the marker and its title.
std::string Tagged(const std::string& padded, const std::string& host, const std::string& title) {
    return padded + TitleTag(host) + "\xFA" + title;
}

struct Folder {
    const char* Name;
    Files Contents;
    std::string List;       // --list's standard output
    std::string ListErr;    // and its standard error
    std::string Catalogue;  // TOLWEN.INF after --update, "(none)" for no file
};

std::vector<Folder> Folders() {
    return {
        {"plain 8.3 names, in any case, beside files that are no documents",
         {{"a.doc", "Eins\r\n"}, {"README.TXT", "Zwei\r\n"}, {"Read.Me", "Drei\r\n"}, {"COMMAND.COM", ""},
          {"notes.md", "x\n"}, {"DOCS.TXT2", ""}},
         "A       \tA       \ta.doc\n"
         "READ    \tREAD    \tRead.Me\n"
         "README  \tREADME  \tREADME.TXT\n",
         "", "Infos\r\n3\r\nA       \r\nREAD    \r\nREADME  \r\n"},
        {"long names by their aliases, tagged; a tab and a backslash in a name escaped",
         {{"installation-guide.txt", "Text\r\n"}, {"lange anleitung.doc", "Text\r\n"}, {"tab\there.txt", ""},
          {"back\\slash.txt", ""}},
         "BACK~753" + TitleTag("back\\slash.txt") + "\tBACK~753\tback\\\\slash.txt\n" +
         "INST~826" + TitleTag("installation-guide.txt") + "\tINST~826\tinstallation-guide.txt\n" +
         "LANG~403" + TitleTag("lange anleitung.doc") + "\tLANG~403\tlange anleitung.doc\n" +
         "TABH~623" + TitleTag("tab\there.txt") + "\tTABH~623\ttab\\x09here.txt\n",
         "", "Infos\r\n4\r\n" + Tagged("BACK~753", "back\\slash.txt", "BACK~753") + "\r\n" +
         Tagged("INST~826", "installation-guide.txt", "INST~826") + "\r\n" +
         Tagged("LANG~403", "lange anleitung.doc", "LANG~403") + "\r\n" +
         Tagged("TABH~623", "tab\there.txt", "TABH~623") + "\r\n"},
        {"case twins and one base name with two extensions, told apart by their tags",
         {{"README.TXT", "Gross\r\n"}, {"readme.txt", "klein\r\n"}, {"README.DOC", "Doku\r\n"},
          {"TOLWEN.INF", "Infos\r\n3\r\n" + Tagged("README  ", "readme.txt", "klein") + "\r\n" +
                             Tagged("README  ", "README.DOC", "Doku") + "\r\n" +
                             Tagged("README  ", "README.TXT", "Text") + "\r\n"}},
         "README  " + TitleTag("README.DOC") + "\tDoku\tREADME.DOC\n" +
         "README  " + TitleTag("README.TXT") + "\tText\tREADME.TXT\n" +
         "README  " + TitleTag("readme.txt") + "\tklein\treadme.txt\n",
         "", "Infos\r\n3\r\n" + Tagged("README  ", "README.DOC", "Doku") + "\r\n" +
         Tagged("README  ", "README.TXT", "Text") + "\r\n" + Tagged("README  ", "readme.txt", "klein") + "\r\n"},
        {"an untagged line that either of two documents may own: kept, bound to none, reported",
         {{"NOTIZ.TXT", "Text\r\n"}, {"notiz.doc", "Doku\r\n"}, {"TOLWEN.INF", "Infos\r\n2\r\nNOTIZ   alt\r\n"}},
         "NOTIZ   \tNOTIZ   \tnotiz.doc\nNOTIZ   \tNOTIZ   \tNOTIZ.TXT\n",
         "tolwen: TOLWEN.INF:3: 'NOTIZ   ' may be the line of NOTIZ.DOC ('NOTIZ   " + TitleTag("notiz.doc") +
             "') or NOTIZ.TXT ('NOTIZ   " + TitleTag("NOTIZ.TXT") + "'): begin it with its document's tag\n",
         "Infos\r\n2\r\nNOTIZ   \r\nNOTIZ   \r\nNOTIZ   alt\r\n"},
        {"more than ten documents: the last two beyond the menu keep their lines", TwelveDocuments(),
         TwelveDocumentsList(), "", TwelveDocumentsCatalogue()},
        {"a stale catalogue: a line of a document that is gone, one too short, one twice",
         {{"A.DOC", "Eins\r\n"}, {"B.TXT", "Zwei\r\n"},
          {"TOLWEN.INF", "Meine Disk\r\n3\r\nA       Erstes\r\nGONE    weg\r\nB       Zweites\r\nKURZ\r\n   \r\n"
                         "A       noch einmal\r\n"}},
         "A       \tA       Erstes\tA.DOC\n"
         "B       \tB       Zweites\tB.TXT\n",
         "tolwen: TOLWEN.INF:4: no document is named 'GONE    '\n"
         "tolwen: TOLWEN.INF:6: 'KURZ' is shorter than a name (8 characters)\n"
         "tolwen: TOLWEN.INF:8: 'A       ' has its line at line 3\n",
         "Meine Disk\r\n2\r\nA       Erstes\r\nB       Zweites\r\n"},
        {"an up-to-date catalogue with markers (only the first hides), in UTF-8",
         {{"A.DOC", "Eins\r\n"}, {"B.TXT", "Zwei\r\n"},
          {"TOLWEN.INF", "Handb\xC3\xBC" "cher\r\n2\r\nA       \xC2\xB7" "Erste\xC2\xB7Schritte\r\nB       Zweites\r\n"}},
         "A       \tErste\xC2\xB7Schritte\tA.DOC\n"
         "B       \tB       Zweites\tB.TXT\n",
         "", "Handb\xC3\xBC" "cher\r\n2\r\nA       \xC2\xB7" "Erste\xC2\xB7Schritte\r\nB       Zweites\r\n"},
        {"titles from marked first lines, rewritten to the same bytes at every start",
         {{"LIESMICH.TXT", "\xFA" "Bitte zuerst lesen\r\nText\r\n"}, {"kurz.txt", "\xFA" "Gr\x94\xE1" "e\r\n"}},
         "KURZ    \tGr\xC3\xB6\xC3\x9F" "e\tkurz.txt\n"
         "LIESMICH\tBitte zuerst lesen\tLIESMICH.TXT\n",
         "", "Infos\r\n2\r\nKURZ\xFA" "Gr\x94\xE1" "e\r\nLIESMICH\xFA" "Bitte zuerst lesen\r\n"},
        {"no document at all: no catalogue is made", {{"notes.md", "x\n"}, {"COMMAND.COM", ""}}, "", "", "(none)"},
    };
}

class CatalogueCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseHeadlessConsole();
        StartConsole(ActiveBackend);
        std::setlocale(LC_CTYPE, "C.UTF-8");
    }
    void TearDown() override { std::setlocale(LC_CTYPE, "C"); }

    FixtureDir Dir;
};

TEST_F(CatalogueCommandsTest, ListAndUpdateOnEachFolderAsAStartSeesIt) {
    for (const Folder& folder : Folders()) {
        SCOPED_TRACE(folder.Name);
        const std::string listed = std::string("listed-") + folder.Name;
        const std::string updated = std::string("updated-") + folder.Name;
        const std::string started = std::string("started-") + folder.Name;
        for (const std::string& f : {listed, updated, started}) MakeFolder(f, folder.Contents);
        BackDateAll(listed);
        BackDateAll(updated);

        // --list: the lines, the report of unbound lines, and not a byte changed.
        const auto before = Snapshot(listed);
        const ListRun list = ListIn(listed);
        EXPECT_EQ(list.Code, 0);
        EXPECT_EQ(list.Out, folder.List);
        EXPECT_EQ(list.Err, folder.ListErr);
        EXPECT_EQ(Snapshot(listed), before);

        // --update writes what a whole start writes, byte for byte.
        const UpdateRun update = UpdateIn(updated);
        EXPECT_EQ(update.Code, 0);
        EXPECT_EQ(update.Err, "");
        EXPECT_EQ(CatalogueOf(updated), folder.Catalogue);
        EXPECT_EQ(StartIn(started), 0);
        EXPECT_EQ(CatalogueOf(started), CatalogueOf(updated));

        // A second --update writes nothing, and so does a start after it.
        const auto afterFirst = Snapshot(updated);
        EXPECT_EQ(UpdateIn(updated).Code, 0);
        EXPECT_EQ(Snapshot(updated), afterFirst);
        EXPECT_EQ(StartIn(updated), 0);
        EXPECT_EQ(Snapshot(updated), afterFirst);

        // --list after the update shows the same documents and titles.
        EXPECT_EQ(ListIn(updated).Out, folder.List);
    }
}

// Seeded random folders from a pool of names that meet (case twins, one base with two
// extensions, aliases, more than ten documents) and random catalogues of tagged,
// untagged, repeated, misspelt and short lines: --list changes nothing, --update writes
// what a start writes, a second --update writes nothing, the list stays the same after
// the update, and every line the update drops was reported by --list before.
TEST_F(CatalogueCommandsTest, SeededRandomFoldersListWhatAStartKeepsAndDrops) {
    const std::vector<std::pair<std::string, std::string>> pool = {
        {"a.txt", "A       "},       {"A.DOC", "A       "},        {"readme.txt", "README  "},
        {"README.TXT", "README  "},  {"readme.doc", "README  "},   {"handbuch-teil6.txt", "HAND~137"},
        {"handbuch-teil22.txt", "HAND~137"}, {"lange anleitung.doc", "LANG~403"}, {"K1.TXT", "K1      "},
        {"K2.TXT", "K2      "},      {"K3.TXT", "K3      "},      {"K4.TXT", "K4      "},
        {"K5.TXT", "K5      "},      {"K6.TXT", "K6      "},      {"K7.TXT", "K7      "},
        {"K8.TXT", "K8      "},      {"K9.TXT", "K9      "},      {"notes.md", "NOTES   "},
        {"Bericht.docx", "BERICHT "}};
    std::mt19937 random(31);
    auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
    for (int round = 0; round < 120; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Files files;
        for (const auto& [host, padded] : pool)
            if (chance(55)) files.push_back({host, chance(20) ? "\xFA" "Eigen " + host + "\r\n" : "Text\r\n"});
        std::vector<std::string> lines = {"Disk " + std::to_string(round), std::to_string(random() % 12)};
        const int count = static_cast<int>(random() % 16);
        for (int k = 0; k < count; ++k) {
            const auto& [host, padded] = pool[random() % pool.size()];
            const std::string title = "Titel " + std::to_string(random() % 5);
            switch (random() % 6) {
            case 0: lines.push_back(padded + TitleTag(host) + "\xFA" + title); break;
            case 1: lines.push_back(padded + "#0000\xFA" + title); break;
            case 2: lines.push_back(padded.substr(0, random() % 8)); break;
            case 3: lines.push_back(""); break;
            default: lines.push_back(padded + title); break;
            }
        }
        std::string catalogue;
        for (const std::string& line : lines) catalogue += line + "\r\n";
        files.push_back({"TOLWEN.INF", catalogue});
        const std::string listed = "r" + std::to_string(round), started = "s" + std::to_string(round);
        MakeFolder(listed, files);
        MakeFolder(started, files);
        BackDateAll(listed);
        BackDateAll(started);

        const auto before = Snapshot(listed);
        const ListRun list = ListIn(listed);
        ASSERT_EQ(list.Code, 0) << list.Err;
        ASSERT_EQ(Snapshot(listed), before);

        ASSERT_EQ(UpdateIn(listed).Code, 0);
        ASSERT_EQ(StartIn(started), 0);
        const std::string written = CatalogueOf(listed);
        ASSERT_EQ(written, CatalogueOf(started)) << catalogue;
        const auto afterUpdate = Snapshot(listed);
        ASSERT_EQ(UpdateIn(listed).Code, 0);
        ASSERT_EQ(Snapshot(listed), afterUpdate);
        EXPECT_EQ(ListIn(listed).Out, list.Out) << catalogue;

        // A line the update left out was named by the list, with its number.
        std::vector<std::string> kept;
        for (std::size_t at = 0, end; (end = written.find("\r\n", at)) != std::string::npos; at = end + 2)
            kept.push_back(written.substr(at, end - at));
        for (std::size_t k = 2; k < lines.size(); ++k) {
            if (lines[k].empty() || std::find(kept.begin(), kept.end(), lines[k]) != kept.end()) continue;
            EXPECT_NE(list.Err.find("TOLWEN.INF:" + std::to_string(k + 1) + ": "), std::string::npos)
                << "line " << k + 1 << " '" << lines[k] << "' dropped unreported\n" << catalogue << list.Err;
        }
    }
}

TEST_F(CatalogueCommandsTest, ListRemovesNoLeftoverTemporaryUpdateDoesAsAStart) {
    const Files files = {{"A.DOC", "Eins\r\n"}, {".TOLWEN.INF.tolwen-partial-a1B2c3", "halb"}};
    MakeFolder("listed", files);
    MakeFolder("updated", files);
    const auto before = Snapshot("listed");
    EXPECT_EQ(ListIn("listed").Code, 0);
    EXPECT_EQ(Snapshot("listed"), before);
    EXPECT_EQ(UpdateIn("updated").Code, 0);
    EXPECT_FALSE(FixtureDir::Exists("updated/.TOLWEN.INF.tolwen-partial-a1B2c3"));
    EXPECT_EQ(CatalogueOf("updated"), "Infos\r\n1\r\nA       \r\n");
}

// As an ordinary user: a folder the user may not write keeps its stale catalogue and
// --update says why in the start's own words; --list works there and, for a catalogue
// the user may not read, says so and lists the padded names.
TEST_F(CatalogueCommandsTest, AFolderTheUserMayNotWriteOrACatalogueNotReadAsAnOrdinaryUser) {
    if (auto reason = CannotDropPrivileges()) GTEST_SKIP() << *reason;
    chmod(Dir.Path().c_str(), 0755);
    const Files stale = {{"A.DOC", "Eins\r\n"}, {"B.TXT", "Zwei\r\n"}, {"TOLWEN.INF", "Alt\r\n1\r\nA       Titel\r\n"}};
    MakeFolder("closed", stale);
    MakeFolder("missing", {{"A.DOC", "Eins\r\n"}});
    MakeFolder("unreadable", stale);
    MakeFolder("private", {{"A.DOC", "Eins\r\n"}, {"geheim.txt", "\xFA" "Geheim\r\n"}});
    chmod("private", 0777);
    chmod("private/geheim.txt", 0);
    // Modes that hold for the files' owner too, when the test does not run as root.
    chmod("closed", 0555);
    chmod("closed/TOLWEN.INF", 0444);
    chmod("missing", 0555);
    chmod("unreadable", 0777);
    chmod("unreadable/TOLWEN.INF", 0);
    const auto closedBefore = Snapshot("closed");
    const auto unreadableBefore = Snapshot("unreadable");

    struct Case {
        const char* Folder;
        bool List;
        int Code;
        const char* Out;
        const char* Err;
    };
    const Case cases[] = {
        {"closed", false, 1, "", "tolwen: TOLWEN.INF not updated: Permission denied\n"},
        {"missing", false, 1, "", "tolwen: TOLWEN.INF not updated: Permission denied\n"},
        {"unreadable", false, 1, "", "tolwen: TOLWEN.INF not updated: Permission denied\n"},
        {"closed", true, 0, "A       \tA       Titel\tA.DOC\nB       \tB       \tB.TXT\n", ""},
        {"unreadable", true, 1, "A       \tA       \tA.DOC\nB       \tB       \tB.TXT\n",
         "tolwen: cannot read TOLWEN.INF: Permission denied\n"},
        // A document the user may not read keeps its padded name; the rest goes on.
        {"private", true, 0, "A       \tA       \tA.DOC\nGEHEIM  \tGEHEIM  \tgeheim.txt\n", ""},
        {"private", false, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Folder) + (c.List ? " --list" : " --update"));
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        const pid_t child = fork();
        if (child == 0) {
            close(pipeFds[0]);
            BecomeUnprivileged();
            std::string out, err;
            int code = 0;
            if (c.List) {
                const ListRun run = ListIn(c.Folder);
                code = run.Code;
                out = run.Out;
                err = run.Err;
            } else {
                const UpdateRun run = UpdateIn(c.Folder);
                code = run.Code;
                err = run.Err;
            }
            const std::string report = out + "|" + err;
            if (write(pipeFds[1], report.data(), report.size()) < 0) std::_Exit(97);
            std::_Exit(code);
        }
        close(pipeFds[1]);
        std::string report;
        char buffer[4096];
        for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
        close(pipeFds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.Code);
        EXPECT_EQ(report, std::string(c.Out) + "|" + c.Err);
    }
    EXPECT_EQ(Snapshot("closed"), closedBefore);
    EXPECT_EQ(Snapshot("unreadable"), unreadableBefore);
    EXPECT_FALSE(FixtureDir::Exists("missing/TOLWEN.INF"));
    EXPECT_EQ(FixtureDir::Read("private/TOLWEN.INF"), "Infos\r\n2\r\nA       \r\nGEHEIM  \r\n");
}

TEST(LocaleTextTest, Cp437TextAndHostNamesInTheLocalesEncoding) {
    struct Case {
        const char* Locale;
        std::string Cp437, Text;
        std::string Host, Name;
    };
    const Case cases[] = {
        // Every code as its glyph: a tab and ESC as their symbols, never as controls.
        {"C.UTF-8", "Gr\x94\xE1" "e\t\x1B\xFA", "Gr\u00F6\u00DFe\u25CB\u2190\u00B7", "gr\xC3\xB6\xC3\x9F" "e.txt",
         "gr\u00F6\u00DFe.txt"},
        // Control codes, C1 codes, broken UTF-8 and backslashes of a name are escaped.
        {"C.UTF-8", "", "", "a\tb\nc\x1B[2J\\\xC2\x9B\xFF.txt", "a\\x09b\\x0Ac\\x1B[2J\\\\\\xC2\\x9B\\xFF.txt"},
        // ASCII stays ASCII in the C locale; other characters get "?" or their ASCII
        // transliteration, and a name's non-ASCII bytes are escaped.
        {"C", "Kurz und knapp", "Kurz und knapp", "gr\xC3\xB6\xC3\x9F" "e.txt", "gr\\xC3\\xB6\\xC3\\x9F" "e.txt"},
        {"C", "Gr\x94\xE1" "e", "Gr?sse", "a b.txt", "a b.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Locale + (" " + c.Host));
        ASSERT_NE(std::setlocale(LC_CTYPE, c.Locale), nullptr);
        EXPECT_EQ(Cp437ToLocale(c.Cp437), c.Text);
        EXPECT_EQ(HostNameForLocale(c.Host), c.Name);
    }
    std::setlocale(LC_CTYPE, "C");
}

}  // namespace
