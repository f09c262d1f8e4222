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
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../bench_files.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string Tolwen;  // the binary
std::string Only;    // run only the groups of cases whose names contain this (empty: all)
std::string Term = "xterm-256color";  // TERM of tolwen and less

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
    int Row = 0, Column = 0, SavedRow = 0, SavedColumn = 0, Top = 0, Bottom = Rows - 1;
    bool WrapPending = false;
    char32_t Last = U' ';
    // Parser state.
    int State = 0;  // 0 text, 1 after ESC, 2 in CSI, 3 one more byte to skip, 4 in OSC
    std::string Params;
    char32_t Pending = 0;
    int PendingLeft = 0;
    std::uint64_t Version = 0;  // changes whenever the screen does

    void ScrollUp(int top, int bottom, int n) {
        for (int i = 0; i < n; ++i) {
            Screen.erase(Screen.begin() + top);
            Screen.insert(Screen.begin() + bottom, std::u32string(Columns, U' '));
        }
    }
    void ScrollDown(int top, int bottom, int n) {
        for (int i = 0; i < n; ++i) {
            Screen.erase(Screen.begin() + bottom);
            Screen.insert(Screen.begin() + top, std::u32string(Columns, U' '));
        }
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
            for (int c = from; c <= to; ++c) Screen[Row][c] = U' ';
            break;
        }
        case 'J': {
            int mode = n.empty() ? 0 : n[0];
            for (int r = 0; r < Rows; ++r)
                for (int c = 0; c < Columns; ++c) {
                    bool after = r > Row || (r == Row && c >= Column);
                    if (mode == 2 || mode == 3 || (mode == 0 && after) || (mode == 1 && !after)) Screen[r][c] = U' ';
                }
            break;
        }
        case 'X': for (int c = Column; c < std::min(Columns, Column + at(0, 1)); ++c) Screen[Row][c] = U' '; break;
        case 'L': if (Row >= Top && Row <= Bottom) ScrollDown(Row, Bottom, at(0, 1)); break;
        case 'M': if (Row >= Top && Row <= Bottom) ScrollUp(Row, Bottom, at(0, 1)); break;
        case '@': {
            int k = std::min(at(0, 1), Columns - Column);
            Screen[Row].insert(static_cast<std::size_t>(Column), static_cast<std::size_t>(k), U' ');
            Screen[Row].resize(Columns);
            break;
        }
        case 'P': {
            int k = std::min(at(0, 1), Columns - Column);
            Screen[Row].erase(static_cast<std::size_t>(Column), static_cast<std::size_t>(k));
            Screen[Row].resize(Columns, U' ');
            break;
        }
        case 'S': ScrollUp(Top, Bottom, at(0, 1)); break;
        case 'T': ScrollDown(Top, Bottom, at(0, 1)); break;
        case 'r': Top = clampRow(at(0, 1) - 1); Bottom = clampRow(at(1, Rows) - 1); Row = 0; Column = 0; break;
        case 'b': for (int i = 0; i < at(0, 1); ++i) Put(Last); break;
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

Pty Spawn(const fs::path& dir, const std::vector<std::string>& argv) {
    Pty p;
    winsize size{};
    size.ws_row = static_cast<unsigned short>(Pty::Rows);
    size.ws_col = static_cast<unsigned short>(Pty::Columns);
    p.Pid = forkpty(&p.Fd, nullptr, nullptr, &size);
    if (p.Pid < 0) Die("forkpty failed");
    if (p.Pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        setenv("TERM", Term.c_str(), 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        setenv("LESS", "", 1);
        unsetenv("NO_COLOR");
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
Pty StartToMenu(const fs::path& dir, double* titleMs = nullptr) {
    double start = NowMs();
    Pty p = Spawn(dir, {Tolwen});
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
    double Limit;                // the highest ratio that meets the target
    std::vector<double> Ours, Theirs;
};

std::map<std::string, Row> Rows;
std::vector<std::string> Order;

void Record(const std::string& id, const std::string& name, const std::string& peer, const std::string& unit,
            double limit, double ours, double theirs) {
    if (!Rows.count(id)) {
        Order.push_back(id);
        char target[32] = "-";
        if (limit > 0) std::snprintf(target, sizeof target, "<= %.2g", limit);
        Rows[id] = Row{name, peer, unit, target, limit, {}, {}};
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
        // less's whole peak resident memory after G (it has no menu to take as its start).
        Pty lessG = Spawn(s.Big, {"less", "BIG.TXT"});
        if (WaitFor(lessG, Marker(1)) < 0) Die("less showed no first page");
        Send(lessG, "G");
        if (WaitFor(lessG, Marker(s.BigLines), 60000) < 0) Die("less showed no last line");
        Settle(lessG, 100);
        long lessOpen = PeakResident(lessG.Pid);
        End(lessG);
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
        Send(p, KeyDown);
        Settle(p, 200);
        std::size_t down = p.Bytes - before;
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
            Pty less = Spawn(s.Huge, {"less", "HUGE.TXT"});
            if (WaitFor(less, Marker(1)) < 0) Die("less showed no first page");
            Send(less, "G");
            if (WaitFor(less, Marker(s.HugeLines), 120000) < 0) Die("less showed no last line");
            Settle(less, 100);
            long lessOpen = PeakResident(less.Pid);
            End(less);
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
        record("start", "start until the title box's first picture", "less to its first page", "ms", 1.5, title, l1 - l0);
    }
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
                    r.Limit <= 0 ? "-" : Median(ratios) <= r.Limit ? "yes" : "NO");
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
        else if (a == "--size" && i + 1 < argc) {
            // COLUMNSxLINES: a terminal larger than the picture, which stands centred in it.
            int columns = 0, lines = 0;
            char end = 0;
            if (std::sscanf(argv[++i], "%dx%d%c", &columns, &lines, &end) != 2 || columns < 80 || lines < 25 ||
                columns > 1000 || lines > 1000)
                Die("--size wants COLUMNSxLINES, at least 80x25");
            Pty::Columns = columns;
            Pty::Rows = lines;
        } else Die("usage: pty_bench --tolwen BINARY [--rounds N] [--only GROUP] [--term TERM] [--size COLUMNSxLINES]");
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
    PrintTable(rounds);
    fs::remove_all(Work);
    return 0;
}
