// Printing through a real CUPS server: the bytes that reach the printer, the device
// dialog for a stopped queue, a queue that rejects jobs, a missing queue and no server,
// a job the server will not create; misbehaving servers and a relay that stalls in
// each phase of a print run, with the outcome, the time to it, Ctrl-C and SIGTERM in
// every phase, and nothing printed from a cut-off job; a libcups that lacks functions.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cups_server.h"
#include "e2e_support.h"
#include "file_bytes.h"
#include "print_stand_ins.h"

namespace {

// One document line in code page 437 (the file) and as the printer shows it (UTF-8).
struct PrintLine {
    std::string Cp437;
    std::string Utf8;
};

// 30 lines: two pages. Paragraph and section signs, a bullet, box pieces, umlauts, a
// tab (printed as the blanks up to its stop) and an escape character among them.
std::vector<PrintLine> HandbookLines() {
    std::vector<PrintLine> lines;
    for (int i = 1; i <= 30; ++i) {
        std::string n = (i < 10 ? "0" : "") + std::to_string(i);
        if (i == 2) lines.push_back({"\x15 3 und \x14 4 \x07 Punkt", "§ 3 und ¶ 4 • Punkt"});
        else if (i == 3) lines.push_back({"\xC9\xCD\xCD\xBB \xDA\xC4\xBF \xB3", "╔══╗ ┌─┐ │"});
        else if (i == 4) lines.push_back({"Gr\x81\xE1" "e aus dem \x99lgarten", "Grüße aus dem Ölgarten"});
        else if (i == 5) lines.push_back({"Spalte\tzwei \x1B[31m", "Spalte  zwei ←[31m"});
        else lines.push_back({"Zeile " + n, "Zeile " + n});
    }
    return lines;
}

std::string HandbookFile() {
    std::string text;
    for (const auto& line : HandbookLines()) text += line.Cp437 + "\r\n";
    return text;
}

// The printout: header, 23 lines, eight empty lines, header, the last 7 lines, four
// empty lines; CR LF throughout.
std::string ExpectedPrintout() {
    const std::string header = std::string(52, ' ') + "HANDBUCH\r\n";
    std::string out = "Seite 1" + header;
    auto lines = HandbookLines();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i == 23) {
            for (int k = 0; k < 8; ++k) out += "\r\n";
            out += "Seite 2" + header;
        }
        out += lines[i].Utf8 + "\r\n";
    }
    return out + "\r\n\r\n\r\n\r\n";
}

class Printing : public E2eTest {
protected:
    void SetUp() override {
        Server = StartCupsServer(ExtraConfig());
        // A machine on which the print server cannot run fails here, loudly.
        ASSERT_GT(Server.Pid, 0) << Server.Error;
    }
    void TearDown() override {
        E2eTest::TearDown();
        StopCupsServer(Server);
        RemoveDirectory(Home);
    }
    virtual std::vector<std::string> ExtraConfig() { return {}; }

    // Starts the program on the handbook disk against the server. With no queue named
    // the server's default is used: no LPDEST, no PRINTER, no lpoptions of the user.
    void StartOnServer(const std::string& printer = "", const FixtureFiles& files = {}) {
        Home = MakeFixture({});
        SessionOptions options;
        // The log of the run lies in the home folder, outside the documents'.
        options.Environment = {ServerSetting(Server), "HOME=" + Home, "TOLWEN_LOG=" + Home + "/tolwen.log"};
        options.Prelude = "unset LPDEST PRINTER";
        if (!printer.empty()) options.Prelude += "; export PRINTER=" + printer;
        Start(files.empty() ? FixtureFiles{{"HANDBUCH.TXT", HandbookFile()}} : files, {}, options);
        PassTitle();
        SendKeys(Session, {"Enter"});
        ASSERT_TRUE(WaitForText(Session, "ESC\u2500Ende")) << CapturePane(Session);
    }

    // P, then the device dialog, then Space brings the view back as it was.
    void ExpectDeviceDialog(const std::string& view, int timeoutMs = 5000) {
        SendKeys(Session, {"p"});
        ASSERT_TRUE(WaitForText(Session, "Ger\u00e4te-Fehler", timeoutMs)) << CapturePane(Session);
        EXPECT_TRUE(WaitForText(Session, "  Der Drucker ist nicht eingeschaltet !")) << CapturePane(Session);
        EXPECT_TRUE(WaitForText(Session, "Dr\u00fccke die Leertaste")) << CapturePane(Session);
        SendKeys(Session, {"Space"});
        EXPECT_TRUE(WaitForCapture(Session, view, true)) << CapturePane(Session);
    }

    CupsServer Server;
    std::string Home;
};

// The server's default queue prints the layout byte for byte as soon as the print run
// ends, while the program still runs; then the queue is stopped, set to reject jobs,
// removed, and the server is stopped: each time P gives the device dialog.
TEST_F(Printing, PrintsOnTheDefaultQueueAndRefusesAQueueThatIsNotReady) {
    ASSERT_EQ(CupsCommand(Server, "lpadmin -d " + Server.Queue), "");
    StartOnServer();
    SendKeys(Session, {"PageDown"});
    ASSERT_TRUE(WaitForText(Session, "Page Down")) << CapturePane(Session);
    const std::string view = CapturePane(Session, true);

    SendKeys(Session, {"p"});
    ASSERT_TRUE(WaitForText(Session, "Druckerausgabe von HANDBUCH")) << CapturePane(Session);
    EXPECT_TRUE(WaitForText(Session, "     HANDBUCH wird gedruckt ! Bitte warten !")) << CapturePane(Session);
    ASSERT_TRUE(WaitForText(Session, "Dr\u00fccke die Leertaste")) << CapturePane(Session);
    EXPECT_EQ(WaitForPrintout(Server), ExpectedPrintout()) << "printed while the prompt waits";
    SendKeys(Session, {"Space"});
    EXPECT_TRUE(WaitForCapture(Session, view, true)) << CapturePane(Session);

    struct Refusal {
        std::string Command;  // makes the queue not ready
        std::string Why;
    };
    const Refusal refusals[] = {
        {"cupsdisable " + Server.Queue, "stopped"},
        {"cupsenable " + Server.Queue + " && cupsreject " + Server.Queue, "rejecting jobs"},
        {"cupsaccept " + Server.Queue + " && lpadmin -x " + Server.Queue, "removed"},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.Why);
        ClearPrintout(Server);
        CupsCommand(Server, refusal.Command);
        ExpectDeviceDialog(view);
    }
    StopCupsServer(Server);
    {
        SCOPED_TRACE("no server");
        ExpectDeviceDialog(view);
    }
    SendKeys(Session, {"Escape"});
    LeaveProgram();
    EXPECT_EQ(WaitForExit(Session), 0);
    ExpectTerminalGivenBack();

    // The log holds each step of the run and each refusal, and no line of the document.
    const std::string log = FileBytes(Home + "/tolwen.log");
    for (const std::string& step : {" print    readiness: queue \"" + Server.Queue + "\" ready\n",
                                    std::string(" created\n"), std::string(" print    piece of "),
                                    std::string(": whole document confirmed\n"), std::string(" released\n"),
                                    " print    readiness: queue \"" + Server.Queue + "\" not ready\n"})
        EXPECT_NE(log.find(step), std::string::npos) << step << "\n" << log;
    EXPECT_EQ(log.find("Zeile 07"), std::string::npos) << log;
    EXPECT_EQ(log.find("Punkt"), std::string::npos) << log;
}

// A UTF-8 document's characters whose code page 437 codes are control codes ("○" 09h,
// "♀" 0Ch, "◘" 08h) are printed as those glyphs; the file's own tab comes as blanks and
// its own form feed stays a form feed, and the printout's line ends stay CR LF.
TEST_F(Printing, GlyphsOfControlCodesArePrintedAsGlyphs) {
    ASSERT_EQ(CupsCommand(Server, "lpadmin -d " + Server.Queue), "");
    const std::string text = "Ring \xE2\x97\x8B Tab\tEnde\r\nVenus \xE2\x99\x80 Seite\fneu\r\n\xE2\x97\x98\r\n";
    StartOnServer("", {{"GLYPHEN.TXT", text}});
    SendKeys(Session, {"p"});
    ASSERT_TRUE(WaitForText(Session, "Druckerausgabe von GLYPHEN", 20000)) << CapturePane(Session);
    ASSERT_TRUE(WaitForText(Session, "Dr\u00fccke die Leertaste", 20000)) << CapturePane(Session);
    const std::string expected = "Seite 1" + std::string(53, ' ') + "GLYPHEN\r\n" +
                                 "Ring \u25CB Tab      Ende\r\nVenus \u2640 Seite\fneu\r\n\u25D8\r\n\r\n\r\n\r\n\r\n";
    EXPECT_EQ(WaitForPrintout(Server), expected);
    SendKeys(Session, {"Space"});
    ASSERT_TRUE(WaitForText(Session, "ESC\u2500Ende")) << CapturePane(Session);
    SendKeys(Session, {"Escape"});
    LeaveProgram();
    EXPECT_EQ(WaitForExit(Session), 0);
}

// PRINTER names the queue; one that the server does not have gives the dialog.
TEST_F(Printing, PrinterNamesTheQueue) {
    StartOnServer("nosuchqueue");
    ExpectDeviceDialog(CapturePane(Session, true));
    E2eTest::TearDown();
    RemoveDirectory(Home);

    StartOnServer(Server.Queue);
    SendKeys(Session, {"p"});
    ASSERT_TRUE(WaitForText(Session, "Dr\u00fccke die Leertaste")) << CapturePane(Session);
    EXPECT_EQ(WaitForPrintout(Server), ExpectedPrintout());
    SendKeys(Session, {"Space"});
    SendKeys(Session, {"Escape"});
    LeaveProgram();
    EXPECT_EQ(WaitForExit(Session), 0);
}

// Milliseconds since the start.
long long MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// Waits until the process has ended (gone or a zombie); false after the timeout.
bool WaitForProcessEnd(int pid, int timeoutMs) {
    auto start = std::chrono::steady_clock::now();
    while (MsSince(start) < timeoutMs) {
        // Read with plain calls: the file can vanish in the middle of a read.
        std::string text;
        int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            char buffer[512];
            ssize_t got = read(fd, buffer, sizeof buffer);
            if (got > 0) text.assign(buffer, static_cast<std::size_t>(got));
            ::close(fd);
        }
        std::size_t close = text.rfind(')');
        if (text.empty() || (close != std::string::npos && text.compare(close, 3, ") Z") == 0)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The server on a local socket, as most machines reach theirs: the same print run
// over a Unix-domain connection.
class LocalSocket : public Printing {
protected:
    std::vector<std::string> ExtraConfig() override { return {"Listen @DIR@/cups.sock"}; }
};

TEST_F(LocalSocket, PrintsOverIt) {
    Home = MakeFixture({});
    SessionOptions options;
    options.Environment = {"CUPS_SERVER=" + Server.Dir + "/cups.sock", "HOME=" + Home};
    options.Prelude = "unset LPDEST; export PRINTER=" + Server.Queue;
    Start({{"HANDBUCH.TXT", HandbookFile()}}, {}, options);
    PassTitle();
    SendKeys(Session, {"Enter"});
    ASSERT_TRUE(WaitForText(Session, "ESC\u2500Ende")) << CapturePane(Session);
    SendKeys(Session, {"p"});
    ASSERT_TRUE(WaitForText(Session, "Dr\u00fccke die Leertaste", 20000)) << CapturePane(Session);
    EXPECT_EQ(WaitForPrintout(Server), ExpectedPrintout());
    SendKeys(Session, {"Space"});
    SendKeys(Session, {"Escape"});
    LeaveProgram();
    EXPECT_EQ(WaitForExit(Session), 0);
}

// A queue whose server refuses to create the job: it holds as many jobs as it may, or
// it wants a password for creating jobs. Nothing has been sent: the device dialog,
// the view comes back, nothing is printed.
struct RefusalCase {
    std::string Why;
    std::vector<std::string> Config;
};

// Test names show the case's name, not its bytes.
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.Why; }

class RefusedJob : public Printing, public ::testing::WithParamInterface<RefusalCase> {
protected:
    std::vector<std::string> ExtraConfig() override { return GetParam().Config; }
};

TEST_P(RefusedJob, GivesTheDeviceDialog) {
    if (GetParam().Why == "quota") {
        std::string held = CupsCommand(Server, "echo wartet | lp -d " + Server.Queue + " -H hold");
        ASSERT_NE(held.find("request id"), std::string::npos) << held;
    }
    StartOnServer(Server.Queue);
    ExpectDeviceDialog(CapturePane(Session, true), 20000);
    SendKeys(Session, {"Escape"});
    LeaveProgram();
    EXPECT_EQ(WaitForExit(Session), 0);
    ExpectTerminalGivenBack();
    EXPECT_EQ(WaitForPrintout(Server, 1000), "") << "something was printed";
}

INSTANTIATE_TEST_SUITE_P(
    Printing, RefusedJob,
    ::testing::Values(RefusalCase{"quota", {"MaxJobsPerPrinter 1"}},
                      RefusalCase{"password", {"<Policy default>", "  <Limit Create-Job Print-Job>",
                                               "    AuthType Basic", "    Require valid-user", "  </Limit>",
                                               "  <Limit All>", "    Order allow,deny", "    Allow from 127.0.0.1",
                                               "  </Limit>", "</Policy>"}}),
    [](const auto& info) { return info.param.Why; });

// 200,000 lines, some 8 MB: more than the connection's buffers hold, so a server that
// stops taking data holds the sending up.
std::string LargeDocument() {
    std::string text;
    text.reserve(8'500'000);
    for (int i = 1; i <= 200000; ++i) text += "Zeile " + std::to_string(i) + " .................................\r\n";
    return text;
}

// The phases of a print run, each made to stall by its stand-in.
struct Phase {
    std::string Name;
    StandInSettings Settings;  // Relay: the target port is the private server's
    bool Large = false;        // the large document
    bool JobCreated = false;   // the stall comes after the job was created
    bool Fails = false;        // the run ends as a failed job (else the device dialog)
    int DeadlineMs = 0;        // the deadline that ends the stall, as the README gives it
};

// The release of a job, its Release-Job request (IPP 2.0, operation 000Dh): a request no
// other step sends.
const std::string ReleaseRequest("\x02\x00\x00\x0D", 4);

StandInSettings PausedThenStalled() {
    // The server's word that it has the whole document comes 4 s late; then the
    // release stalls. A release sharing the deadline of that word would end 4 s early.
    StandInSettings settings = StandInOf(StandInKind::Relay, ReleaseRequest);
    settings.PauseAfter = "last-document";
    settings.PauseMs = 4000;
    return settings;
}

const Phase Phases[] = {
    {"Connecting", StandInOf(StandInKind::Closed), false, false, false, 5000},
    {"AskingForTheQueue", StandInOf(StandInKind::Silent), false, false, false, 5000},
    {"CreatingTheJob", StandInOf(StandInKind::Relay, "job-hold-until"), false, false, false, 10000},
    // The link stops in the middle of the document, in both directions.
    {"Sending", StandInOf(StandInKind::Relay, "Zeile 60000 "), true, true, true, 10000},
    // The whole document arrives, the server's confirmation does not.
    {"Finishing", StandInOf(StandInKind::Relay, "Seite 1", true), false, true, true, 10000},
    {"Releasing", PausedThenStalled(), false, true, true, 10000},
};

void PrintTo(const Phase& phase, std::ostream* out) { *out << phase.Name; }

class PrintPhase : public Printing, public ::testing::WithParamInterface<Phase> {
protected:
    void TearDown() override {
        if (Relay) StopStandIn(*Relay);
        Printing::TearDown();
    }

    // The program on the disk, pointed at the phase's stand-in; the view is open.
    void StartOnStandIn() {
        StandInSettings settings = GetParam().Settings;
        settings.TargetPort = Server.Port;
        Relay = StartStandIn(settings);
        Home = MakeFixture({});
        SessionOptions options;
        options.Environment = {"CUPS_SERVER=127.0.0.1:" + std::to_string(Relay->Port), "HOME=" + Home};
        options.Prelude = "unset LPDEST; export PRINTER=" + Server.Queue;
        Start({{"HANDBUCH.TXT", GetParam().Large ? LargeDocument() : HandbookFile()}}, {}, options);
        PassTitle();
        SendKeys(Session, {"Enter"});
        ASSERT_TRUE(WaitForText(Session, "ESC\u2500Ende", 20000)) << CapturePane(Session);
    }

    // P, then until the run has reached the phase's stall.
    void PrintUntilStalled() {
        SendKeys(Session, {"p"});
        if (Relay->Settings.Kind == StandInKind::Relay) {
            ASSERT_TRUE(PollFor([&] { return Relay->Triggered.load(); }, 30000)) << CapturePane(Session);
        } else if (Relay->Settings.Kind == StandInKind::Silent) {
            ASSERT_TRUE(PollFor([&] { return Relay->Connections.load() > 0; }, 5000));
        }
        // Time for the program to be waiting inside the phase.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }

    // Nothing reached the printer, and no job is left that could still print: the run's
    // job was cancelled, or it never got all its data and stays held.
    void ExpectNothingPrinted() {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        EXPECT_EQ(access((Server.Dir + "/out/printed").c_str(), F_OK), -1) << "the cut-off job was printed";
        std::string jobs = CupsCommand(Server, "lpstat -l -o " + Server.Queue);
        std::cout << "[ jobs     ] " << (jobs.empty() ? "none left\n" : jobs);
    }

    static bool PollFor(const std::function<bool()>& condition, int timeoutMs) {
        auto start = std::chrono::steady_clock::now();
        while (!condition()) {
            if (MsSince(start) > timeoutMs) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    std::unique_ptr<StandIn> Relay;
};

// Left alone, each stall ends by the program's own deadline: the device dialog where
// nothing was sent yet, else a failed job (error 160, terminal given back); and it ends
// not before the deadline and within about one and a half times it. A stall of the
// readiness check is timed from P (its deadline starts after P), one inside a job from
// the moment the stand-in stalled it (its step began a moment before, so a few hundred
// milliseconds are allowed there); a release after a paused confirmation, from the
// pause, must take the pause and a whole deadline of its own.
TEST_P(PrintPhase, StallEndsByItself) {
    using Clock = std::chrono::steady_clock;
    StartOnStandIn();
    const std::string view = CapturePane(Session, true);
    auto start = Clock::now();
    PrintUntilStalled();
    Clock::time_point ended;
    if (GetParam().Fails) {
        EXPECT_EQ(WaitForExit(Session, 40000), 160) << CapturePane(Session);
        ended = Clock::now();
        std::cout << "[ outcome  ] " << GetParam().Name << ": Runtime error 160 after " << MsSince(start)
                  << " ms from P\n";
        EXPECT_TRUE(WaitForText(Session, "Runtime error 160")) << CapturePane(Session);
        ExpectTerminalGivenBack();
        ExpectNothingPrinted();
        EXPECT_EQ(CupsCommand(Server, "lpstat -o " + Server.Queue), "") << "the failed job was not cancelled";
    } else {
        ASSERT_TRUE(WaitForText(Session, "Ger\u00e4te-Fehler", 40000)) << CapturePane(Session);
        ended = Clock::now();
        std::cout << "[ outcome  ] " << GetParam().Name << ": device dialog after " << MsSince(start)
                  << " ms from P\n";
        SendKeys(Session, {"Space"});
        EXPECT_TRUE(WaitForCapture(Session, view, true)) << CapturePane(Session);
        SendKeys(Session, {"Escape"});
        LeaveProgram();
        EXPECT_EQ(WaitForExit(Session), 0);
        ExpectNothingPrinted();
    }
    const int deadline = GetParam().DeadlineMs;
    auto at = [](const std::atomic<std::int64_t>& ns) { return Clock::time_point(std::chrono::nanoseconds(ns.load())); };
    auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    if (GetParam().Settings.Kind != StandInKind::Relay) {
        EXPECT_GE(ms(ended - start), deadline) << "ended before the deadline";
        EXPECT_LE(ms(ended - start), deadline * 3 / 2) << "ended well after the deadline";
    } else {
        ASSERT_NE(Relay->TriggeredAt.load(), 0);
        const auto stalled = at(Relay->TriggeredAt);
        EXPECT_LE(ms(ended - stalled), deadline * 3 / 2) << "ended well after the deadline";
        if (GetParam().Settings.PauseMs == 0) {
            EXPECT_GE(ms(ended - stalled), deadline - 300) << "ended before the deadline";
        } else {
            ASSERT_NE(Relay->PausedAt.load(), 0);
            EXPECT_GE(ms(ended - at(Relay->PausedAt)), GetParam().Settings.PauseMs + deadline - 300)
                << "the release did not have a deadline of its own";
        }
    }
}

// Ctrl-C and SIGTERM while the run is stalled end the program at once: Ctrl-C with
// error 200 (work in progress), SIGTERM by the signal; the terminal is given back and
// a job already created is cancelled, or at least never printed.
TEST_P(PrintPhase, CtrlCAndSigtermEndItAtOnce) {
    struct Ending {
        std::string Name;
        int ExitCode;
    };
    for (const Ending& ending : {Ending{"Ctrl-C", 200}, Ending{"SIGTERM", 128 + SIGTERM}}) {
        SCOPED_TRACE(ending.Name);
        StartOnStandIn();
        int pid = ProgramPid(Session);
        ASSERT_GT(pid, 0);
        PrintUntilStalled();
        auto start = std::chrono::steady_clock::now();
        if (ending.ExitCode == 200) SendKeys(Session, {"C-c"});
        else kill(pid, SIGTERM);
        EXPECT_TRUE(WaitForProcessEnd(pid, 5000));
        std::cout << "[ ended    ] " << GetParam().Name << ", " << ending.Name << ": program gone after "
                  << MsSince(start) << " ms\n";
        EXPECT_EQ(WaitForExit(Session), ending.ExitCode) << CapturePane(Session);
        if (ending.ExitCode == 200) {
            EXPECT_TRUE(WaitForText(Session, "Runtime error 200")) << CapturePane(Session);
        }
        ExpectTerminalGivenBack();
        if (GetParam().JobCreated) {
            ExpectNothingPrinted();
            EXPECT_EQ(CupsCommand(Server, "lpstat -o " + Server.Queue), "") << "the job was not cancelled";
            CupsCommand(Server, "cancel -a " + Server.Queue);
        }
        StopStandIn(*Relay);
        Relay.reset();
        E2eTest::TearDown();
        RemoveDirectory(Home);
    }
}

INSTANTIATE_TEST_SUITE_P(Printing, PrintPhase, ::testing::ValuesIn(Phases),
                         [](const auto& info) { return info.param.Name; });

// A run killed outright in the middle of the document (no cancel can go out): the
// server is left with part of a held job, which it never prints.
TEST_F(Printing, KilledMidDocumentNeverPrintsThePart) {
    StandInSettings settings = StandInOf(StandInKind::Relay, "Zeile 60000 ");
    settings.TargetPort = Server.Port;
    auto relay = StartStandIn(settings);
    Home = MakeFixture({});
    SessionOptions options;
    options.Environment = {"CUPS_SERVER=127.0.0.1:" + std::to_string(relay->Port), "HOME=" + Home};
    options.Prelude = "unset LPDEST; export PRINTER=" + Server.Queue;
    Start({{"HANDBUCH.TXT", LargeDocument()}}, {}, options);
    PassTitle();
    SendKeys(Session, {"Enter"});
    ASSERT_TRUE(WaitForText(Session, "ESC\u2500Ende", 20000)) << CapturePane(Session);
    int pid = ProgramPid(Session);
    ASSERT_GT(pid, 0);
    SendKeys(Session, {"p"});
    auto start = std::chrono::steady_clock::now();
    while (!relay->Triggered && MsSince(start) < 30000) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(relay->Triggered.load()) << CapturePane(Session);
    kill(pid, SIGKILL);
    EXPECT_TRUE(WaitForProcessEnd(pid, 5000));
    // The relay sees the program go and ends its link to the server in mid-document.
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    EXPECT_EQ(access((Server.Dir + "/out/printed").c_str(), F_OK), -1) << "part of the document was printed";
    std::string jobs = CupsCommand(Server, "lpstat -l -o " + Server.Queue);
    EXPECT_NE(jobs.find("job-hold-until-specified"), std::string::npos) << "the job should still lie held on the server: " << jobs;
    std::cout << "[ jobs     ] " << jobs;
    StopStandIn(*relay);
}

// Servers that never let a print run come to an answer: the backlog is full, the
// connection is taken but never answered, or the answer comes a byte at a time and
// never ends. A view does not contact the server; P gives the device dialog by the
// program's own deadline, whatever the server does.
TEST(PrintingWithoutAnswer, ViewDoesNotAskAndPrintRunGivesUp) {
    for (StandInKind kind : {StandInKind::Closed, StandInKind::Silent, StandInKind::Dripping}) {
        auto standIn = StartStandIn(StandInOf(kind));
        SCOPED_TRACE(static_cast<int>(kind));
        SessionOptions options;
        options.Environment = {"CUPS_SERVER=127.0.0.1:" + std::to_string(standIn->Port)};
        std::string dir = MakeFixture({{"HANDBUCH.TXT", HandbookFile()}});
        TmuxSession session = StartSession(dir, options);
        ASSERT_TRUE(WaitForText(session, "Weiter mit beliebiger Taste")) << CapturePane(session);
        SendKeys(session, {"Space"});
        ASSERT_TRUE(WaitForText(session, "EXIT mit <Esc>")) << CapturePane(session);
        SendKeys(session, {"Enter"});
        ASSERT_TRUE(WaitForText(session, "ESC\u2500Ende")) << CapturePane(session);
        EXPECT_EQ(standIn->Connections, 0) << "the view asked the print server";
        auto start = std::chrono::steady_clock::now();
        SendKeys(session, {"p"});
        EXPECT_TRUE(WaitForText(session, "Ger\u00e4te-Fehler", 30000)) << CapturePane(session);
        const char* names[] = {"full backlog", "silent", "dripping"};
        std::cout << "[ waited   ] P on a server that never answers (" << names[static_cast<int>(kind)]
                  << "): dialog after " << MsSince(start) << " ms\n";
        if (kind != StandInKind::Closed) {
            EXPECT_GT(standIn->Connections, 0) << "the print run did not ask";
        }
        SendKeys(session, {"Space"});
        EXPECT_TRUE(WaitForTextGone(session, "Ger\u00e4te-Fehler")) << CapturePane(session);
        ExpectCleanEnd(EndSession(session));
        RemoveDirectory(dir);
        StopStandIn(*standIn);
    }
}

// A libcups.so.2 that lacks most of the functions the program calls is found before
// the real one: the program still starts and views, and P gives the device dialog.
TEST_F(E2eTest, IncompletePrintLibraryMeansNotReady) {
    SessionOptions options;
    options.Prelude = "export LD_LIBRARY_PATH=" + ShellQuote(INCOMPLETE_CUPS_DIR);
    Start({{"HANDBUCH.TXT", HandbookFile()}}, {}, options);
    PassTitle();
    SendKeys(Session, {"Enter"});
    ASSERT_TRUE(WaitForText(Session, "ESC\u2500Ende")) << CapturePane(Session);
    const std::string view = CapturePane(Session, true);
    SendKeys(Session, {"p"});
    ASSERT_TRUE(WaitForText(Session, "Ger\u00e4te-Fehler")) << CapturePane(Session);
    EXPECT_TRUE(WaitForText(Session, "  Der Drucker ist nicht eingeschaltet !")) << CapturePane(Session);
    SendKeys(Session, {"Space"});
    EXPECT_TRUE(WaitForCapture(Session, view, true)) << CapturePane(Session);
    SendKeys(Session, {"Escape"});
    LeaveProgram();
    EXPECT_EQ(WaitForExit(Session), 0);
    ExpectTerminalGivenBack();
}

}  // namespace
