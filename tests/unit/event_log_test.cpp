// The event log: where it may be opened and how, the form of its lines, and that a log
// which cannot be opened or written changes nothing else.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixture_dir.h"
#include "platform/runtime/event_log.h"

namespace {

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class EventLogTest : public ::testing::Test {
protected:
    void TearDown() override { CloseEventLog(); }
    FixtureDir Dir;
};

TEST_F(EventLogTest, ANewLogIsTheUsersAloneAndAnOldOneIsAppendedTo) {
    ASSERT_TRUE(OpenEventLog("new.log"));
    struct stat st {};
    ASSERT_EQ(stat("new.log", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    CloseEventLog();

    FixtureDir::Write("old.log", "earlier line\n");
    ASSERT_TRUE(OpenEventLog("old.log"));
    EXPECT_TRUE(EventLogOn());
    LogEvent("key", "character %d", 13);
    LogEvent("screen", "%zu bytes sent", std::size_t{42});
    CloseEventLog();
    EXPECT_FALSE(EventLogOn());
    LogEvent("key", "after the end");  // nothing, and no harm
    std::istringstream lines(Contents("old.log"));
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);) got.push_back(line);
    ASSERT_EQ(got.size(), 3u) << Contents("old.log");
    EXPECT_EQ(got[0], "earlier line");
    // Milliseconds right-aligned in 8 columns, the kind in 8, then the text.
    EXPECT_EQ(got[1].substr(8), " key      character 13");
    EXPECT_EQ(got[2].substr(8), " screen   42 bytes sent");
    EXPECT_EQ(got[1].find_first_not_of(' '), 7u);
}

// A link, a folder, a pipe, a missing folder or a file it may not write: no log, and
// nothing touched.
TEST_F(EventLogTest, NoLogWhereItCannotBeOpenedSafely) {
    FixtureDir::Write("target", "keep\n");
    ASSERT_EQ(symlink("target", "link.log"), 0);
    ASSERT_EQ(mkfifo("fifo.log", 0600), 0);
    ASSERT_EQ(mkdir("folder.log", 0700), 0);
    for (const char* path : {"link.log", "fifo.log", "folder.log", "missing/x.log", ""}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(OpenEventLog(path));
        EXPECT_FALSE(EventLogOn());
        LogEvent("key", "nothing");
    }
    EXPECT_EQ(Contents("target"), "keep\n");
    FixtureDir::Write("locked.log", "");
    chmod("locked.log", 0400);
    if (geteuid() != 0) {  // root writes any file
        EXPECT_FALSE(OpenEventLog("locked.log"));
    }
}

TEST_F(EventLogTest, LongLinesAreCutAndBytesAndNamesShownSafely) {
    ASSERT_TRUE(OpenEventLog("long.log"));
    LogEvent("catalog", "%s", std::string(2000, 'x').c_str());
    CloseEventLog();
    std::string text = Contents("long.log");
    ASSERT_FALSE(text.empty());
    EXPECT_LE(text.size(), 512u);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\n'), text.size() - 1);

    char hex[200];
    HexBytes(std::string_view("\x1b[A", 3), hex, sizeof hex);
    EXPECT_STREQ(hex, "1b 5b 41");
    HexBytes(std::string(100, '\xff'), hex, sizeof hex);
    EXPECT_EQ(std::string(hex).size(), 64u * 3 - 1 + 3);
    EXPECT_EQ(std::string(hex).substr(std::string(hex).size() - 5), "ff...");
    char name[16];
    PrintableText("A\x1b]0;x\x07" "B.TXT", name, sizeof name);
    EXPECT_STREQ(name, "A?]0;x?B.TXT");
    PrintableText(std::string(40, 'n'), name, sizeof name);
    EXPECT_EQ(std::string(name), std::string(15, 'n'));
}

}  // namespace
