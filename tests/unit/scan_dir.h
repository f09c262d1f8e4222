// A temporary directory for tests that the test runs inside, removed afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

// The constructor switches the whole process into a new directory and the destructor switches it
// back, so relative names resolve there in between. The helpers go through the absolute Path and
// work even if a test changes directory.
struct ScanDir {
    std::filesystem::path Path;
    std::filesystem::path Previous;

    ScanDir() {
        char pattern[] = "/tmp/tolwen-test-XXXXXX";
        // Replaces the six X in place, so the pattern must be a writable array.
        Path = mkdtemp(pattern);
        Previous = std::filesystem::current_path();
        std::filesystem::current_path(Path);
    }
    ~ScanDir() {
        std::filesystem::current_path(Previous);
        std::error_code ignored;
        // Gives the owner access again in case a test took it away, since removal has to list and
        // change the directory. The error code keeps the destructor from throwing.
        std::filesystem::permissions(Path, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(Path, ignored);
    }
    // A copy would remove the same directory a second time.
    ScanDir(const ScanDir&) = delete;
    ScanDir& operator=(const ScanDir&) = delete;

    // Writes a file of the given bytes into the directory.
    void File(std::string_view name, std::string_view bytes = "") const {
        std::ofstream out(Path / std::string(name), std::ios::binary);
        out << bytes;
    }
    void Directory(std::string_view name) const { std::filesystem::create_directory(Path / std::string(name)); }
    std::string Read(std::string_view name) const {
        std::ifstream in(Path / std::string(name), std::ios::binary);
        // A file that can't be opened reads as an empty string.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};
