// Entering the start folder through the host's directory calls.
#include "platform/files/start_directory.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

std::string EnterStartDirectory(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return std::strerror(errno);
    if (!S_ISDIR(info.st_mode)) return std::strerror(ENOTDIR);
    // Listing it is what the program will do first; a folder that cannot be listed
    // would only show an empty menu.
    DIR* listing = opendir(path.c_str());
    if (listing == nullptr) return std::strerror(errno);
    closedir(listing);
    if (chdir(path.c_str()) != 0) return std::strerror(errno);
    return "";
}
