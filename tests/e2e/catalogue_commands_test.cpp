// --list and --update of the real binary: from scripts with standard input and output
// redirected, in a terminal without touching it, against the file a start in a real
// terminal writes, as an ordinary user in a folder not theirs, and the README's sample.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "e2e_support.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Outcome {
    int ExitCode = -1;
    std::string Out, Err;
};

// Runs `tolwen ARGUMENTS` in dir through the shell; the redirection of standard input
// and a command prefix (another user) as given, output and errors into files of their
// own. TERM names a real terminal, so that a program that set one up would show it.
Outcome RunTolwen(const std::string& dir, const std::string& arguments, const std::string& input = "</dev/null",
            const std::string& as = "") {
    const std::string work = MakeFixture({});
    fs::permissions(work, fs::perms::all);
    const std::string command = "cd " + ShellQuote(dir) + " && LC_ALL=C.UTF-8 TERM=xterm-256color timeout 10 " + as +
                                " " + ShellQuote(TOLWEN_BINARY) + " " + arguments + " " + input + " >" +
                                ShellQuote(work + "/out") + " 2>" + ShellQuote(work + "/err") + "; echo $?";
    Outcome outcome;
    outcome.ExitCode = std::stoi(RunCommand(command));
    outcome.Out = ReadAll(work + "/out");
    outcome.Err = ReadAll(work + "/err");
    fs::remove_all(work);
    return outcome;
}

// Each name of the folder with its size, mode, inode, times and bytes, and the
// folder's own modification time.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
    std::map<std::string, std::string> snapshot;
    for (const auto& entry : fs::directory_iterator(dir)) {
        struct stat st {};
        lstat(entry.path().c_str(), &st);
        snapshot[entry.path().filename()] = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                                            std::to_string(st.st_ino) + " " + std::to_string(st.st_mtim.tv_nsec) +
                                            " " + std::to_string(st.st_ctim.tv_nsec) + " " +
                                            ReadAll(entry.path());
    }
    struct stat self {};
    stat(dir.c_str(), &self);
    snapshot["."] = std::to_string(self.st_mtim.tv_sec) + "." + std::to_string(self.st_mtim.tv_nsec);
    return snapshot;
}

const FixtureFiles Disk = {
    {"a.doc", "Eins\r\n"},
    {"README.TXT", "Zwei\r\n"},
    {"liesmich.txt", "\xFA" "Erst lesen\r\nText\r\n"},
    {"notes.md", "kein Dokument\n"},
    {"TOLWEN.INF", "Meine Disk\r\n3\r\nA       Erstes\r\nALT     weg\r\nREADME  \xFA" "Bitte lesen\r\n"},
};

const std::string DiskList =
    "A       \tA       Erstes\ta.doc\n"
    "LIESMICH\tErst lesen\tliesmich.txt\n"
    "README  \tBitte lesen\tREADME.TXT\n";

using CatalogueCommands = E2eTest;

// From a script: the same lines whatever standard input and output are, nothing on
// the terminal's behalf, and standard input never read (the rest of a file given as
// input is still there for the next command).
TEST_F(CatalogueCommands, ListFromAScriptWithRedirectedStreams) {
    Dir = MakeFixture(Disk);
    std::ofstream(Dir + "/input") << "erste Zeile\nzweite Zeile\n";
    const auto before = Snapshot(Dir);
    for (const char* input : {"</dev/null", "<&-", "< input"}) {
        SCOPED_TRACE(input);
        const Outcome list = RunTolwen(Dir, "--list", input);
        EXPECT_EQ(list.ExitCode, 0);
        EXPECT_EQ(list.Out, DiskList);
        EXPECT_EQ(list.Err, "tolwen: TOLWEN.INF:4: no document is named 'ALT     '\n");
    }
    // Through a pipe both ways, and into /dev/null.
    EXPECT_EQ(RunCommand("cd " + ShellQuote(Dir) + " && printf 'x\\n' | " + ShellQuote(TOLWEN_BINARY) +
                         " --list 2>/dev/null | cat"),
              DiskList);
    EXPECT_EQ(RunCommand("cd " + ShellQuote(Dir) + " && " + ShellQuote(TOLWEN_BINARY) +
                         " --list >/dev/null 2>&1; echo $?"),
              "0\n");
    // Standard input, a file or a pipe, shared with the next command: all of it is
    // left for that one.
    const std::string both = ShellQuote(TOLWEN_BINARY) + " --list >/dev/null 2>&1; " + ShellQuote(TOLWEN_BINARY) +
                             " --update . 2>&1; cat; }";
    EXPECT_EQ(RunCommand("cd " + ShellQuote(Dir) + " && { " + both + " < input"), "erste Zeile\nzweite Zeile\n");
    EXPECT_EQ(RunCommand("cd " + ShellQuote(Dir) + " && cat input | { " + both), "erste Zeile\nzweite Zeile\n");
    // A list that cannot be written ends with 1 and says why.
    EXPECT_EQ(RunCommand("cd " + ShellQuote(Dir) + " && " + ShellQuote(TOLWEN_BINARY) +
                         " --list </dev/null 2>&1 >/dev/full | grep -c 'write error: No space left on device'; "
                         "cd " + ShellQuote(Dir) + " && " + ShellQuote(TOLWEN_BINARY) +
                         " --list </dev/null >/dev/full 2>/dev/null; echo $?"),
              "1\n1\n");
    auto after = Snapshot(Dir);
    // The update above wrote the catalogue; everything else stayed.
    after.erase("TOLWEN.INF");
    after.erase(".");
    auto expected = before;
    expected.erase("TOLWEN.INF");
    expected.erase(".");
    EXPECT_EQ(after, expected);
}

// GNU manners: options before or after DIR, "--" ending them, a wrong DIR refused with
// 2 before anything is read, "-" a folder's name like any other (never standard input).
TEST_F(CatalogueCommands, OptionsOperandsAndWrongFolders) {
    Dir = MakeFixture({{"notes.txt", "Kurz\r\n"}});
    fs::create_directory(Dir + "/-disk");
    std::ofstream(Dir + "/-disk/A.TXT") << "Eins\r\n";
    const std::string expected = "A       \tA       \tA.TXT\n";
    EXPECT_EQ(RunTolwen(Dir, "--list -- -disk").Out, expected);
    EXPECT_EQ(RunTolwen(Dir, "-- -disk --list").Out, "");  // after "--" --list is a second name
    EXPECT_EQ(RunTolwen(Dir + "/-disk", "--list").Out, expected);
    EXPECT_EQ(RunTolwen(Dir + "/-disk", ". --list").Out, expected);
    struct Case {
        const char* Arguments;
        int ExitCode;
        const char* Err;
    };
    const Case cases[] = {
        {"--list missing", 2, "tolwen: cannot list 'missing': No such file or directory\n"},
        {"--update notes.txt", 2, "tolwen: cannot update 'notes.txt': Not a directory\n"},
        {"--list -", 2, "tolwen: cannot list '-': No such file or directory\n"},
        {"--list=-disk", 2, "tolwen: option '--list' doesn't allow an argument\nTry 'tolwen --help' for more information.\n"},
        {"--list --update", 2, "tolwen: only one of --list and --update can be given\nTry 'tolwen --help' for more information.\n"},
        {"-- -disk --list", 2, "tolwen: only one DIR or FILE can be named\nTry 'tolwen --help' for more information.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Arguments);
        const Outcome outcome = RunTolwen(Dir, c.Arguments);
        EXPECT_EQ(outcome.ExitCode, c.ExitCode);
        EXPECT_EQ(outcome.Out, "");
        EXPECT_EQ(outcome.Err, c.Err);
    }
    EXPECT_FALSE(fs::exists(Dir + "/TOLWEN.INF"));
    const Outcome help = RunTolwen(Dir, "--help");
    for (const char* part : {"tolwen --list [DIR] | --update [DIR]", "--list ", "--update "})
        EXPECT_NE(help.Out.find(part), std::string::npos) << part;
}

// The file --update writes is the one a start in a real terminal writes, byte for
// byte; the next --update writes nothing.
TEST_F(CatalogueCommands, UpdateWritesWhatAStartWrites) {
    const std::string updated = MakeFixture(Disk);
    Start(Disk);
    PassTitle();
    LeaveProgram();
    EXPECT_EQ(WaitForExit(Session), 0);

    const Outcome update = RunTolwen(updated, "--update");
    EXPECT_EQ(update.ExitCode, 0);
    EXPECT_EQ(update.Out, "");
    EXPECT_EQ(update.Err, "");
    const std::string written = ReadAll(updated + "/TOLWEN.INF");
    EXPECT_EQ(written, ReadAll(Dir + "/TOLWEN.INF"));
    EXPECT_EQ(written, "Meine Disk\r\n3\r\nA       Erstes\r\nLIESMICH\xFA" "Erst lesen\r\nREADME  \xFA" "Bitte lesen\r\n");

    const auto before = Snapshot(updated);
    EXPECT_EQ(RunTolwen(updated, "--update").ExitCode, 0);
    EXPECT_EQ(Snapshot(updated), before);
    EXPECT_EQ(RunTolwen(updated, "--list").Out, DiskList);
    RemoveDirectory(updated);
}

// In a terminal, --list writes its lines and nothing else: no set-up, no clearing.
TEST_F(CatalogueCommands, ListInATerminalSendsOnlyItsLines) {
    const std::string disk = MakeFixture(Disk);
    SessionOptions options;
    // The list waits for the test to record the pane's output.
    options.Command = "cd " + ShellQuote(disk) + " && while [ ! -e go ]; do sleep 0.02; done; \"$TOLWEN\" --list " +
                      "2>/dev/null; exec sleep 3600";
    Start({}, {}, options);
    const std::string sent = PaneOutputDuring(
        Session, [&] { std::ofstream(disk + "/go").put('\n'); },
        [](const std::string& bytes) { return bytes.find("README.TXT\r\n") != std::string::npos; });
    std::string expected = DiskList;
    for (std::size_t at = expected.find('\n'); at != std::string::npos; at = expected.find('\n', at + 2))
        expected.replace(at, 1, "\r\n");
    EXPECT_EQ(sent, expected);
    RemoveDirectory(disk);
}

// As an ordinary user in a folder not theirs: --update leaves the stale file and says
// why in the start's words with 1; --list still lists.
TEST_F(CatalogueCommands, UpdateInAFolderTheUserMayNotWrite) {
    std::string as;
    if (geteuid() == 0) {
        if (RunCommand("id -u nobody 2>/dev/null").empty()) GTEST_SKIP() << "no user nobody to drop to";
        as = "setpriv --reuid=nobody --regid=nogroup --clear-groups";
    }
    Dir = MakeFixture(Disk);
    fs::permissions(Dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(Dir + "/TOLWEN.INF", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const auto before = Snapshot(Dir);
    const Outcome update = RunTolwen(Dir, "--update", "</dev/null", as);
    EXPECT_EQ(update.ExitCode, 1);
    EXPECT_EQ(update.Out, "");
    EXPECT_EQ(update.Err, "tolwen: TOLWEN.INF not updated: Permission denied\n");
    const Outcome list = RunTolwen(Dir, "--list", "</dev/null", as);
    EXPECT_EQ(list.ExitCode, 0);
    EXPECT_EQ(list.Out, DiskList);
    EXPECT_EQ(Snapshot(Dir), before);
    fs::permissions(Dir, fs::perms::owner_all);
}

// The README's sample of --list on the sample disk is what the program prints there.
TEST_F(CatalogueCommands, TheReadmeShowsTheSampleDisksList) {
    const std::string readme = ReadAll(std::string(TOLWEN_SOURCE_DIR) + "/README.md");
    const std::string prompt = "    $ tolwen --list examples/disk\n";
    const std::size_t start = readme.find(prompt);
    ASSERT_NE(start, std::string::npos);
    std::string shown;
    std::istringstream lines(readme.substr(start + prompt.size()));
    for (std::string line; std::getline(lines, line) && line.rfind("    ", 0) == 0;) shown += line.substr(4) + "\n";
    EXPECT_EQ(RunTolwen(TOLWEN_SOURCE_DIR, "--list examples/disk").Out, shown);
}

}  // namespace
