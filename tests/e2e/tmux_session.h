// End-to-end harness: the real tolwen binary in a detached tmux session of its own
// (private server socket, fixed pane size), with keys sent in and the pane read back
// as text or with its colours, and the program's exit code and terminal modes after it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct SessionOptions {
    int Width = 80;
    int Height = 25;
    std::string Term = "tmux-256color";
    // NAME=value pairs for the program's environment (LC_ALL=C.UTF-8 and an empty
    // NO_COLOR are set unless given here).
    std::vector<std::string> Environment;
    // Shell command run in the pane instead of tolwen itself; "$TOLWEN" names the
    // binary. Empty: run tolwen, record its exit code and the terminal modes after it, and
    // keep the pane open.
    std::string Command;
    // Arguments for the default command, as the shell reads them ("'my disk'").
    std::string Arguments;
    // A redirection of the program's standard input for the default command ("< FILE").
    std::string Input;
    // Shell commands the default command runs before the program, in the same shell
    // ("ulimit -v 30000"); the exit code and modes are recorded as usual.
    std::string Prelude;
    // Further lines for the session's tmux configuration ("set -g set-clipboard on").
    std::vector<std::string> TmuxSettings;
};

struct TmuxSession {
    std::string Socket;   // tmux -L name
    std::string SocketPath;  // where the server's socket lies, removed at the end
    std::string WorkDir;  // the session's own files: tmux config, exit code, stty output
    std::string Target;   // the pane, as tmux -t wants it
    int PanePid = -1;     // the pane's shell, leader of the session every program of the pane runs in
    int ServerPid = -1;   // the tmux server
};

// What ending a session found: the processes of its pane (the program, its shell and
// whatever they started) that did not end once their terminal was gone and had to be
// killed, and what the program's sanitizers reported up to its end.
struct SessionEnd {
    std::vector<std::string> Killed;  // "PID command line" of each
    std::string SanitizerReports;
};

// The program under test: TOLWEN_TEST_PROGRAM when set (an installed or unpacked
// package's binary), else the one this build made (or the one it was configured with).
const std::string& TolwenProgram();

// A fresh directory holding the given files (name, contents); removed by RemoveDirectory.
std::string MakeFixture(const std::vector<std::pair<std::string, std::string>>& files);
void RemoveDirectory(const std::string& dir);

// Starts the program in dir in a new detached session.
TmuxSession StartSession(const std::string& dir, const SessionOptions& options = {});
// Kills the session's tmux server, which hangs up the pane's terminal, waits until every
// process of the pane has ended (killing those still there after a grace time), reads
// the sanitizer reports and removes the session's work directory.
SessionEnd EndSession(TmuxSession& session);

// Sends tmux key names ("Escape", "F1", "Down", "M-d", "C-c", ...).
void SendKeys(const TmuxSession& session, const std::vector<std::string>& keys);
// Sends text as typed, character by character.
void SendText(const TmuxSession& session, std::string_view text);
// Sends raw bytes to the program, as a terminal would send them (escape sequences of
// a particular terminal, say), in one write.
void SendBytes(const TmuxSession& session, std::string_view bytes);

// Gives the session's window (and so the program's terminal) a new size.
void ResizeWindow(const TmuxSession& session, int width, int height);

// The pane's visible rows as UTF-8 text, one line each; with colours, SGR codes included.
std::string CapturePane(const TmuxSession& session, bool colours = false);
// Waits until the pane shows the text; false after the timeout.
bool WaitForText(const TmuxSession& session, std::string_view text, int timeoutMs = 5000);
// Waits until the pane no longer shows the text; false after the timeout.
bool WaitForTextGone(const TmuxSession& session, std::string_view text, int timeoutMs = 5000);

// One cell of a captured pane: its character and how tmux draws it. Colours are
// 0..7, 8..15 for the bright ones, 16.. from the 256-colour palette, -1 the default.
struct PaneCell {
    std::string Text;  // the character as UTF-8
    int Foreground = -1;
    int Background = -1;
    bool Bold = false;
    bool Blink = false;
    bool Reverse = false;
    bool Underline = false;
};
using PaneRow = std::vector<PaneCell>;

// A colour capture (capture-pane -e) as rows of cells.
std::vector<PaneRow> ParseColourCapture(std::string_view capture);
// The pane as rows of cells.
std::vector<PaneRow> CaptureCells(const TmuxSession& session);
// The cell at 1-based column x, row y; a blank default cell beyond the captured text.
PaneCell CellAt(const std::vector<PaneRow>& rows, int x, int y);

// A tmux format evaluated for the pane ("#{cursor_flag}", "#{alternate_on}", ...).
std::string PaneFormat(const TmuxSession& session, std::string_view format);

// The exit code of the program run by the default command, once it has ended.
std::optional<int> WaitForExit(const TmuxSession& session, int timeoutMs = 5000);
// What `stty -a` said right after the program had ended (default command only).
std::string ModesAfterExit(const TmuxSession& session);

// What a sanitizer build of the program reported so far (address, leak or
// undefined-behaviour errors); empty when it reported nothing. Reports go to files of
// the session's own; EndSession reads them once the program has ended.
std::string SanitizerReports(const TmuxSession& session);

// Process id of the program (the pane shell's child), or -1.
int ProgramPid(const TmuxSession& session);

// Runs a tmux command ("list-buffers -F ...") on the session's server; its output.
std::string RunTmux(const TmuxSession& session, const std::string& arguments);

// Runs a shell command and returns its standard output.
std::string RunCommand(const std::string& command);
// The text quoted for the shell.
std::string ShellQuote(std::string_view text);
