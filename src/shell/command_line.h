// The command line: an optional folder to browse or file to read, --help and
// --version. It is handled before anything touches the screen; its texts go to
// standard output or error.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// What the arguments ask for, before anything on the host is looked at.
// List and Update are the author's commands on a folder (--list, --update).
enum class StartAction { Run, Help, Version, UsageError, List, Update };

struct StartRequest {
    StartAction Action = StartAction::Run;
    std::string Problem;  // UsageError: the problem, in one line
    std::string Operand;  // Run: the DIR or FILE named; List, Update: the DIR
    bool HasOperand = false;
};

// Reads the arguments (argv[1] on), options and operands in any order: an unknown
// option (or one given an argument, "--list=DIR") is a usage error, else -h / --help
// and then --version win, else --list with --update and then a second operand are
// usage errors; "--" ends the options.
StartRequest ParseCommandLine(const std::vector<std::string_view>& arguments);

// Where a named DIR or FILE leads, as the host says without changing anything.
struct StartPlace {
    std::string Folder;   // the folder to browse ("" with a problem)
    std::string File;     // the file to show at once: its name in Folder, or ""
    std::string Problem;  // the line for standard error, or ""
};

// A folder is browsed; a regular file that can be read is shown from its folder; any
// other name is refused with its reason.
StartPlace LocateOperand(const std::string& operand);

// The operand (and start file) that stands for standard input.
constexpr std::string_view StandardInputOperand = "-";

// Acts on the arguments: prints the help or the version and ends with 0 (1 when they
// cannot be written), ends with 2 after a usage error or a name that cannot be browsed
// or read, runs --list or --update in their folder and ends with their exit code (2
// for a DIR that is no folder that can be listed), and otherwise returns with the named
// folder (a file's folder), if any, as the current directory. Returns the name of the
// file to show at once, or ""; StandardInputOperand for "-", or when no operand is given
// and standard input is not a terminal (a pipe, a redirected file): standard input is
// then the document. A "-" while standard input is a terminal or a folder is refused
// like a FILE that cannot be read.
std::string HandleCommandLine(int argc, const char* const* argv);

// A name as it may be written to a terminal: printable ASCII and UTF-8 characters stay,
// every other byte (control codes, C1 codes, broken sequences) becomes \xNN.
std::string PrintableName(std::string_view name);
