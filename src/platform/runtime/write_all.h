// Writing a whole buffer to a host file descriptor, across short writes and signals.
#pragma once

#include <cstddef>

// Writes all count bytes to fd; returns 0 or the host error (errno).
int WriteAll(int fd, const void* data, std::size_t count);
