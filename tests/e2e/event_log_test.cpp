// TOLWEN_LOG on a real terminal: the keys read with their bytes, the screen changes,
// the catalogue's decisions and a signal are in the log, the document's text is not;
// a log the program may not open changes nothing.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "e2e_support.h"
#include "file_bytes.h"
#include "tmux_session.h"

namespace {

// A document whose words appear nowhere else.
const std::string Secret = "Geheimwort Quokka";

FixtureFiles Disk() {
    std::string text;
    for (int i = 1; i <= 40; ++i) text += Secret + " " + std::to_string(i) + "\r\n";
    return {{"HANDBUCH.TXT", text}, {"NOTIZ", "kein Dokument\r\n"}};
}

// The log lies outside the documents' folder, so that it is no entry of the catalogue.
class EventLog : public E2eTest {
protected:
    void SetUp() override { Outside = MakeFixture({}); }
    void TearDown() override {
        E2eTest::TearDown();
        RemoveDirectory(Outside);
    }
    std::string Outside;
};

TEST_F(EventLog, KeysScreensSignalsAndDecisionsButNoDocumentText) {
    const std::string log = Outside + "/tolwen.log";
    SessionOptions options;
    options.Term = "xterm";
    options.Environment = {"TOLWEN_LOG=" + log};
    Start(Disk(), {}, options);
    PassTitle();
    SendKeys(Session, {"Enter"});
    ASSERT_TRUE(WaitForText(Session, Secret + " 1")) << CapturePane(Session);
    SendKeys(Session, {"Down"});
    ASSERT_TRUE(WaitForText(Session, Secret + " 18")) << CapturePane(Session);
    int pid = ProgramPid(Session);
    ASSERT_GT(pid, 0);
    kill(pid, SIGWINCH);
    SendKeys(Session, {"Escape"});
    LeaveProgram();
    EXPECT_EQ(WaitForExit(Session), 0);
    const std::string text = FileBytes(log);
    ASSERT_FALSE(text.empty()) << "no log written";
    EXPECT_NE(text.find(" key      character 13 from bytes 0d\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" key      extended 50h from bytes 1b "), std::string::npos) << text;  // Down
    EXPECT_NE(text.find(" screen   "), std::string::npos) << text;
    EXPECT_NE(text.find(" bytes sent\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" signal   resize (SIGWINCH)"), std::string::npos) << text;
    EXPECT_NE(text.find(" catalog  HANDBUCH.TXT: a document\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" catalog  NOTIZ: no extension of its own\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Geheimwort"), std::string::npos) << "the document's text is in the log";
    EXPECT_EQ(text.find("Quokka"), std::string::npos) << "the document's text is in the log";
    struct stat st {};
    ASSERT_EQ(stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A log that is a link to another file: the program runs as without a log, and the
// file the link names keeps what it held.
TEST_F(EventLog, ALinkInPlaceOfTheLogIsNotFollowed) {
    const std::string target = Outside + "/other";
    const std::string log = Outside + "/link.log";
    std::ofstream(target, std::ios::binary) << "unberuehrt\n";
    ASSERT_EQ(symlink(target.c_str(), log.c_str()), 0);
    SessionOptions options;
    options.Environment = {"TOLWEN_LOG=" + log};
    Start(Disk(), {}, options);
    PassTitle();
    LeaveProgram();
    EXPECT_EQ(WaitForExit(Session), 0);
    ExpectTerminalGivenBack();
    EXPECT_EQ(FileBytes(target), "unberuehrt\n");
}

}  // namespace
