// The system's figures of memory, read with plain system calls and no heap, so that
// loader threads can take them: available memory, the memory cgroups' room and the
// process's sizes.
#include "platform/runtime/system_memory.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string_view>

#include "platform/runtime/unique_fd.h"

namespace {

constexpr std::int64_t Unlimited = std::numeric_limits<std::int64_t>::max();

// Reads a small file whole into buffer (NUL-terminated) with plain system calls, so
// that a loader thread can take a reading without touching the heap; false when it
// cannot be read.
bool ReadSmallFile(const char* path, char* buffer, std::size_t capacity) {
    UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) return false;
    std::size_t fill = 0;
    while (fill + 1 < capacity) {
        ssize_t n = read(fd.Get(), buffer + fill, capacity - 1 - fill);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        fill += static_cast<std::size_t>(n);
    }
    buffer[fill] = '\0';
    return true;
}

// A path of a few parts joined in a buffer of its caller's; false when it does not fit.
struct PathBuffer {
    char Text[PATH_MAX];
    std::size_t Length = 0;
    bool Set(std::initializer_list<std::string_view> parts) {
        Length = 0;
        for (std::string_view part : parts) {
            if (Length + part.size() + 1 > sizeof Text) return false;
            if (!part.empty()) std::memcpy(Text + Length, part.data(), part.size());
            Length += part.size();
        }
        Text[Length] = '\0';
        return true;
    }
};

// The decimal number at the start of text (after blanks); false when there is none.
bool ParseCount(std::string_view text, std::int64_t& value) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i == text.size() || text[i] < '0' || text[i] > '9') return false;
    value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (value > (Unlimited - 9) / 10) {
            value = Unlimited;
            return true;
        }
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// The number behind "key" at the start of a line of text ("MemAvailable:", "inactive_file");
// false when no line has the key.
bool FindKeyedCount(std::string_view text, std::string_view key, std::int64_t& value) {
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        if (line.size() > key.size() && line.substr(0, key.size()) == key &&
            (line[key.size()] == ' ' || line[key.size()] == '\t'))
            return ParseCount(line.substr(key.size()), value);
        at = end + 1;
    }
    return false;
}

// MemAvailable from root/proc/meminfo in bytes; unlimited when it cannot be read.
std::int64_t AvailableMemory(std::string_view root) {
    PathBuffer path;
    char text[8192];
    std::int64_t kib = 0;
    if (!path.Set({root, "/proc/meminfo"}) || !ReadSmallFile(path.Text, text, sizeof text) ||
        !FindKeyedCount(text, "MemAvailable:", kib))
        return Unlimited;
    return kib > Unlimited / 1024 ? Unlimited : kib * 1024;
}

// Limits from this size on mean "none" (cgroup v1 writes its largest page multiple).
constexpr std::int64_t NoLimit = std::int64_t{1} << 62;

// The files of one cgroup hierarchy's memory controller.
struct CgroupFiles {
    std::string_view Limit;     // "memory.max" or "memory.limit_in_bytes"
    std::string_view Usage;     // "memory.current" or "memory.usage_in_bytes"
    std::string_view Inactive;  // the key of the reclaimable page cache in memory.stat
};
constexpr CgroupFiles CgroupV2{"/memory.max", "/memory.current", "inactive_file"};
constexpr CgroupFiles CgroupV1{"/memory.limit_in_bytes", "/memory.usage_in_bytes", "total_inactive_file"};

// Room left under the limit of the cgroup in dir: its limit less what its members use,
// the page cache that can be dropped at once not counted; unlimited without a limit.
std::int64_t CgroupLevelRoom(std::string_view dir, const CgroupFiles& files) {
    PathBuffer path;
    char text[8192];
    std::int64_t limit = 0, usage = 0, inactive = 0;
    if (!path.Set({dir, files.Limit}) || !ReadSmallFile(path.Text, text, sizeof text) || !ParseCount(text, limit) ||
        limit >= NoLimit)
        return Unlimited;
    if (!path.Set({dir, files.Usage}) || !ReadSmallFile(path.Text, text, sizeof text) || !ParseCount(text, usage))
        return Unlimited;
    if (path.Set({dir, "/memory.stat"}) && ReadSmallFile(path.Text, text, sizeof text))
        FindKeyedCount(text, files.Inactive, inactive);
    std::int64_t used = std::max<std::int64_t>(usage - std::min(inactive, usage), 0);
    return std::max<std::int64_t>(limit - used, 0);
}

// Room under the process's cgroup of one hierarchy mounted at mount (cgroup the path
// that /proc/self/cgroup names) and under every cgroup above it up to the mount's root.
std::int64_t CgroupRoom(std::string_view mount, std::string_view cgroup, const CgroupFiles& files) {
    PathBuffer dir;
    // Inside a container the mount may show only the container's own part of the tree,
    // whose root is the cgroup named: leading parts of the name are dropped until the
    // folder exists.
    for (;;) {
        PathBuffer probe;
        if (dir.Set({mount, cgroup}) && probe.Set({dir.Text, "/cgroup.procs"}) && access(probe.Text, F_OK) == 0) break;
        if (cgroup.empty()) return Unlimited;
        std::size_t next = cgroup.find('/', 1);
        cgroup = next == std::string_view::npos ? std::string_view{} : cgroup.substr(next);
    }
    std::int64_t room = Unlimited;
    std::string_view level(dir.Text, dir.Length);
    for (;;) {
        room = std::min(room, CgroupLevelRoom(level, files));
        if (level.size() <= mount.size()) break;
        level = level.substr(0, std::max(level.rfind('/'), mount.size()));
    }
    return room;
}

// The room left under the memory cgroups of the process (v2 and v1) as the files under
// root say; unlimited where it belongs to none with a limit.
std::int64_t CgroupMemoryRoom(std::string_view root) {
    PathBuffer path;
    char text[4096];
    if (!path.Set({root, "/proc/self/cgroup"}) || !ReadSmallFile(path.Text, text, sizeof text)) return Unlimited;
    std::int64_t room = Unlimited;
    std::string_view all(text);
    for (std::size_t at = 0; at < all.size();) {
        std::size_t end = all.find('\n', at);
        if (end == std::string_view::npos) end = all.size();
        // "id:controllers:path"; v2 has the id 0 and no controllers.
        std::string_view line = all.substr(at, end - at);
        at = end + 1;
        std::size_t first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string_view::npos || second == std::string_view::npos) continue;
        std::string_view controllers = line.substr(first + 1, second - first - 1);
        std::string_view cgroup = line.substr(second + 1);
        if (cgroup == "/") cgroup = {};
        PathBuffer mount;
        if (line.substr(0, first) == "0" && controllers.empty()) {
            // A v2 tree mounted on its own, or beside v1 ones in the "unified" folder.
            for (std::string_view where : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"})
                if (mount.Set({root, where})) room = std::min(room, CgroupRoom({mount.Text, mount.Length}, cgroup, CgroupV2));
            continue;
        }
        bool memory = false;
        for (std::size_t c = 0; c <= controllers.size();) {
            std::size_t comma = controllers.find(',', c);
            if (comma == std::string_view::npos) comma = controllers.size();
            memory = memory || controllers.substr(c, comma - c) == "memory";
            c = comma + 1;
        }
        if (memory && mount.Set({root, "/sys/fs/cgroup/memory"}))
            room = std::min(room, CgroupRoom({mount.Text, mount.Length}, cgroup, CgroupV1));
    }
    return room;
}

}  // namespace

std::int64_t SystemMemoryRoom(const char* root) { return std::min(AvailableMemory(root), CgroupMemoryRoom(root)); }

bool ProcessSizes(std::int64_t& total, std::int64_t& data, std::int64_t& anonymous) {
    char text[256];
    if (!ReadSmallFile("/proc/self/statm", text, sizeof text)) return false;
    std::string_view rest(text);
    // size resident shared text lib data dt, in pages
    std::int64_t pages[6] = {};
    for (std::int64_t& value : pages) {
        if (!ParseCount(rest, value)) return false;
        std::size_t next = rest.find(' ', rest.find_first_not_of(' '));
        rest = next == std::string_view::npos ? std::string_view{} : rest.substr(next);
    }
    std::int64_t page = sysconf(_SC_PAGESIZE);
    total = pages[0] * page;
    anonymous = std::max<std::int64_t>(pages[1] - pages[2], 0) * page;
    data = pages[5] * page;
    return true;
}
