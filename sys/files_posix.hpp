// What the POSIX files share: failures told with the system's reason, descriptors closed at
// the end of a scope, and the few calls beyond POSIX that Linux offers. files_linux.cpp makes
// those; files_posix_other.cpp says that they are not there, and the POSIX way is taken.
#pragma once

#include "files_platform.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unistd.h>

namespace sys {

// Fails with the description of `what` at `path` that could not be `doing` ("開けません").
[[noreturn]] void fail(std::string_view what, const std::string& path, std::string_view doing,
                       int err);

struct fd_guard {
    int fd = -1;
    ~fd_guard() {
        if (fd >= 0) ::close(fd);
    }
};

// The folder part of the path, its slash included, or "." for a bare name.
std::string folder_of(const std::string& path);

void write_all(int fd, std::string_view data, const target& t);

// Whether something in the folder that belongs to `by` was put there by another user: in a
// sticky folder that anyone may write to, such as /tmp, only what belongs to the running user
// or to the folder's owner is trusted.
bool planted(const std::string& folder, uid_t by);

// --- beyond POSIX ---

// A new file in the folder that has no name yet, open for reading and writing: a process
// that dies leaves nothing behind. -1 with errno as set, ENOTSUP where the system or the
// file system has no such files.
int open_unnamed(const std::string& folder);

// Gives an unnamed file its first name, where no file has that name; false with errno.
bool name_unnamed(int fd, const std::string& name);

// Renames where nothing has the new name, in one step; false with errno, ENOTSUP where the
// system or the file system cannot refuse to replace.
bool rename_no_replace(const std::string& from, const std::string& to);

// Starts the disk writes of the bytes [from, from + size), a hint.
void start_writeback(int fd, std::uint64_t from, std::uint64_t size);

// Copies the file `in` from `at` to its end into `out` by the system itself.
enum class sent { all, not_here, failed };
sent send_file(int out, int in, off_t& at);

} // namespace sys
