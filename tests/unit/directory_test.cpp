// Directory search on a fixture folder: which entries are delivered, their DOS names,
// attributes, times and sizes, attribute masks, patterns and the lookup by DOS name.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fixture_dir.h"
#include "platform/files/directory.h"
#include "unprivileged.h"

namespace {

using Listing = std::vector<std::pair<std::string, int>>;

// Every entry a search delivers, as (name, attribute).
Listing Search(std::string_view pattern, std::uint8_t mask) {
    Listing found;
    DirectoryEntry entry;
    FindFirstEntry(pattern, mask, entry);
    while (SearchStatus == 0) {
        found.emplace_back(entry.Name.Str(), entry.Attr);
        FindNextEntry(entry);
    }
    EXPECT_EQ(SearchStatus, 18);
    return found;
}

class DirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        FixtureDir::Write("readme.txt", "hello\r\n");
        FixtureDir::Write("A.DOC", "abc");
        FixtureDir::Write(".hidden", "");
        FixtureDir::Write("my notes.txt", "");
        FixtureDir::Write("\x1b[31mred.txt", "");
        FixtureDir::Write("B\xC3\xBC" "cher.txt", "");
        mkdir("sub", 0755);
        mkfifo("pipe.txt", 0644);
        symlink("A.DOC", "link.txt");
        symlink("nowhere", "dead.txt");
        symlink("sub", "dirlink");
    }
    FixtureDir dir;
};

TEST_F(DirectoryTest, DeliversFilesAndDirectoriesInSortedHostOrder) {
    Listing all = Search("*.*", 0x3F);
    // ESC and "[" are dropped from the first name; the FIFO and the dangling link are
    // not delivered; links are followed.
    Listing expected = {
        {"31MR~707.TXT", 0x20}, {".", 0x10},          {"..", 0x10},       {"HIDD~721", 0x22},
        {"A.DOC", 0x20},        {"B\x9A" "CHER.TXT", 0x20}, {"DIRLINK", 0x10}, {"LINK.TXT", 0x20},
        {"MYNO~592.TXT", 0x20}, {"README.TXT", 0x20},  {"SUB", 0x10},
    };
    EXPECT_EQ(all, expected);
}

TEST_F(DirectoryTest, MaskAndPatternChooseTheEntries) {
    auto names = [](const Listing& l) {
        std::vector<std::string> n;
        for (const auto& e : l) n.push_back(e.first);
        return n;
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(names(Search("*.*", 0x00)),
              (Names{"31MR~707.TXT", "A.DOC", "B\x9A" "CHER.TXT", "LINK.TXT", "MYNO~592.TXT", "README.TXT"}));
    EXPECT_EQ(names(Search("*.*", 0x02)),
              (Names{"31MR~707.TXT", "HIDD~721", "A.DOC", "B\x9A" "CHER.TXT", "LINK.TXT", "MYNO~592.TXT",
                     "README.TXT"}));
    EXPECT_EQ(names(Search("*", 0x10)), (Names{".", "..", "DIRLINK", "SUB"}));
    EXPECT_EQ(names(Search("*.DOC", 0x3F)), (Names{"A.DOC"}));
    DirectoryEntry entry;
    FindFirstEntry("*.XYZ", 0x3F, entry);
    EXPECT_EQ(SearchStatus, 18);
}

TEST_F(DirectoryTest, ReportsReadOnly) {
    chmod("readme.txt", 0444);
    DirectoryEntry entry;
    FindFirstEntry("README.TXT", 0x00, entry);
    ASSERT_EQ(SearchStatus, 0);
    // Root may write any file, so only another user sees the read-only bit here.
    EXPECT_EQ(entry.Attr, geteuid() == 0 ? 0x20 : 0x21);
}

TEST_F(DirectoryTest, FindsHostFilesByTheirDosNames) {
    EXPECT_EQ(HostNameFor("README.TXT"), "readme.txt");
    EXPECT_EQ(HostNameFor("readme.txt"), "readme.txt");
    EXPECT_EQ(HostNameFor("myno~592.txt"), "my notes.txt");
    EXPECT_EQ(HostNameFor("B\x9A" "CHER.TXT"), "B\xC3\xBC" "cher.txt");
    EXPECT_EQ(HostNameFor("B\x81" "cher.txt"), "B\xC3\xBC" "cher.txt");  // compared upper-cased
    EXPECT_EQ(HostNameFor("MISSING.TXT"), "");
    EXPECT_EQ(HostNameFor("DEAD.TXT"), "");
    // Files added or removed after a search are seen by the next lookup.
    DirectoryEntry entry;
    FindFirstEntry("*.*", 0x3F, entry);
    FixtureDir::Write("neue datei.txt", "");
    EXPECT_EQ(HostNameFor("NEUE~823.TXT"), "neue datei.txt");
    unlink("my notes.txt");
    EXPECT_EQ(HostNameFor("MYNO~592.TXT"), "");
}

TEST(DirectorySearchTest, HundredsOfEntriesGiveStableDistinctNames) {
    FixtureDir dir;
    for (int i = 0; i < 400; ++i) FixtureDir::Write("chapter " + std::to_string(i) + ".txt", "");
    Listing first = Search("*.*", 0x00);
    ASSERT_EQ(first.size(), 400u);
    std::set<std::string> distinct;
    for (const auto& e : first) distinct.insert(e.first);
    EXPECT_EQ(distinct.size(), 400u);
    EXPECT_EQ(Search("*.*", 0x00), first);
}

TEST(DirectorySearchTest, UnreadableDirectoryGivesAccessDenied) {
    if (auto reason = CannotDropPrivileges()) GTEST_SKIP() << *reason;
    FixtureDir dir;
    chmod(".", 0);
    // Root lists any directory: the search runs in a child as an ordinary user, and its
    // exit code is the search status.
    EXPECT_EXIT(
        {
            BecomeUnprivileged();
            DirectoryEntry entry;
            FindFirstEntry("*.*", 0x3F, entry);
            std::_Exit(SearchStatus);
        },
        ::testing::ExitedWithCode(5), "");
}

}  // namespace
