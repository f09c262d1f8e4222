// Parsing the arguments, the help and version texts, and entering the start folder.
#include "shell/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <clocale>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/runtime/runtime.h"
#include "platform/runtime/unique_fd.h"
#include "platform/files/start_directory.h"
#include "platform/text/utf8.h"
#include "shell/catalogue_commands.h"

#ifndef TOLWEN_VERSION
// A build can set these three macros on the compiler's command line. Each must expand to a string
// literal, because VersionText joins them to its neighbours by placing literals side by side; a
// bare number or word would not compile there.
#define TOLWEN_VERSION "unknown"
#endif
#ifndef TOLWEN_COPYRIGHT
#define TOLWEN_COPYRIGHT "Copyright (C) the tolwen authors"
#endif
#ifndef TOLWEN_LICENSE
// This value is used twice in VersionText, once as the licence's name and once as the last part of
// its address, so it has to read correctly in both places.
#define TOLWEN_LICENSE "MIT"
#endif

namespace {

// The options, operands and exit codes described here are decided in ParseCommandLine,
// HandleCommandLine and RunCatalogueCommand, so a change there needs a matching change in this
// text.
constexpr const char* UsageText =
    "Usage: tolwen [DIR | FILE]\n"
    "       tolwen -   or   COMMAND | tolwen\n"
    "       tolwen --list [DIR] | --update [DIR]\n"
    "       tolwen --help | --version\n"
    "\n"
    "Browse the documents of DIR (default: the current directory) on an 80 x 25\n"
    "text screen: files ending in .TXT, .DOC, .DOK, .BES or .ME, at most ten,\n"
    "titled by the catalogue file TOLWEN.INF, which is written when missing and\n"
    "the folder allows it (else a line on standard error at the end says why).\n"
    "With FILE, show that file at once; Esc leads to the menu of its folder.\n"
    "With - (or a pipe on standard input), show what standard input delivers;\n"
    "Esc ends the program. gzip, xz, bzip2 and zstd files are read as their text.\n"
    "UTF-8 characters that code page 437 lacks are shown as stand-ins (,, EUR ...).\n"
    "Tabs advance to the next multiple of 8 columns.\n"
    "\n"
    "Options:\n"
    "      --list     print a line for each document of DIR and exit: the name\n"
    "                 its TOLWEN.INF line begins with, its title as the menu\n"
    "                 shows it and its file, tab-separated (a fourth field marks\n"
    "                 one the menu does not list); TOLWEN.INF lines that belong\n"
    "                 to no document go to standard error; nothing is changed\n"
    "      --update   bring TOLWEN.INF of DIR up to date as a start would, and exit\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Keys in the menu:\n"
    "  Up, Down, Home, End  move the bar    Enter  show the document\n"
    "  Esc                  end the program\n"
    "Keys in a document:\n"
    "  Up, Down, PgUp, PgDn, Home, End  scroll and page\n"
    "  F  search    F3  search again    P  print    F2  bell on or off\n"
    "  Esc  back to the menu\n"
    "Everywhere: Ctrl-L draws the screen anew.\n"
    "\n"
    "Exit status:\n"
    "  0      normal end\n"
    "  1      the terminal is smaller than 80 x 25 or cannot be used, or the\n"
    "         help, version or list could not be written; --update: TOLWEN.INF\n"
    "         could not be written; --list: TOLWEN.INF could not be read\n"
    "  2      a wrong command line, or DIR is not a folder that can be read,\n"
    "         or FILE cannot be read\n"
    "  2,3    \"Fehler bei Datei\": a document went away before its title was read\n"
    "  255    Ctrl-C in the menu\n"
    "  other  \"Runtime error NNN\" on standard error; NNN is the status\n"
    "         (200: Ctrl-C while the program was busy, or a key pressed after\n"
    "         Ctrl-C in a document; 203: out of memory; 160: the printer failed)\n";

constexpr const char* VersionText =
    "tolwen " TOLWEN_VERSION "\n"
    TOLWEN_COPYRIGHT "\n"
    "License " TOLWEN_LICENSE ": <https://opensource.org/licenses/" TOLWEN_LICENSE ">\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

// Also the status for a start folder or document that cannot be entered or read. ListCatalogue and
// UpdateCatalogue return the same number for a folder that lists nothing, so --list and --update
// give 2 in both cases.
constexpr int UsageErrorCode = 2;

// Ends the program with a usage error: the problem in one line, then where to look.
[[noreturn]] void UsageError(const std::string& problem) {
    std::fprintf(stderr, "tolwen: %s\nTry 'tolwen --help' for more information.\n", problem.c_str());
    std::fflush(stderr);
    EndProgram(UsageErrorCode);
}

// Writes an answer on standard output and ends with 0, or with 1 and the reason on
// standard error when it cannot be written (a full disk, a closed stream).
[[noreturn]] void Answer(const char* text) {
    // Cleared first, so that a value left by an earlier call is not reported as the reason for a
    // failed write.
    errno = 0;
    bool written = std::fputs(text, stdout) >= 0;
    // The flush stands first in the condition so that it runs even after a failed fputs. It is
    // needed because stdout may only buffer the text, and a full disk then shows up only when the
    // buffer is written out.
    written = std::fflush(stdout) == 0 && written && !std::ferror(stdout);
    if (!written) {
        // The stream can report failure with errno still 0; EIO then gives the message a reason.
        int error = errno != 0 ? errno : EIO;
        std::fprintf(stderr, "tolwen: write error: %s\n", std::strerror(error));
        std::fflush(stderr);
        EndProgram(1);
    }
    EndProgram(0);
}

}  // namespace

// Goes through the name one decoded character at a time. ASCII from 20h to 7Eh and longer
// sequences from A0h up are copied whole; anything else is escaped one byte at a time. The two
// bytes C2 9B, a C1 control code, come out as "\xC2\x9B": the first is escaped, and the second,
// now a lone continuation byte, fails to decode and is escaped too.
std::string PrintableName(std::string_view name) {
    std::string shown;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
    std::size_t i = 0;
    while (i < name.size()) {
        char32_t ch = 0;
        // The loop condition guarantees at least one byte, which DecodeUtf8 reads without checking
        // count. A result of 0 (cut short) or -1 (malformed) fails both tests below and leads to
        // the escape.
        int length = DecodeUtf8(bytes + i, name.size() - i, ch);
        bool printable = length == 1 ? (ch >= 0x20 && ch < 0x7F) : (length > 1 && ch >= 0xA0);
        if (printable) {
            shown.append(name.substr(i, static_cast<std::size_t>(length)));
            i += static_cast<std::size_t>(length);
            continue;
        }
        // Room for the backslash, the x, two hex digits and the closing NUL; the bytes are
        // unsigned, so there are never more than two digits.
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", bytes[i]);
        shown += escaped;
        ++i;
    }
    return shown;
}

// Only interprets the arguments: it touches no file and prints nothing. The loop collects flags,
// and the action is chosen after it, so the order of the options does not matter: "--list --help"
// and "--help --list" both give the help.
StartRequest ParseCommandLine(const std::vector<std::string_view>& arguments) {
    StartRequest request;
    bool help = false, version = false, list = false, update = false, optionsEnd = false;
    std::string problem;
    int operands = 0;
    for (std::string_view argument : arguments) {
        // Only the first "--" ends the options; a second one is an operand. So are a lone "-",
        // which stands for standard input, and an empty argument, since an option needs more than
        // one character.
        if (!optionsEnd && argument == "--") {
            optionsEnd = true;
        } else if (!optionsEnd && argument.size() > 1 && argument[0] == '-') {
            if (argument == "-h" || argument == "--help") help = true;
            else if (argument == "--version") version = true;
            else if (argument == "--list") list = true;
            else if (argument == "--update") update = true;
            else if (!problem.empty()) continue;
            // DIR is an operand of its own, as with the program's other operands.
            else if (argument.starts_with("--list=") || argument.starts_with("--update="))
                problem = "option '" + std::string(argument.substr(0, argument.find('='))) +
                          "' doesn't allow an argument";
            else problem = "unknown option '" + PrintableName(argument) + "'";
        } else {
            // Only the first operand is kept, but all are counted, so that a second one can be
            // refused below.
            if (++operands == 1) request.Operand = std::string(argument);
        }
    }
    // An unknown option wins over the help; the help over the version, the version
    // over a wrong combination of the rest.
    request.HasOperand = operands > 0;
    if (!problem.empty()) request.Action = StartAction::UsageError;
    else if (help) request.Action = StartAction::Help;
    else if (version) request.Action = StartAction::Version;
    else if (list && update) {
        request.Action = StartAction::UsageError;
        problem = "only one of --list and --update can be given";
    } else if (operands > 1) {
        request.Action = StartAction::UsageError;
        problem = list || update ? "only one DIR can be named" : "only one DIR or FILE can be named";
    } else if (list) request.Action = StartAction::List;
    else if (update) request.Action = StartAction::Update;
    // For an unknown option the text names the first one met, since the loop does not overwrite a
    // problem already found.
    request.Problem = problem;
    // The other actions use no operand, so it is dropped. HasOperand is left as it was: after
    // "--help docs" it is true while Operand is empty.
    if (request.Action != StartAction::Run && request.Action != StartAction::List &&
        request.Action != StartAction::Update)
        request.Operand.clear();
    return request;
}

namespace {

// "cannot WHAT 'NAME': REASON", the name as it may stand on a terminal.
std::string Refusal(const char* what, const std::string& name, const std::string& reason) {
    std::string line = "cannot ";
    line += what;
    line += " '";
    line += PrintableName(name);
    line += "': ";
    line += reason;
    return line;
}

}  // namespace

// Returns either a Problem or a Folder; File stays empty when the operand is itself a folder.
// Relative paths are resolved against the current directory, so this has to run before
// EnterStartDirectory changes it.
StartPlace LocateOperand(const std::string& operand) {
    StartPlace place;
    struct stat info {};
    // stat follows symbolic links, so a link to a folder or file is treated as its target.
    if (stat(operand.c_str(), &info) != 0) {
        place.Problem = Refusal("browse", operand, std::strerror(errno));
        return place;
    }
    if (S_ISDIR(info.st_mode)) {
        place.Folder = operand;
        return place;
    }
    // Pipes, sockets and devices are turned away here, before the open below could act on them.
    if (!S_ISREG(info.st_mode)) {
        place.Problem = Refusal("browse", operand, "not a folder or a regular file");
        return place;
    }
    // Opening it is what the view will do; a file that cannot be read is refused now.
    if (!UniqueFd(open(operand.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)).Valid()) {
        place.Problem = Refusal("read", operand, std::strerror(errno));
        return place;
    }
    const std::string_view path = operand;
    const std::size_t slash = path.rfind('/');
    const bool bare = slash == std::string_view::npos;
    // "a.txt" gives the folder ".", "/a.txt" gives "/", and "docs/a.txt" gives "docs". The root
    // needs its own case, since cutting before the slash would leave an empty name.
    const std::string_view folder = bare ? std::string_view(".") : slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
    place.Folder = std::string(folder);
    // Not empty here: a regular file's path with a slash at its end already failed in stat.
    place.File = std::string(bare ? path : path.substr(slash + 1));
    return place;
}

namespace {

// Writes the text on standard output; false when it cannot be written.
bool WriteOut(const std::string& text) {
    // The caller reads errno after a failure, so it must not hold an older error.
    errno = 0;
    bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    return std::fflush(stdout) == 0 && written && !std::ferror(stdout);
}

// --list or --update in the named folder (the current one without DIR): ends with
// their exit code, 1 when the list cannot be written, 2 for a DIR that cannot be
// listed. Standard input is never read.
[[noreturn]] void RunCatalogueCommand(const StartRequest& request) {
    const bool list = request.Action == StartAction::List;
    const std::string folder = request.HasOperand ? request.Operand : ".";
    // An empty reason means success. Both commands work in the current directory, so this must
    // come before them.
    const std::string reason = EnterStartDirectory(folder);
    if (!reason.empty()) {
        std::fprintf(stderr, "tolwen: %s\n", Refusal(list ? "list" : "update", folder, reason).c_str());
        std::fflush(stderr);
        EndProgram(UsageErrorCode);
    }
    std::string out, err;
    int code = 0;
    if (list) {
        // Titles and names go out in the locale's encoding.
        std::setlocale(LC_CTYPE, "");
        // Cp437ToLocale and HostNameForLocale ask the C library for the character set, so the
        // locale has to be set before this call.
        code = ListCatalogue(out, err);
    } else {
        code = UpdateCatalogue(err);
    }
    // --update leaves out empty, so an unusable standard output does not make it fail. A list is
    // written even when ListCatalogue returned 1 because TOLWEN.INF could not be read.
    if (!out.empty() && !WriteOut(out)) {
        // Saved before the string work below, which might change errno.
        const int error = errno != 0 ? errno : EIO;
        err += "tolwen: write error: " + std::string(std::strerror(error)) + "\n";
        code = 1;
    }
    std::fputs(err.c_str(), stderr);
    std::fflush(stderr);
    EndProgram(code);
}

}  // namespace

// Returns the document to show at once, StandardInputOperand for standard input, or "" for the
// menu. For a named file or folder the process is by then in the start folder. Every other outcome
// ends the program here.
std::string HandleCommandLine(int argc, const char* const* argv) {
    std::vector<std::string_view> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    StartRequest request = ParseCommandLine(arguments);
    // The cases without a break call [[noreturn]] functions, so none falls through to the next. If
    // one of them ever returned, its case would need a break.
    switch (request.Action) {
    case StartAction::Help: Answer(UsageText);
    case StartAction::Version: Answer(VersionText);
    case StartAction::UsageError: UsageError(request.Problem);
    case StartAction::List:
    case StartAction::Update: RunCatalogueCommand(request);
    case StartAction::Run: break;
    }
    if (!request.HasOperand || request.Operand == StandardInputOperand) {
        // Standard input as the document: named by "-", or as a pipe without a name.
        struct stat info {};
        const bool open = fstat(STDIN_FILENO, &info) == 0;
        const bool terminal = isatty(STDIN_FILENO) != 0;
        // Without an operand, a closed standard input or a terminal means the menu of the current
        // directory. With "-" the same two states are errors, reported below.
        if (!request.HasOperand && (!open || terminal)) return "";
        // The closed case is tested first, because info holds nothing useful after a failed fstat.
        // EBADF is named outright, as isatty may have changed errno since.
        const char* problem = !open ? std::strerror(EBADF)
                              : terminal ? "standard input is a terminal"
                              : S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : nullptr;
        if (problem != nullptr) {
            std::fprintf(stderr, "tolwen: %s\n", Refusal("read", "-", problem).c_str());
            std::fflush(stderr);
            EndProgram(UsageErrorCode);
        }
        return std::string(StandardInputOperand);
    }
    StartPlace place = LocateOperand(request.Operand);
    if (place.Problem.empty()) {
        std::string reason = EnterStartDirectory(place.Folder);
        if (!reason.empty()) {
            // For "docs/a.txt" the message names "docs", since the file itself was already opened
            // without trouble and only entering its folder failed.
            place.Problem = Refusal("browse", place.File.empty() ? request.Operand : place.Folder, reason);
        }
    }
    if (!place.Problem.empty()) {
        std::fprintf(stderr, "tolwen: %s\n", place.Problem.c_str());
        std::fflush(stderr);
        EndProgram(UsageErrorCode);
    }
    // "docs/a.txt" returns "a.txt", which is valid because the process is now in docs; "docs"
    // alone returns "".
    return place.File;
}
