// The command line's decision (options, operands, usage errors) and where a named
// folder or file leads, before anything is entered.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fixture_dir.h"
#include "shell/command_line.h"
#include "unprivileged.h"

namespace {

// Each row is parsed by itself and its whole result compared, so the rows also pin what is
// dropped: "missing" with "--help" gives Help with an empty operand, and a usage error keeps no
// operand either.
TEST(ParseCommandLineTest, OptionsOperandsAndUsageErrors) {
    struct Case {
        // Views of string literals, which outlive the table. The program's own name is not among
        // them: the empty list is a plain start.
        std::vector<std::string_view> Arguments;
        StartAction Action;
        const char* Operand;
        // The exact message for a usage error, and empty for every other action.
        const char* Problem;
    };
    // The rows with several arguments fix which one wins. A bad option beats help even when it
    // comes later ("--help", "--bogus"), and of two bad ones the first is named. Help beats
    // version, and also one operand too many ("a", "b", "--help"). After "--" everything is an
    // operand, so "--help" there is a name. An escape byte in an option is spelled out as \x1B in
    // the message, so it can't act on the terminal.
    const Case cases[] = {
        {{}, StartAction::Run, "", ""},
        {{"disk"}, StartAction::Run, "disk", ""},
        {{"notes.txt"}, StartAction::Run, "notes.txt", ""},
        {{"-"}, StartAction::Run, "-", ""},  // a lone dash is a name
        {{"--", "-disk"}, StartAction::Run, "-disk", ""},
        {{"--", "--"}, StartAction::Run, "--", ""},
        {{"-h"}, StartAction::Help, "", ""},
        {{"missing", "--help"}, StartAction::Help, "", ""},
        {{"a", "b", "--help"}, StartAction::Help, "", ""},
        {{"--version", "-h"}, StartAction::Help, "", ""},
        {{"--version", "a"}, StartAction::Version, "", ""},
        {{"--", "--help"}, StartAction::Run, "--help", ""},
        {{"a", "b"}, StartAction::UsageError, "", "only one DIR or FILE can be named"},
        {{"--help", "--bogus"}, StartAction::UsageError, "", "unknown option '--bogus'"},
        {{"-x", "-y"}, StartAction::UsageError, "", "unknown option '-x'"},
        {{"--help=all"}, StartAction::UsageError, "", "unknown option '--help=all'"},
        {{"-\x1b[2J"}, StartAction::UsageError, "", "unknown option '-\\x1B[2J'"},
        // The author's commands: DIR is an operand before or after the option.
        {{"--list"}, StartAction::List, "", ""},
        {{"--list", "disk"}, StartAction::List, "disk", ""},
        {{"disk", "--update"}, StartAction::Update, "disk", ""},
        {{"--update", "--update"}, StartAction::Update, "", ""},
        {{"--list", "--", "--update"}, StartAction::List, "--update", ""},
        {{"--list", "-"}, StartAction::List, "-", ""},
        {{"--list", "--help"}, StartAction::Help, "", ""},
        {{"--update", "--version"}, StartAction::Version, "", ""},
        {{"--list", "--update"}, StartAction::UsageError, "", "only one of --list and --update can be given"},
        {{"--list", "a", "b"}, StartAction::UsageError, "", "only one DIR can be named"},
        {{"--list=disk"}, StartAction::UsageError, "", "option '--list' doesn't allow an argument"},
        {{"--update=", "--help"}, StartAction::UsageError, "", "option '--update' doesn't allow an argument"},
        {{"--lis"}, StartAction::UsageError, "", "unknown option '--lis'"},
        {{"-l"}, StartAction::UsageError, "", "unknown option '-l'"},
    };
    for (const Case& c : cases) {
        // All rows share the same checks, so only the trace tells which arguments failed.
        SCOPED_TRACE(testing::PrintToString(c.Arguments));
        StartRequest request = ParseCommandLine(c.Arguments);
        EXPECT_EQ(request.Action, c.Action);
        EXPECT_EQ(request.Operand, c.Operand);
        EXPECT_EQ(request.Problem, c.Problem);
    }
}

TEST(LocateOperandTest, FoldersAreBrowsedReadableFilesShownOthersRefused) {
    FixtureDir dir;
    FixtureDir::Write("notes.txt", "Kurz\r\n");
    // Must come before the write of disk/readme.md, which needs the folder.
    mkdir("disk", 0755);
    FixtureDir::Write("disk/readme.md", "Text\n");
    // A FIFO without a writer: an ordinary open for reading would wait here for good, so the
    // refusal has to come from the file's type.
    mkfifo("pipe", 0644);
    // A place found has a folder and no problem, with File empty when the operand is itself a
    // folder. A refusal has only the problem.
    struct Case {
        const char* Operand;
        const char* Folder;
        const char* File;
        const char* Problem;
    };
    // A file is split at its last slash, and a bare name gets "." as its folder. The trailing
    // slash in "notes.txt/" demands a folder, hence "Not a directory" although the file exists.
    const Case cases[] = {
        {"disk", "disk", "", ""},
        {"notes.txt", ".", "notes.txt", ""},
        {"disk/readme.md", "disk", "readme.md", ""},
        {"missing", "", "", "cannot browse 'missing': No such file or directory"},
        {"notes.txt/", "", "", "cannot browse 'notes.txt/': Not a directory"},
        {"pipe", "", "", "cannot browse 'pipe': not a folder or a regular file"},
        {"", "", "", "cannot browse '': No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Operand);
        StartPlace place = LocateOperand(c.Operand);
        EXPECT_EQ(place.Folder, c.Folder);
        EXPECT_EQ(place.File, c.File);
        EXPECT_EQ(place.Problem, c.Problem);
    }
    // An absolute name splits the same way: /a/b/notes.txt would give /a/b and notes.txt.
    StartPlace root = LocateOperand(dir.Path() + "/notes.txt");
    EXPECT_EQ(root.Folder, dir.Path());
    EXPECT_EQ(root.File, "notes.txt");
}

TEST(LocateOperandTest, AFileThatCannotBeReadIsRefused) {
    // Root reads files whatever their mode, so without a way to drop privileges the refusal could
    // not be seen.
    if (auto reason = CannotDropPrivileges()) GTEST_SKIP() << *reason;
    FixtureDir dir;
    FixtureDir::Write("secret.txt", "geheim\r\n");
    chmod(dir.Path().c_str(), 0755);  // the folder open to all, the file to none
    chmod("secret.txt", 0);
    // The statement runs in a child process, so the dropped privileges don't reach later tests.
    // The child hands its results back as exit code 0 for an empty folder and file, and as the
    // problem on stderr, where the brackets pin the whole text because the pattern may match
    // anywhere. _Exit skips the destructors, so the child leaves the fixture folder to the parent.
    EXPECT_EXIT(
        {
            BecomeUnprivileged();
            StartPlace place = LocateOperand("secret.txt");
            std::fprintf(stderr, "[%s]\n", place.Problem.c_str());
            std::_Exit(place.Folder.empty() && place.File.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "\\[cannot read 'secret.txt': Permission denied\\]");
}

}  // namespace
