// A connection to the print server whose every wait is bounded by a deadline for the
// whole step and keeps answering signals: Ctrl-C and ending signals are acted on at
// once (through the safe point), a stop of the program pushes the deadline back by
// the time it was stopped.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <string>
#include <string_view>

#include "platform/printer/http_answer.h"
#include "platform/runtime/unique_fd.h"

using PrintClock = std::chrono::steady_clock;

struct PrintDeadline {
    PrintClock::time_point At;
    // False only on the way out of the program: then signals are not looked at.
    bool Interruptible = true;
};

PrintDeadline DeadlineIn(std::chrono::milliseconds span, bool interruptible = true);

struct PrintLink {
    UniqueFd Fd;
    bool Local = false;  // a Unix-domain socket: the server knows who we are
    std::string Host;    // for the Host header
};

// What the Host header of a request names, as libcups names the server for the same
// setting: "localhost" for an address of this machine's loopback, else the name given
// (an IPv6 address in brackets, without a trailing dot), and the port.
std::string HostHeaderFor(const std::string& server, const sockaddr* connected, int port);

// Connects to the server ("/path" for a Unix-domain socket, a host name or address
// with the port); false when no connection is made before the deadline.
bool OpenPrintLink(PrintLink& link, const std::string& server, int port, PrintDeadline& deadline);
void ClosePrintLink(PrintLink& link);

// Sends all bytes before the deadline. An answer the server sends meanwhile is read
// into `early` (when given), and sending stops once it is complete or the server has
// closed the connection. False when the bytes were not all taken.
bool SendOnLink(PrintLink& link, std::string_view bytes, PrintDeadline& deadline, HttpAnswer* early = nullptr);
// Reads the rest of an answer; false when it is not complete (or broken) by the deadline.
bool ReceiveOnLink(PrintLink& link, HttpAnswer& answer, PrintDeadline& deadline);
