// Fuzz target: the command line and the environment, up to where the screen would
// start (or --list and --update would enter their folder). The input is split at NUL bytes: the first five fields are the values of
// TERM, NO_COLOR, PRINTER, LPDEST and CUPS_SERVER (a field beginning with 01h leaves
// the variable unset), the rest are the arguments. The decision is checked against a
// reference reading of the arguments, the named place against what the file system
// says, and every message for one printable line; the environment must change nothing
// before the screen (the terminal's and the printer's variables are read only later).
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "shell/command_line.h"

namespace {

const char* const Variables[] = {"TERM", "NO_COLOR", "PRINTER", "LPDEST", "CUPS_SERVER"};

// The decision as the help text describes the grammar, written without the parser.
StartRequest ReferenceRequest(const std::vector<std::string>& arguments) {
    bool unknown = false, help = false, version = false, list = false, update = false, ended = false;
    std::vector<std::string> operands;
    for (const std::string& a : arguments) {
        bool option = !ended && a.size() >= 2 && a[0] == '-';
        if (!ended && a == "--") ended = true;
        else if (option && (a == "-h" || a == "--help")) help = true;
        else if (option && a == "--version") version = true;
        else if (option && a == "--list") list = true;
        else if (option && a == "--update") update = true;
        else if (option) unknown = true;
        else operands.push_back(a);
    }
    StartRequest r;
    if (unknown) r.Action = StartAction::UsageError;
    else if (help) r.Action = StartAction::Help;
    else if (version) r.Action = StartAction::Version;
    else if (list && update) r.Action = StartAction::UsageError;
    else if (operands.size() > 1) r.Action = StartAction::UsageError;
    else if (list) r.Action = StartAction::List;
    else if (update) r.Action = StartAction::Update;
    r.HasOperand = !operands.empty();
    const bool onFolder = r.Action == StartAction::Run || r.Action == StartAction::List ||
                          r.Action == StartAction::Update;
    if (onFolder && r.HasOperand) r.Operand = operands[0];
    return r;
}

// A line that may stand on a terminal: no control code, no DEL, valid UTF-8 without C1
// codes.
bool PrintableLine(const std::string& line) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(line.data());
    for (std::size_t i = 0; i < line.size();) {
        char32_t ch = 0;
        int length = ReferenceDecodeUtf8(bytes + i, line.size() - i, ch);
        if (length <= 0 || ch < 0x20 || (ch >= 0x7F && ch < 0xA0)) return false;
        i += static_cast<std::size_t>(length);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    EnterScratchDirectory();
    // A few places an operand may name.
    mkdir("disk", 0755);
    WriteWholeFile("notes.txt", "Kurz\r\n");
    WriteWholeFile("disk/readme.md", "Text\n");
    mkfifo("pipe", 0644);
    if (symlink("notes.txt", "link") != 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) fields.emplace_back();
        else fields.back() += static_cast<char>(data[i]);
    }
    std::vector<std::string> arguments(fields.size() > 5 ? fields.begin() + 5 : fields.end(), fields.end());
    std::vector<std::string_view> views(arguments.begin(), arguments.end());

    for (const char* name : Variables) unsetenv(name);
    const StartRequest plain = ParseCommandLine(views);
    for (std::size_t k = 0; k < 5 && k < fields.size(); ++k) {
        if (!fields[k].empty() && fields[k][0] == '\x01') continue;
        setenv(Variables[k], fields[k].c_str(), 1);
    }
    const StartRequest request = ParseCommandLine(views);
    for (const char* name : Variables) unsetenv(name);

    // The environment changes nothing of the decision.
    FUZZ_CHECK(request.Action == plain.Action && request.Operand == plain.Operand &&
               request.Problem == plain.Problem && request.HasOperand == plain.HasOperand);

    const StartRequest expected = ReferenceRequest(arguments);
    FUZZ_CHECK(request.Action == expected.Action);
    FUZZ_CHECK(request.HasOperand == expected.HasOperand);
    FUZZ_CHECK(request.Operand == expected.Operand);
    FUZZ_CHECK((request.Action == StartAction::UsageError) == !request.Problem.empty());
    FUZZ_CHECK(PrintableLine(request.Problem));

    // --list and --update take their DIR as it stands: only a folder is theirs.
    if (request.Action == StartAction::List || request.Action == StartAction::Update) return 0;
    if (request.Action != StartAction::Run || !request.HasOperand) return 0;
    const StartPlace place = LocateOperand(request.Operand);
    FUZZ_CHECK(PrintableLine(place.Problem));
    FUZZ_CHECK(place.Problem.empty() != place.Folder.empty());
    struct stat info {};
    const bool exists = stat(request.Operand.c_str(), &info) == 0;
    if (!exists || !(S_ISDIR(info.st_mode) || S_ISREG(info.st_mode))) {
        FUZZ_CHECK(!place.Problem.empty());
    } else if (S_ISDIR(info.st_mode)) {
        FUZZ_CHECK(place.Folder == request.Operand && place.File.empty());
    } else {
        // A regular file: its folder and name join to the operand again.
        FUZZ_CHECK(!place.File.empty() && place.File.find('/') == std::string::npos);
        const std::string joined = place.Folder == "." && request.Operand.find('/') == std::string::npos
                                       ? place.File
                                       : (place.Folder == "/" ? "/" : place.Folder + "/") + place.File;
        FUZZ_CHECK(joined == request.Operand);
        struct stat folder {};
        FUZZ_CHECK(stat(place.Folder.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode));
    }
    return 0;
}
