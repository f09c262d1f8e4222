// A memory cgroup of a test's or the bench's own with a limit: v2 where its memory
// controller can be had, else v1 beside this process's own cgroup in the memory hierarchy.
// Removed again at the end (its processes gone). Needs root.
#pragma once

#include <string>

struct MemoryCgroup {
    std::string Dir;  // its folder; "" when there is none
    std::string Why;  // why there is none
    bool V2 = false;

    // prefix names the folder, with this process's id behind it ("tolwen-e2e" ...).
    MemoryCgroup(long long limit, const std::string& prefix);
    MemoryCgroup(const MemoryCgroup&) = delete;
    MemoryCgroup& operator=(const MemoryCgroup&) = delete;
    ~MemoryCgroup();

    // The file a process's id is written to so that it joins.
    std::string Procs() const { return Dir + "/cgroup.procs"; }
    // The highest charge so far (memory and page cache alike), in bytes; -1 where the
    // kernel keeps none (v2 before Linux 5.19).
    double Peak() const;
    // The limit's events: how often it was reached, out-of-memory kills.
    std::string Events() const;
    std::string Kind() const { return V2 ? "v2 memory.max" : "v1 memory.limit_in_bytes"; }

private:
    // Makes the cgroup folder and sets its limit; false (and nothing left) on failure.
    bool Make(const std::string& dir, const std::string& limitFile, long long limit);
};
