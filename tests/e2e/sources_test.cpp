// Texts from where Linux keeps them: a pipe and "-" (keys from the terminal), a /proc
// file whose size reads 0, compressed documents by name and in the menu, and a
// terminal of 80 x 24 that does not grow (tmux does not answer the request).
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "e2e_support.h"
#include "tmux_session.h"

namespace fs = std::filesystem;

namespace {

class Sources : public E2eTest {};

// What a pipe delivers is the document "-": no title box, no menu, no catalogue; Esc
// plays the closing sequence and ends with 0.
TEST_F(Sources, APipeIsTheDocument) {
    struct Case {
        const char* Why;
        const char* Command;
    };
    const Case cases[] = {
        {"a pipe", "(printf 'Aus der Pipe\\n'; sleep 1; seq 1 40) | \"$TOLWEN\"; echo \"EXIT=$?\"; exec sleep 3600"},
        {"-", "(printf 'Aus der Pipe\\n'; seq 1 40) > piped; \"$TOLWEN\" - < piped; echo \"EXIT=$?\"; "
              "exec sleep 3600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Why);
        SessionOptions options;
        options.Command = c.Command;
        Start({{"LIESMICH.TXT", "Ein Dokument\r\n"}}, {}, options);
        ASSERT_TRUE(WaitForText(Session, "Aus der Pipe", 8000)) << CapturePane(Session);
        const std::string page = CapturePane(Session);
        EXPECT_NE(page.find("\u2500-\u2500"), std::string::npos) << "titled -\n" << page;
        EXPECT_EQ(page.find("Weiter mit beliebiger Taste"), std::string::npos);
        SendKeys(Session, {"End"});
        EXPECT_TRUE(WaitForText(Session, "40")) << CapturePane(Session);
        SendKeys(Session, {"Escape"});
        ASSERT_TRUE(WaitForText(Session, "viel Spa")) << CapturePane(Session);
        EXPECT_EQ(CapturePane(Session).find("Infos"), std::string::npos) << "no menu";
        SendKeys(Session, {"Space"});
        EXPECT_TRUE(WaitForText(Session, "EXIT=0")) << CapturePane(Session);
        EXPECT_FALSE(fs::exists(Dir + "/TOLWEN.INF")) << "the folder was not looked at";
        ExpectCleanEnd(EndSession(Session));
        TearDown();
    }
}

// Ctrl-C while the pipe is still being read acts as while a document loads.
TEST_F(Sources, CtrlCWhileThePipeIsReadEndsWithError200) {
    SessionOptions options;
    // The shell that reports the exit code is in the pipeline's process group, which a
    // typed Ctrl-C reaches; it catches the signal (its children keep the default).
    options.Command = "trap : INT; (printf 'Anfang\\n'; exec sleep 30) | \"$TOLWEN\"; echo \"EXIT=$?\"; exec sleep 3600";
    Start({}, {}, options);
    ASSERT_TRUE(WaitForText(Session, "EXIT mit <Esc>")) << CapturePane(Session);
    SendKeys(Session, {"C-c"});
    EXPECT_TRUE(WaitForText(Session, "Runtime error 200")) << CapturePane(Session);
    EXPECT_TRUE(WaitForText(Session, "EXIT=200")) << CapturePane(Session);
}

// Without a terminal to read keys from, a pipe is refused with one line.
TEST_F(Sources, APipeWithoutAControllingTerminalIsRefused) {
    SessionOptions options;
    options.Command = "echo Text | setsid -w \"$TOLWEN\" 2>&1; echo \"EXIT=$?\"; exec sleep 3600";
    Start({}, {}, options);
    EXPECT_TRUE(WaitForText(Session, "tolwen: no terminal to read the keys from")) << CapturePane(Session);
    EXPECT_TRUE(WaitForText(Session, "EXIT=1")) << CapturePane(Session);
}

// "-" names standard input only where it can be a document: a terminal or a folder is
// refused with one line and exit code 2, before the screen is touched.
TEST_F(Sources, DashOnATerminalOrAFolderIsRefused) {
    struct Case {
        const char* Input;
        const char* Message;
    };
    const Case cases[] = {
        {"", "tolwen: cannot read '-': standard input is a terminal"},
        {"< .", "tolwen: cannot read '-': Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Message);
        SessionOptions options;
        options.Command = std::string("\"$TOLWEN\" - ") + c.Input + "; echo \"EXIT=$?\"; exec sleep 3600";
        Start({}, {}, options);
        EXPECT_TRUE(WaitForText(Session, std::string(c.Message) + "\nEXIT=2")) << CapturePane(Session);
        EXPECT_EQ(PaneFormat(Session, "#{alternate_on}"), "0");
        TearDown();
    }
}

// /proc/cpuinfo reads as size 0 until it is read: its text is shown all the same.
TEST_F(Sources, AProcFileIsReadToItsEnd) {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string first;
    std::getline(cpuinfo, first);
    if (first.empty()) GTEST_SKIP() << "no /proc/cpuinfo here";
    first = first.substr(0, first.find_first_of(" \t"));
    SessionOptions options;
    options.Arguments = "/proc/cpuinfo";
    Start({}, {}, options);
    EXPECT_TRUE(WaitForText(Session, "cpuinfo")) << CapturePane(Session);
    EXPECT_TRUE(WaitForText(Session, "\u2502 " + first)) << CapturePane(Session);
    SendKeys(Session, {"End"});
    EXPECT_TRUE(WaitForText(Session, "==>Ende")) << CapturePane(Session);
}

// A gzip-compressed LIESMICH.TXT.gz is the menu's LIESMICH and opens as its text, from
// the menu and by its name; printing aside, the view is that of any document.
TEST_F(Sources, ACompressedDocumentIsInTheMenuAndOpensByName) {
    for (bool byName : {false, true}) {
        SCOPED_TRACE(byName ? "by name" : "from the menu");
        SessionOptions options;
        if (byName) options.Arguments = "LIESMICH.TXT.gz";
        Dir = MakeFixture({{"ANDERES.TXT", "Ein anderes\r\n"}});
        {
            std::ofstream(Dir + "/LIESMICH.TXT") << "Gepackter Text\r\nZweite Zeile\r\n";
        }
        ASSERT_EQ(RunCommand("gzip -n " + ShellQuote(Dir + "/LIESMICH.TXT") + " && echo ok"), "ok\n");
        Session = StartSession(Dir, options);
        if (!byName) {
            PassTitle();
            EXPECT_TRUE(WaitForText(Session, "LIESMICH")) << CapturePane(Session);
            SendKeys(Session, {"Down", "Enter"});
        }
        EXPECT_TRUE(WaitForText(Session, "Gepackter Text")) << CapturePane(Session);
        EXPECT_NE(CapturePane(Session).find("LIESMICH"), std::string::npos) << "titled as the menu's entry";
        SendKeys(Session, {"Escape"});
        EXPECT_TRUE(WaitForText(Session, "EXIT mit <Esc>")) << CapturePane(Session);
        LeaveProgram();
        EXPECT_EQ(WaitForExit(Session), 0);
        EXPECT_TRUE(fs::exists(Dir + "/LIESMICH.TXT.gz"));
        EXPECT_FALSE(fs::exists(Dir + "/LIESMICH.TXT"));
        TearDown();
    }
}

}  // namespace
