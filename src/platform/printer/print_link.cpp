// Non-blocking sockets and poll(): every wait also watches the signal wake-up pipe, so
// a signal is acted on within a poll's wake-up, and each ends at the step's deadline.
// Host names are looked up with getaddrinfo_a, so a slow resolver is bounded too.
#include "platform/printer/print_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/runtime/runtime.h"
#include "platform/runtime/unique_fd.h"

namespace {

// How long a host-name look-up is left alone between two looks at it.
constexpr int LookupPollMs = 5;

// Lets a signal act: ending signals and Ctrl-C end the program here; a stop (Ctrl-Z)
// comes back after the continue, and the time stopped does not count.
void ServeSignals(PrintDeadline& deadline) {
    ClearWakeups();
    if (!deadline.Interruptible) return;
    auto before = PrintClock::now();
    SafePoint();
    deadline.At += PrintClock::now() - before;
}

// Waits until the descriptor has one of the events (its revents), or 0 at the deadline.
// fd -1 only waits (for the look-up). A failed poll counts as an error event.
short WaitFor(int fd, short events, PrintDeadline& deadline, int sliceMs = -1) {
    for (;;) {
        auto now = PrintClock::now();
        if (now >= deadline.At) return 0;
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline.At - now).count();
        int timeout = static_cast<int>(std::min<long long>(left, 60000));
        if (sliceMs >= 0) timeout = std::min(timeout, sliceMs);
        // Typed input wakes the wait too: a Ctrl-C among it acts at once.
        pollfd fds[3] = {{fd, events, 0}, {SignalWakeFd(), POLLIN, 0}, {InputToWatchFd(), POLLIN, 0}};
        nfds_t count = deadline.Interruptible ? 3 : 1;
        int ready = poll(fds, count, timeout);
        if (ready < 0 && errno != EINTR) return POLLERR;
        if (count == 3 && fds[2].revents != 0) LookAtInput(true);
        if (ready < 0 || (count == 3 && (fds[1].revents | fds[2].revents) != 0)) ServeSignals(deadline);
        if (ready > 0 && fds[0].revents != 0) return fds[0].revents;
        if (sliceMs >= 0 && ready == 0) return 0;
    }
}

// A host-name look-up and everything the resolver's thread reads while it runs.
struct Lookup {
    std::string Host, Service;
    addrinfo Hints{};
    gaicb Request{};
};

// Look-ups still running when their deadline passed: the resolver may still read and
// write them, so they are kept for the rest of the run.
std::vector<std::unique_ptr<Lookup>> AbandonedLookups;

// The addresses of a host: a numeric one at once, a name through the resolver, both
// bounded by the deadline. The caller frees the list.
addrinfo* LookUp(const std::string& host, int port, PrintDeadline& deadline) {
    auto lookup = std::make_unique<Lookup>();
    lookup->Host = host;
    lookup->Service = std::to_string(port);
    lookup->Hints.ai_family = AF_UNSPEC;
    lookup->Hints.ai_socktype = SOCK_STREAM;
    lookup->Hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), lookup->Service.c_str(), &lookup->Hints, &list) == 0) return list;
    lookup->Hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
    gaicb& request = lookup->Request;
    request.ar_name = lookup->Host.c_str();
    request.ar_service = lookup->Service.c_str();
    request.ar_request = &lookup->Hints;
    gaicb* requests[] = {&request};
    if (getaddrinfo_a(GAI_NOWAIT, requests, 1, nullptr) != 0) return nullptr;
    while (gai_error(&request) == EAI_INPROGRESS) {
        if (PrintClock::now() >= deadline.At) {
            if (gai_cancel(&request) != EAI_CANCELED && gai_error(&request) == EAI_INPROGRESS) {
                AbandonedLookups.push_back(std::move(lookup));
                return nullptr;
            }
            break;
        }
        WaitFor(-1, 0, deadline, LookupPollMs);
    }
    return gai_error(&request) == 0 ? request.ar_result : nullptr;
}

// One connection attempt to one address.
int ConnectTo(const sockaddr* address, socklen_t length, PrintDeadline& deadline) {
    UniqueFd socketFd(socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    const int fd = socketFd.Get();
    if (fd < 0) return -1;
    if (connect(fd, address, length) == 0) return socketFd.Release();
    if (errno == EINPROGRESS || errno == EAGAIN) {
        if (WaitFor(fd, POLLOUT, deadline) & (POLLOUT | POLLERR | POLLHUP)) {
            int error = 0;
            socklen_t size = sizeof error;
            if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) return socketFd.Release();
        }
    }
    return -1;
}

// Reads what has arrived into the answer; false when the connection has ended.
bool ReadSome(PrintLink& link, HttpAnswer& answer) {
    char buffer[16384];
    for (;;) {
        ssize_t got = recv(link.Fd.Get(), buffer, sizeof buffer, 0);
        if (got > 0) {
            FeedHttpAnswer(answer, std::string_view(buffer, static_cast<std::size_t>(got)));
            if (HttpAnswerOver(answer)) return true;
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        EndHttpAnswer(answer);
        return false;
    }
}

}  // namespace

std::string HostHeaderFor(const std::string& server, const sockaddr* connected, int port) {
    bool loopback = false;
    if (connected != nullptr && connected->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(connected);
        loopback = (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
    } else if (connected != nullptr && connected->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(connected);
        loopback = IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr) ||
                   (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr) && v6->sin6_addr.s6_addr[12] == 127);
    }
    std::string host = server;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (loopback) host = "localhost";
    else if (host.find(':') != std::string::npos) host = "[" + host + "]";
    else if (host.size() > 1 && host.back() == '.') host.pop_back();
    return host + ":" + std::to_string(port);
}

PrintDeadline DeadlineIn(std::chrono::milliseconds span, bool interruptible) {
    return {PrintClock::now() + span, interruptible};
}

bool OpenPrintLink(PrintLink& link, const std::string& server, int port, PrintDeadline& deadline) {
    ClosePrintLink(link);
    if (!server.empty() && server[0] == '/') {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (server.size() >= sizeof address.sun_path) return false;
        std::memcpy(address.sun_path, server.c_str(), server.size() + 1);
        link.Fd.Reset(ConnectTo(reinterpret_cast<sockaddr*>(&address), sizeof address, deadline));
        link.Local = true;
        link.Host = "localhost";
        return link.Fd.Valid();
    }
    std::string host = server;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    addrinfo* list = LookUp(host, port, deadline);
    sockaddr_storage connected{};
    for (addrinfo* entry = list; entry != nullptr && !link.Fd.Valid(); entry = entry->ai_next) {
        link.Fd.Reset(ConnectTo(entry->ai_addr, entry->ai_addrlen, deadline));
        if (link.Fd.Valid() && entry->ai_addrlen <= sizeof connected) std::memcpy(&connected, entry->ai_addr, entry->ai_addrlen);
    }
    if (list != nullptr) freeaddrinfo(list);
    link.Local = false;
    link.Host = HostHeaderFor(server, link.Fd.Valid() ? reinterpret_cast<const sockaddr*>(&connected) : nullptr, port);
    return link.Fd.Valid();
}

void ClosePrintLink(PrintLink& link) {
    link.Fd.Reset();
}

bool SendOnLink(PrintLink& link, std::string_view bytes, PrintDeadline& deadline, HttpAnswer* early) {
    if (!link.Fd.Valid()) return false;
    while (!bytes.empty()) {
        ssize_t sent = send(link.Fd.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            // The server may have answered before it closed: keep what it said.
            if (early != nullptr) ReadSome(link, *early);
            return false;
        }
        short events = WaitFor(link.Fd.Get(), static_cast<short>(POLLOUT | (early != nullptr ? POLLIN : 0)), deadline);
        if (events == 0) return false;
        if (early != nullptr && (events & (POLLIN | POLLHUP | POLLERR))) {
            if (!ReadSome(link, *early) || HttpAnswerOver(*early)) return false;
        }
    }
    return true;
}

bool ReceiveOnLink(PrintLink& link, HttpAnswer& answer, PrintDeadline& deadline) {
    if (!link.Fd.Valid()) return false;
    while (!HttpAnswerOver(answer)) {
        if (!ReadSome(link, answer)) break;
        if (HttpAnswerOver(answer)) break;
        if (WaitFor(link.Fd.Get(), POLLIN, deadline) == 0) return false;
    }
    return answer.Stage == HttpStage::Done;
}
