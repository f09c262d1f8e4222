// The installed tree: `cmake --install` into a fresh prefix gives the program, its
// manual page, the README, the list of changes and the copyright; the page renders
// without a single formatter warning and `man tolwen` finds it.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "file_bytes.h"
#include "tmux_session.h"

namespace {

namespace fs = std::filesystem;

class Install : public ::testing::Test {
protected:
    void SetUp() override {
        Prefix = MakeFixture({});
        Log = RunCommand(ShellQuote(TOLWEN_CMAKE) + " --install " + ShellQuote(TOLWEN_BUILD_DIR) + " --prefix " +
                         ShellQuote(Prefix) + " 2>&1; echo \"exit $?\"");
    }
    void TearDown() override { RemoveDirectory(Prefix); }

    std::string Prefix;
    std::string Log;
};

TEST_F(Install, PutsTheProgramItsManualPageAndTheReadmeInPlace) {
    ASSERT_NE(Log.find("exit 0"), std::string::npos) << Log;
    fs::path binary = fs::path(Prefix) / "bin/tolwen";
    ASSERT_TRUE(fs::is_regular_file(binary)) << Log;
    EXPECT_NE(fs::status(binary).permissions() & fs::perms::others_exec, fs::perms::none);
    EXPECT_EQ(RunCommand(ShellQuote(binary.string()) + " --version").rfind("tolwen ", 0), 0u);
    EXPECT_TRUE(fs::is_regular_file(fs::path(Prefix) / "share/man/man1/tolwen.1")) << Log;
    std::string readme = FileBytes(Prefix + "/share/doc/tolwen/README.md");
    EXPECT_FALSE(readme.empty()) << Log;
    EXPECT_EQ(readme, FileBytes(std::string(TOLWEN_SOURCE_DIR) + "/README.md"));
    // The terms and the list of changes go with it.
    for (const char* name : {"copyright", "NEWS.md"}) {
        std::string installed = FileBytes(Prefix + "/share/doc/tolwen/" + name);
        EXPECT_FALSE(installed.empty()) << name;
        std::string source = std::string(name) == "copyright" ? "debian/copyright" : name;
        EXPECT_EQ(installed, FileBytes(std::string(TOLWEN_SOURCE_DIR) + "/" + source));
    }
}

TEST_F(Install, TheManualPageRendersWithoutWarningsAndManFindsIt) {
    std::string page = Prefix + "/share/man/man1/tolwen.1";
    ASSERT_TRUE(fs::is_regular_file(page)) << Log;
    // Both an ASCII and a UTF-8 terminal; warnings go to standard error, which is all kept.
    for (const char* locale : {"C", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        std::string environment = std::string("LC_ALL=") + locale + " MANWIDTH=80 MANPAGER=cat ";
        std::string warnings =
            RunCommand(environment + "man --warnings -l " + ShellQuote(page) + " 2>&1 >/dev/null");
        EXPECT_EQ(warnings, "");
        EXPECT_EQ(RunCommand(environment + "groff -ww -man -z " + ShellQuote(page) + " 2>&1"), "");
        std::string text = RunCommand(environment + "man -l " + ShellQuote(page) + " 2>/dev/null");
        for (const char* part : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "KEYS", "TOLWEN.INF", "ENVIRONMENT",
                                 "TERM", "NO_COLOR", "LPDEST", "PRINTER", "CUPS_SERVER", "EXIT STATUS", "FILES",
                                 "COPYRIGHT", "tolwen [DIR | FILE]", "--version", "F3", "Ctrl-L", "stand-in"})
            EXPECT_NE(text.find(part), std::string::npos) << part;
        // The version is the program's, not a placeholder.
        EXPECT_EQ(text.find("@PROJECT_VERSION@"), std::string::npos);
    }
    // `man tolwen` with the prefix on the manual path opens the installed page.
    std::string found = RunCommand("MANPATH=" + ShellQuote(Prefix + "/share/man") + " man -w tolwen 2>&1");
    EXPECT_EQ(found, page + "\n");
}

}  // namespace
