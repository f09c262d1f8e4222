// The print server's HTTP answer, read as its bytes arrive: status line, headers and a
// body of a given length, in chunks or up to the end of the connection. Pure, no I/O.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Longest header line and largest body taken; more counts as a broken answer, so a
// server cannot fill the memory.
constexpr std::size_t HttpLineLimit = 8192;
constexpr std::size_t HttpHeaderLimit = 65536;
constexpr std::size_t HttpBodyLimit = 1 << 20;

enum class HttpStage { StatusLine, Headers, Body, ChunkSize, ChunkData, ChunkEnd, Trailer, Done, Broken };

struct HttpAnswer {
    HttpStage Stage = HttpStage::StatusLine;
    int Status = 0;
    bool Close = false;        // the server closes the connection after this answer
    bool Chunked = false;
    bool UntilClose = false;   // the body ends with the connection
    std::size_t Remaining = 0; // bytes left of the body or of the current chunk
    std::size_t HeaderBytes = 0;
    std::string Line;          // the line being read
    std::string Body;          // empty once the answer is broken
};

// Takes the next bytes of the answer; what follows a finished answer is ignored.
void FeedHttpAnswer(HttpAnswer& answer, std::string_view bytes);
// The connection has ended: a body that runs to the end is complete, anything else
// unfinished is broken.
void EndHttpAnswer(HttpAnswer& answer);
// True once the answer is complete, or broken.
bool HttpAnswerOver(const HttpAnswer& answer);
