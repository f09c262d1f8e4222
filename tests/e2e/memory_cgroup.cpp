// The memory cgroup: its folder made under the v2 root or the v1 memory hierarchy.
#include "memory_cgroup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

}  // namespace

// Tries v2 first and falls through to v1 when Make fails there. A failed v2 try can leave Why set
// although v1 then succeeds, so an empty Dir, not Why, tells that there is no cgroup.
MemoryCgroup::MemoryCgroup(long long limit, const std::string& prefix) {
    if (geteuid() != 0) {
        Why = "making a cgroup needs root";
        return;
    }
    const std::string leaf = "/" + prefix + "-" + std::to_string(getpid());
    std::error_code error;
    // v2: a child of the root, which may hold processes beside its children.
    if (std::filesystem::exists("/sys/fs/cgroup/cgroup.controllers", error)) {
        // A child has memory.max only once its parent hands the controller down. A refused write
        // shows up in Make, which then cannot set the limit.
        std::ofstream("/sys/fs/cgroup/cgroup.subtree_control") << "+memory";
        if (Make("/sys/fs/cgroup" + leaf, "memory.max", limit)) {
            V2 = true;
            return;
        }
    }
    // v1: a child of this process's own cgroup in the memory hierarchy.
    std::ifstream self("/proc/self/cgroup");
    for (std::string line; std::getline(self, line);) {
        std::size_t first = line.find(':'), second = line.find(':', first + 1);
        if (second == std::string::npos) continue;
        // The added commas make the search match whole names: "4:cpu,memory:/" gives
        // ",cpu,memory,", while a v2 line "0::/" gives ",," and is skipped.
        std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
        if (controllers.find(",memory,") == std::string::npos) continue;
        std::string own = line.substr(second + 1);
        // The leaf brings its own slash, so a root path would double it.
        if (own == "/") own.clear();
        if (Make("/sys/fs/cgroup/memory" + own + leaf, "memory.limit_in_bytes", limit)) return;
    }
    // Keeps the more exact reason Make may have left.
    if (Why.empty()) Why = "the machine offers no memory cgroup to make";
}

MemoryCgroup::~MemoryCgroup() {
    if (!Dir.empty()) rmdir(Dir.c_str());
}

bool MemoryCgroup::Make(const std::string& dir, const std::string& limitFile, long long limit) {
    if (mkdir(dir.c_str(), 0755) != 0) return false;
    std::ofstream out(dir + "/" + limitFile);
    out << limit;
    // The number sits in the stream's buffer until here, so the kernel's refusal is seen only
    // after closing.
    out.close();
    if (!out) {
        rmdir(dir.c_str());
        Why = "the cgroup's limit cannot be set";
        return false;
    }
    // Set only on success, so the destructor removes no folder but one made here.
    Dir = dir;
    return true;
}

double MemoryCgroup::Peak() const {
    std::string text = ReadText(Dir + (V2 ? "/memory.peak" : "/memory.max_usage_in_bytes"));
    // A file that cannot be opened reads as empty text, hence -1.
    return text.empty() ? -1 : std::atof(text.c_str());
}

std::string MemoryCgroup::Events() const {
    if (V2) return "memory.events: " + ReadText(Dir + "/memory.events");
    std::string oom = ReadText(Dir + "/memory.oom_control");
    std::replace(oom.begin(), oom.end(), '\n', ',');
    return "memory.failcnt " + ReadText(Dir + "/memory.failcnt") + ", memory.oom_control: " + oom;
}
