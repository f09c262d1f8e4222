// Text streams: line ends, Ctrl-Z, long lines, UTF-8 decoding (also across chunk
// boundaries), error numbers with and without checking, and the all-or-nothing write.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "fixture_dir.h"
#include "guard/break_guard.h"
#include "platform/text/cp437.h"
#include "platform/headless/headless_console.h"
#include "platform/runtime/runtime.h"
#include "platform/files/text_stream.h"
#include "unprivileged.h"

namespace {

// All lines of a file as ReadLine delivers them until AtEndOfFile.
std::vector<std::string> ReadAll(const std::string& dosName, bool* utf8 = nullptr) {
    TextStream s;
    BindStream(s, dosName);
    OpenRead(s);
    std::vector<std::string> lines;
    String255 line;
    while (!AtEndOfFile(s)) {
        ReadLine(s, line);
        lines.push_back(line.Str());
    }
    if (utf8) *utf8 = s.Utf8;
    CloseStream(s);
    return lines;
}

class TextStreamTest : public ::testing::Test {
protected:
    void SetUp() override { UseHeadlessConsole(); }
    void TearDown() override {
        IoChecking = true;
        LastIoError();
    }
    FixtureDir dir;
};

using Lines = std::vector<std::string>;

TEST_F(TextStreamTest, ReadsLinesEndedByCrLfCrOrLfUpToCtrlZ) {
    struct Case {
        std::string bytes;
        Lines lines;
        bool utf8;
    };
    const std::string l300(300, 'x');
    const Case cases[] = {
        {"", {}, false},
        {"a\r\nb\r\n", {"a", "b"}, false},
        {"a\rb\r", {"a", "b"}, false},
        {"a\nb", {"a", "b"}, false},
        {"a\r\n\r\nb", {"a", "", "b"}, false},
        {"\n\n", {"", ""}, false},
        {"a\n\rb", {"a", "", "b"}, false},  // LF then CR: two line ends
        {"a\r\r\nb", {"a", "", "b"}, false},
        {"\x1a" "a\r\n", {}, false},
        {"ab\x1a" "cd\r\n", {"ab"}, false},
        {"a\r\x1a\nb", {"a"}, false},
        {"\tx \r\n", {"\tx "}, false},
        {l300 + "\r\nnext", {std::string(255, 'x'), "next"}, false},
        {"\x81\xE1\r\n", {"\x81\xE1"}, false},                      // code page 437 bytes
        {"Gr\xC3\xBC\xC3\x9F\r\n", {"Gr\x81\xE1"}, true},            // UTF-8 "Grüß"
        {"\xE2\x95\x90\xE2\x82\xAC\n", {"\xCD" "EUR"}, true},       // "═€": € has the stand-in "EUR"
        {std::string(253, 'x') + "\xE2\x84\xA2\n", {std::string(253, 'x') + "(T"}, true},  // "™" cut at 255
        {"\xEF\xBB\xBF" "abc\n", {"abc"}, true},                     // byte order mark
        {"\xC3\xBC \xFF\n", {"\xC3\xBC \xFF"}, false},               // malformed: bytes as they are
        {"\xC0\xAF\n", {"\xC0\xAF"}, false},                         // overlong: bytes as they are
        {"\xC3\xBC\x1a\xFF", {"\x81"}, true},                        // only the text before Ctrl-Z counts
        {"\xC3\r\n", {"\xC3"}, false},                               // sequence cut short
    };
    for (const Case& c : cases) {
        FixtureDir::Write("T.TXT", c.bytes);
        bool utf8 = false;
        EXPECT_EQ(ReadAll("T.TXT", &utf8), c.lines) << testing::PrintToString(c.bytes);
        EXPECT_EQ(utf8, c.utf8) << testing::PrintToString(c.bytes);
    }
}

TEST_F(TextStreamTest, UnicodeWidthsCountCharactersAndMaximumCuts) {
    std::string text;
    for (int i = 0; i < 300; ++i) text += "\xC3\xBC";
    FixtureDir::Write("U.TXT", text + "\r\nok\r\n");
    EXPECT_EQ(ReadAll("U.TXT"), (Lines{std::string(255, '\x81'), "ok"}));
    TextStream s;
    BindStream(s, "U.TXT");
    OpenRead(s);
    String255 line;
    ReadLine(s, line, 3);
    EXPECT_EQ(line.Str(), "\x81\x81\x81");
    ReadLine(s, line, 3);
    EXPECT_EQ(line.Str(), "ok");
    CloseStream(s);
}

TEST_F(TextStreamTest, Utf8TextShowsEveryGlyphOfCodePage437) {
    // Each code's glyph in UTF-8, the PC symbols below 20h and 7Fh included (the arrow of
    // 1Ah does not end the text). The symbols of the line-end codes 0Ah and 0Dh, and
    // characters code page 437 lacks without a stand-in, become "?" and end no line.
    std::string utf8, codes;
    for (int code = 1; code < 0x100; ++code) {
        if (code == '\n' || code == '\r') continue;
        AppendUtf8(utf8, Cp437ToUnicode(static_cast<std::uint8_t>(code)));
        codes += static_cast<char>(code);
    }
    ASSERT_EQ(codes.size(), 253u);
    FixtureDir::Write("G.TXT", utf8 + "\r\n\xE2\x99\xAA|\xE2\x97\x99|\xE2\x80\x9E|\xF0\x9F\x98\x80\r\nende\r\n");
    bool decoded = false;
    EXPECT_EQ(ReadAll("G.TXT", &decoded), (Lines{codes.substr(0, 253), "?|?|,,|?", "ende"}));
    EXPECT_TRUE(decoded);
}

TEST_F(TextStreamTest, LineEndsAndCharactersSplitAtAChunkBoundaryReadCorrectly) {
    constexpr std::size_t Chunk = TextChunkSize;
    // A CR as the chunk's last byte and its LF as the next chunk's first.
    FixtureDir::Write("CR.TXT", std::string(Chunk - 1, 'a') + "\r\nb\r\n");
    EXPECT_EQ(ReadAll("CR.TXT"), (Lines{std::string(255, 'a'), "b"}));
    // "═" (three bytes) cut after one and after two of its bytes, "ü" after one.
    for (std::size_t cut : {1, 2}) {
        for (const char* ch : {"\xE2\x95\x90", "\xC3\xBC"}) {
            std::string seq = ch;
            if (cut >= seq.size()) continue;
            std::string filler;
            while (filler.size() + 140 < Chunk) filler += std::string(98, 'f') + "\r\n";
            std::string head = std::string(Chunk - cut - filler.size(), 'a');
            FixtureDir::Write("S.TXT", filler + head + seq + "z\r\n");
            Lines lines = ReadAll("S.TXT");
            ASSERT_FALSE(lines.empty());
            std::string expect = head.substr(0, 255);
            if (head.size() < 255) expect += (seq.size() == 3 ? "\xCD" : "\x81") + std::string("z");
            EXPECT_EQ(lines.back(), expect) << "cut " << cut << " of " << seq.size();
        }
    }
}

TEST_F(TextStreamTest, OpensByDosNameButOnlyRegularFiles) {
    FixtureDir::Write("readme.txt", "r\n");
    FixtureDir::Write("my notes.txt", "n\n");
    mkdir("sub", 0755);
    mkfifo("pipe.txt", 0644);
    EXPECT_EQ(ReadAll("README.TXT"), Lines{"r"});
    EXPECT_EQ(ReadAll("MYNO~592.TXT"), Lines{"n"});
    IoChecking = false;
    const std::pair<const char*, int> failures[] = {
        {"MISSING.TXT", 2}, {"sub", 5}, {"SUB", 5}, {"pipe.txt", 5}, {"LPT1", 5}};
    for (const auto& [name, number] : failures) {
        TextStream s;
        BindStream(s, name);
        OpenRead(s);  // a FIFO must not block here
        EXPECT_EQ(LastIoError(), number) << name;
        EXPECT_EQ(s.Mode, StreamMode::Closed) << name;
    }
}

TEST_F(TextStreamTest, PendingErrorBlocksOperationsUntilRead) {
    FixtureDir::Write("A.TXT", "a\r\n");
    IoChecking = false;
    TextStream missing, good;
    BindStream(missing, "NONE.TXT");
    OpenRead(missing);
    BindStream(good, "A.TXT");
    OpenRead(good);  // does nothing: the first failure is still pending
    EXPECT_EQ(good.Mode, StreamMode::Closed);
    EXPECT_EQ(LastIoError(), 2);
    EXPECT_EQ(LastIoError(), 0);  // reading cleared it
    OpenRead(good);
    EXPECT_EQ(good.Mode, StreamMode::Input);
    EXPECT_EQ(LastIoError(), 0);

    String255 line;
    WriteText(good, "x");
    EXPECT_EQ(LastIoError(), 105);
    TextStream closed;
    BindStream(closed, "A.TXT");
    ReadLine(closed, line);
    EXPECT_EQ(LastIoError(), 103);
    CloseStream(closed);
    EXPECT_EQ(LastIoError(), 103);
    TextStream out;
    BindStream(out, "B.TXT");
    OpenWrite(out);
    ReadLine(out, line);
    EXPECT_EQ(LastIoError(), 104);
    CloseStream(out);
    CloseStream(good);
    EXPECT_EQ(LastIoError(), 0);
}

TEST_F(TextStreamTest, FailureWithCheckingOnEndsTheProgram) {
    EXPECT_EXIT(
        {
            TextStream s;
            BindStream(s, "NONE.TXT");
            OpenRead(s);
        },
        testing::ExitedWithCode(2), "Runtime error 002 at");
}

TEST_F(TextStreamTest, WritesCrLfLinesAndReplacesTheFoundFileWhenClosed) {
    FixtureDir::Write("tolwen.inf", "old\r\n");
    chmod("tolwen.inf", 0640);
    TextStream s;
    BindStream(s, "TOLWEN.INF");
    OpenWrite(s);
    WriteText(s, "Infos");
    WriteLineEnd(s);
    WriteInteger(s, 2);
    WriteLineEnd(s);
    WriteInteger(s, -42, 5);
    WriteInteger(s, 7, 0);
    WriteLineEnd(s);
    EXPECT_EQ(FixtureDir::Read("tolwen.inf"), "old\r\n");  // untouched until closed
    CloseStream(s);
    EXPECT_EQ(FixtureDir::Read("tolwen.inf"), "Infos\r\n2\r\n  -427\r\n");
    EXPECT_EQ(FixtureDir::Names(), Lines{"tolwen.inf"});  // no second file, no temporary left
    struct stat st {};
    stat("tolwen.inf", &st);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    BindStream(s, "NEW.INF");
    OpenWrite(s);
    WriteText(s, "x");
    CloseStream(s);
    EXPECT_EQ(FixtureDir::Read("NEW.INF"), "x");
}

TEST_F(TextStreamTest, FileReadAsUtf8IsWrittenBackAsUtf8) {
    FixtureDir::Write("TOLWEN.INF", "Gr\xC3\xBC\xC3\x9F" "e\r\n");
    TextStream s;
    BindStream(s, "TOLWEN.INF");
    OpenRead(s);
    String255 line;
    ReadLine(s, line);
    CloseStream(s);
    ASSERT_TRUE(s.Utf8);
    BindStream(s, "TOLWEN.INF");
    OpenWrite(s);
    WriteText(s, line.View());
    // The PC symbols below 20h become their glyphs too; a tab stays a tab.
    WriteText(s, " \xCD\x01\x15\x1A\x7F\t.");
    WriteLineEnd(s);
    CloseStream(s);
    EXPECT_EQ(FixtureDir::Read("TOLWEN.INF"),
              "Gr\xC3\xBC\xC3\x9F" "e \xE2\x95\x90\xE2\x98\xBA\xC2\xA7\xE2\x86\x92\xE2\x8C\x82\t.\r\n");
}

// Runs body in a child process; returns its exit code, or -1 when it did not exit.
int InChild(const std::function<int()>& body) {
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(TextStreamTest, FailedWriteLeavesTheOldFileAndNoTemporary) {
    FixtureDir::Write("TOLWEN.INF", "old\r\n");
    // A file size limit makes the write fail for every user, root included.
    auto writeTooMuch = [] {
        rlimit limit{16 * 1024, 16 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        signal(SIGXFSZ, SIG_IGN);
        TextStream s;
        BindStream(s, "TOLWEN.INF");
        OpenWrite(s);
        for (int i = 0; i < 2000; ++i) {
            WriteText(s, std::string(100, 'x'));
            WriteLineEnd(s);
        }
        CloseStream(s);
    };
    IoChecking = false;
    EXPECT_EQ(InChild([&] {
                  writeTooMuch();
                  return LastIoError();
              }),
              101);
    IoChecking = true;
    EXPECT_EXIT(writeTooMuch(), testing::ExitedWithCode(101), "Runtime error 101");
    EXPECT_EQ(FixtureDir::Read("TOLWEN.INF"), "old\r\n");
    EXPECT_EQ(FixtureDir::Names(), Lines{"TOLWEN.INF"});

    // A target whose folder is a file: path not found, nothing created.
    IoChecking = false;
    TextStream s;
    BindStream(s, "TOLWEN.INF/X.INF");
    OpenWrite(s);
    EXPECT_EQ(LastIoError(), 3);
    EXPECT_EQ(FixtureDir::Names(), Lines{"TOLWEN.INF"});
}

TEST_F(TextStreamTest, ReadOnlyFileSystemGives150AndKeepsTheFile) {
    mkdir("ro", 0755);
    // In a private mount namespace: a small file system holding the old file, then
    // made read-only. Needs the right to mount; skipped elsewhere.
    int code = InChild([] {
        if (unshare(CLONE_NEWNS) != 0) return 77;
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
        if (mount("tmpfs", "ro", "tmpfs", 0, "size=64k") != 0) return 77;
        FixtureDir::Write("ro/TOLWEN.INF", "old\r\n");
        if (mount(nullptr, "ro", nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return 77;
        if (chdir("ro") != 0) return 77;
        IoChecking = false;
        // Writing other contents fails with 150; the contents the file holds are no write.
        auto write = [](const char* name, const char* text) {
            TextStream s;
            BindStream(s, name);
            OpenWrite(s);
            WriteText(s, text);
            CloseStream(s);
            return LastIoError();
        };
        if (write("TOLWEN.INF", "new\r\n") != 150 || write("OTHER.INF", "new\r\n") != 150) return 2;
        if (write("TOLWEN.INF", "old\r\n") != 0) return 3;
        if (FixtureDir::Read("TOLWEN.INF") != "old\r\n" || FixtureDir::Names().size() != 1) return 1;
        return 0;
    });
    if (code == 77) GTEST_SKIP() << "no right to mount a file system here";
    EXPECT_EQ(code, 0);
}

TEST_F(TextStreamTest, ReadOnlyFileIsRefusedInAReadOnlyFolderAWritableFileIsRewrittenInPlace) {
    if (auto reason = CannotDropPrivileges()) GTEST_SKIP() << *reason;
    FixtureDir::Write("TOLWEN.INF", "old\r\n");
    // Root writes into read-only folders and files: the write runs in a child as an
    // ordinary user owning the folder and the file, and its exit code is the error number.
    GiveToUnprivileged(".");
    GiveToUnprivileged("TOLWEN.INF");
    IoChecking = false;
    auto write = [](const char* name, const char* text) {
        BecomeUnprivileged();
        TextStream s;
        BindStream(s, name);
        OpenWrite(s);
        WriteText(s, text);
        CloseStream(s);
        std::_Exit(LastIoError());
    };
    struct stat before {};
    stat("TOLWEN.INF", &before);
    chmod("TOLWEN.INF", 0444);
    EXPECT_EXIT(write("TOLWEN.INF", "new\r\n"), testing::ExitedWithCode(5), "");
    EXPECT_EXIT(write("TOLWEN.INF", "old\r\n"), testing::ExitedWithCode(0), "");  // already so: no write
    EXPECT_EQ(FixtureDir::Read("TOLWEN.INF"), "old\r\n");
    chmod("TOLWEN.INF", 0644);
    chmod(".", 0555);
    EXPECT_EXIT(write("NEW.INF", "new\r\n"), testing::ExitedWithCode(5), "");
    EXPECT_EXIT(write("TOLWEN.INF", "longer than before\r\n"), testing::ExitedWithCode(0), "");
    EXPECT_EQ(FixtureDir::Read("TOLWEN.INF"), "longer than before\r\n");
    EXPECT_EXIT(write("TOLWEN.INF", "short\r\n"), testing::ExitedWithCode(0), "");
    EXPECT_EQ(FixtureDir::Read("TOLWEN.INF"), "short\r\n");
    chmod(".", 0755);
    struct stat after {};
    stat("TOLWEN.INF", &after);
    EXPECT_EQ(after.st_ino, before.st_ino);  // the same file, rewritten where it is
    EXPECT_EQ(FixtureDir::Names(), Lines{"TOLWEN.INF"});
}

TEST_F(TextStreamTest, ProgramEndDuringAWriteRemovesTheTemporary) {
    FixtureDir::Write("TOLWEN.INF", "old\r\n");
    auto startWrite = [] {
        static TextStream s;
        BindStream(s, "TOLWEN.INF");
        OpenWrite(s);
        WriteText(s, std::string(70000, 'n'));  // some of it already on disk
    };
    EXPECT_EXIT(
        {
            startWrite();
            EndProgram(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            startWrite();
            FatalError(203);
        },
        testing::ExitedWithCode(203), "Runtime error 203");
    EXPECT_EXIT(
        {
            startWrite();
            TerminateSignal = SIGTERM;
            CheckTerminateSignal();
        },
        testing::KilledBySignal(SIGTERM), "");
    EXPECT_EQ(FixtureDir::Read("TOLWEN.INF"), "old\r\n");
    EXPECT_EQ(FixtureDir::Names(), Lines{"TOLWEN.INF"});
}

TEST_F(TextStreamTest, PrinterStreamIsOpenForWritingAndFeedsTheSink) {
    static std::string printed;
    printed.clear();
    PrinterSink = [](std::string_view bytes) { printed.append(bytes); };
    StartPrinterOut();
    EXPECT_EQ(PrinterOut.Target, StreamTarget::Printer);
    EXPECT_EQ(PrinterOut.Mode, StreamMode::Output);
    WriteText(PrinterOut, "Seite");
    WriteInteger(PrinterOut, 1, 3);
    EXPECT_EQ(printed, "");  // the printer gets whole lines
    WriteLineEnd(PrinterOut);
    EXPECT_EQ(printed, "Seite  1\r\n");
    WriteText(PrinterOut, "ohne Zeilenende");
    EXPECT_EQ(printed, "Seite  1\r\n");
    EndPrintRun(PrinterOut);  // the end of a print run sends what is left
    EXPECT_EQ(printed, "Seite  1\r\nohne Zeilenende");
    EXPECT_EQ(PrinterOut.Mode, StreamMode::Output);
    EXPECT_EQ(LastIoError(), 0);
    PrinterSink = nullptr;

    TextStream standard;
    BindStream(standard, "");
    EXPECT_EQ(standard.Target, StreamTarget::Standard);
}

}  // namespace

namespace {

// The encoding is decided where the first non-ASCII byte comes, from what follows it
// within the look ahead: an ASCII start of any length does not decide it, and a
// malformed byte beyond the look ahead in a UTF-8 text becomes "?".
TEST_F(TextStreamTest, EncodingIsDecidedAtTheFirstNonAsciiByteFromABoundedLookAhead) {
    const std::string ascii(3 * TextChunkSize + 5, 'a');  // no line end: one long line
    const std::string far(EncodingLookahead + TextChunkSize, 'b');
    struct Case {
        const char* name;
        std::string bytes;
        std::string last;  // the last line read
        bool utf8;
    };
    const Case cases[] = {
        {"UTF-8 after chunks of ASCII", ascii + "\n\xC3\xBC" "ber\n", "\x81" "ber", true},
        {"code page 437 after chunks of ASCII", ascii + "\n\x81" "ber\n", "\x81" "ber", false},
        {"malformed within the look ahead", "\xC3\xBC\n" + std::string(1000, 'c') + "\n\xFF\n", "\xFF", false},
        {"malformed beyond the look ahead", "\xC3\xBC\n" + far + "\n\xFF" "x\n", "?x", true},
    };
    for (const Case& c : cases) {
        FixtureDir::Write("E.TXT", c.bytes);
        bool utf8 = false;
        Lines lines = ReadAll("E.TXT", &utf8);
        ASSERT_FALSE(lines.empty()) << c.name;
        EXPECT_EQ(lines.back(), c.last) << c.name;
        EXPECT_EQ(utf8, c.utf8) << c.name;
    }
}

// A document of 40 GB without a line end (sparse): its title line's start is read from
// the first chunk alone.
TEST_F(TextStreamTest, ReadLineStartReadsOnlyWhatTheLineNeeds) {
    FixtureDir::Write("HUGE.TXT", "\xFA" "Titel");
    ASSERT_EQ(truncate("HUGE.TXT", 40LL << 30), 0);
    TextStream s;
    BindStream(s, "HUGE.TXT");
    OpenRead(s);
    String255 line;
    ReadLineStart(s, line, 255);
    EXPECT_EQ(line.View().substr(0, 6), "\xFA" "Titel");
    EXPECT_EQ(line.Size(), 255u);
    EXPECT_LE(s.ReadOffset, TextChunkSize);
    CloseStream(s);
}

// Ctrl-C while the reader skips the rest of an endless line (a 40 GB sparse file)
// ends the program with error 200 long before the line's end is reached.
TEST_F(TextStreamTest, CtrlCWhileSkippingAnEndlessLineEndsAtOnce) {
    FixtureDir::Write("HUGE.TXT", "x");
    ASSERT_EQ(truncate("HUGE.TXT", 40LL << 30), 0);
    const auto started = std::chrono::steady_clock::now();
    int code = InChild([] {
        StartRuntime();
        StartBreakGuard();
        itimerval timer{};
        timer.it_value.tv_usec = 100 * 1000;
        setitimer(ITIMER_REAL, &timer, nullptr);
        signal(SIGALRM, [](int) { raise(SIGINT); });
        TextStream s;
        BindStream(s, "HUGE.TXT");
        OpenRead(s);
        String255 line;
        ReadLine(s, line, 255);
        return 0;  // the whole line was skipped: too late
    });
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(code, 200);
    EXPECT_LT(took, std::chrono::seconds(3));
}

}  // namespace
