// The misbehaving print servers: one thread per stand-in, a poll loop over its sockets.
#include "print_stand_ins.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>
#include <string>
#include <vector>

namespace {

// Port 0 leaves the choice to the kernel, which StartStandIn relies on.
sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

// One client connection and, for the relay, its connection to the real server.
struct Peer {
    // In both descriptors -1 means not open. Peer has no destructor, so copying one into the map
    // closes nothing; CloseBoth has to be called.
    int Client = -1;
    int Server = -1;
    bool Stalled = false;     // the trigger has passed
    std::string Seen;         // the client's last bytes, to find a trigger split between reads
    std::string Drip;         // Dripping: what is left to send
    bool Asked = false;       // Dripping: the client has sent something
    bool PauseArmed = false;  // the client has sent the pause's text
    bool Paused = false;      // the pause has been made
};

// The printing test turns these nanoseconds back into a steady_clock time point, so both sides
// must keep to the same clock.
std::int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void CloseBoth(Peer& p) {
    if (p.Client >= 0) close(p.Client);
    if (p.Server >= 0) close(p.Server);
    p.Client = p.Server = -1;
}

// Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a vanished receiver into
// a false result instead of a SIGPIPE, which would by default end the whole test process.
bool SendAll(int to, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t sent = send(to, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Passes on a single read. End of stream, a read error and a failed send all give false, on which
// Serve drops the connection.
bool Forward(int from, int to) {
    char buffer[65536];
    ssize_t got = recv(from, buffer, sizeof buffer, 0);
    return got > 0 && SendAll(to, std::string_view(buffer, static_cast<std::size_t>(got)));
}

// Runs on the worker thread until the stop pipe becomes readable. Only this thread touches the
// peers; the tests follow its progress through the atomics in StandIn.
void Serve(StandIn* s) {
    std::map<int, Peer> peers;  // by client descriptor
    auto nextDrip = std::chrono::steady_clock::now();
    for (;;) {
        // Rebuilt each round because connections come and go. Slot 0 is the stop pipe and slot 1
        // the listener, which Closed leaves out, so the kind must be checked before fds[1] is read
        // as the listener.
        std::vector<pollfd> fds;
        fds.push_back({s->StopPipe[0], POLLIN, 0});
        if (s->Settings.Kind != StandInKind::Closed) fds.push_back({s->Listener, POLLIN, 0});
        for (auto& [fd, p] : peers) {
            // A stalled connection reads nothing more, but still sees the client go.
            short clientEvents = p.Stalled && !s->Settings.AnswersOnly ? POLLRDHUP : POLLIN;
            // With POLLIN, the data left unread on a stalled connection would make poll return at
            // once in every round.
            fds.push_back({p.Client, clientEvents, 0});
            if (p.Server >= 0) fds.push_back({p.Server, POLLIN, 0});
        }
        // The 50 ms timeout lets the drip go on when no descriptor has anything to report.
        if (poll(fds.data(), fds.size(), 50) < 0) continue;
        if (fds[0].revents != 0) break;
        if (s->Settings.Kind != StandInKind::Closed && (fds[1].revents & POLLIN)) {
            int client = accept4(s->Listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                ++s->Connections;
                Peer p;
                p.Client = client;
                if (s->Settings.Kind == StandInKind::Relay) {
                    p.Server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                    sockaddr_in target = Loopback(s->Settings.TargetPort);
                    // On failure CloseBoth sets Client to -1, so the check below keeps the peer
                    // out of the map, though it was counted in Connections.
                    if (connect(p.Server, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) CloseBoth(p);
                }
                if (p.Client >= 0) peers[client] = p;
            }
        }
        std::vector<int> gone;
        // The map is keyed by client descriptor, so the count check skips the stop pipe, the
        // listener and the server links. A client accepted in this round has its turn in the next.
        for (const pollfd& entry : fds) {
            if (entry.revents == 0 || !peers.count(entry.fd)) continue;
            Peer& p = peers[entry.fd];
            if (p.Stalled && !s->Settings.AnswersOnly) {
                gone.push_back(entry.fd);  // the client has gone: the server sees the link end
                continue;
            }
            if (s->Settings.Kind != StandInKind::Relay) {
                char buffer[4096];
                ssize_t got = recv(p.Client, buffer, sizeof buffer, 0);
                if (got <= 0) gone.push_back(entry.fd);
                else if (!p.Asked) {
                    // Only the first bytes start the answer; later ones are read and discarded.
                    p.Asked = true;
                    p.Drip = "HTTP/1.1 200 OK\r\n";
                }
                continue;
            }
            // The relay: look for the trigger in what the client sends.
            char buffer[65536];
            ssize_t got = recv(p.Client, buffer, sizeof buffer, 0);
            if (got <= 0) {
                gone.push_back(entry.fd);
                continue;
            }
            std::string_view data(buffer, static_cast<std::size_t>(got));
            // Joins the kept tail to the new bytes: "Sei" from one read and "te 1" from the next
            // still match the trigger "Seite 1".
            std::string window = p.Seen;
            window += data;
            if (!p.Stalled && !s->Settings.Trigger.empty() && window.find(s->Settings.Trigger) != std::string::npos) {
                p.Stalled = true;
                // Stored before Triggered, so a test that sees the flag also finds the time set.
                s->TriggeredAt = Now();
                s->Triggered = true;
                if (!s->Settings.AnswersOnly) continue;  // dropped, and nothing more is read
            }
            const std::string& pause = s->Settings.PauseAfter;
            if (!pause.empty() && window.find(pause) != std::string::npos) p.PauseArmed = true;
            // The tail must cover the longer text: a 4-byte trigger and the pause text
            // "last-document" keep 13 bytes. The minimum stops the subtraction below from wrapping
            // on a short window.
            std::size_t keep =
                std::min<std::size_t>(window.size(), std::max(s->Settings.Trigger.size(), pause.size()));
            p.Seen = window.substr(window.size() - keep);
            if (!SendAll(p.Server, data)) gone.push_back(entry.fd);
        }
        // The real server's answers, unless the connection is stalled.
        for (const pollfd& entry : fds) {
            if (entry.revents == 0) continue;
            for (auto& [fd, p] : peers) {
                if (p.Server != entry.fd) continue;
                if (p.Stalled) {
                    char drop[65536];
                    // Answers are read and thrown away, so the server is not held up, and its
                    // closing the link still ends the client's connection.
                    if (recv(p.Server, drop, sizeof drop, 0) <= 0) gone.push_back(fd);
                    continue;
                }
                if (p.PauseArmed && !p.Paused) {
                    // The whole relay waits: nothing else goes on meanwhile in these tests.
                    p.Paused = true;
                    // Taken before the sleep, so the test can time pause and deadline together:
                    // 4000 + 10000 - 300 gives at least 13700 ms.
                    s->PausedAt = Now();
                    // The stop pipe is not polled during the sleep either, so StopStandIn may have
                    // to wait for its end.
                    std::this_thread::sleep_for(std::chrono::milliseconds(s->Settings.PauseMs));
                }
                if (!Forward(p.Server, p.Client)) {
                    gone.push_back(fd);
                }
            }
        }
        // Closing waits until both loops are done, because erasing inside them would break the
        // iteration. A descriptor can be listed twice, hence the count check.
        for (int fd : gone) {
            if (!peers.count(fd)) continue;
            CloseBoth(peers[fd]);
            peers.erase(fd);
        }
        // Client activity can wake poll early, so the clock, not the round, sets the pace: the 17
        // bytes of the status line take at least 800 ms.
        if (s->Settings.Kind == StandInKind::Dripping && std::chrono::steady_clock::now() >= nextDrip) {
            nextDrip = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
            for (auto& [fd, p] : peers) {
                if (!p.Asked) continue;
                // Drip is not empty here: it is filled when Asked is set and refilled below as
                // soon as it runs out. No refill is a blank line, so the headers do not end.
                char byte = p.Drip.front();
                p.Drip.erase(0, 1);
                if (p.Drip.empty()) p.Drip = "X-Wait: a little longer\r\n";
                send(p.Client, &byte, 1, MSG_NOSIGNAL);
            }
        }
    }
    for (auto& [fd, p] : peers) CloseBoth(p);
}

}  // namespace

StandInSettings StandInOf(StandInKind kind, std::string trigger, bool answersOnly) {
    StandInSettings settings;
    settings.Kind = kind;
    settings.Trigger = std::move(trigger);
    settings.AnswersOnly = answersOnly;
    return settings;
}

// The socket listens before the function returns, so clients may connect at once. The worker holds
// a plain pointer to the StandIn, so StopStandIn must run before the object is destroyed.
std::unique_ptr<StandIn> StartStandIn(const StandInSettings& settings) {
    auto s = std::make_unique<StandIn>();
    s->Settings = settings;
    s->Listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    bind(s->Listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // Closed: a backlog of one, filled at once, so further attempts wait for good.
    listen(s->Listener, settings.Kind == StandInKind::Closed ? 0 : 16);
    // Reads back the port the kernel chose; the filler connections below use this address too.
    getsockname(s->Listener, reinterpret_cast<sockaddr*>(&address), &length);
    s->Port = ntohs(address.sin_port);
    if (settings.Kind == StandInKind::Closed) {
        for (int i = 0; i < 2; ++i) {
            // Non-blocking, since a connect to a full backlog would hang here. The descriptors
            // stay open in Backlog to keep the places taken.
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            s->Backlog.push_back(fd);
        }
    }
    pipe2(s->StopPipe, O_CLOEXEC);
    s->Worker = std::thread(Serve, s.get());
    return s;
}

// A second call does nothing, as the thread is no longer joinable and the descriptors are reset.
void StopStandIn(StandIn& s) {
    if (s.Worker.joinable()) {
        char byte = 1;
        (void)!write(s.StopPipe[1], &byte, 1);
        // Joined before anything is closed, because Serve uses the listener and the pipe until it
        // returns.
        s.Worker.join();
    }
    for (int fd : s.Backlog) close(fd);
    s.Backlog.clear();
    for (int& fd : s.StopPipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    if (s.Listener >= 0) close(s.Listener);
    s.Listener = -1;
}
