// SPDX-FileCopyrightText: 2026 zahlen maintainers
// SPDX-License-Identifier: MIT
// Whether this process may widen a pipe to a size, and if not, what stops
// it, as the process itself sees it. A pipe above the system's limit,
// /proc/sys/fs/pipe-max-size, needs CAP_SYS_RESOURCE; one within it is
// refused only where the user's pipes together already hold more than
// /proc/sys/fs/pipe-user-pages-soft, which changes with every other program
// the user runs.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace pipe_limits {

// The first line of a file that starts with `key`, less the key, or
// nothing.
inline std::string line_of(const char* path, const char* key = "")
{
    std::string found;
    if (std::FILE* file = std::fopen(path, "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, file) != nullptr)
            if (std::strncmp(line, key, std::strlen(key)) == 0) {
                found = line + std::strlen(key);
                found.erase(found.find_last_not_of(" \t\n") + 1);
                found.erase(0, found.find_first_not_of(" \t"));
                break;
            }
        std::fclose(file);
    }
    return found;
}

// Whether the effective capabilities that /proc/self/status gives hold
// CAP_SYS_RESOURCE (bit 24); nothing where the field cannot be read.
inline int has_sys_resource()
{
    const std::string mask = line_of("/proc/self/status", "CapEff:");
    char* end = nullptr;
    const unsigned long long bits = std::strtoull(mask.c_str(), &end, 16);
    if (mask.empty() || *end != '\0')
        return -1;
    return (bits >> 24) & 1 ? 1 : 0;
}

// Whether this process's user namespace is the first one, which maps every
// id to itself (/proc/self/uid_map "0 0 4294967295"): the kernel heeds a
// capability for a pipe's size only there.
inline bool in_first_user_namespace()
{
    const std::string map = line_of("/proc/self/uid_map");
    char* end = nullptr;
    const char* at = map.c_str();
    unsigned long long fields[3] = {};
    for (unsigned long long& field : fields) {
        field = std::strtoull(at, &end, 10);
        if (end == at)
            return true; // unreadable: as on a kernel without user namespaces
        at = end;
    }
    return fields[0] == 0 && fields[1] == 0 && fields[2] == 4294967295ULL;
}

inline std::string size_text(long size)
{
    return size % (1 << 20) == 0 ? std::to_string(size >> 20) + " MiB"
                                 : std::to_string(size >> 10) + " KiB";
}

} // namespace pipe_limits

// Why the kernel refused to widen a pipe of this process to `size` bytes,
// with `error`, in one line.
inline std::string why_pipe_refused(long size, int error)
{
    using namespace pipe_limits;
    const std::string pipe = "a pipe of " + size_text(size);
    const std::string max_text = line_of("/proc/sys/fs/pipe-max-size");
    const long max = std::strtol(max_text.c_str(), nullptr, 10);
    const int has = has_sys_resource();
    // Whether the capability is one that the kernel heeds here.
    const int capable = has == 1 && !in_first_user_namespace() ? 0 : has;
    const std::string capability =
        capable == 1 ? "this process has CAP_SYS_RESOURCE"
        : has == 1   ? "this process has CAP_SYS_RESOURCE only in a user namespace of its own "
                       "(/proc/self/uid_map), which a pipe's size does not heed"
        : has == 0   ? "this process lacks CAP_SYS_RESOURCE"
                     : "/proc/self/status gives no CapEff";
    if (max_text.empty())
        return pipe + " was refused (" + std::strerror(error) +
               "), and /proc/sys/fs/pipe-max-size cannot be read; " + capability;
    if (size > max)
        return pipe + " is above /proc/sys/fs/pipe-max-size (" + max_text + ") and " + capability +
               (capable == 1 ? ", yet it was refused: " + std::string(std::strerror(error)) : "");
    const std::string soft = line_of("/proc/sys/fs/pipe-user-pages-soft");
    return pipe + " is within /proc/sys/fs/pipe-max-size (" + max_text + ") but was refused (" +
           std::strerror(error) + "): this user's pipes may hold more than " +
           "/proc/sys/fs/pipe-user-pages-soft (" + (soft.empty() ? "unreadable" : soft) +
           " pages) already, and " + capability;
}

// Why this process may have no pipe of `size` bytes, or nothing when a new
// pipe of its takes that size.
inline std::string why_no_pipe_of(long size)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return std::string("this process can open no pipe: ") + std::strerror(errno);
    const bool taken = ::fcntl(ends[0], F_SETPIPE_SZ, static_cast<int>(size)) >= 0;
    const int error = errno;
    ::close(ends[0]);
    ::close(ends[1]);
    return taken ? "" : why_pipe_refused(size, error);
}
