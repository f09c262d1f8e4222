// Print servers that misbehave, on the loopback address, for the printing tests: one
// that never lets a connection in, one that takes it and never answers, one that
// answers a byte at a time and never ends, and a relay in front of a real server that
// stops forwarding once a given text has passed through it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

enum class StandInKind {
    Closed,    // the backlog is full: a connection attempt is never completed
    Silent,    // takes connections and requests, answers nothing
    Dripping,  // answers every request a byte every 50 ms, with headers that never end
    Relay,     // forwards to the real server until the trigger text passes
};

struct StandInSettings {
    StandInKind Kind = StandInKind::Silent;
    int TargetPort = 0;          // Relay: the real server's port
    std::string Trigger;         // Relay: the client's text after which it stops
    bool AnswersOnly = false;    // Relay: after the trigger keep forwarding the client's
                                 // bytes, drop only the server's answers
    std::string PauseAfter;      // Relay: once the client has sent this text, the server's
    int PauseMs = 0;             // next answer on that connection is held back PauseMs
};

struct StandIn {
    int Port = 0;
    // Relay: set once the trigger text has passed on some connection.
    std::atomic<bool> Triggered{false};
    // Relay: when the trigger passed, and when the pause began (steady clock, ns).
    std::atomic<std::int64_t> TriggeredAt{0};
    std::atomic<std::int64_t> PausedAt{0};
    // How many connections were taken so far.
    std::atomic<int> Connections{0};

    StandInSettings Settings;
    int Listener = -1;
    int StopPipe[2] = {-1, -1};
    std::thread Worker;
    std::vector<int> Backlog;  // Closed: the connections that fill the backlog
};

// Settings of a stand-in; the relay's target port is filled in by whoever starts it.
StandInSettings StandInOf(StandInKind kind, std::string trigger = "", bool answersOnly = false);

// Starts the stand-in on a free loopback port; its thread serves it until StopStandIn.
std::unique_ptr<StandIn> StartStandIn(const StandInSettings& settings);
void StopStandIn(StandIn& standIn);
