// The whole program against the tools a user would pick instead, side by side in the
// same rounds: tolwen runs in a pseudo-terminal of 80 x 25 (or --size), gets key bytes
// and is timed until the expected text has reached the terminal; each peer is timed the same way
// (a pager in its own pseudo-terminal) or to its end (wc, grep, ls). Prints one table
// with the median, minimum and maximum of each side and of the ratio, taken round by round.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../bench_files.h"
#include "../../tests/e2e/memory_cgroup.h"
#include "down_bound.h"
#include "../../tests/e2e/cups_server.h"
#include "../../tests/e2e/tmux_session.h"

extern char** environ;

// A shell command's output, for the print server's commands (as the end-to-end tests
// run them).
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

namespace {

namespace fs = std::filesystem;

std::string Tolwen;  // the binary
std::string Only;    // run only the groups of cases whose names contain this (empty: all)
std::string Term = "xterm-256color";  // TERM of tolwen and less
long long TenBytes = 10LL * 1000 * 1000 * 1000;  // the size of the "ten" group's document (--ten-bytes)

bool Wanted(const char* group) { return Only.empty() || std::string(group).find(Only) != std::string::npos; }
fs::path Work;       // the bench's own files

double NowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

[[noreturn]] void Die(const std::string& why) {
    std::fprintf(stderr, "pty_bench: %s\n", why.c_str());
    std::error_code ignored;
    if (!Work.empty()) fs::remove_all(Work, ignored);
    std::exit(1);
}

// A program in a pseudo-terminal, with the screen it has drawn: a small terminal
// that understands the xterm sequences a terminal library sends (cursor moves,
// erasing, scrolling regions, inserting and deleting lines and characters).
struct Pty {
    static inline int Rows = 25, Columns = 80;  // --size
    int Fd = -1;
    pid_t Pid = -1;
    std::size_t Bytes = 0;  // raw bytes read
    bool KeepRaw = false;   // keep the raw bytes in Raw too
    std::string Raw;
    std::vector<std::u32string> Screen = std::vector<std::u32string>(Rows, std::u32string(Columns, U' '));
    // Each cell's colours (CellColour), and the colours text is written in now.
    std::vector<std::u32string> Colours = std::vector<std::u32string>(Rows, std::u32string(Columns, DefaultColours));
    char32_t Colour = DefaultColours;
    int Row = 0, Column = 0, SavedRow = 0, SavedColumn = 0, Top = 0, Bottom = Rows - 1;
    bool WrapPending = false;
    char32_t Last = U' ';
    // Parser state.
    int State = 0;  // 0 text, 1 after ESC, 2 in CSI, 3 one more byte to skip, 4 in OSC
    std::string Params;
    char32_t Pending = 0;
    int PendingLeft = 0;
    std::uint64_t Version = 0;  // changes whenever the screen does

    // An erased cell: the current background (back-colour erase), the default foreground.
    char32_t Erased() const { return CellColour(DefaultColour, BackgroundOf(Colour), false); }
    void ScrollUp(int top, int bottom, int n) {
        for (int i = 0; i < n; ++i) {
            Screen.erase(Screen.begin() + top);
            Screen.insert(Screen.begin() + bottom, std::u32string(Columns, U' '));
            Colours.erase(Colours.begin() + top);
            Colours.insert(Colours.begin() + bottom, std::u32string(Columns, Erased()));
        }
    }
    void ScrollDown(int top, int bottom, int n) {
        for (int i = 0; i < n; ++i) {
            Screen.erase(Screen.begin() + bottom);
            Screen.insert(Screen.begin() + top, std::u32string(Columns, U' '));
            Colours.erase(Colours.begin() + bottom);
            Colours.insert(Colours.begin() + top, std::u32string(Columns, Erased()));
        }
    }
    void EraseCell(int r, int c) {
        Screen[r][c] = U' ';
        Colours[r][c] = Erased();
    }
    // Select Graphic Rendition: the colours and bold.
    void Sgr() {
        std::vector<int> n = Numbers();
        if (n.empty()) n.push_back(0);
        int fg = ForegroundOf(Colour), bg = BackgroundOf(Colour);
        bool bold = BoldOf(Colour);
        for (std::size_t i = 0; i < n.size(); ++i) {
            int v = n[i];
            if (v == 0) fg = bg = DefaultColour, bold = false;
            else if (v == 1) bold = true;
            else if (v == 22) bold = false;
            else if (v >= 30 && v <= 37) fg = v - 30;
            else if (v >= 90 && v <= 97) fg = v - 90 + 8;
            else if (v == 39) fg = DefaultColour;
            else if (v >= 40 && v <= 47) bg = v - 40;
            else if (v >= 100 && v <= 107) bg = v - 100 + 8;
            else if (v == 49) bg = DefaultColour;
            else if ((v == 38 || v == 48) && i + 2 < n.size() && n[i + 1] == 5) {
                (v == 38 ? fg : bg) = n[i + 2] & 0xFF;
                i += 2;
            }
        }
        Colour = CellColour(fg, bg, bold);
    }
    void LineFeed() {
        if (Row == Bottom) ScrollUp(Top, Bottom, 1);
        else if (Row < Rows - 1) ++Row;
    }
    void Put(char32_t c) {
        if (WrapPending) {
            Column = 0;
            LineFeed();
            WrapPending = false;
        }
        Screen[Row][Column] = c;
        Colours[Row][Column] = Colour;
        Last = c;
        if (Column == Columns - 1) WrapPending = true;
        else ++Column;
    }
    std::vector<int> Numbers() const {
        std::vector<int> n;
        std::string digits;
        for (char c : Params + ";") {
            if (c >= '0' && c <= '9') digits += c;
            else if (c == ';') {
                n.push_back(digits.empty() ? 0 : std::atoi(digits.c_str()));
                digits.clear();
            }
        }
        return n;
    }
    void Csi(char final) {
        if (!Params.empty() && (Params[0] == '?' || Params[0] == '>' || Params[0] == '=')) return;
        std::vector<int> n = Numbers();
        auto at = [&](std::size_t i, int otherwise) { return i < n.size() && n[i] != 0 ? n[i] : otherwise; };
        auto clampRow = [](int r) { return std::clamp(r, 0, Rows - 1); };
        auto clampColumn = [](int c) { return std::clamp(c, 0, Columns - 1); };
        WrapPending = false;
        switch (final) {
        case 'H': case 'f': Row = clampRow(at(0, 1) - 1); Column = clampColumn(at(1, 1) - 1); break;
        case 'A': Row = std::max(Row - at(0, 1), 0); break;
        case 'B': Row = clampRow(Row + at(0, 1)); break;
        case 'C': Column = clampColumn(Column + at(0, 1)); break;
        case 'D': Column = std::max(Column - at(0, 1), 0); break;
        case 'G': case '`': Column = clampColumn(at(0, 1) - 1); break;
        case 'd': Row = clampRow(at(0, 1) - 1); break;
        case 'K': {
            int mode = n.empty() ? 0 : n[0];
            int from = mode == 0 ? Column : 0, to = mode == 1 ? Column : Columns - 1;
            for (int c = from; c <= to; ++c) EraseCell(Row, c);
            break;
        }
        case 'J': {
            int mode = n.empty() ? 0 : n[0];
            for (int r = 0; r < Rows; ++r)
                for (int c = 0; c < Columns; ++c) {
                    bool after = r > Row || (r == Row && c >= Column);
                    if (mode == 2 || mode == 3 || (mode == 0 && after) || (mode == 1 && !after)) EraseCell(r, c);
                }
            break;
        }
        case 'X': for (int c = Column; c < std::min(Columns, Column + at(0, 1)); ++c) EraseCell(Row, c); break;
        case 'L': if (Row >= Top && Row <= Bottom) ScrollDown(Row, Bottom, at(0, 1)); break;
        case 'M': if (Row >= Top && Row <= Bottom) ScrollUp(Row, Bottom, at(0, 1)); break;
        case '@': {
            int k = std::min(at(0, 1), Columns - Column);
            Screen[Row].insert(static_cast<std::size_t>(Column), static_cast<std::size_t>(k), U' ');
            Screen[Row].resize(Columns);
            Colours[Row].insert(static_cast<std::size_t>(Column), static_cast<std::size_t>(k), Erased());
            Colours[Row].resize(Columns);
            break;
        }
        case 'P': {
            int k = std::min(at(0, 1), Columns - Column);
            Screen[Row].erase(static_cast<std::size_t>(Column), static_cast<std::size_t>(k));
            Screen[Row].resize(Columns, U' ');
            Colours[Row].erase(static_cast<std::size_t>(Column), static_cast<std::size_t>(k));
            Colours[Row].resize(Columns, Erased());
            break;
        }
        case 'S': ScrollUp(Top, Bottom, at(0, 1)); break;
        case 'T': ScrollDown(Top, Bottom, at(0, 1)); break;
        case 'r': Top = clampRow(at(0, 1) - 1); Bottom = clampRow(at(1, Rows) - 1); Row = 0; Column = 0; break;
        case 'b': for (int i = 0; i < at(0, 1); ++i) Put(Last); break;
        case 'm': Sgr(); break;
        default: break;
        }
    }
    void Feed(const char* data, std::size_t count) {
        ++Version;
        for (std::size_t i = 0; i < count; ++i) {
            auto b = static_cast<unsigned char>(data[i]);
            if (State == 1) {
                State = 0;
                if (b == '[') {
                    State = 2;
                    Params.clear();
                } else if (b == ']') State = 4;
                else if (b == '(' || b == ')' || b == '#' || b == '%') State = 3;
                else if (b == 'M') { if (Row == Top) ScrollDown(Top, Bottom, 1); else if (Row > 0) --Row; }
                else if (b == 'D') LineFeed();
                else if (b == 'E') { Column = 0; LineFeed(); }
                else if (b == '7') { SavedRow = Row; SavedColumn = Column; }
                else if (b == '8') { Row = SavedRow; Column = SavedColumn; }
                continue;
            }
            if (State == 2) {
                if (b >= 0x40 && b <= 0x7E) {
                    State = 0;
                    Csi(static_cast<char>(b));
                } else {
                    Params += static_cast<char>(b);
                }
                continue;
            }
            if (State == 3) { State = 0; continue; }
            if (State == 4) { if (b == 7 || b == 0x1B) State = b == 0x1B ? 3 : 0; continue; }
            if (PendingLeft > 0 && (b & 0xC0) == 0x80) {
                Pending = Pending << 6 | (b & 0x3F);
                if (--PendingLeft == 0) Put(Pending);
                continue;
            }
            PendingLeft = 0;
            if (b == 0x1B) State = 1;
            else if (b == '\r') { Column = 0; WrapPending = false; }
            else if (b == '\n' || b == 0x0B || b == 0x0C) { LineFeed(); WrapPending = false; }
            else if (b == '\b') { if (Column > 0) --Column; WrapPending = false; }
            else if (b == '\t') Column = std::min(Columns - 1, (Column / 8 + 1) * 8);
            else if (b < 0x20 || b == 0x7F) {}
            else if (b < 0x80) Put(b);
            else if ((b & 0xE0) == 0xC0) { Pending = b & 0x1F; PendingLeft = 1; }
            else if ((b & 0xF0) == 0xE0) { Pending = b & 0x0F; PendingLeft = 2; }
            else if ((b & 0xF8) == 0xF0) { Pending = b & 0x07; PendingLeft = 3; }
        }
    }
    // True when a row of the screen shows the text (UTF-8).
    bool Shows(const std::string& text) const {
        std::u32string needle;
        for (std::size_t i = 0; i < text.size();) {
            auto b = static_cast<unsigned char>(text[i]);
            int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
            char32_t c = extra == 0 ? b : b & (0x3F >> extra);
            for (int k = 1; k <= extra && i + k < text.size(); ++k) c = c << 6 | (text[i + k] & 0x3F);
            needle += c;
            i += static_cast<std::size_t>(extra) + 1;
        }
        for (const auto& row : Screen)
            if (row.find(needle) != std::u32string::npos) return true;
        return false;
    }
};

// Further settings ("NAME=VALUE", or "NAME" to remove one) go to the program's environment; with a cgroup's
// cgroup.procs given, the program joins that cgroup before it starts.
Pty Spawn(const fs::path& dir, const std::vector<std::string>& argv, const std::vector<std::string>& environment = {},
          const std::string& cgroupProcs = "") {
    Pty p;
    winsize size{};
    size.ws_row = static_cast<unsigned short>(Pty::Rows);
    size.ws_col = static_cast<unsigned short>(Pty::Columns);
    p.Pid = forkpty(&p.Fd, nullptr, nullptr, &size);
    if (p.Pid < 0) Die("forkpty failed");
    if (p.Pid == 0) {
        if (!cgroupProcs.empty()) {
            int fd = open(cgroupProcs.c_str(), O_WRONLY);
            std::string pid = std::to_string(getpid());
            if (fd < 0 || write(fd, pid.data(), pid.size()) != static_cast<ssize_t>(pid.size())) _exit(126);
            close(fd);
        }
        if (chdir(dir.c_str()) != 0) _exit(127);
        setenv("TERM", Term.c_str(), 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        setenv("LESS", "", 1);
        unsetenv("NO_COLOR");
        for (const auto& setting : environment) {
            std::size_t equals = setting.find('=');
            if (equals == std::string::npos) unsetenv(setting.c_str());
            else setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
        }
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return p;
}

// Reads what is there, waiting up to waitMs for something; false when nothing came.
bool Pump(Pty& p, int waitMs) {
    pollfd fd{p.Fd, POLLIN, 0};
    if (poll(&fd, 1, waitMs) <= 0) return false;
    char buffer[65536];
    ssize_t n = read(p.Fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    p.Bytes += static_cast<std::size_t>(n);
    if (p.KeepRaw) p.Raw.append(buffer, static_cast<std::size_t>(n));
    p.Feed(buffer, static_cast<std::size_t>(n));
    return true;
}

// Waits until the screen shows the text; the time it was seen, or a negative value
// after the timeout.
double WaitFor(Pty& p, const std::string& text, int timeoutMs = 20000) {
    double end = NowMs() + timeoutMs;
    for (;;) {
        if (p.Shows(text)) return NowMs();
        double left = end - NowMs();
        if (left <= 0) return -1;
        Pump(p, static_cast<int>(std::min(left, 50.0)));
    }
}

// Reads until the program has been quiet for quietMs.
void Settle(Pty& p, int quietMs = 150) {
    while (Pump(p, quietMs)) {
    }
}

void Send(Pty& p, const std::string& bytes) {
    if (write(p.Fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) Die("write to the terminal failed");
}

void End(Pty& p) {
    if (p.Pid > 0) {
        kill(p.Pid, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            Pump(p, 10);
            if (waitpid(p.Pid, nullptr, WNOHANG) == p.Pid) {
                p.Pid = -1;
                break;
            }
        }
        if (p.Pid > 0) {
            kill(p.Pid, SIGKILL);
            waitpid(p.Pid, nullptr, 0);
        }
    }
    if (p.Fd >= 0) close(p.Fd);
    p = Pty{};
}

// The peak resident memory of a process in bytes (VmHWM).
long PeakResident(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6) * 1024;
    return 0;
}

// Runs a command to its end with its output thrown away; the milliseconds it took.
double TimeCommand(const std::vector<std::string>& argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    double start = NowMs();
    pid_t pid;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) Die("cannot run " + argv[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    double took = NowMs() - start;
    posix_spawn_file_actions_destroy(&actions);
    return took;
}

// Key bytes as an xterm in application-cursor mode sends them.
const std::string KeyEnter = "\r", KeyDown = "\x1bOB", KeyEnd = "\x1bOF", KeyPgDn = "\x1b[6~", KeyEsc = "\x1b",
                  KeyHome = "\x1bOH";

// The line marker of the generated documents: line n begins "Zeile_" and seven digits.
std::string Marker(long n) {
    char s[32];
    std::snprintf(s, sizeof s, "Zeile_%07ld", n);
    return s;
}

// Writes a document of CR LF lines of lineBytes each (line end included), about the
// given size, each beginning with its marker; the number of lines. lineBytes 0: one
// line without a line end.
long MakeDocument(const fs::path& file, long bytes, int lineBytes = 62) {
    std::string text;
    text.reserve(static_cast<std::size_t>(bytes));
    long n = 0;
    if (lineBytes == 0) {
        text = Marker(1) + " ";
        for (long i = static_cast<long>(text.size()); i < bytes; ++i) text += static_cast<char>('a' + i % 26);
        n = 1;
    } else {
        for (long written = 0; written + lineBytes <= bytes; written += lineBytes) {
            ++n;
            std::size_t start = text.size();
            text += Marker(n) + " ";
            while (text.size() - start < static_cast<std::size_t>(lineBytes - 2))
                text += static_cast<char>('a' + (n + text.size() - start) % 26);
            text += "\r\n";
        }
    }
    if (!WriteBenchFile(file.string(), text)) Die("cannot write " + file.string());
    return n;
}

// A document of one byte repeated.
void MakeFilled(const fs::path& file, long bytes, char byte) {
    if (!WriteBenchFile(file.string(), std::string(static_cast<std::size_t>(bytes), byte))) Die("cannot write " + file.string());
}

// Bytes a process has read so far (rchar: from files and the terminal alike).
long BytesRead(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    long value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

// tolwen started in dir up to its menu; the time from the start until the title box's
// first picture (its frame, which then grows at the animation's own pace).
Pty StartToMenu(const fs::path& dir, double* titleMs = nullptr, const std::vector<std::string>& environment = {},
                const std::string& cgroupProcs = "") {
    double start = NowMs();
    Pty p = Spawn(dir, {Tolwen}, environment, cgroupProcs);
    double title = WaitFor(p, "\u250C");
    if (title < 0) Die("no title box in " + dir.string());
    if (titleMs != nullptr) *titleMs = title - start;
    if (WaitFor(p, "Weiter mit beliebiger Taste") < 0) Die("no title box text in " + dir.string());
    Settle(p, 50);
    Send(p, " ");
    if (WaitFor(p, "EXIT mit <Esc>") < 0) Die("no menu in " + dir.string());
    Settle(p, 100);
    return p;
}

// The search prompt answers F only once the whole document is loaded (the first page
// may come before): F right after the first page, until its prompt, times the whole
// load. The prompt is left with Esc.
double WaitForWholeLoad(Pty& p) {
    Send(p, "f");
    double t = WaitFor(p, "Finde:", 60000);
    if (t < 0) Die("no search prompt after the load");
    Send(p, KeyEsc);
    return t;
}

// less started in dir on the file, in its own pseudo-terminal, until the text is on its
// screen: the milliseconds from its start, as a user who opened the file with it waits.
double LessToFirstPage(const fs::path& dir, const std::string& file, const std::string& text) {
    double l0 = NowMs();
    Pty less = Spawn(dir, {"less", file});
    double l1 = WaitFor(less, text, 60000);
    if (l1 < 0) Die("less showed no first page of " + (dir / file).string());
    End(less);
    return l1 - l0;
}

// One measured figure per round for each side of a case.
struct Row {
    std::string Case, Peer, Unit, Target;
    double Limit;                // the highest ratio that meets the target (the lowest with AtLeast)
    std::vector<double> Ours, Theirs;
    bool AtLeast = false;
};

std::map<std::string, Row> Rows;
std::vector<std::string> Order;

void Record(const std::string& id, const std::string& name, const std::string& peer, const std::string& unit,
            double limit, double ours, double theirs, bool atLeast = false) {
    if (!Rows.count(id)) {
        Order.push_back(id);
        char target[32] = "-";
        if (limit > 0) std::snprintf(target, sizeof target, "%s %.3g", atLeast ? ">=" : "<=", limit);
        Rows[id] = Row{name, peer, unit, target, limit, {}, {}, atLeast};
    }
    Rows[id].Ours.push_back(ours);
    Rows[id].Theirs.push_back(theirs);
}

// A document of another shape, in a folder of its own.
struct Shape {
    std::string Id, Name;
    fs::path Dir, File;
    std::string FirstPage;  // text on the first page once it is shown
    std::string LessPage;   // text on less's first picture of the file
};

struct Setup {
    fs::path Big, Small, Many, Huge;
    long BigLines = 0, SmallLines = 0, HugeLines = 0;
    long BigBytes = 0;
    std::vector<Shape> Shapes;
};

// The end the program sends last when it gives the terminal back: bracketed paste off.
const std::string TerminalGivenBack = "\x1b[?2004l";

// One ending of a load of the document in dir: Enter, then at the moment (the fraction
// of the file read, or 1 for once the view is shown) SIGTERM or a typed Ctrl-C; the
// milliseconds from the signal until the terminal is given back, or a negative value
// when the moment was missed (the load was over before a Ctrl-C, which a view only
// holds as a key).
double EndMidLoad(const fs::path& dir, long size, double moment, bool ctrlC) {
    Pty p = StartToMenu(dir);
    long before = BytesRead(p.Pid);
    Send(p, KeyEnter);
    if (moment >= 1) {
        if (WaitFor(p, Marker(1), 120000) < 0) Die("the 2 GB document's view did not appear");
    } else {
        double deadline = NowMs() + 120000;
        while (BytesRead(p.Pid) - before < static_cast<long>(moment * static_cast<double>(size))) {
            if (NowMs() > deadline) Die("the 2 GB document is not read");
            Pump(p, 0);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    p.KeepRaw = true;
    p.Raw.clear();
    double t0 = NowMs();
    if (ctrlC) Send(p, "\x03");
    else kill(p.Pid, SIGTERM);
    double t1 = -1;
    while (t1 < 0 && NowMs() - t0 < 5000) {
        Pump(p, 5);
        if (p.Raw.find(TerminalGivenBack) != std::string::npos) t1 = NowMs();
    }
    if (t1 < 0 && ctrlC) Send(p, KeyDown);  // the view holds the Ctrl-C: a key ends it
    End(p);
    return t1 < 0 ? -1 : t1 - t0;
}

// The absent search terms (as typed: at most 12 characters): of rare letters, one whose
// beginning recurs on every line, one of the text's own letters ending in a letter it
// never holds, one character, and twelve characters of every line's start.
const std::vector<std::string> SearchTerms = {"Zeichenkette", "Zeile_999999", "mnopqrstuvwQ", "Q", "QuarzJX"};

// Lines for the report after the table (what the 10 GB case showed, the Down bound's parts).
std::string Notes;
std::string DownBoundParts;

void Note(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    Notes += line + "\n";
}

// less's whole peak resident memory after G on the document (it has no menu to take as
// its start).
long LessPeakAfterG(const fs::path& dir, const std::string& file, long lines) {
    Pty less = Spawn(dir, {"less", file});
    if (WaitFor(less, Marker(1)) < 0) Die("less showed no first page");
    Send(less, "G");
    if (WaitFor(less, Marker(lines), 120000) < 0) Die("less showed no last line");
    Settle(less, 100);
    long peak = PeakResident(less.Pid);
    End(less);
    return peak;
}

void Round(const Setup& s, bool counted) {
    auto record = [&](auto... args) {
        if (counted) Record(args...);
    };
    // Loading the 100 MB document, its memory, the searches and one Down.
    if (Wanted("big load search down pgdn memory")) {
        Pty p = StartToMenu(s.Big);
        long own = PeakResident(p.Pid);
            double t0 = NowMs();
        Send(p, KeyEnter);
        double t1 = WaitFor(p, Marker(1));
        if (t1 < 0) Die("the first page of the large document did not appear");
        double wc = TimeCommand({"wc", "-l", (s.Big / "BIG.TXT").string()});
        record("load", "Enter on the 100 MB document until its first page is on the screen", "wc -l on the file", "ms",
               1.0, t1 - t0, wc);
        record("load less", "Enter on the 100 MB document until its first page is on the screen",
               "less to its first page", "ms", 1.0, t1 - t0, LessToFirstPage(s.Big, "BIG.TXT", Marker(1)));
        double t2 = WaitForWholeLoad(p);
        record("whole", "Enter on the 100 MB document until it is loaded whole (F answered)", "wc -l on the file", "ms",
               0, t2 - t0, wc);
        // End, then the peak resident memory's rise, against less after G on the same file.
        Settle(p, 100);
        Send(p, KeyEnd);
        if (WaitFor(p, Marker(s.BigLines), 60000) < 0) Die("End showed no last line");
        Settle(p, 100);
        long open = PeakResident(p.Pid);
        Send(p, KeyHome);
        if (WaitFor(p, "Anfang") < 0) Die("Home did nothing");
        Settle(p, 100);
        long lessOpen = LessPeakAfterG(s.Big, "BIG.TXT", s.BigLines);
        record("memory", "peak resident memory's rise with it open and End pressed", "less's peak after G", "MB",
               1.0, static_cast<double>(open - own) / 1e6, static_cast<double>(lessOpen) / 1e6);
        for (const std::string& term : SearchTerms) {
            // A page on first, so that the result of the search before is gone from the legend.
            Send(p, KeyPgDn);
            if (WaitFor(p, "Page Down") < 0) Die("PgDn did nothing");
            Send(p, "f");
            if (WaitFor(p, "Finde:") < 0) Die("no search prompt");
            Send(p, term);
            Settle(p, 100);
            double f0 = NowMs();
            Send(p, KeyEnter);
            double f1 = WaitFor(p, "nicht gef!");
            if (f1 < 0) Die("no search result");
            double grep = TimeCommand({"grep", "-c", "-F", term, (s.Big / "BIG.TXT").string()});
            std::string id = "search " + term;
            record(id, std::string("search for the absent \"") + term + "\", Enter until \"nicht gef!\"",
                   std::string("grep -c -F ") + term, "ms", 1.0, f1 - f0, grep);
            Settle(p, 100);
        }
        // One Down and one PgDn in the middle of the document.
        for (int i = 0; i < 3; ++i) Send(p, KeyPgDn);
        Settle(p, 200);
        std::size_t before = p.Bytes;
        const Picture shown{p.Screen, p.Colours, p.Colour};
        Send(p, KeyDown);
        Settle(p, 200);
        std::size_t down = p.Bytes - before;
        const ScrollBound bound = OneRowScrollBound(Term, shown, Picture{p.Screen, p.Colours, p.Colour});
        if (bound.Bytes <= 0) Die("no bound for one Down: " + bound.Why);
        DownBoundParts = std::to_string(bound.Bytes) + " bytes: the scroll " + std::to_string(bound.Scroll) +
                         ", the new row " + std::to_string(bound.NewRow) + ", the legend " + std::to_string(bound.Others) +
                         ", colour changes " + std::to_string(bound.Colours);
        before = p.Bytes;
        Send(p, KeyPgDn);
        Settle(p, 200);
        std::size_t pgdn = p.Bytes - before;
        End(p);
        Pty less = Spawn(s.Big, {"less", "BIG.TXT"});
        if (WaitFor(less, Marker(1)) < 0) Die("less showed no first page");
        Settle(less, 200);
        before = less.Bytes;
        Send(less, "j");
        Settle(less, 200);
        std::size_t j = less.Bytes - before;
        before = less.Bytes;
        Send(less, " ");
        Settle(less, 200);
        std::size_t space = less.Bytes - before;
        End(less);
        record("down", "bytes to the terminal for one Down in the middle", "less, key j", "bytes", 1.5,
               static_cast<double>(down), static_cast<double>(j));
        record("down bound", "bytes for one Down in the middle, against the fewest the picture's change allows",
               "the bound from terminfo (" + Term + ")",
               "bytes", 1.05, static_cast<double>(down), static_cast<double>(bound.Bytes));
        record("pgdn", "bytes to the terminal for one PgDn in the middle", "less, key Space", "bytes", 1.0,
               static_cast<double>(pgdn), static_cast<double>(space));
    }
    // Documents of other shapes: Enter until the first page, against wc -l and against
    // less to its first page, and the bytes the program read meanwhile against the file's size.
    for (const Shape& shape : s.Shapes) {
        if (!Wanted(("shapes " + shape.Id).c_str())) continue;
        Pty p = StartToMenu(shape.Dir);
        long read0 = BytesRead(p.Pid);
        double t0 = NowMs();
        Send(p, KeyEnter);
        double t1 = WaitFor(p, shape.FirstPage, 60000);
        if (t1 < 0) Die("the first page of " + shape.File.string() + " did not appear");
        double t2 = WaitForWholeLoad(p);
        long read = BytesRead(p.Pid) - read0;
        End(p);
        double wc = TimeCommand({"wc", "-l", shape.File.string()});
        auto size = static_cast<double>(fs::file_size(shape.File));
        record("load " + shape.Id, "Enter on " + shape.Name + " until its first page is on the screen",
               "wc -l on the file", "ms", 1.0, t1 - t0, wc);
        record("load less " + shape.Id, "Enter on " + shape.Name + " until its first page is on the screen",
               "less to its first " + std::string(shape.Id == "nul" ? "picture (its question)" : "page"), "ms", 1.0,
               t1 - t0, LessToFirstPage(shape.Dir, shape.File.filename().string(), shape.LessPage));
        record("whole " + shape.Id, "Enter on " + shape.Name + " until it is loaded whole (F answered)",
               "wc -l on the file", "ms", 0, t2 - t0, wc);
        record("read " + shape.Id, "bytes read while loading " + shape.Name, "the file's size", "MB", 1.5,
               static_cast<double>(read) / 1e6, size / 1e6);
    }
    // Enter and End until the last line; less -N and G until the last line.
    if (Wanted("end")) {
        Pty p = StartToMenu(s.Big);
            double t0 = NowMs();
        Send(p, KeyEnter + KeyEnd);
        double t1 = WaitFor(p, Marker(s.BigLines));
        if (t1 < 0) Die("the last line did not appear");
        End(p);
        double l0 = NowMs();
        Pty less = Spawn(s.Big, {"less", "-N", "BIG.TXT"});
        Send(less, "G");
        double l1 = WaitFor(less, Marker(s.BigLines), 60000);
        if (l1 < 0) Die("less showed no last line");
        End(less);
        record("end", "Enter + End until the last line is on the screen", "less -N + G", "ms", 0.1, t1 - t0, l1 - l0);
    }
    // The directory of 10,000 files: the key on the title box until the menu.
    if (Wanted("dir")) {
        Pty p = Spawn(s.Many, {Tolwen});
        if (WaitFor(p, "Weiter mit beliebiger Taste") < 0) Die("no title box");
        Settle(p, 50);
            double t0 = NowMs();
        Send(p, " ");
        double t1 = WaitFor(p, "EXIT mit <Esc>");
        if (t1 < 0) Die("no menu for the large directory");
        End(p);
        double ls = TimeCommand({"ls", s.Many.string()});
        record("dir", "a directory of 10,000 files (10 documents): the key on the title box until the menu",
               "ls of that directory", "ms", 2.0, t1 - t0, ls);
    }
    // Ending in the middle of a 2 GB document's load (5, 50 and 95 % of it read, and once
    // it is shown): the signal until the terminal is given back, the slowest of the moments.
    if (Wanted("huge")) {
        // The 2 GB document open and End pressed: the peak resident memory's rise, against
        // less after G.
        {
            Pty p = StartToMenu(s.Huge);
            long own = PeakResident(p.Pid);
            Send(p, KeyEnter + KeyEnd);
            if (WaitFor(p, Marker(s.HugeLines), 120000) < 0) Die("the 2 GB document's last line did not appear");
            Settle(p, 100);
            long open = PeakResident(p.Pid);
            End(p);
            long lessOpen = LessPeakAfterG(s.Huge, "HUGE.TXT", s.HugeLines);
            record("memory huge", "peak resident memory's rise with the 2 GB document open and End pressed",
                   "less's peak after G", "MB", 1.0, static_cast<double>(open - own) / 1e6,
                   static_cast<double>(lessOpen) / 1e6);
        }
        const long size = static_cast<long>(fs::file_size(s.Huge / "HUGE.TXT"));
        for (bool ctrlC : {false, true}) {
            double slowest = 0;
            for (double moment : {0.05, 0.5, 0.95, 1.0}) {
                if (ctrlC && moment >= 1) continue;  // in the view a Ctrl-C waits for the next key
                slowest = std::max(slowest, EndMidLoad(s.Huge, size, moment, ctrlC));
            }
            record(ctrlC ? "ending ctrl-c" : "ending sigterm",
                   std::string(ctrlC ? "Ctrl-C typed" : "SIGTERM") +
                       " while a 2 GB document loads, until the terminal is given back (slowest of " +
                       (ctrlC ? "5, 50, 95 % read" : "5, 50, 95 % read and shown") + ")",
                   "at once: 0.1 s", "ms", 1.0, slowest, 100.0);
        }
    }
    // The 1 MB document: Enter to its first page, and the start to the title box.
    if (Wanted("small start")) {
        double title = 0;
        Pty p = StartToMenu(s.Small, &title);
            double t0 = NowMs();
        Send(p, KeyEnter);
        double t1 = WaitFor(p, Marker(1));
        if (t1 < 0) Die("the first page of the small document did not appear");
        End(p);
        double l0 = NowMs();
        Pty less = Spawn(s.Small, {"less", "SMALL.TXT"});
        double l1 = WaitFor(less, Marker(1));
        if (l1 < 0) Die("less showed no first page");
        End(less);
        record("small", "1 MB document, Enter until its first page", "less to its first page", "ms", 1.0, t1 - t0,
               l1 - l0);
        record("start", "start until the title box's first picture", "less to its first page", "ms", 1.2, title, l1 - l0);
    }
}

// A program's command line run to its end inside a cgroup (its shell joins first);
// the milliseconds it took.
double TimeInCgroup(const std::string& procs, const std::vector<std::string>& argv) {
    std::vector<std::string> all = {"sh", "-c", "echo $$ > \"$0\" && exec \"$@\"", procs};
    all.insert(all.end(), argv.begin(), argv.end());
    return TimeCommand(all);
}

// The 10 GB document: 62-byte CR LF lines as MakeDocument writes them, one line a
// needle's (the term after its marker). Written in large blocks straight through to the
// disk and dropped from the page cache as it goes, so that it stays out of the memory
// of other work, and a reader in a cgroup reads it from the disk, charged to its own
// cgroup as a user's file in a container is. The number of lines.
long MakeLargeDocument(const fs::path& file, long long bytes, long needleLine, const std::string& needle) {
    constexpr int LineBytes = 62;
    constexpr std::size_t Block = 8u << 20, Flush = 256u << 20;
    std::string letters;
    for (int i = 0; i < 26 + LineBytes; ++i) letters += static_cast<char>('a' + i % 26);
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) Die("cannot write " + file.string());
    std::string block;
    block.reserve(Block + LineBytes);
    long n = 0;
    long long written = 0, flushed = 0;
    while (written + static_cast<long long>(block.size()) + LineBytes <= bytes) {
        ++n;
        std::size_t start = block.size();
        block += Marker(n);
        block += ' ';
        if (n == needleLine) block += needle;
        std::size_t k = block.size() - start;
        block.append(letters, static_cast<std::size_t>(n % 26) + k, LineBytes - 2 - k);
        block += "\r\n";
        bool last = written + static_cast<long long>(block.size()) + LineBytes > bytes;
        if (block.size() >= Block || last) {
            for (std::size_t at = 0; at < block.size();) {
                ssize_t w = write(fd, block.data() + at, block.size() - at);
                if (w <= 0) Die("cannot write " + file.string());
                at += static_cast<std::size_t>(w);
            }
            written += static_cast<long long>(block.size());
            block.clear();
            if (written - flushed >= static_cast<long long>(Flush) || last) {
                if (fdatasync(fd) != 0) Die("cannot write " + file.string());
                posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
                flushed = written;
            }
        }
    }
    close(fd);
    return n;
}

// The screen's rows as UTF-8, for the report of a step that failed.
std::string ScreenText(const Pty& p) {
    std::string out;
    for (const auto& row : p.Screen) {
        std::string line;
        for (char32_t c : row) {
            if (c < 0x80) line += static_cast<char>(c);
            else if (c < 0x800) line += {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
            else if (c < 0x10000)
                line += {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
                         static_cast<char>(0x80 | (c & 0x3F))};
            else
                line += {static_cast<char>(0xF0 | c >> 18), static_cast<char>(0x80 | (c >> 12 & 0x3F)),
                         static_cast<char>(0x80 | (c >> 6 & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += "    |" + line + "\n";
    }
    return out;
}

// The dialogs and messages a step must not bring: the overflow dialog, the file, device
// and other error windows.
const std::vector<std::string> Dialogs = {"Datei zu gross!", "Overflow-Error", "Fehler"};

// Waits until the screen shows the text; the time it was seen, or a negative value with
// what went wrong instead (a dialog, the program's end, the timeout) in why.
double WaitWithoutDialog(Pty& p, const std::string& text, int timeoutMs, std::string& why) {
    double end = NowMs() + timeoutMs;
    for (;;) {
        if (p.Shows(text)) return NowMs();
        for (const auto& dialog : Dialogs)
            if (p.Shows(dialog)) {
                why = "the screen shows \"" + dialog + "\"";
                return -1;
            }
        int status = 0;
        if (waitpid(p.Pid, &status, WNOHANG) == p.Pid) {
            p.Pid = -1;
            why = WIFEXITED(status) ? "the program ended with " + std::to_string(WEXITSTATUS(status))
                                    : "the program was killed by signal " + std::to_string(WTERMSIG(status));
            return -1;
        }
        double left = end - NowMs();
        if (left <= 0) {
            why = "nothing after " + std::to_string(timeoutMs / 1000) + " s";
            return -1;
        }
        Pump(p, static_cast<int>(std::min(left, 50.0)));
    }
}

// The tail of a file (its last bytes), read without the rest.
std::string FileTail(const fs::path& file, std::size_t bytes) {
    std::ifstream in(file, std::ios::binary);
    in.seekg(0, std::ios::end);
    auto size = static_cast<std::size_t>(in.tellg());
    in.seekg(static_cast<std::streamoff>(size > bytes ? size - bytes : 0));
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A 10 GB document of real bytes with the program in a memory cgroup of 150 MiB: Enter,
// End, Home, a search for an absent term and one for a term near the end, P on a file
// queue of a private print server; each step timed and watched for a dialog, then the
// program left normally. The peers (less, grep, cat) run in a cgroup of their own with
// the same limit. Run once, after the rounds.
void TenGigabytes(const fs::path& work) {
    constexpr long long Limit = 150LL << 20;
    const long long Size = TenBytes;
    const std::string Needle = "Stecknadel", Absent = "Zeichenkette";
    char gb[32];
    std::snprintf(gb, sizeof gb, "%.3g GB", static_cast<double>(Size) / 1e9);
    const std::string label = std::string(gb) + " document";
    auto skip = [&](const std::string& why) { Note(label + " under a 150 MiB memory cgroup: skipped, " + why); };
    MemoryCgroup cgroup(Limit, "tolwen-bench-ten"), peers(Limit, "tolwen-bench-peers");
    if (cgroup.Dir.empty() || peers.Dir.empty()) return skip(cgroup.Dir.empty() ? cgroup.Why : peers.Why);
    std::error_code error;
    // The document, the print server's copy of the job and the printout.
    const auto space = fs::space(work, error);
    if (error || space.available < static_cast<std::uintmax_t>(3.6 * static_cast<double>(Size)))
        return skip("36 GB free are needed in " + work.string() + " (the document, the print job, the printout)");
    CupsServer server = StartCupsServer();
    if (server.Pid < 0) return skip("no print server: " + server.Error);
    const fs::path dir = work / "ten", home = work / "ten-home";
    fs::create_directory(dir);
    fs::create_directory(home);
    const fs::path file = dir / "DOC.TXT";
    std::fprintf(stderr, "writing the %s ...\n", label.c_str());
    double w0 = NowMs();
    const long needleLine = Size / 62 - 100;  // 100 lines before the end
    const long lines = MakeLargeDocument(file, Size, needleLine, Needle);
    Note(label + ": " + std::to_string(fs::file_size(file)) + " bytes, " + std::to_string(lines) +
         " lines of 62 bytes, written in " + std::to_string(static_cast<int>((NowMs() - w0) / 1000)) +
         " s; cgroup " + cgroup.Kind() + " = " + std::to_string(Limit) + " (" + cgroup.Dir + ")");
    const std::vector<std::string> environment = {ServerSetting(server), "PRINTER=" + server.Queue,
                                                  "HOME=" + home.string(), "LPDEST"};
    const std::string peer = "(in a 150 MiB cgroup)";
    constexpr int AllSteps = 13;
    int steps = 0, clean = 0;
    std::string failure;
    auto failed = [&](const std::string& step, const std::string& why, const Pty& p) {
        failure = step + ": " + why;
        Note(label + ": " + failure + "; " + cgroup.Events() + "; the screen:\n" + ScreenText(p));
    };
    Pty p = StartToMenu(dir, nullptr, environment, cgroup.Procs());
    const long own = PeakResident(p.Pid);
    std::string why;
    auto step = [&](const std::string& name, const std::string& keys, const std::string& text, int timeoutMs) {
        if (!failure.empty()) return -1.0;
        ++steps;
        double t0 = NowMs();
        Send(p, keys);
        double t1 = WaitWithoutDialog(p, text, timeoutMs, why);
        if (t1 < 0) {
            failed(name, why, p);
            return -1.0;
        }
        ++clean;
        return t1 - t0;
    };
    double first = step("Enter", KeyEnter, Marker(1), 120000);
    double whole = step("F after the first page", "f", "Finde:", 600000);
    if (whole >= 0) {
        whole += first;
        Send(p, KeyEsc);
        Settle(p, 100);
    }
    double end = step("End", KeyEnd, Marker(lines), 120000);
    Settle(p, 100);
    step("Home", KeyHome, "Anfang", 60000);
    double absent = -1, found = -1;
    if (failure.empty()) {
        step("F for the absent term", "f", "Finde:", 10000);
        Send(p, Absent);
        Settle(p, 100);
        absent = step("the search for the absent \"" + Absent + "\"", KeyEnter, "nicht gef!", 600000);
        Settle(p, 100);
    }
    if (failure.empty()) {
        Send(p, KeyPgDn);  // a page on, so that "nicht gef!" leaves the legend
        step("PgDn", "", "Page Down", 10000);
        step("F for the term near the end", "f", "Finde:", 10000);
        Send(p, Needle);
        Settle(p, 100);
        found = step("the search for \"" + Needle + "\" in line " + std::to_string(needleLine), KeyEnter,
                     Marker(needleLine), 600000);
        Settle(p, 100);
    }
    double printed = -1, onDevice = -1;
    const fs::path device = fs::path(server.Dir) / "out" / "printed";
    if (failure.empty()) {
        double t0 = NowMs();
        if (step("P", "p", "wird gedruckt", 120000) >= 0) {
            printed = step("the print run", "", "Leertaste", 3600000);
            if (printed >= 0) printed = NowMs() - t0;
        }
        // The job prints once the server has it whole: the queue empty, the printout there.
        while (printed >= 0 && NowMs() - t0 < 3600000) {
            if (fs::exists(device, error) && CupsCommand(server, "lpstat -o " + server.Queue).empty()) {
                onDevice = NowMs() - t0;
                break;
            }
            Pump(p, 500);
        }
        if (printed >= 0) {
            ++steps;
            std::uintmax_t size = onDevice >= 0 ? fs::file_size(device, error) : 0;
            bool whole = size > 0 && FileTail(device, 4096).find(Marker(lines) + " ") != std::string::npos;
            Note(label + ": P: the print run " + std::to_string(static_cast<int>(printed / 1000)) +
                 " s until the notice's space key, the printout on the file queue after " +
                 (onDevice >= 0 ? std::to_string(static_cast<int>(onDevice / 1000)) + " s, " : "-, ") +
                 std::to_string(size) + " bytes, " + (whole ? "ending with the last line" : "NOT ending with the last line"));
            if (whole) ++clean;
            else failure = "the printout is not whole";
        }
        fs::remove(device, error);  // 10 GB the disk needs back at once
    }
    long resident = p.Pid > 0 ? PeakResident(p.Pid) : 0;
    double peak = cgroup.Peak();
    std::string events = cgroup.Events();
    // The program left normally: the notice closed, the view and the menu left.
    if (failure.empty()) {
        ++steps;
        Send(p, " ");
        Settle(p, 200);
        Send(p, KeyEsc);
        if (WaitWithoutDialog(p, "EXIT mit <Esc>", 10000, why) < 0) failed("Esc from the view", why, p);
        else {
            Send(p, KeyEsc);
            if (WaitWithoutDialog(p, "viel Spa", 10000, why) < 0) failed("Esc from the menu", why, p);
            else {
                Send(p, " ");
                int status = -1;
                for (double t0 = NowMs(); NowMs() - t0 < 30000;) {
                    Pump(p, 10);
                    if (waitpid(p.Pid, &status, WNOHANG) == p.Pid) {
                        p.Pid = -1;
                        break;
                    }
                }
                if (p.Pid < 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) ++clean;
                else failed("the end", p.Pid > 0 ? "the program did not end" : "exit status " + std::to_string(status), p);
            }
        }
    }
    End(p);
    Note(label + ": " + std::to_string(clean) + " of " + std::to_string(steps) +
         " steps without a dialog; the cgroup's peak " + std::to_string(static_cast<long long>(peak)) +
         " bytes (page cache included), the program's peak resident " + std::to_string(resident) + " bytes (" +
         std::to_string(own) + " at the menu); " + events);
    // The peers in their own cgroup.
    double l0 = NowMs();
    Pty less = Spawn(dir, {"less", "DOC.TXT"}, {}, peers.Procs());
    double l1 = WaitFor(less, Marker(1), 60000);
    double l2 = NowMs();
    Send(less, "G");
    double l3 = WaitFor(less, Marker(lines), 600000);
    Settle(less, 100);
    long lessResident = PeakResident(less.Pid);
    End(less);
    if (l1 < 0 || l3 < 0) Note(label + ": less in the cgroup showed no " + std::string(l1 < 0 ? "first" : "last") + " page");
    double grepAbsent = TimeInCgroup(peers.Procs(), {"grep", "-c", "-F", Absent, file.string()});
    double grepFound = TimeInCgroup(peers.Procs(), {"grep", "-c", "-F", Needle, file.string()});
    double wc = TimeInCgroup(peers.Procs(), {"wc", "-l", file.string()});
    double cat = TimeInCgroup(peers.Procs(), {"cat", file.string()});
    Note(label + ": peers' cgroup " + peers.Events());
    const std::string what = label + ", 150 MiB cgroup: ";
    if (failure.empty() && steps != AllSteps) Die("the 10 GB case counted " + std::to_string(steps) + " steps");
    Record("ten steps",
           what + "steps with no dialog (Enter, F, End, Home, F, search, PgDn, F, search, P, print run, printout whole, exit 0)",
           "every step", "steps", 1.0, clean, AllSteps, true);
    if (peak >= 0)
        Record("ten peak", what + "the cgroup's peak charge, page cache included", "the cgroup's limit", "MB", 1.0,
               peak / 1e6, static_cast<double>(Limit) / 1e6);
    else Note(label + ": the kernel keeps no peak of the cgroup's charge");
    Record("ten resident", what + "peak resident memory's rise after P", "less's peak after G " + peer, "MB", 0,
           static_cast<double>(resident - own) / 1e6, static_cast<double>(lessResident) / 1e6);
    auto timed = [&](const std::string& id, const std::string& name, const std::string& peerName, double ours, double theirs) {
        if (ours >= 0) Record(id, what + name, peerName, "ms", 0, ours, theirs);
    };
    timed("ten first", "Enter until the first page", "less to its first page " + peer, first, l1 - l0);
    timed("ten whole", "Enter until it is loaded whole (F answered)", "wc -l " + peer, whole, wc);
    timed("ten end", "End until the last line", "less, G until the last line " + peer, end, l3 - l2);
    timed("ten absent", "search for the absent \"" + Absent + "\" from the top", "grep -c -F " + Absent + " " + peer,
          absent, grepAbsent);
    timed("ten found", "search for \"" + Needle + "\" 100 lines before the end, from the top",
          "grep -c -F " + Needle + " " + peer, found, grepFound);
    timed("ten print", "P until the print run's notice asks for the space key", "cat of the file " + peer, printed, cat);
    StopCupsServer(server);
    fs::remove_all(dir, error);
    fs::remove_all(home, error);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string Figures(const std::vector<double>& v, const char* format) {
    char med[32], lo[32], hi[32], out[128];
    std::snprintf(med, sizeof med, format, Median(v));
    std::snprintf(lo, sizeof lo, format, *std::min_element(v.begin(), v.end()));
    std::snprintf(hi, sizeof hi, format, *std::max_element(v.begin(), v.end()));
    std::snprintf(out, sizeof out, "%s (%s-%s)", med, lo, hi);
    return out;
}

void PrintTable(int rounds) {
    std::printf("\n%d interleaved rounds, %u cores; median (min-max); ratios taken round by round\n\n", rounds,
                std::thread::hardware_concurrency());
    std::printf("| case | tolwen | peer | peer figure | ratio | target | met |\n|---|---|---|---|---|---|---|\n");
    for (const auto& id : Order) {
        const Row& r = Rows[id];
        std::vector<double> ratios;
        for (std::size_t i = 0; i < r.Ours.size(); ++i) ratios.push_back(r.Theirs[i] > 0 ? r.Ours[i] / r.Theirs[i] : 0);
        const char* format = r.Unit == "bytes" ? "%.0f" : "%.1f";
        std::printf("| %s | %s %s | %s | %s %s | %s | %s | %s |\n", r.Case.c_str(), Figures(r.Ours, format).c_str(),
                    r.Unit.c_str(), r.Peer.c_str(), Figures(r.Theirs, format).c_str(), r.Unit.c_str(),
                    Figures(ratios, "%.2f").c_str(), r.Target.c_str(),
                    r.Limit <= 0                                              ? "-"
                    : (r.AtLeast ? Median(ratios) >= r.Limit : Median(ratios) <= r.Limit) ? "yes"
                                                                                            : "NO");
    }
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc) rounds = std::atoi(argv[++i]);
        else if (a == "--tolwen" && i + 1 < argc) Tolwen = argv[++i];
        else if (a == "--only" && i + 1 < argc) Only = argv[++i];
        else if (a == "--term" && i + 1 < argc) Term = argv[++i];
        else if (a == "--ten-bytes" && i + 1 < argc) TenBytes = std::atoll(argv[++i]);
        else if (a == "--size" && i + 1 < argc) {
            // COLUMNSxLINES: a terminal larger than the picture, which stands centred in it.
            int columns = 0, lines = 0;
            char end = 0;
            if (std::sscanf(argv[++i], "%dx%d%c", &columns, &lines, &end) != 2 || columns < 80 || lines < 25 ||
                columns > 1000 || lines > 1000)
                Die("--size wants COLUMNSxLINES, at least 80x25");
            Pty::Columns = columns;
            Pty::Rows = lines;
        } else Die("usage: pty_bench --tolwen BINARY [--rounds N] [--only GROUP] [--term TERM] [--size COLUMNSxLINES] [--ten-bytes N]");
    }
    if (Tolwen.empty()) Die("usage: pty_bench --tolwen BINARY [--rounds N]");
    Tolwen = fs::absolute(Tolwen).string();
    signal(SIGPIPE, SIG_IGN);
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tolwen-pty-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) Die("no temporary folder");
    Work = pattern;
    Setup s;
    s.Big = Work / "big";
    s.Small = Work / "small";
    s.Many = Work / "many";
    for (const auto& d : {s.Big, s.Small, s.Many}) fs::create_directory(d);
    std::fprintf(stderr, "making the documents in %s ...\n", Work.c_str());
    s.BigLines = MakeDocument(s.Big / "BIG.TXT", 100L * 1000 * 1000);
    s.BigBytes = static_cast<long>(fs::file_size(s.Big / "BIG.TXT"));
    s.SmallLines = MakeDocument(s.Small / "SMALL.TXT", 1000L * 1000);
    for (int i = 0; i < 10; ++i) MakeDocument(s.Many / ("DOC" + std::to_string(i) + ".TXT"), 2000);
    if (Wanted("huge")) {
        s.Huge = Work / "huge";
        fs::create_directory(s.Huge);
        s.HugeLines = MakeDocument(s.Huge / "HUGE.TXT", 2000L * 1000 * 1000);
    }
    // less shows the generated lines' marker, the file's name in its prompt below a page of
    // CRs (each a return to the row's start), and for NUL bytes first asks whether to show a
    // binary file at all: that question is its first picture, and the one timed.
    auto shape = [&](const std::string& id, const std::string& name, const std::string& firstPage,
                     const std::string& lessPage) -> Shape& {
        Shape sh{id, name, Work / id, Work / id / "DOC.TXT", firstPage, lessPage};
        fs::create_directory(sh.Dir);
        s.Shapes.push_back(sh);
        return s.Shapes.back();
    };
    MakeDocument(shape("20", "100 MB of 20-byte lines", Marker(1), Marker(1)).File, 100L * 1000 * 1000, 20);
    MakeDocument(shape("300", "100 MB of 300-byte lines", Marker(1), Marker(1)).File, 100L * 1000 * 1000, 300);
    MakeDocument(shape("endless", "200 MB of one line without a line end", Marker(1), Marker(1)).File,
                 200L * 1000 * 1000, 0);
    MakeFilled(shape("cr", "100 MB of CR only", "PgDn", "DOC.TXT").File, 100L * 1000 * 1000, '\r');
    MakeFilled(shape("nul", "100 MB of NUL only", "PgDn", "See it anyway?").File, 100L * 1000 * 1000, '\0');
    for (int i = 0; i < 9990; ++i) std::ofstream(s.Many / ("file" + std::to_string(i) + ".dat")) << "x";
    // A round that is not counted: the catalogue files get written and the page cache warm.
    std::fprintf(stderr, "warm-up round ...\n");
    Round(s, false);
    for (int r = 1; r <= rounds; ++r) {
        std::fprintf(stderr, "round %d of %d ...\n", r, rounds);
        Round(s, true);
    }
    if (!DownBoundParts.empty()) Note("the bound for one Down under " + Term + ": " + DownBoundParts);
    if (Wanted("ten")) TenGigabytes(Work);
    PrintTable(rounds);
    if (!Notes.empty()) std::printf("\n%s", Notes.c_str());
    fs::remove_all(Work);
    return 0;
}
