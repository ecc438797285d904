// File access on POSIX systems.
#include "files.hpp"

#include "../common/failure.hpp"
#include "../common/pages.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/sendfile.h>
#endif
#include <unistd.h>

namespace app {

const std::string_view file_newline = "\n";

namespace {

[[noreturn]] void fail(std::string_view what, const std::string& path, std::string_view doing,
                       int err) {
    throw common::failure(std::string(what) + " " + path + " を" + std::string(doing) + ": " +
                          reason(err));
}

struct fd_guard {
    int fd = -1;
    ~fd_guard() {
        if (fd >= 0) ::close(fd);
    }
};

// Where a write to `path` would land: symbolic links are followed, as opening the path for
// writing would follow them, also to a target that does not exist yet. A loop fails as the
// system's own open would, instead of replacing one of the links.
std::string resolve_links(std::string path, std::string_view what, const std::string& shown) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string target(std::size_t(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) return path;
        target.resize(std::size_t(n));
        if (!target.empty() && target[0] == '/') {
            path = target;
        } else {
            std::size_t slash = path.rfind('/');
            path = slash == std::string::npos ? target : path.substr(0, slash + 1) + target;
        }
    }
    fail(what, shown, "開けません", ELOOP);
}

// Holds back the signals that end the program from the keyboard or the system while the new
// file exists under its temporary name, so that an interrupt takes effect only once the
// target is replaced or the temporary file removed.
struct signal_hold {
    sigset_t old;
    signal_hold() {
        sigset_t hold;
        sigemptyset(&hold);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&hold, sig);
        pthread_sigmask(SIG_BLOCK, &hold, &old);
    }
    ~signal_hold() { pthread_sigmask(SIG_SETMASK, &old, nullptr); }
    signal_hold(const signal_hold&) = delete;
    signal_hold& operator=(const signal_hold&) = delete;
};

void write_all(int fd, std::string_view data, std::string_view what, const std::string& path) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(what, path, "書き込めません", errno);
        }
        data.remove_prefix(std::size_t(n));
    }
}

// Writes what `render` produces and starts the disk writes behind it as it goes, so that the
// fsync that makes the file durable waits only for the last pieces, not for the whole chart.
void write_flushed(int fd, const render_fn& render, std::string_view what,
                   const std::string& path) {
    constexpr off_t step = off_t(8) << 20;
    off_t written = 0, started = 0;
    render([&](std::string_view piece) {
        write_all(fd, piece, what, path);
        written += off_t(piece.size());
#ifdef __linux__
        if (written - started >= step) {
            // A hint: a failure here shows again at the fsync.
            ::sync_file_range(fd, started, written - started, SYNC_FILE_RANGE_WRITE);
            started = written;
        }
#endif
    });
}

} // namespace

std::string reason(int err) {
    switch (err) {
    case ENOENT:
        return "ファイルまたはフォルダが見つかりません";
    case EACCES:
    case EPERM:
        return "アクセスが許可されていません";
    case EISDIR:
        return "ファイルではなくフォルダです";
    case ENOTDIR:
        return "パスの途中にフォルダではないものがあります";
    case ENOSPC:
        return "ディスクの空きが足りません";
    case EDQUOT:
        return "ディスクの使用量の上限に達しました";
    case EFBIG:
        return "ファイルが大きすぎます";
    case EROFS:
        return "読み取り専用の場所です";
    case ENAMETOOLONG:
        return "パスが長すぎます";
    case ELOOP:
        return "シンボリックリンクが多すぎるか循環しています";
    case EMFILE:
    case ENFILE:
        return "開いているファイルが多すぎます";
    case EIO:
        return "入出力エラーが起きました";
    case ENOMEM:
        return "メモリが足りません";
    default:
        return std::strerror(err);
    }
}

std::vector<std::uint8_t> read_file(const std::string& path, std::string_view what) {
    check_path(path, what);
    // Opened without waiting, so that a pipe nobody writes to reads as empty instead of
    // blocking for ever; reads then wait for data as usual.
    fd_guard f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (f.fd < 0) fail(what, path, "開けません", errno);
    int flags = ::fcntl(f.fd, F_GETFL);
    if (flags < 0 || ::fcntl(f.fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        fail(what, path, "読めません", errno);
    struct stat st;
    if (::fstat(f.fd, &st) != 0) fail(what, path, "読めません", errno);
    if (S_ISDIR(st.st_mode)) fail(what, path, "開けません", EISDIR);
    if (S_ISREG(st.st_mode) && std::uint64_t(st.st_size) > max_read)
        fail(what, path, "読めません", EFBIG);
    std::vector<std::uint8_t> bytes;
    if (S_ISREG(st.st_mode)) {
        bytes.reserve(std::size_t(st.st_size));
        common::offer_huge_pages(bytes.data(), bytes.capacity());
    }
    std::uint8_t chunk[1 << 16];
    for (;;) {
        ssize_t n = ::read(f.fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(what, path, "読めません", errno);
        }
        if (n == 0) break;
        if (bytes.size() + std::size_t(n) > max_read) fail(what, path, "読めません", EFBIG);
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
}

void replace_file(const std::string& path, const render_fn& render, const emit_fn& echo,
                  int echo_fd, std::string_view what) {
    check_path(path, what);
    const std::string target = resolve_links(path, what, path);
    struct stat st;
    bool exists = ::stat(target.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) fail(what, path, "開けません", errno);
    if (exists && S_ISDIR(st.st_mode)) fail(what, path, "書き込めません", EISDIR);

    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a pipe cannot be replaced by renaming; it is written as it is.
        fd_guard f{::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC)};
        if (f.fd < 0) fail(what, path, "開けません", errno);
        render([&](std::string_view piece) { write_all(f.fd, piece, what, path); });
        if (echo) render(echo);
        return;
    }
    if (exists) {
        // A file that may not be written in place is not replaced either: renaming needs only
        // the folder's permission, and a read-only chart must stay as it is.
        fd_guard probe{::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK)};
        if (probe.fd < 0) fail(what, path, "書き込めません", errno);
    }

    std::size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    // Kept short enough that the temporary name fits where the target's name fits.
    std::string temp =
        (slash == std::string::npos ? "" : dir) + "." + base.substr(0, 200) + ".XXXXXX";
    fd_guard copy; // reads the new file back for the echo
    {
        signal_hold hold;
        fd_guard f{::mkstemp(temp.data())};
        if (f.fd < 0) fail(what, path, "作れません", errno);
        try {
            // The new file gets the owner and the mode the old one had, or the mode a newly
            // created file gets. Only the owner may stay as it is where it cannot be given.
            mode_t mode = exists ? (st.st_mode & 07777) : 0;
            if (exists && (st.st_uid != ::geteuid() || st.st_gid != ::getegid()))
                (void)::fchown(f.fd, st.st_uid, st.st_gid);
            if (!exists) {
                mode_t mask = ::umask(0);
                ::umask(mask);
                mode = 0666 & ~mask;
            }
            if (::fchmod(f.fd, mode) != 0) fail(what, path, "作れません", errno);
            write_flushed(f.fd, render, what, path);
            if (::fsync(f.fd) != 0) fail(what, path, "書き込めません", errno);
            if (echo) copy.fd = ::dup(f.fd);
            int fd = f.fd;
            f.fd = -1;
            if (::close(fd) != 0) fail(what, path, "書き込めません", errno);
            if (::rename(temp.c_str(), target.c_str()) != 0)
                fail(what, path, "置き換えられません", errno);
        } catch (...) {
            ::unlink(temp.c_str());
            throw;
        }
    }
    fd_guard d{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (d.fd >= 0) ::fsync(d.fd);
    if (!echo) return;
    if (copy.fd < 0) {
        render(echo);
        return;
    }
    // The text just written is still in the page cache: reading it back costs a copy, where
    // rendering it again would cost as much as the first time, and the system's own copy to
    // the console costs less still.
    off_t at = 0;
#ifdef __linux__
    if (echo_fd >= 0) {
        for (;;) {
            ssize_t n = ::sendfile(echo_fd, copy.fd, &at, std::size_t(1) << 30);
            if (n > 0) continue;
            if (n == 0) return;
            if (errno == EINTR) continue;
            // A console the system cannot copy to takes the text by reads and writes, from
            // where the copy stopped.
            if (errno == EINVAL || errno == ENOSYS) break;
            // Like a failed write to the console: the chart is written, the run goes on.
            return;
        }
    }
#else
    (void)echo_fd;
#endif
    std::string chunk(std::size_t(1) << 20, '\0');
    for (;;) {
        ssize_t n = ::pread(copy.fd, chunk.data(), chunk.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(what, path, "読み返せません", errno);
        if (n == 0) break;
        echo(std::string_view(chunk.data(), std::size_t(n)));
        at += n;
    }
}

bool file_exists(const std::string& path) {
    struct stat st;
    return path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0 &&
           !S_ISDIR(st.st_mode);
}

} // namespace app
