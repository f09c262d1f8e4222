// The printer on CUPS. libcups (loaded at the first print run) only says where the
// server is and who the user is; the requests themselves go over a connection of our
// own whose every wait has a deadline and answers signals (print_link.h in this room), so
// no server, however it misbehaves, can hold the program.
//
// A print run is one job: Create-Job with job-hold-until=indefinite, then one
// Send-Document whose data follows in chunks as the lines come, then Release-Job once
// the server has confirmed the whole document. A run that fails or is ended before
// that leaves at most a held job, which is cancelled as far as the server can be
// reached, and never prints.
#include "platform/printer/printer.h"

#include <cups/cups.h>
#include <dlfcn.h>

#include <strings.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>

#include "platform/text/cp437.h"
#include "platform/printer/ipp_message.h"
#include "platform/printer/print_link.h"
#include "platform/runtime/event_log.h"
#include "platform/runtime/runtime.h"

namespace {

using std::chrono::milliseconds;

// The libcups functions this file calls, resolved from the library at first use.
struct CupsFunctions {
    decltype(&::cupsServer) cupsServer;
    decltype(&::ippPort) ippPort;
    decltype(&::cupsUser) cupsUser;
    decltype(&::cupsEncryption) cupsEncryption;
};

// The library's name with the ABI version the table's types come from.
constexpr const char* CupsLibraryName = "libcups.so.2";

enum class LoadState { NotTried, Loaded, Failed };

CupsFunctions Cups;
LoadState CupsState = LoadState::NotTried;

template <typename Function>
bool Resolve(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// Loads libcups and every function of the table, once. A library that is missing or
// lacks one of them leaves the print system unusable: every print run finds the
// printer not ready.
bool CupsLoaded() {
    if (CupsState != LoadState::NotTried) return CupsState == LoadState::Loaded;
    CupsState = LoadState::Failed;
    void* library = dlopen(CupsLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return false;
    CupsFunctions f{};
    bool complete = Resolve(library, "cupsServer", f.cupsServer) && Resolve(library, "ippPort", f.ippPort) &&
                    Resolve(library, "cupsUser", f.cupsUser) &&
                    Resolve(library, "cupsEncryption", f.cupsEncryption);
    if (!complete) {
        dlclose(library);
        return false;
    }
    Cups = f;  // the library stays loaded for the rest of the run
    CupsState = LoadState::Loaded;
    return true;
}

// Where the server is and who asks: as every CUPS client of the user sees it
// (CUPS_SERVER, client.conf, the local socket).
struct ServerPlace {
    std::string Name;
    int Port = 0;
    std::string User;
};

// Nothing when the user demands encryption, which this connection does not offer.
std::optional<ServerPlace> FindServer() {
    if (!CupsLoaded()) return std::nullopt;
    ServerPlace place;
    const char* name = Cups.cupsServer();  // also sets the port a CUPS_SERVER names
    place.Name = name != nullptr ? name : "localhost";
    place.Port = Cups.ippPort();
    const char* user = Cups.cupsUser();
    place.User = user != nullptr && *user != '\0' ? user : "anonymous";
    http_encryption_t encryption = Cups.cupsEncryption();
    if (encryption == HTTP_ENCRYPTION_ALWAYS || encryption == HTTP_ENCRYPTION_REQUIRED) return std::nullopt;
    return place;
}

// The "Default" line of an lpoptions file: the queue's name, without an instance.
std::string LpoptionsDefault(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() < 8 || strncasecmp(line.c_str(), "default", 7) != 0 || (line[7] != ' ' && line[7] != '\t'))
            continue;
        std::size_t start = line.find_first_not_of(" \t", 7);
        if (start == std::string::npos) continue;
        return line.substr(start, line.find_first_of(" \t/", start) - start);
    }
    return {};
}

// The user's own choice of queue: LPDEST, else PRINTER (but not "lp"), else the
// default of the user's lpoptions, else that of the system's. Empty: ask the server.
std::string ChosenQueue() {
    const char* env = std::getenv("LPDEST");
    if (env == nullptr) {
        env = std::getenv("PRINTER");
        if (env != nullptr && std::strcmp(env, "lp") == 0) env = nullptr;
    }
    std::string name;
    if (env != nullptr && *env != '\0') {
        name = env;
        name = name.substr(0, name.find('/'));
        return name;
    }
    if (const char* home = std::getenv("HOME")) name = LpoptionsDefault(std::string(home) + "/.cups/lpoptions");
    if (name.empty()) {
        const char* root = std::getenv("CUPS_SERVERROOT");
        name = LpoptionsDefault(std::string(root != nullptr ? root : "/etc/cups") + "/lpoptions");
    }
    return name;
}

// A queue name as it stands in a path: every byte but the unreserved ones escaped.
std::string PathName(std::string_view name) {
    std::string out;
    for (unsigned char c : name) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            out += escaped;
        }
    }
    return out;
}

// One connection to the server, reopened when the server closed the last one.
struct Conversation {
    ServerPlace Place;
    PrintLink Link;
    std::uint32_t NextRequest = 1;
};

bool Reconnect(Conversation& c, PrintDeadline& deadline) {
    if (c.Link.Fd.Valid()) return true;
    return OpenPrintLink(c.Link, c.Place.Name, c.Place.Port, deadline);
}

// The head of a POST of IPP to the path; a body of the given length, or chunked.
std::string RequestHead(const Conversation& c, std::string_view path, std::optional<std::size_t> length) {
    std::string head = "POST ";
    head += path;
    head += " HTTP/1.1\r\nHost: " + c.Link.Host + "\r\nContent-Type: application/ipp\r\nUser-Agent: tolwen\r\n";
    // On the local socket the server can check who we are without a password.
    if (c.Link.Local) head += "Authorization: PeerCred " + c.Place.User + "\r\n";
    if (length) head += "Content-Length: " + std::to_string(*length) + "\r\n";
    else head += "Transfer-Encoding: chunked\r\n";
    return head + "\r\n";
}

// Reads the answer to a request sent on the conversation; the IPP answer when the
// server said OK and the operation succeeded.
std::optional<IppAnswer> ReadAnswer(Conversation& c, PrintDeadline& deadline, HttpAnswer answer = {}) {
    bool complete = ReceiveOnLink(c.Link, answer, deadline);
    if (!complete || answer.Close) ClosePrintLink(c.Link);
    if (!complete || answer.Status != 200) return std::nullopt;
    std::optional<IppAnswer> ipp = ParseIppAnswer(answer.Body);
    if (!ipp || !IppSucceeded(ipp->Status)) return std::nullopt;
    return ipp;
}

// Sends one whole request and reads its answer, all before the deadline.
std::optional<IppAnswer> Exchange(Conversation& c, std::string_view path, const std::string& request,
                                  PrintDeadline& deadline) {
    if (!Reconnect(c, deadline)) return std::nullopt;
    HttpAnswer answer;
    if (!SendOnLink(c.Link, RequestHead(c, path, request.size()) + request, deadline, &answer)) {
        ClosePrintLink(c.Link);
        return std::nullopt;
    }
    return ReadAnswer(c, deadline, std::move(answer));
}

std::string PrinterUri(std::string_view queue) { return "ipp://localhost/printers/" + PathName(queue); }

// A request on the queue, its operation group started with the printer and the user.
std::string QueueRequest(Conversation& c, IppOperation operation, std::string_view queue) {
    std::string request = IppBegin(operation, c.NextRequest++);
    IppAddString(request, IppUri, "printer-uri", PrinterUri(queue));
    IppAddString(request, IppName, "requesting-user-name", c.Place.User);
    return request;
}

// The job of the running print run; all empty between runs.
struct PrintJob {
    Conversation Talk;
    std::string Queue;      // chosen by the last readiness check
    int Id = 0;             // 0 until the server created the job
    bool Sending = false;   // the Send-Document request has begun
    std::string Pending;    // document bytes not yet sent
};

PrintJob Job;
ExitProcedure SavedExit = nullptr;

// Forgets the job (its connection closed); the queue stays chosen.
void ForgetJob() {
    ClosePrintLink(Job.Talk.Link);
    std::string queue = Job.Queue;
    Job = PrintJob{};
    Job.Queue = queue;
}

// Cancels the job on the server over a fresh connection (the job's own may be in the
// middle of a request), then forgets it.
void CancelJob(PrintDeadline deadline) {
    // Ending the program while this waits cancels once more on the way out, briefly.
    int id = Job.Id;
    if (id > 0) {
        Conversation cancel;
        cancel.Place = Job.Talk.Place;
        std::string request = QueueRequest(cancel, IppCancelJob, Job.Queue);
        IppAddInteger(request, IppInteger, "job-id", id);
        IppEnd(request);
        bool answered = Exchange(cancel, "/jobs/", request, deadline).has_value();
        LogEvent("print", "cancel of job %d %s", id, answered ? "answered" : "not answered");
        ClosePrintLink(cancel.Link);
    }
    ForgetJob();
}

// A job that failed: cancelled, and the program ends with a device write fault.
[[noreturn]] void FailJob() {
    LogEvent("print", "job %d failed", Job.Id);
    CancelJob(DeadlineIn(milliseconds(PrinterCancelTimeoutMs)));
    FatalError(ErrorDeviceWriteFault);
}

// Sends one chunk of the document request within a step of its own.
void SendChunk(std::string_view bytes) {
    char size[24];
    std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
    std::string chunk = size;
    chunk += bytes;
    chunk += "\r\n";
    PrintDeadline deadline = DeadlineIn(milliseconds(PrinterStepTimeoutMs));
    HttpAnswer early;
    LogEvent("print", "piece of %zu bytes", bytes.size());
    // An answer before the end of the document is a refusal (a full spool, say).
    if (!SendOnLink(Job.Talk.Link, chunk, deadline, &early)) FailJob();
}

// Starts the Send-Document request on the job's connection.
void StartDocument() {
    PrintDeadline deadline = DeadlineIn(milliseconds(PrinterStepTimeoutMs));
    if (!Reconnect(Job.Talk, deadline)) FailJob();
    std::string request = QueueRequest(Job.Talk, IppSendDocument, Job.Queue);
    IppAddInteger(request, IppInteger, "job-id", Job.Id);
    IppAddString(request, IppMimeType, "document-format", "text/plain; charset=utf-8");
    IppAddBoolean(request, "last-document", true);
    IppEnd(request);
    HttpAnswer early;
    if (!SendOnLink(Job.Talk.Link, RequestHead(Job.Talk, "/printers/" + PathName(Job.Queue), std::nullopt), deadline,
                    &early))
        FailJob();
    Job.Sending = true;
    SendChunk(request);
}

// Sends what is pending as one chunk.
void SendPending() {
    if (!Job.Sending) StartDocument();
    if (Job.Pending.empty()) return;
    SendChunk(Job.Pending);
    Job.Pending.clear();
}

// Exit procedure: a job still open when the program ends is cancelled as far as the
// server answers at once; held, it never prints either way.
void PrinterExit() {
    if (Job.Id > 0) CancelJob(DeadlineIn(milliseconds(PrinterExitCancelTimeoutMs), false));
    ExitChain = SavedExit;
}

}  // namespace

bool (*PrinterReadyAnswer)() = nullptr;
bool (*PrinterJobAnswer)() = nullptr;

void StartPrinter() {
    if (ExitChain == PrinterExit) return;
    SavedExit = ExitChain;
    ExitChain = PrinterExit;
}

bool PrinterReady() {
    if (PrinterReadyAnswer != nullptr) return PrinterReadyAnswer();
    std::optional<ServerPlace> place = FindServer();
    if (!place) {
        LogEvent("print", "readiness: no print server");
        return false;
    }
    PrintDeadline deadline = DeadlineIn(milliseconds(PrinterReadyTimeoutMs));
    Conversation c;
    c.Place = *place;
    std::string queue = ChosenQueue();
    if (queue.empty()) {
        std::string request = IppBegin(IppGetDefault, c.NextRequest++);
        IppAddString(request, IppKeyword, "requested-attributes", "printer-name");
        IppEnd(request);
        std::optional<IppAnswer> answer = Exchange(c, "/", request, deadline);
        if (answer) queue = IppTextValue(*answer, "printer-name").value_or("");
    }
    bool ready = false;
    if (!queue.empty()) {
        std::string request = QueueRequest(c, IppGetPrinterAttributes, queue);
        IppAddString(request, IppKeyword, "requested-attributes", "printer-state");
        IppAddValue(request, IppKeyword, "printer-is-accepting-jobs");
        IppEnd(request);
        if (std::optional<IppAnswer> answer = Exchange(c, "/printers/" + PathName(queue), request, deadline)) {
            std::optional<std::int32_t> state = IppIntegerValue(*answer, "printer-state");
            std::optional<bool> accepting = IppBooleanValue(*answer, "printer-is-accepting-jobs");
            ready = state && *state != 5 && accepting && *accepting;  // 5: stopped
        }
    }
    ClosePrintLink(c.Link);
    if (EventLogOn()) {
        char name[64];
        PrintableText(queue, name, sizeof name);
        LogEvent("print", "readiness: queue \"%s\" %s", name, ready ? "ready" : "not ready");
    }
    if (ready) Job.Queue = queue;
    return ready;
}

bool BeginPrinterJob(std::string_view title) {
    if (PrinterJobAnswer != nullptr) return PrinterJobAnswer();
    if (Job.Id > 0) return true;
    std::optional<ServerPlace> place = FindServer();
    if (!place || Job.Queue.empty()) return false;
    ForgetJob();
    Job.Talk.Place = *place;
    PrintDeadline deadline = DeadlineIn(milliseconds(PrinterStepTimeoutMs));
    std::string request = QueueRequest(Job.Talk, IppCreateJob, Job.Queue);
    IppAddString(request, IppName, "job-name", Cp437ToUtf8(title.empty() ? std::string_view("tolwen") : title));
    IppAddGroup(request, IppJobGroup);
    // Held until all of the document has arrived and the run releases it.
    IppAddString(request, IppKeyword, "job-hold-until", "indefinite");
    IppEnd(request);
    std::optional<IppAnswer> answer = Exchange(Job.Talk, "/printers/" + PathName(Job.Queue), request, deadline);
    std::optional<std::int32_t> id = answer ? IppIntegerValue(*answer, "job-id") : std::nullopt;
    if (!id || *id <= 0) {
        LogEvent("print", "job not created (%s)", answer ? "refused" : "no answer");
        ForgetJob();
        return false;
    }
    Job.Id = *id;
    LogEvent("print", "job %d created", Job.Id);
    return true;
}

void PrinterWrite(std::string_view text) {
    if (text.empty()) return;
    if (Job.Id == 0 && !BeginPrinterJob("tolwen")) FatalError(ErrorDeviceWriteFault);
    Job.Pending += PrinterText(text);
    if (Job.Pending.size() >= PrinterPieceBytes) SendPending();
}

void FinishPrinterJob() {
    if (Job.Id == 0) return;
    SendPending();
    // The end of the chunks, then the server's word that it has the whole document.
    PrintDeadline deadline = DeadlineIn(milliseconds(PrinterStepTimeoutMs));
    HttpAnswer answer;
    if (!SendOnLink(Job.Talk.Link, "0\r\n\r\n", deadline, &answer)) FailJob();
    if (!ReadAnswer(Job.Talk, deadline, std::move(answer))) FailJob();
    LogEvent("print", "job %d: whole document confirmed", Job.Id);
    // Only now may it print.
    deadline = DeadlineIn(milliseconds(PrinterStepTimeoutMs));
    std::string request = QueueRequest(Job.Talk, IppReleaseJob, Job.Queue);
    IppAddInteger(request, IppInteger, "job-id", Job.Id);
    IppEnd(request);
    if (!Exchange(Job.Talk, "/jobs/", request, deadline)) FailJob();
    LogEvent("print", "job %d released", Job.Id);
    ForgetJob();
}

void PrinterWriteGlyphs(std::string_view text) {
    if (text.empty()) return;
    if (Job.Id == 0 && !BeginPrinterJob("tolwen")) FatalError(ErrorDeviceWriteFault);
    Job.Pending += Cp437ToUtf8(text);
    if (Job.Pending.size() >= PrinterPieceBytes) SendPending();
}

std::string PrinterText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (char c : text) {
        auto code = static_cast<std::uint8_t>(c);
        if ((code >= 0x20 && code < 0x7F) || code == '\f' || code == '\r' || code == '\n')
            out += c;
        else
            AppendUtf8(out, Cp437ToUnicode(code));
    }
    return out;
}
