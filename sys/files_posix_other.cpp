// POSIX systems other than Linux: none of the calls beyond POSIX is there, and the POSIX files
// take the POSIX way.
#include "files_posix.hpp"

#include <cerrno>

namespace sys {

int open_unnamed(int) {
    errno = ENOTSUP;
    return -1;
}

bool name_unnamed(int, int, const std::string&) {
    errno = ENOTSUP;
    return false;
}

bool rename_no_replace(int, const std::string&, const std::string&) {
    errno = ENOTSUP;
    return false;
}

void start_writeback(int, std::uint64_t, std::uint64_t) {}

sent send_file(int, int, off_t&) {
    return sent::not_here;
}

} // namespace sys
