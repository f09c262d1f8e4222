// Running part of a death test as an ordinary user: root writes and lists anywhere, so
// permission checks are only seen by a child that has dropped to the user `nobody`.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

// Whether a child may run as an unprivileged user; a reason to skip otherwise.
inline std::optional<std::string> CannotDropPrivileges() {
    if (geteuid() != 0) return std::nullopt;
    if (getpwnam("nobody") == nullptr) return "running as root without a user 'nobody' to drop to";
    return std::nullopt;
}

// Hands a file or directory to `nobody` when running as root, so that the unprivileged
// child owns it as an ordinary user owns his own files.
inline void GiveToUnprivileged(const std::string& path) {
    if (geteuid() != 0) return;
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr || chown(path.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) std::abort();
}

// Runs the rest of a death test's statement as `nobody` when running as root; a child
// that cannot drop root ends with 99.
inline void BecomeUnprivileged() {
    if (geteuid() != 0) return;
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr || setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) {
        std::fprintf(stderr, "cannot become nobody\n");
        std::_Exit(99);
    }
}
