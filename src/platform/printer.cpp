// The printer on CUPS: readiness of the user's destination, one job per print run,
// code page 437 text sent as UTF-8. libcups is loaded at the first print run, so a
// program that only views documents never pays for loading it.
#include "platform/printer.h"

#include <cups/cups.h>
#include <dlfcn.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstring>

#include "platform/cp437.h"
#include "platform/runtime.h"

namespace {

// The libcups functions this file calls, resolved from the library at first use.
struct CupsFunctions {
    decltype(&::cupsSetPasswordCB2) cupsSetPasswordCB2;
    decltype(&::cupsServer) cupsServer;
    decltype(&::ippPort) ippPort;
    decltype(&::cupsEncryption) cupsEncryption;
    decltype(&::httpConnect2) httpConnect2;
    decltype(&::httpSetTimeout) httpSetTimeout;
    decltype(&::httpClose) httpClose;
    decltype(&::cupsGetNamedDest) cupsGetNamedDest;
    decltype(&::cupsGetOption) cupsGetOption;
    decltype(&::cupsFreeDests) cupsFreeDests;
    decltype(&::cupsCopyDestInfo) cupsCopyDestInfo;
    decltype(&::cupsFreeDestInfo) cupsFreeDestInfo;
    decltype(&::cupsCreateDestJob) cupsCreateDestJob;
    decltype(&::cupsStartDestDocument) cupsStartDestDocument;
    decltype(&::cupsWriteRequestData) cupsWriteRequestData;
    decltype(&::cupsFinishDestDocument) cupsFinishDestDocument;
    decltype(&::cupsCancelDestJob) cupsCancelDestJob;
};

// The library's name with the ABI version the table's types come from.
constexpr const char* CupsLibraryName = "libcups.so.2";

enum class LoadState { NotTried, Loaded, Failed };

CupsFunctions Cups;
LoadState CupsState = LoadState::NotTried;

// Looks one function up; false, with the pointer left empty, when the library lacks it.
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
    bool complete = Resolve(library, "cupsSetPasswordCB2", f.cupsSetPasswordCB2) &&
                    Resolve(library, "cupsServer", f.cupsServer) && Resolve(library, "ippPort", f.ippPort) &&
                    Resolve(library, "cupsEncryption", f.cupsEncryption) &&
                    Resolve(library, "httpConnect2", f.httpConnect2) &&
                    Resolve(library, "httpSetTimeout", f.httpSetTimeout) &&
                    Resolve(library, "httpClose", f.httpClose) &&
                    Resolve(library, "cupsGetNamedDest", f.cupsGetNamedDest) &&
                    Resolve(library, "cupsGetOption", f.cupsGetOption) &&
                    Resolve(library, "cupsFreeDests", f.cupsFreeDests) &&
                    Resolve(library, "cupsCopyDestInfo", f.cupsCopyDestInfo) &&
                    Resolve(library, "cupsFreeDestInfo", f.cupsFreeDestInfo) &&
                    Resolve(library, "cupsCreateDestJob", f.cupsCreateDestJob) &&
                    Resolve(library, "cupsStartDestDocument", f.cupsStartDestDocument) &&
                    Resolve(library, "cupsWriteRequestData", f.cupsWriteRequestData) &&
                    Resolve(library, "cupsFinishDestDocument", f.cupsFinishDestDocument) &&
                    Resolve(library, "cupsCancelDestJob", f.cupsCancelDestJob);
    if (!complete) {
        dlclose(library);
        return false;
    }
    // The library stays loaded for the rest of the run.
    Cups = f;
    CupsState = LoadState::Loaded;
    return true;
}

// The job of the running print run; all empty between runs.
struct PrintJob {
    http_t* Http = nullptr;
    cups_dest_t* Dest = nullptr;
    cups_dinfo_t* Info = nullptr;
    int Id = 0;
};

PrintJob Job;
std::string JobTitle = "tolwen";
ExitProcedure SavedExit = nullptr;

// Never asks for a password: a prompt would read the terminal behind the screen's back.
const char* NoPassword(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

// A connection to the user's print server with bounded waits, or none when no server
// accepts one in time.
http_t* Connect() {
    Cups.cupsSetPasswordCB2(NoPassword, nullptr);
    std::string server = Cups.cupsServer();  // also sets the port a CUPS_SERVER names
    int port = Cups.ippPort();
    http_t* http = Cups.httpConnect2(server.c_str(), port, nullptr, AF_UNSPEC, Cups.cupsEncryption(), 1,
                                PrinterConnectTimeoutMs, nullptr);
    // Without a callback a read or write that waits longer than this gives up.
    if (http != nullptr) Cups.httpSetTimeout(http, PrinterAnswerTimeoutSeconds, nullptr, nullptr);
    return http;
}

// IPP's successful answers, those that ignored or substituted an attribute among them.
bool Succeeded(ipp_status_t status) {
    return status >= IPP_STATUS_OK && status < IPP_STATUS_REDIRECTION_OTHER_SITE;
}

// Frees what the job holds and forgets it.
void ReleaseJob() {
    if (Job.Info != nullptr) Cups.cupsFreeDestInfo(Job.Info);
    if (Job.Dest != nullptr) Cups.cupsFreeDests(1, Job.Dest);
    if (Job.Http != nullptr) Cups.httpClose(Job.Http);
    Job = PrintJob{};
}

// Cancels the job on the server, if it was created, and releases it. The old
// connection may be in the middle of a request, so the cancel gets a fresh one.
void CancelJob() {
    PrintJob job = Job;
    if (Job.Http != nullptr) Cups.httpClose(Job.Http);
    Job.Http = nullptr;
    if (job.Id > 0 && job.Dest != nullptr) {
        if (http_t* http = Connect()) {
            Cups.cupsCancelDestJob(http, job.Dest, job.Id);
            Cups.httpClose(http);
        }
    }
    ReleaseJob();
}

// A job that failed: cancelled, and the program ends with a device write fault.
[[noreturn]] void FailJob() {
    CancelJob();
    FatalError(ErrorDeviceWriteFault);
}

// Opens the print run's job: destination, job and its one document of plain text.
void BeginJob() {
    if (!CupsLoaded()) FailJob();
    Job.Http = Connect();
    if (Job.Http == nullptr) FailJob();
    Job.Dest = Cups.cupsGetNamedDest(Job.Http, nullptr, nullptr);
    if (Job.Dest == nullptr) FailJob();
    Job.Info = Cups.cupsCopyDestInfo(Job.Http, Job.Dest);
    if (Job.Info == nullptr) FailJob();
    std::string title = Cp437ToUtf8(JobTitle);
    if (!Succeeded(Cups.cupsCreateDestJob(Job.Http, Job.Dest, Job.Info, &Job.Id, title.c_str(), 0, nullptr)) ||
        Job.Id <= 0)
        FailJob();
    if (Cups.cupsStartDestDocument(Job.Http, Job.Dest, Job.Info, Job.Id, title.c_str(), "text/plain; charset=utf-8", 0,
                              nullptr, 1) != HTTP_STATUS_CONTINUE)
        FailJob();
}

// Exit procedure: a job still open when the program ends is not left half sent.
void PrinterExit() {
    if (Job.Http != nullptr || Job.Id > 0) CancelJob();
    ExitChain = SavedExit;
}

}  // namespace

bool (*PrinterReadyAnswer)() = nullptr;

void StartPrinter() {
    if (ExitChain == PrinterExit) return;
    SavedExit = ExitChain;
    ExitChain = PrinterExit;
}

bool PrinterReady() {
    if (PrinterReadyAnswer != nullptr) return PrinterReadyAnswer();
    if (!CupsLoaded()) return false;
    // Without a server that takes the connection the destination lookup cannot tell
    // "no server" from "no destination"; either way nothing can be printed.
    http_t* http = Connect();
    if (http == nullptr) return false;
    bool ready = false;
    if (cups_dest_t* dest = Cups.cupsGetNamedDest(http, nullptr, nullptr)) {
        const char* state = Cups.cupsGetOption("printer-state", dest->num_options, dest->options);
        const char* accepting = Cups.cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
        bool stopped = state != nullptr && std::strcmp(state, "5") == 0;
        ready = !stopped && accepting != nullptr && std::strcmp(accepting, "true") == 0;
        Cups.cupsFreeDests(1, dest);
    }
    Cups.httpClose(http);
    return ready;
}

void PrinterWrite(std::string_view text) {
    if (text.empty()) return;
    if (Job.Http == nullptr) BeginJob();
    std::string bytes = PrinterText(text);
    if (Cups.cupsWriteRequestData(Job.Http, bytes.data(), bytes.size()) != HTTP_STATUS_CONTINUE) FailJob();
}

void FinishPrinterJob() {
    if (Job.Http == nullptr) return;
    if (!Succeeded(Cups.cupsFinishDestDocument(Job.Http, Job.Dest, Job.Info))) FailJob();
    ReleaseJob();
}

void SetPrinterJobTitle(std::string_view title) { JobTitle = title.empty() ? std::string("tolwen") : title; }

std::string PrinterText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (char c : text) {
        auto code = static_cast<std::uint8_t>(c);
        if ((code >= 0x20 && code < 0x7F) || code == '\t' || code == '\f' || code == '\r' || code == '\n')
            out += c;
        else
            AppendUtf8(out, Cp437ToUnicode(code));
    }
    return out;
}
