// The private CUPS server of the printing tests.
#include "cups_server.h"

#include "file_bytes.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tmux_session.h"

namespace {

namespace fs = std::filesystem;

// The stream is a temporary that closes at the end of its statement, so the text is on file before
// chmod runs. The explicit chmod gives the file exactly the wanted mode whatever the umask is.
void WriteText(const std::string& path, const std::string& text, mode_t mode = 0644) {
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), mode);
}

// A loopback port that nothing listens on right now.
int FreePort() {
    // Binding to port 0 makes the kernel pick an unused port, which getsockname then reads back.
    // The result stays 0 if either call fails. Closing the socket frees the port for cupsd, but
    // also for anyone else until cupsd binds it.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

// True once something accepts connections on the loopback port.
bool Listening(int port) {
    // The answer does not tell which process is listening, so StartCupsServer also asks Running
    // about its own child.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// True while the child is still running.
bool Running(int pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }

// Writes the configuration, the filter and the PPD into the server's folders.
void WriteConfiguration(const CupsServer& s, const std::vector<std::string>& extraConfig) {
    const std::string& d = s.Dir;
    std::string conf = "Listen 127.0.0.1:" + std::to_string(s.Port) +
                       "\n"
                       "LogLevel info\n"
                       "Browsing No\n"
                       "WebInterface No\n"
                       "DefaultAuthType None\n"
                       "<Location />\n  Order allow,deny\n  Allow from 127.0.0.1\n</Location>\n"
                       "<Location /admin>\n  Order allow,deny\n  Allow from 127.0.0.1\n</Location>\n"
                       "";
    // Extra lines may bring a policy of their own in place of the open one.
    bool ownPolicy = false;
    // rfind with position 0 is a prefix test: the line must begin exactly with "<Policy default>",
    // without indentation, to keep the open policy out.
    for (const auto& line : extraConfig) ownPolicy = ownPolicy || line.rfind("<Policy default>", 0) == 0;
    if (!ownPolicy)
        conf += "<Policy default>\n  <Limit All>\n    Order allow,deny\n    Allow from 127.0.0.1\n"
                "  </Limit>\n</Policy>\n";
    // Each line is taken by value, because the replacement below changes it and a further attempt
    // needs the caller's list with its markers intact.
    for (std::string line : extraConfig) {
        // 5 is the length of "@DIR@". Every occurrence is replaced, so "@DIR@/a @DIR@/b" gets the
        // folder twice; the loop ends because the folder's path holds no such marker.
        for (std::size_t at; (at = line.find("@DIR@")) != std::string::npos;) line.replace(at, 5, d);
        conf += line + "\n";
    }
    WriteText(d + "/conf/cupsd.conf", conf);
    // State, spool and logs all lie in the private folder, while programs and data come from the
    // installed CUPS. FileDevice must be on, or cupsd refuses the file: device that the queue
    // prints to.
    WriteText(d + "/conf/cups-files.conf",
              "FileDevice Yes\n"
              "ServerRoot " + d + "/conf\n"
              "StateDir " + d + "/state\n"
              "CacheDir " + d + "/cache\n"
              "RequestRoot " + d + "/spool\n"
              "TempDir " + d + "/tmp\n"
              "ServerBin /usr/lib/cups\n"
              "DataDir /usr/share/cups\n"
              "AccessLog " + d + "/log/access_log\n"
              "ErrorLog " + d + "/log/error_log\n"
              "PageLog " + d + "/log/page_log\n"
              "Printcap " + d + "/state/printcap\n"
              "SystemGroup root\n");
    // The filter gets the job as a file (sixth argument) or on standard input.
    WriteText(d + "/passthru", "#!/bin/sh\nif [ -n \"$6\" ]; then exec cat -- \"$6\"; else exec cat; fi\n", 0755);
    // The cupsFilter line sends text/plain jobs straight to the passthru script above, named by
    // its absolute path, so the device receives the job's bytes unconverted.
    WriteText(d + "/test.ppd",
              "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
              "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n*PCFileName: \"TOLWEN.PPD\"\n"
              "*Manufacturer: \"Test\"\n*Product: \"(Test)\"\n*ModelName: \"Pass-through\"\n"
              "*ShortNickName: \"Pass-through\"\n*NickName: \"Pass-through\"\n*PSVersion: \"(3010.000) 0\"\n"
              "*cupsFilter: \"text/plain 0 " + d + "/passthru\"\n"
              "*OpenUI *PageSize/Page Size: PickOne\n*DefaultPageSize: A4\n"
              "*PageSize A4/A4: \"<</PageSize[595 842]>>setpagedevice\"\n*CloseUI: *PageSize\n"
              "*DefaultImageableArea: A4\n*ImageableArea A4: \"0 0 595 842\"\n"
              "*DefaultPaperDimension: A4\n*PaperDimension A4: \"595 842\"\n");
}

// Starts cupsd on the prepared folders; its output goes to its log folder.
int SpawnCupsd(const CupsServer& s) {
    pid_t pid = fork();
    if (pid == 0) {
        // A test that dies leaves no server behind.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Truncating here means that after several attempts the error text quotes only the last
        // one's output.
        int log = open((s.Dir + "/log/cupsd.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int none = open("/dev/null", O_RDONLY);
        dup2(none, 0);
        dup2(log, 1);
        dup2(log, 2);
        std::string conf = s.Dir + "/conf/cupsd.conf", files = s.Dir + "/conf/cups-files.conf";
        // With -f cupsd stays in the foreground, so the pid returned to the parent is the server
        // itself and can be signalled and waited for.
        execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit skips the exit handlers and buffered output copied
        // from the test process, and the ended child stops the caller's wait early.
        _exit(127);
    }
    return pid;
}

}  // namespace

std::string ServerSetting(const CupsServer& server) { return "CUPS_SERVER=127.0.0.1:" + std::to_string(server.Port); }

std::string CupsCommand(const CupsServer& server, const std::string& command) {
    // The braces make 2>&1 cover the whole command line, and the export reaches every program in
    // it, as in "lpstat -p; lpstat -o".
    return RunCommand("export " + ServerSetting(server) + "; { " + command + "; } 2>&1");
}

CupsServer StartCupsServer(const std::vector<std::string>& extraConfig) {
    CupsServer s;
    if (access("/usr/sbin/cupsd", X_OK) != 0) {
        s.Error = "/usr/sbin/cupsd is missing (Debian package cups-daemon)";
        return s;
    }
    // cupsd runs its filters as the lp user: every folder on the way must be open to
    // others, which the system's temporary folder is and a checkout may not be.
    std::string pattern = "/tmp/tolwen-cups-XXXXXX";
    // mkdtemp replaces the six X characters in place, so pattern holds the real path afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        s.Error = "cannot make a folder under /tmp";
        return s;
    }
    s.Dir = pattern;
    // mkdtemp creates the folder with mode 0700, which would lock the lp user out.
    chmod(s.Dir.c_str(), 0755);
    // "conf" has to come before "conf/ppd", since create_directory makes one level only.
    for (const char* sub : {"conf", "conf/ppd", "state", "cache", "spool", "tmp", "log", "out"}) {
        fs::create_directory(s.Dir + "/" + sub);
        chmod((s.Dir + "/" + sub).c_str(), 0755);
    }
    chmod((s.Dir + "/out").c_str(), 0777);
    // A port taken between the choice and the start gets a second choice.
    for (int attempt = 0; attempt < 3 && s.Pid < 0; ++attempt) {
        // The port is part of cupsd.conf, so each attempt writes the configuration anew before
        // starting the server.
        s.Port = FreePort();
        WriteConfiguration(s, extraConfig);
        int pid = SpawnCupsd(s);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        // The wait ends as soon as the child exits, for example because its port was taken, and
        // does not use up the 15 seconds.
        while (Running(pid) && !Listening(s.Port) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Both conditions are needed: a port that answers while the child is dead belongs to some
        // other process.
        if (Running(pid) && Listening(s.Port)) {
            s.Pid = pid;
        } else {
            // The child is killed and reaped before the next attempt, so two servers never share
            // these folders.
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    if (s.Pid < 0) {
        s.Error = "cupsd did not start: " + FileBytes(s.Dir + "/log/cupsd.out") + FileBytes(s.Dir + "/log/error_log");
        return s;
    }
    std::string added = CupsCommand(s, "lpadmin -p " + s.Queue + " -E -v file://" + s.Dir + "/out/printed -P " +
                                           s.Dir + "/test.ppd");
    // Success is judged by the state that lpstat reports, in its English wording, and lpadmin's
    // output is kept only for the error text.
    std::string state = CupsCommand(s, "lpstat -p " + s.Queue);
    if (state.find("printer " + s.Queue + " is idle") == std::string::npos) {
        // The log has to be read before StopCupsServer, which deletes it with the folder and sets
        // Pid to -1.
        s.Error = "the queue was not set up: " + added + state + FileBytes(s.Dir + "/log/error_log");
        StopCupsServer(s);
    }
    return s;
}

void StopCupsServer(CupsServer& server) {
    if (server.Pid > 0) {
        // SIGTERM lets cupsd shut down by itself; SIGKILL follows only after ten seconds. On the
        // normal path Running has already reaped the child through waitpid.
        kill(server.Pid, SIGTERM);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Running(server.Pid) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (Running(server.Pid)) {
            kill(server.Pid, SIGKILL);
            waitpid(server.Pid, nullptr, 0);
        }
        // With Pid at -1, a second call sends no signal.
        server.Pid = -1;
    }
    if (!server.Dir.empty()) {
        std::error_code ec;
        // The error_code overload reports a failed removal without throwing, so cleanup cannot
        // abort a test.
        fs::remove_all(server.Dir, ec);
    }
}

std::string WaitForPrintout(const CupsServer& server, int timeoutMs) {
    std::string device = server.Dir + "/out/printed";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        // The file is checked first, which spares starting lpstat while nothing is printed.
        // CupsCommand also returns error output, so a failing lpstat counts as not finished.
        bool done = access(device.c_str(), F_OK) == 0 && CupsCommand(server, "lpstat -o " + server.Queue).empty();
        if (done) return FileBytes(device);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "";
}

// Call this before sending the next job: with an old file present and the queue still empty,
// WaitForPrintout would return the old bytes at once. A missing file is no problem.
void ClearPrintout(const CupsServer& server) { unlink((server.Dir + "/out/printed").c_str()); }
