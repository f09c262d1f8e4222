// The command line of the real binary: a folder to browse, the help, the version and
// wrong arguments, with what goes to which stream and the exit code. The answers that
// end the program come before the terminal is set up, so standard output holds no
// terminal control sequence; a test that reaches the screen shows the folder's menu.
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "file_bytes.h"
#include "e2e_support.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int ExitCode = -1;
    std::string Out, Err;
};

// Runs the binary in dir with the arguments (shell words) and no terminal: input from
// /dev/null, output and errors into files. TERM names a real terminal, so a program
// that set up its screen anyway would leave control sequences in the output. `as`
// is a command prefix that runs it as another user.
Outcome RunTolwen(const std::string& dir, const std::string& arguments, const std::string& as = "") {
    std::string work = dir + "/.run";
    fs::create_directory(work);
    fs::permissions(work, fs::perms::all);
    std::string command = "cd " + ShellQuote(dir) + " && TERM=xterm-256color timeout 10 " + as + " " +
                          ShellQuote(TolwenProgram()) + " " + arguments + " </dev/null >" + ShellQuote(work + "/out") +
                          " 2>" + ShellQuote(work + "/err") + "; echo $?";
    Outcome outcome;
    outcome.ExitCode = std::stoi(RunCommand(command));
    outcome.Out = FileBytes(work + "/out");
    outcome.Err = FileBytes(work + "/err");
    fs::remove_all(work);
    return outcome;
}

class CommandLine : public E2eTest {
protected:
    void SetUp() override {
        Dir = MakeFixture({{"notes.txt", "Kurz\r\n"}});
        fs::create_directory(Dir + "/disk");
    }
};

TEST_F(CommandLine, HelpAndVersionGoToStandardOutputAndEndWithZero) {
    Outcome help = RunTolwen(Dir, "--help");
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_EQ(help.Err, "");
    EXPECT_EQ(help.Out.rfind("Usage: tolwen [DIR | FILE]\n", 0), 0u) << help.Out;
    for (const char* part : {"--version", "FILE", "Enter", "Esc", "PgUp", "F2", "F3", "Ctrl-L", "stand-ins",
                             "Exit status:", "255"})
        EXPECT_NE(help.Out.find(part), std::string::npos) << part;
    EXPECT_EQ(help.Out.find('\x1b'), std::string::npos);

    Outcome shortHelp = RunTolwen(Dir, "-h");
    EXPECT_EQ(shortHelp.ExitCode, 0);
    EXPECT_EQ(shortHelp.Out, help.Out);

    // Help wins over a folder that does not exist: nothing is entered.
    EXPECT_EQ(RunTolwen(Dir, "missing --help").ExitCode, 0);

    Outcome version = RunTolwen(Dir, "--version");
    EXPECT_EQ(version.ExitCode, 0);
    EXPECT_EQ(version.Err, "");
    // GNU style: name and version, the copyright line, the licence line, then the terms in brief.
    EXPECT_TRUE(std::regex_match(version.Out, std::regex("tolwen [0-9]+\\.[0-9]+\\.[0-9]+\n"
                                                         "Copyright \\(C\\) 20[0-9]{2} the tolwen authors\n"
                                                         "License MIT: <https://opensource.org/licenses/MIT>\n"
                                                         "This is free software: .*\n"
                                                         "There is NO WARRANTY, .*\n")))
        << version.Out;
}

// The help and the version that cannot be written (a full disk, a closed standard
// output) end with 1 and say why in one line.
TEST_F(CommandLine, HelpOrVersionThatCannotBeWrittenEndWithOne) {
    struct Case {
        const char* Command;
        const char* Error;
    };
    const Case cases[] = {
        {"--help >/dev/full", "tolwen: write error: No space left on device\n"},
        {"--version >/dev/full", "tolwen: write error: No space left on device\n"},
        {"--help >&-", "tolwen: write error: Bad file descriptor\n"},
        {"--version >&-", "tolwen: write error: Bad file descriptor\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Command);
        std::string result = RunCommand("cd " + ShellQuote(Dir) + " && " + ShellQuote(TolwenProgram()) + " " + c.Command +
                                        " 2>" + ShellQuote(Dir + "/err") + " </dev/null; echo $?");
        EXPECT_EQ(result, "1\n");
        EXPECT_EQ(FileBytes(Dir + "/err"), c.Error);
    }
}

TEST_F(CommandLine, WrongArgumentsEndWithTwoAndAMessageOnStandardError) {
    struct Case {
        const char* Arguments;
        const char* FirstLine;
        bool WithUsage;
    };
    const Case cases[] = {
        {"--bogus", "tolwen: unknown option '--bogus'", true},
        {"-x", "tolwen: unknown option '-x'", true},
        {"--help=all", "tolwen: unknown option '--help=all'", true},
        {"disk disk", "tolwen: only one DIR or FILE can be named", true},
        {"missing", "tolwen: cannot browse 'missing': No such file or directory", false},
        {"''", "tolwen: cannot browse '': No such file or directory", false},
        {"notes.txt/sub", "tolwen: cannot browse 'notes.txt/sub': Not a directory", false},
        {"/dev/null", "tolwen: cannot browse '/dev/null': not a folder or a regular file", false},
        // After "--" a name that begins with a dash is a folder.
        {"-- -disk", "tolwen: cannot browse '-disk': No such file or directory", false},
        // Control codes and broken UTF-8 of a name never reach the terminal as such;
        // UTF-8 letters do.
        {"\"$(printf 'a\\033]0;x\\007b\\303\\274\\377')\"",
         "tolwen: cannot browse 'a\\x1B]0;x\\x07b\u00FC\\xFF': No such file or directory", false},
        // C1 controls, as UTF-8 characters (CSI U+009B, NEL U+0085) and as single bytes.
        {"\"$(printf 'c\\302\\2332Jd\\302\\205e\\233f')\"",
         "tolwen: cannot browse 'c\\xC2\\x9B2Jd\\xC2\\x85e\\x9Bf': No such file or directory", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Arguments);
        Outcome outcome = RunTolwen(Dir, c.Arguments);
        EXPECT_EQ(outcome.ExitCode, 2);
        EXPECT_EQ(outcome.Out, "");
        std::string firstLine = outcome.Err.substr(0, outcome.Err.find('\n'));
        EXPECT_EQ(firstLine, c.FirstLine);
        if (c.WithUsage)
            EXPECT_EQ(outcome.Err, std::string(c.FirstLine) + "\nTry 'tolwen --help' for more information.\n");
        else EXPECT_EQ(outcome.Err, std::string(c.FirstLine) + "\n");
    }
}

// A folder its user may not list or enter is refused like a missing one. Root may do
// both anywhere, so the program then runs as the user nobody.
TEST_F(CommandLine, AFolderThatCannotBeListedOrEnteredIsRefused) {
    std::string as;
    if (geteuid() == 0) {
        if (RunCommand("id -u nobody 2>/dev/null").empty()) GTEST_SKIP() << "no user nobody to drop to";
        as = "setpriv --reuid=nobody --regid=nogroup --clear-groups";
        fs::permissions(Dir, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    }
    struct Case {
        const char* Name;
        fs::perms Mode;
    };
    const Case cases[] = {
        {"closed", fs::perms::none},
        {"unlisted", fs::perms::owner_exec | fs::perms::others_exec},  // enter, not list
        {"unentered", fs::perms::owner_read | fs::perms::others_read},  // list, not enter
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::create_directory(Dir + "/" + c.Name);
        fs::permissions(Dir + "/" + c.Name, c.Mode);
        Outcome outcome = RunTolwen(Dir, c.Name, as);
        EXPECT_EQ(outcome.ExitCode, 2);
        EXPECT_EQ(outcome.Out, "");
        EXPECT_EQ(outcome.Err, std::string("tolwen: cannot browse '") + c.Name + "': Permission denied\n");
        fs::permissions(Dir + "/" + c.Name, fs::perms::owner_all);
    }
}

// A FILE its user may not read is refused before the screen is touched, and so is a
// file whose folder cannot be listed (its menu could not be shown).
TEST_F(CommandLine, AFileThatCannotBeReadIsRefused) {
    std::string as;
    if (geteuid() == 0) {
        if (RunCommand("id -u nobody 2>/dev/null").empty()) GTEST_SKIP() << "no user nobody to drop to";
        as = "setpriv --reuid=nobody --regid=nogroup --clear-groups";
        fs::permissions(Dir, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    }
    std::ofstream(Dir + "/secret.txt") << "geheim\r\n";
    fs::permissions(Dir + "/secret.txt", fs::perms::none);
    fs::create_directory(Dir + "/unlisted");
    std::ofstream(Dir + "/unlisted/open.txt") << "offen\r\n";
    fs::permissions(Dir + "/unlisted/open.txt", fs::perms::all);
    fs::permissions(Dir + "/unlisted", fs::perms::owner_exec | fs::perms::others_exec);
    struct Case {
        const char* Argument;
        const char* Error;
    };
    const Case cases[] = {
        {"secret.txt", "tolwen: cannot read 'secret.txt': Permission denied\n"},
        {"unlisted/open.txt", "tolwen: cannot browse 'unlisted': Permission denied\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Argument);
        Outcome outcome = RunTolwen(Dir, c.Argument, as);
        EXPECT_EQ(outcome.ExitCode, 2);
        EXPECT_EQ(outcome.Out, "");
        EXPECT_EQ(outcome.Err, c.Error);
    }
    fs::permissions(Dir + "/unlisted", fs::perms::owner_all);
}

// tolwen DIR browses DIR as if started there: its documents in the menu, its
// catalogue file written there, and nothing written where the program was started.
TEST_F(CommandLine, AFolderGivenIsBrowsedAsIfStartedThere) {
    fs::create_directory(Dir + "/meine diskette");
    {
        std::ofstream(Dir + "/meine diskette/liesmich.txt", std::ios::binary) << "Bitte zuerst lesen\r\n";
        std::ofstream(Dir + "/meine diskette/anleitung.doc", std::ios::binary) << "Erste Schritte\r\n";
    }
    SessionOptions options;
    options.Arguments = "'meine diskette'";
    Session = StartSession(Dir, options);
    PassTitle();
    std::string screen = CapturePane(Session);
    EXPECT_NE(screen.find("LIESMICH"), std::string::npos) << screen;
    EXPECT_NE(screen.find("ANLE~524"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("NOTES"), std::string::npos) << screen;
    LeaveProgram();
    ASSERT_EQ(WaitForExit(Session), 0);
    EXPECT_TRUE(fs::exists(Dir + "/meine diskette/TOLWEN.INF"));
    EXPECT_FALSE(fs::exists(Dir + "/TOLWEN.INF"));
}

}  // namespace
