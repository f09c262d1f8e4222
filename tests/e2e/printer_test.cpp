// Printing through a real CUPS server: the bytes that reach the printer, the device
// dialog for a stopped queue, a queue that rejects jobs, a missing queue and no server,
// a server that never answers, a job the server refuses, and a libcups that lacks
// functions.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cups_server.h"
#include "e2e_support.h"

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
    void StartOnServer(const std::string& printer = "") {
        Home = MakeFixture({});
        SessionOptions options;
        options.Environment = {ServerSetting(Server), "HOME=" + Home};
        options.Prelude = "unset LPDEST PRINTER";
        if (!printer.empty()) options.Prelude += "; export PRINTER=" + printer;
        Start({{"HANDBUCH.TXT", HandbookFile()}}, {}, options);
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

// A queue that accepts the check but refuses the job (it holds as many jobs as it may):
// the run ends the program with error 160 and the terminal given back.
class RefusedJob : public Printing {
protected:
    std::vector<std::string> ExtraConfig() override { return {"MaxJobsPerPrinter 1"}; }
};

TEST_F(RefusedJob, EndsTheProgramWithError160) {
    std::string held = CupsCommand(Server, "echo wartet | lp -d " + Server.Queue + " -H hold");
    ASSERT_NE(held.find("request id"), std::string::npos) << held;
    StartOnServer(Server.Queue);
    SendKeys(Session, {"p"});
    EXPECT_EQ(WaitForExit(Session, 20000), 160) << CapturePane(Session);
    EXPECT_TRUE(WaitForText(Session, "Runtime error 160")) << CapturePane(Session);
    ExpectTerminalGivenBack();
}

// True when a connection waits in the listener's backlog, not yet accepted.
bool ConnectionWaiting(int listener) {
    pollfd entry{listener, POLLIN, 0};
    return poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN) != 0;
}

// A server that takes connections but never answers: opening the document does not
// contact it, so the view comes at once; P waits for libcups' time-out, then the
// dialog comes; nothing hangs.
TEST(PrintingWithoutAnswer, ViewDoesNotAskAndPrintRunTimesOut) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 16), 0);  // connections wait in the backlog, never accepted
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    SessionOptions options;
    options.Environment = {"CUPS_SERVER=127.0.0.1:" + std::to_string(ntohs(address.sin_port))};
    std::string dir = MakeFixture({{"HANDBUCH.TXT", HandbookFile()}});
    TmuxSession session = StartSession(dir, options);
    ASSERT_TRUE(WaitForText(session, "Weiter mit beliebiger Taste")) << CapturePane(session);
    SendKeys(session, {"Space"});
    ASSERT_TRUE(WaitForText(session, "EXIT mit <Esc>")) << CapturePane(session);
    SendKeys(session, {"Enter"});
    ASSERT_TRUE(WaitForText(session, "ESC\u2500Ende")) << CapturePane(session);
    EXPECT_FALSE(ConnectionWaiting(listener)) << "the view asked the print server";
    auto start = std::chrono::steady_clock::now();
    SendKeys(session, {"p"});
    EXPECT_TRUE(WaitForText(session, "Ger\u00e4te-Fehler", 20000)) << CapturePane(session);
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::cout << "[ waited   ] P on a server that never answers: dialog after " << waited.count() << " ms\n";
    EXPECT_TRUE(ConnectionWaiting(listener)) << "the print run did not ask the print server";
    SendKeys(session, {"Space"});
    EXPECT_TRUE(WaitForTextGone(session, "Ger\u00e4te-Fehler")) << CapturePane(session);
    EndSession(session);
    RemoveDirectory(dir);
    close(listener);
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
