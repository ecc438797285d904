// What the POSIX files share: failures told with the system's reason, descriptors closed at
// the end of a scope, and the few calls beyond POSIX that Linux offers. files_linux.cpp makes
// those; files_posix_other.cpp says that they are not there, and the POSIX way is taken.
#pragma once

#include "files_platform.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/stat.h>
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

void write_all(int fd, std::string_view data, const target& t);

// Whether something in the folder (a descriptor) that belongs to `by` was put there by another
// user: in a sticky folder that anyone may write to, such as /tmp, only what belongs to the
// running user is trusted, whoever owns the folder.
bool planted(int folder, uid_t by);

// Refuses to write to what `st` tells of, in the folder (a descriptor), where another user put
// it there.
void refuse_planted(const target& t, int folder, const struct stat& st);

// --- beyond POSIX ---

// A new file in the folder (a descriptor) that has no name yet, open for reading and writing:
// a process that dies leaves nothing behind. -1 with errno as set, ENOTSUP where the system or
// the file system has no such files.
int open_unnamed(int folder);

// Gives an unnamed file its first name in the folder, where no file has that name; false with
// errno.
bool name_unnamed(int fd, int folder, const std::string& name);

// Renames in the folder where nothing has the new name, in one step; false with errno, ENOTSUP
// where the system or the file system cannot refuse to replace.
bool rename_no_replace(int folder, const std::string& from, const std::string& to);

// Starts the disk writes of the bytes [from, from + size), a hint.
void start_writeback(int fd, std::uint64_t from, std::uint64_t size);

// Copies the file `in` from `at` to its end into `out` by the system itself.
enum class sent { all, not_here, failed };
sent send_file(int out, int in, off_t& at);

} // namespace sys
