// The calls beyond POSIX that Linux offers the POSIX files.
#include "files_posix.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/sendfile.h>

namespace sys {

int open_unnamed(int folder) {
    int fd = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // These say that the file system has no unnamed files.
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) errno = ENOTSUP;
    return fd;
}

// Linking a file by its descriptor needs a privilege on older systems; the link in /proc does
// not.
bool name_unnamed(int fd, int folder, const std::string& name) {
    if (::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT && errno != EPERM) return false;
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool rename_no_replace(int folder, const std::string& from, const std::string& to) {
    if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EINVAL || errno == ENOSYS) errno = ENOTSUP;
    return false;
}

void start_writeback(int fd, std::uint64_t from, std::uint64_t size) {
    ::sync_file_range(fd, off_t(from), off_t(size), SYNC_FILE_RANGE_WRITE);
}

sent send_file(int out, int in, off_t& at) {
    for (;;) {
        ssize_t n = ::sendfile(out, in, &at, std::size_t(1) << 30);
        if (n > 0 || (n < 0 && errno == EINTR)) continue;
        if (n == 0) return sent::all;
        return errno == EINVAL || errno == ENOSYS ? sent::not_here : sent::failed;
    }
}

} // namespace sys
