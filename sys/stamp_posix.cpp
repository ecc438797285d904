// Stamps on POSIX systems.
#include "sys.hpp"

#include <sys/stat.h>

namespace sys {

file_stamp stamp_of(const std::string& path) {
    struct stat st;
    // A failed look gives the default stamp, so two in a row compare equal.
    if (::stat(path.c_str(), &st) != 0) return {};
    file_stamp s;
    s.exists = true;
    s.size = std::uint64_t(st.st_size);
    s.modified = std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    s.changed = std::int64_t(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
    // The device number enters from bit 40 up: inode 5 on device 1 gives 2^40 + 5.
    s.id = std::uint64_t(st.st_ino) ^ (std::uint64_t(st.st_dev) << 40);
    return s;
}

bool readable_now(const std::string&) {
    return true;
}

} // namespace sys
