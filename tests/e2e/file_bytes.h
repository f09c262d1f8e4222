// The whole of a file as bytes, for the end-to-end tests and their stand-ins.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

// Reads a whole file; empty when it does not exist or cannot be read.
inline std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
