// The new file's life on POSIX systems: made beside the target (unnamed where the system
// can), written, flushed and named in one step.
#include "files_posix.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sys {

namespace {

// While the new file is written and named, a lock on it tells that its writer lives; the
// system lets the lock go when the writer dies. Where locks cannot be kept, no leftover is
// ever taken for debris either.
void lock(int fd) {
    (void)::flock(fd, LOCK_EX | LOCK_NB);
}

// A new file that has a name of its own is left behind where the writer dies between its
// naming and its renaming, or on a file system without unnamed files: the next run in the
// folder removes such leftovers. Only names of the program's own pattern, on files that no
// living writer holds locked and unwritten for a minute (so that a writer just starting, not
// yet holding its lock, is never taken), and never another user's in a shared folder.
void remove_debris(int folder) {
    int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) return;
    DIR* d = ::fdopendir(listed);
    if (!d) {
        ::close(listed);
        return;
    }
    const std::time_t now = std::time(nullptr);
    while (const dirent* e = ::readdir(d)) {
        if (!is_temp_name(e->d_name)) continue;
        fd_guard f{::openat(::dirfd(d), e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
        struct stat st, again;
        if (f.fd < 0 || ::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) ||
            planted(folder, st.st_uid) || ::flock(f.fd, LOCK_EX | LOCK_NB) != 0 ||
            now - st.st_mtime < 60)
            continue;
        // Removed only while the name is still that file's.
        if (::fstatat(::dirfd(d), e->d_name, &again, AT_SYMLINK_NOFOLLOW) == 0 &&
            again.st_dev == st.st_dev && again.st_ino == st.st_ino)
            ::unlinkat(::dirfd(d), e->d_name, 0);
    }
    ::closedir(d);
}

// The mode a newly made file gets.
mode_t new_file_mode() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// A name for a new file beside the target, its six letters or digits drawn anew each time.
std::string drawn_name(const target& t) {
    std::string name = temp_name(t.name);
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device rd;
    for (std::size_t i = name.size() - 6; i < name.size(); ++i) name[i] = letters[rd() % 36];
    return name;
}

} // namespace

temp_file::temp_file(const target& t) : t_(t) {
    const int folder = int(t.folder.get());
    remove_debris(folder);
    // Unnamed until it is complete: a process killed before that leaves nothing behind.
    int fd = open_unnamed(folder);
    if (fd < 0 && errno != ENOTSUP) fail(t.what, t.shown, "作れません", errno);
    for (int tries = 0; fd < 0; ++tries) {
        std::string name = drawn_name(t);
        fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0600);
        if (fd >= 0)
            name_ = std::move(name);
        else if (errno != EEXIST || tries == 99)
            fail(t.what, t.shown, "作れません", errno);
    }
    handle_ = fd;
    lock(fd);
    // The new file gets the owner and the mode the old one had, or the mode a newly made file
    // gets. Only the owner may stay as it is where it cannot be given.
    if (t.exists && (t.owner != ::geteuid() || t.group != ::getegid()))
        (void)::fchown(fd, t.owner, t.group);
    if (::fchmod(fd, t.exists ? mode_t(t.mode) : new_file_mode()) != 0) {
        int err = errno;
        discard();
        fail(t.what, t.shown, "作れません", err);
    }
}

temp_file::~temp_file() {
    discard();
}

// Starts the disk writes behind the text as it goes, so that the fsync that makes the file
// durable waits only for the last pieces, not for the whole chart.
void temp_file::write(std::string_view piece) {
    write_all(int(handle_), piece, t_);
    written_ += piece.size();
    constexpr std::uint64_t step = std::uint64_t(8) << 20;
    if (written_ - started_ >= step) {
        // A hint: a failure here shows again at the fsync.
        start_writeback(int(handle_), started_, written_ - started_);
        started_ = written_;
    }
}

void temp_file::flush() {
    if (::fsync(int(handle_)) != 0) fail(t_.what, t_.shown, "書き込めません", errno);
}

namespace {

// Gives the named file the target's name where nothing has it: in one step where the system
// can refuse to replace, else by a second link, which can only be made where no name is, and
// the removal of the first.
bool name_new(int folder, const std::string& from, const std::string& to) {
    if (rename_no_replace(folder, from, to)) return true;
    if (errno != ENOTSUP) return false;
    if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0) return false;
    ::unlinkat(folder, from.c_str(), 0);
    return true;
}

} // namespace

void temp_file::keep() {
    const int folder = int(t_.folder.get());
    if (t_.create) {
        // An unnamed file takes the target's name at once: a link never replaces.
        bool named = name_.empty() ? name_unnamed(int(handle_), folder, t_.name)
                                   : name_new(folder, name_, t_.name);
        if (!named) fail(t_.what, t_.shown, "作れません", errno);
        name_.clear();
        kept_ = true;
        sync_folder();
        return;
    }
    for (int tries = 0; name_.empty(); ++tries) {
        std::string name = drawn_name(t_);
        if (name_unnamed(int(handle_), folder, name))
            name_ = std::move(name);
        else if (errno != EEXIST || tries == 99)
            fail(t_.what, t_.shown, "置き換えられません", errno);
    }
    if (::renameat(folder, name_.c_str(), folder, t_.name.c_str()) != 0)
        fail(t_.what, t_.shown, "置き換えられません", errno);
    name_.clear();
    kept_ = true;
    sync_folder();
}

// The new name is made durable too.
void temp_file::sync_folder() {
    fd_guard d{::openat(int(t_.folder.get()), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (d.fd >= 0) ::fsync(d.fd);
}

void temp_file::discard() noexcept {
    if (handle_ >= 0) ::close(int(handle_));
    handle_ = -1;
    if (!name_.empty() && !kept_) ::unlinkat(int(t_.folder.get()), name_.c_str(), 0);
    name_.clear();
}

// The text just written is still in the page cache: reading it back costs a copy, where
// rendering it again would cost as much as the first time, and the system's own copy to the
// console costs less still.
void temp_file::echo_back(const render_fn&, const emit_fn& echo, int echo_fd) {
    const int fd = int(handle_);
    off_t at = 0;
    if (echo_fd >= 0) {
        // A console the system cannot copy to takes the text by reads and writes, from where
        // the copy stopped; any other failure is like a failed write to the console: the
        // chart is written, the run goes on.
        if (send_file(echo_fd, fd, at) != sent::not_here) return;
    }
    std::string chunk(std::size_t(1) << 20, '\0');
    for (;;) {
        ssize_t n = ::pread(fd, chunk.data(), chunk.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(t_.what, t_.shown, "読み返せません", errno);
        if (n == 0) break;
        echo(std::string_view(chunk.data(), std::size_t(n)));
        at += n;
    }
}

} // namespace sys
