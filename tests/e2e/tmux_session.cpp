// tmux harness: sessions, keys, captures and waits by polling.
#include "tmux_session.h"

#include "file_bytes.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/types.h>

namespace {

namespace fs = std::filesystem;

// The pause comes on top of the time the condition itself takes, which for a screen wait is a
// whole tmux run.
constexpr auto PollInterval = std::chrono::milliseconds(20);

// The tmux command line for a session, up to its arguments.
std::string Tmux(const TmuxSession& session) {
    // Outside any tmux the user may be running: its TMUX variable would reach the panes.
    return "env -u TMUX tmux -u -L " + session.Socket + " -f " + ShellQuote(session.WorkDir + "/tmux.conf") + " ";
}

// A new empty directory under the system's temporary directory.
std::string MakeTempDir(const char* prefix) {
    // mkdtemp overwrites the six X's in place, so it needs the string's own writable buffer. When
    // it fails the result is empty, a name that RemoveDirectory ignores.
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    char* made = mkdtemp(pattern.data());
    return made != nullptr ? std::string(made) : std::string();
}

// True when the environment list sets the variable.
bool Sets(const std::vector<std::string>& environment, std::string_view name) {
    // The "=" is part of the comparison, so "LC_ALL" matches "LC_ALL=C" but not a longer name such
    // as "LC_ALL_X=1".
    for (const auto& entry : environment)
        if (entry.compare(0, name.size() + 1, std::string(name) + "=") == 0) return true;
    return false;
}

// Polls a condition until it holds or the time is up.
template <typename Condition>
bool PollUntil(Condition condition, int timeoutMs) {
    // The monotonic clock keeps a change of the system time from stretching or cutting the wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Tested before the deadline, so the condition is tried at least once even with a timeout
        // of 0, and once more after the last sleep.
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(PollInterval);
    }
}

// How long the pane's processes may take to end once their terminal is gone (a
// sanitizer build reports and checks for leaks first) before they are killed.
constexpr int GraceMs = 20000;

// One process as /proc shows it; its start time tells it from a later one with the same id.
struct ProcessEntry {
    int Pid = -1;
    int Session = -1;
    char State = '?';
    // Counted by the kernel in clock ticks since boot; together with Pid it identifies one
    // process.
    unsigned long long Start = 0;
};

// Reads /proc/PID/stat; false when there is no such process.
bool ReadProcess(int pid, ProcessEntry& entry) {
    std::string stat = FileBytes("/proc/" + std::to_string(pid) + "/stat");
    // The command's name stands in parentheses and may itself hold blanks or ")", so only the last
    // ")" marks its end. Splitting the whole line at blanks would shift the fields.
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return false;
    // The fields after the command's name, from the third (state) on.
    std::istringstream fields(stat.substr(close + 1));
    std::vector<std::string> field;
    for (std::string word; fields >> word;) field.push_back(word);
    // The state, field 3 of the line, is field[0], so field n is field[n - 3]: the session id (6)
    // is field[3] and the start time (22) is field[19], which is why 20 entries are needed.
    if (field.size() < 20) return false;
    entry.Pid = pid;
    entry.State = field[0][0];
    entry.Session = std::atoi(field[3].c_str());
    entry.Start = std::strtoull(field[19].c_str(), nullptr, 10);
    return true;
}

// True while the process is there and has not ended (a zombie has ended).
bool Alive(const ProcessEntry& process) {
    // Read afresh on each call. An id that now belongs to a process with another start time counts
    // as ended, so a reused id is neither waited for nor killed.
    ProcessEntry now;
    return ReadProcess(process.Pid, now) && now.Start == process.Start && now.State != 'Z' && now.State != 'X';
}

// Every process of the terminal session that the pane's shell leads, and the tmux server.
std::vector<ProcessEntry> SessionProcesses(const TmuxSession& session) {
    std::vector<ProcessEntry> found;
    ProcessEntry leader;
    // The shell may already be gone. While it can be read, processes started before it are left
    // out; afterwards the session id alone decides.
    bool leaderKnown = session.PanePid > 0 && ReadProcess(session.PanePid, leader);
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
        std::string name = entry.path().filename().string();
        // Only the entries of /proc whose names are all digits are processes.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        ProcessEntry process;
        // A process can end between the listing and this read; it is then passed over.
        if (!ReadProcess(std::atoi(name.c_str()), process)) continue;
        bool inSession = session.PanePid > 0 && process.Session == session.PanePid &&
                         (!leaderKnown || process.Start >= leader.Start);
        // The server is picked by its id because it runs as a daemon outside the pane's terminal
        // session.
        if (inSession || process.Pid == session.ServerPid) found.push_back(process);
    }
    return found;
}

// The command line of a process, its arguments separated by blanks.
std::string CommandLine(int pid) {
    // The kernel separates the arguments with NUL bytes and ends the last one with another, which
    // becomes the trailing blank removed below.
    std::string line = FileBytes("/proc/" + std::to_string(pid) + "/cmdline");
    for (char& ch : line)
        if (ch == '\0') ch = ' ';
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

}  // namespace

const std::string& TolwenProgram() {
    // Worked out once, at the first call; a later change of the variable has no effect. A variable
    // that is set but empty counts as not set and leaves the built-in path.
    static const std::string program = [] {
        const char* chosen = std::getenv("TOLWEN_TEST_PROGRAM");
        return std::string(chosen != nullptr && *chosen != '\0' ? chosen : TOLWEN_BINARY);
    }();
    return program;
}

std::string ShellQuote(std::string_view text) {
    std::string quoted = "'";
    for (char ch : text) {
        // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
        // added and a new one opened: it's becomes 'it'\''s'.
        if (ch == '\'') quoted += "'\\''";
        else quoted += ch;
    }
    return quoted + "'";
}

// Returns only what the command writes to standard output. Its exit status is dropped, so a caller
// that needs to know of success must have it printed, as "&& echo ok" does.
std::string RunCommand(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    pclose(pipe);
    return output;
}

std::string MakeFixture(const std::vector<std::pair<std::string, std::string>>& files) {
    std::string dir = MakeTempDir("tolwen-e2e-");
    for (const auto& [name, contents] : files) {
        // Binary mode keeps the contents byte for byte, including CR LF line ends and code page
        // 437 bytes. The caller removes the directory.
        std::ofstream out(dir + "/" + name, std::ios::binary);
        out << contents;
    }
    return dir;
}

void RemoveDirectory(const std::string& dir) {
    // Does nothing for an empty name and ignores errors. remove_all also takes a single file, so a
    // test can use this to make one document disappear.
    std::error_code ignored;
    if (!dir.empty()) fs::remove_all(dir, ignored);
}

TmuxSession StartSession(const std::string& dir, const SessionOptions& options) {
    TmuxSession session;
    session.WorkDir = MakeTempDir("tolwen-tmux-");
    // The socket is named after the unique work directory, so each session gets a tmux server of
    // its own and kill-server ends no other.
    session.Socket = "tolwen-e2e-" + fs::path(session.WorkDir).filename().string();
    session.Target = "main:0.0";
    {
        // The server reads this file when it starts, so it must be written and closed before
        // new-session; the inner block closes it.
        std::ofstream conf(session.WorkDir + "/tmux.conf");
        conf << "set -sg escape-time 10\n"
             << "set -g remain-on-exit on\n"
             << "set -g status off\n"
             << "set -g default-terminal " << options.Term << "\n";
        // These come last, so a test's setting overrides the ones above.
        for (const auto& setting : options.TmuxSettings) conf << setting << "\n";
    }
    std::string command = options.Command;
    // Only the command built here records the exit code and the terminal modes. With a Command of
    // its own a test must show the result on the screen, since WaitForExit would find no file.
    if (command.empty()) {
        // The pane's shell expands $TOLWEN from the environment set below. With a prelude, exec
        // lets the program take the subshell's place, so it stays a direct child of the pane's
        // shell, where ProgramPid looks.
        command = "\"$TOLWEN\" " + options.Arguments + " " + options.Input;
        // The prelude's settings (limits) reach the program alone, not the recording after it.
        if (!options.Prelude.empty()) command = "(" + options.Prelude + "; exec " + command + ")";
        // The order matters: $? is saved before another command replaces it, and the file gets its
        // final name last. A rename within one directory is atomic, so once "exit" exists, both it
        // and "stty" are complete.
        command += "; echo $? > " + ShellQuote(session.WorkDir + "/exit.tmp") + "; stty -a > " +
                   ShellQuote(session.WorkDir + "/stty") + "; mv " + ShellQuote(session.WorkDir + "/exit.tmp") +
                   " " + ShellQuote(session.WorkDir + "/exit") +
                   // The pane stays alive, so its state (cursor, screen) is the terminal's
                   // after the program, not that of a dead pane.
                   "; exec sleep 3600";
    }
    std::vector<std::string> environment = options.Environment;
    // The defaults are added only where the test sets nothing. The empty NO_COLOR replaces one
    // inherited from the user's environment.
    if (!Sets(environment, "LC_ALL")) environment.push_back("LC_ALL=C.UTF-8");
    if (!Sets(environment, "NO_COLOR")) environment.push_back("NO_COLOR=");
    environment.push_back("TOLWEN=" + TolwenProgram());
    // A sanitizer build writes its reports beside the session's files, where the
    // tests look for them; a plain build ignores these.
    const std::string reports = session.WorkDir + "/sanitizer";
    // log_path is a prefix to which the runtime adds the process id, so every process writes its
    // own file; SanitizerReports finds them by the name's beginning.
    environment.push_back("ASAN_OPTIONS=log_path=" + reports + ":detect_leaks=1");
    environment.push_back("UBSAN_OPTIONS=log_path=" + reports + ":print_stacktrace=1");
    std::string line = Tmux(session) + "new-session -d -s main -x " + std::to_string(options.Width) + " -y " +
                       std::to_string(options.Height) + " -c " + ShellQuote(dir);
    for (const auto& entry : environment) line += " -e " + ShellQuote(entry);
    line += " " + ShellQuote(command);
    std::system(line.c_str());
    // Asked while the server runs, because EndSession needs the values after it has gone. If the
    // session did not start, the answers hold no number, atoi gives 0, and the ids become -1
    // below.
    session.SocketPath = PaneFormat(session, "#{socket_path}");
    session.PanePid = std::atoi(PaneFormat(session, "#{pane_pid}").c_str());
    session.ServerPid = std::atoi(PaneFormat(session, "#{pid}").c_str());
    if (session.PanePid <= 0) session.PanePid = -1;
    if (session.ServerPid <= 0) session.ServerPid = -1;
    return session;
}

SessionEnd EndSession(TmuxSession& session) {
    SessionEnd end;
    // The session is reset at the end, so a second call stops here with an empty result.
    if (session.Socket.empty()) return end;
    // Taken before the server goes: the pane's shell may be the first to end.
    std::vector<ProcessEntry> processes = SessionProcesses(session);
    std::system((Tmux(session) + "kill-server 2>/dev/null").c_str());
    // Also those the pane started since (a sanitizer's helper process, say).
    auto stillThere = [&] {
        // Combines the processes noted before the kill with a fresh scan. The scan finds the
        // server by its id alone, so it is left out there; the first list checks it by start time
        // as well.
        std::vector<ProcessEntry> alive;
        for (const auto& process : processes)
            if (Alive(process)) alive.push_back(process);
        for (const auto& process : SessionProcesses(session))
            if (Alive(process) && process.Pid != session.ServerPid) alive.push_back(process);
        return alive;
    };
    auto allEnded = [&] { return stillThere().empty(); };
    if (!PollUntil(allEnded, GraceMs)) {
        for (const auto& process : stillThere()) {
            // It may have ended since the list was made. The command line is read before the kill,
            // as it cannot be read afterwards.
            if (!Alive(process)) continue;
            end.Killed.push_back(std::to_string(process.Pid) + " " + CommandLine(process.Pid));
            ::kill(process.Pid, SIGKILL);
        }
        // SIGKILL takes effect with a delay, so the processes get up to five seconds to go before
        // their files are removed.
        PollUntil(allEnded, 5000);
    }
    // Read after the processes have ended, when the reports are written out, and before the work
    // directory holding them is removed.
    end.SanitizerReports = SanitizerReports(session);
    std::error_code ignored;
    if (!session.SocketPath.empty()) fs::remove(session.SocketPath, ignored);
    RemoveDirectory(session.WorkDir);
    session = TmuxSession{};
    return end;
}

void SendKeys(const TmuxSession& session, const std::vector<std::string>& keys) {
    std::string line = Tmux(session) + "send-keys -t " + session.Target;
    // Each key is an argument of its own, so tmux looks up names such as "Enter", "C-c" or "M-d"
    // one by one.
    for (const auto& key : keys) line += " " + ShellQuote(key);
    std::system(line.c_str());
}

void SendText(const TmuxSession& session, std::string_view text) {
    // With -l tmux looks up no key names: "Enter" is typed as five letters.
    std::system((Tmux(session) + "send-keys -l -t " + session.Target + " " + ShellQuote(text)).c_str());
}

void SendBytes(const TmuxSession& session, std::string_view bytes) {
    std::string line = Tmux(session) + "send-keys -H -t " + session.Target;
    // Room for a blank, two hex digits and the closing NUL. The loop's byte is unsigned, so 9B
    // gives " 9b" and not a sign-extended number.
    char hex[4];
    for (unsigned char byte : bytes) {
        std::snprintf(hex, sizeof hex, " %02x", byte);
        line += hex;
    }
    std::system(line.c_str());
}

void ResizeWindow(const TmuxSession& session, int width, int height) {
    std::system((Tmux(session) + "resize-window -t main -x " + std::to_string(width) + " -y " +
                 std::to_string(height))
                    .c_str());
}

std::string CapturePane(const TmuxSession& session, bool colours) {
    // With -e the capture keeps the colour and attribute sequences that ParseColourCapture reads;
    // without it the result is plain text.
    return RunCommand(Tmux(session) + "capture-pane -p " + (colours ? "-e " : "") + "-t " + session.Target);
}

bool WaitForText(const TmuxSession& session, std::string_view text, int timeoutMs) {
    // Each try takes a new capture. Its rows are joined by newlines, so the text may span rows if
    // it contains "\n".
    return PollUntil([&] { return CapturePane(session).find(text) != std::string::npos; }, timeoutMs);
}

bool WaitForTextGone(const TmuxSession& session, std::string_view text, int timeoutMs) {
    // An empty capture also counts as the text being gone.
    return PollUntil([&] { return CapturePane(session).find(text) == std::string::npos; }, timeoutMs);
}

std::string PaneFormat(const TmuxSession& session, std::string_view format) {
    std::string value =
        RunCommand(Tmux(session) + "display-message -p -t " + session.Target + " " + ShellQuote(format));
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
}

std::optional<int> WaitForExit(const TmuxSession& session, int timeoutMs) {
    std::string path = session.WorkDir + "/exit";
    // No value means the time ran out, which keeps a hanging program apart from one that ended
    // with 0.
    if (!PollUntil([&] { return fs::exists(path); }, timeoutMs)) return std::nullopt;
    return std::atoi(FileBytes(path).c_str());
}

// Complete once WaitForExit has returned a value, because the modes are written before the exit
// file gets its name.
std::string ModesAfterExit(const TmuxSession& session) { return FileBytes(session.WorkDir + "/stty"); }

std::string RunTmux(const TmuxSession& session, const std::string& arguments) {
    return RunCommand(Tmux(session) + arguments);
}

std::string SanitizerReports(const TmuxSession& session) {
    std::string reports;
    std::error_code ignored;
    if (session.WorkDir.empty()) return reports;
    for (const auto& entry : fs::directory_iterator(session.WorkDir, ignored))
        if (entry.path().filename().string().rfind("sanitizer", 0) == 0) reports += FileBytes(entry.path().string());
    return reports;
}

int ProgramPid(const TmuxSession& session) {
    std::string shell = std::to_string(session.PanePid);
    // The kernel lists the direct children separated by blanks, and atoi takes the first. Without
    // a child the result is -1.
    std::string children = FileBytes("/proc/" + shell + "/task/" + shell + "/children");
    int pid = std::atoi(children.c_str());
    return pid > 0 ? pid : -1;
}

namespace {

// Applies the parameters of one SGR sequence to the drawing state.
void ApplySgr(PaneCell& state, const std::vector<int>& params) {
    // A sequence without parameters, ESC[m, resets everything just as ESC[0m does.
    if (params.empty()) {
        state = PaneCell{};
        return;
    }
    for (std::size_t i = 0; i < params.size(); ++i) {
        // Colours are stored as 0 to 7, bright ones as 8 to 15 and the terminal's default as -1:
        // 34 gives 4, 94 gives 94 - 90 + 8 = 12.
        int p = params[i];
        if (p == 0) state = PaneCell{};
        else if (p == 1) state.Bold = true;
        else if (p == 4) state.Underline = true;
        else if (p == 5) state.Blink = true;
        else if (p == 7) state.Reverse = true;
        else if (p == 22) state.Bold = false;
        else if (p == 24) state.Underline = false;
        else if (p == 25) state.Blink = false;
        else if (p == 27) state.Reverse = false;
        else if (p >= 30 && p <= 37) state.Foreground = p - 30;
        else if (p == 39) state.Foreground = -1;
        else if (p >= 40 && p <= 47) state.Background = p - 40;
        else if (p == 49) state.Background = -1;
        else if (p >= 90 && p <= 97) state.Foreground = p - 90 + 8;
        else if (p >= 100 && p <= 107) state.Background = p - 100 + 8;
        else if ((p == 38 || p == 48) && i + 2 < params.size() && params[i + 1] == 5) {
            (p == 38 ? state.Foreground : state.Background) = params[i + 2];
            // Steps over the 5 and the colour number, which would otherwise be read as attributes:
            // in 38;5;4 they would turn on blink and underline.
            i += 2;
        }
    }
}

}  // namespace

std::vector<PaneRow> ParseColourCapture(std::string_view capture) {
    std::vector<PaneRow> rows(1);
    // Kept across newlines: attributes hold until a sequence changes them, not until the row ends.
    PaneCell state;
    std::size_t i = 0;
    while (i < capture.size()) {
        unsigned char byte = static_cast<unsigned char>(capture[i]);
        if (byte == '\n') {
            rows.emplace_back();
            ++i;
        } else if (byte == 0x1B && i + 1 < capture.size() && capture[i + 1] == '[') {
            // A control sequence ends at its first byte from 40h to 7Eh. Only those ending in "m"
            // change the drawing state; others are skipped without making a cell.
            std::size_t end = i + 2;
            while (end < capture.size() && !(capture[end] >= 0x40 && capture[end] <= 0x7E)) ++end;
            if (end < capture.size() && capture[end] == 'm') {
                std::vector<int> params;
                std::string number;
                for (std::size_t k = i + 2; k <= end; ++k) {
                    if (capture[k] == ';' || k == end) {
                        // A separator always closes a parameter, so an empty one counts as 0:
                        // "1;;31" gives 1, 0, 31. A bare "m" adds none, which leaves the list
                        // empty for ApplySgr.
                        if (!number.empty() || capture[k] == ';') params.push_back(std::atoi(number.c_str()));
                        number.clear();
                    } else {
                        number += capture[k];
                    }
                }
                ApplySgr(state, params);
            }
            i = end + 1;
        } else {
            // The first byte of a UTF-8 character tells its length: E2 95 94, a box corner, takes
            // three bytes and makes one cell. Columns therefore match the screen as long as every
            // character is one column wide.
            std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
            PaneCell cell = state;
            cell.Text = std::string(capture.substr(i, length));
            rows.back().push_back(cell);
            i += length;
        }
    }
    // The newline that ends the capture opens one row too many. Empty rows further up stay, so row
    // numbers still match the screen.
    if (rows.back().empty()) rows.pop_back();
    return rows;
}

std::vector<PaneRow> CaptureCells(const TmuxSession& session) {
    return ParseColourCapture(CapturePane(session, true));
}

PaneCell CellAt(const std::vector<PaneRow>& rows, int x, int y) {
    // Positions count from 1, as on the PC's screen. A captured row can be shorter than the
    // terminal is wide, so a place beyond its end reads as a blank in default colours.
    if (y < 1 || y > static_cast<int>(rows.size())) return PaneCell{" "};
    const PaneRow& row = rows[y - 1];
    if (x < 1 || x > static_cast<int>(row.size())) return PaneCell{" "};
    return row[x - 1];
}
