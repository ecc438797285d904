// A private file on POSIX systems: in a folder that mkdtemp makes for the user alone.
#include "sys.hpp"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace sys {

private_file::private_file(std::string_view prefix, std::string_view name, std::string_view text) {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder =
        std::string(tmp && *tmp ? tmp : "/tmp") + "/" + std::string(prefix) + "-XXXXXX";
    // mkdtemp fills in the X's in place, so folder holds the real name only after this call
    // succeeds; until then folder_ stays empty and remove() has nothing to delete.
    if (!::mkdtemp(folder.data())) return;
    folder_ = folder;
    const std::string path = folder_ + "/" + std::string(name);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        remove();
        return;
    }
    path_ = path;
    // A short write counts as a failure too, so path_ stays set only when the whole text was
    // written.
    bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ok = ::close(fd) == 0 && ok;
    if (!ok) remove();
}

private_file::~private_file() {
    remove();
}

// The file goes first, as rmdir takes only an empty folder.
void private_file::remove() noexcept {
    if (!path_.empty()) ::unlink(path_.c_str());
    if (!folder_.empty()) ::rmdir(folder_.c_str());
    path_.clear();
    folder_.clear();
}

} // namespace sys
