// The Host header of the print requests: the server named as libcups names it for the
// same setting, "localhost" for a loopback address, checked as a table and against a
// stand-in server reached by CUPS_SERVER.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/printer/print_link.h"
#include "platform/printer/printer.h"

namespace {

sockaddr_storage V4(const char* text) {
    sockaddr_storage s{};
    auto* a = reinterpret_cast<sockaddr_in*>(&s);
    a->sin_family = AF_INET;
    inet_pton(AF_INET, text, &a->sin_addr);
    return s;
}

sockaddr_storage V6(const char* text) {
    sockaddr_storage s{};
    auto* a = reinterpret_cast<sockaddr_in6*>(&s);
    a->sin6_family = AF_INET6;
    inet_pton(AF_INET6, text, &a->sin6_addr);
    return s;
}

TEST(HostHeaderTest, NamesTheServerAsLibcupsDoes) {
    struct Case {
        const char* Server;
        sockaddr_storage Address;
        const char* Host;
    };
    const Case cases[] = {
        {"myhost", V4("127.0.0.1"), "localhost:631"},
        {"myhost", V4("127.0.1.1"), "localhost:631"},
        {"myhost", V6("::1"), "localhost:631"},
        {"myhost", V6("::ffff:127.0.0.1"), "localhost:631"},
        {"127.0.0.1", V4("127.0.0.1"), "localhost:631"},
        {"printserver.example.", V4("192.0.2.7"), "printserver.example:631"},
        {"printserver.example", V4("192.0.2.7"), "printserver.example:631"},
        {"10.0.0.5", V4("10.0.0.5"), "10.0.0.5:631"},
        {"2001:db8::1", V6("2001:db8::1"), "[2001:db8::1]:631"},
        {"[2001:db8::1]", V6("2001:db8::1"), "[2001:db8::1]:631"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HostHeaderFor(c.Server, reinterpret_cast<const sockaddr*>(&c.Address), 631), c.Host) << c.Server;
}

// A print server stand-in on a loopback address: takes one request, keeps its head and
// refuses it.
struct StandInServer {
    int Listener = -1;
    int Port = 0;
    std::string Head;
    std::thread Thread;

    explicit StandInServer(const in_addr& address) {
        Listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr = address;
        if (bind(Listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(Listener, 4) != 0) return;
        socklen_t length = sizeof a;
        getsockname(Listener, reinterpret_cast<sockaddr*>(&a), &length);
        Port = ntohs(a.sin_port);
        Thread = std::thread([this] {
            // A request that does not come within the print check's own deadline never comes.
            pollfd waiting{Listener, POLLIN, 0};
            if (poll(&waiting, 1, PrinterReadyTimeoutMs + 1000) <= 0) return;
            int c = accept(Listener, nullptr, nullptr);
            if (c < 0) return;
            char buffer[4096];
            while (Head.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = read(c, buffer, sizeof buffer);
                if (n <= 0) break;
                Head.append(buffer, static_cast<std::size_t>(n));
            }
            const char answer[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            ssize_t written = write(c, answer, sizeof answer - 1);
            (void)written;
            close(c);
        });
    }
    ~StandInServer() {
        shutdown(Listener, SHUT_RDWR);
        if (Thread.joinable()) Thread.join();
        close(Listener);
    }
    // The Host header's value, or "" when none came; once the request has been answered.
    std::string HostHeader() {
        if (Thread.joinable()) Thread.join();
        std::size_t at = Head.find("\r\nHost: ");
        if (at == std::string::npos) return "";
        at += 8;
        return Head.substr(at, Head.find("\r\n", at) - at);
    }
};

// The IPv4 address a name gives, when it is a loopback one.
bool LoopbackAddressOf(const std::string& name, in_addr& address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0 || list == nullptr) return false;
    address = reinterpret_cast<sockaddr_in*>(list->ai_addr)->sin_addr;
    freeaddrinfo(list);
    return (ntohl(address.s_addr) >> 24) == 127;
}

// CUPS_SERVER naming this machine by a host name or a loopback address other than
// 127.0.0.1: the request says "localhost", as lp's does, so the server takes it.
TEST(HostHeaderTest, AServerNamedByAHostNameThatIsThisMachineGetsLocalhost) {
    char hostname[256] = {};
    gethostname(hostname, sizeof hostname - 1);
    // ("localhost" itself is left out: libcups may take it for its local socket.)
    for (const std::string& name : {std::string("127.0.0.2"), std::string(hostname)}) {
        if (name == "localhost") continue;
        in_addr address{};
        if (!LoopbackAddressOf(name, address)) {
            std::printf("skipped %s: not a loopback name here\n", name.c_str());
            continue;
        }
        SCOPED_TRACE(name);
        StandInServer server(address);
        ASSERT_NE(server.Port, 0);
        // libcups keeps the server it found for the process: each setting in a child of its own.
        EXPECT_EXIT(
            {
                setenv("CUPS_SERVER", (name + ":" + std::to_string(server.Port)).c_str(), 1);
                setenv("LPDEST", "tolwen", 1);
                PrinterReadyAnswer = nullptr;  // the print system itself
                bool ready = PrinterReady();
                std::_Exit(ready ? 1 : 0);
            },
            ::testing::ExitedWithCode(0), "");
        EXPECT_EQ(server.HostHeader(), "localhost:" + std::to_string(server.Port)) << server.Head;
    }
}

}  // namespace
