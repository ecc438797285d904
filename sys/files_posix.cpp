// File access on POSIX systems: reading, looking at the output path, and the new file's life.
#include "files_platform.hpp"

#include "../common/failure.hpp"
#include "../common/pages.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/sendfile.h>
#endif
#include <unistd.h>

namespace sys {

const std::string_view file_newline = "\n";

namespace {

// Relative paths start at the working folder, which is not always the job file's folder (a
// job dragged onto the program runs from elsewhere): a path not found says where it was looked.
std::string where_looked(const std::string& path, int err) {
    if (err != ENOENT || path.empty() || path[0] == '/') return "";
    std::string cwd(4096, '\0');
    if (!::getcwd(cwd.data(), cwd.size())) return "";
    cwd.resize(std::strlen(cwd.c_str()));
    return "（相対パスは作業フォルダ " + cwd + " から探します）";
}

[[noreturn]] void fail(std::string_view what, const std::string& path, std::string_view doing,
                       int err) {
    throw common::failure(std::string(what) + " " + path + " を" + std::string(doing) + ": " +
                          reason(err) + where_looked(path, err));
}

struct fd_guard {
    int fd = -1;
    ~fd_guard() {
        if (fd >= 0) ::close(fd);
    }
};

std::string folder_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

// The system's protection for links in shared folders, applied by the program itself since it
// follows the links itself: in a sticky folder that anyone may write to (such as /tmp), a link
// is followed only where it belongs to the running user or to the folder's owner.
void check_link_owner(const std::string& link, const struct stat& st, const target& t) {
    struct stat dir;
    if (::stat(folder_of(link).c_str(), &dir) != 0) return;
    bool shared = (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH);
    if (!shared || st.st_uid == ::geteuid() || st.st_uid == dir.st_uid) return;
    throw common::failure(std::string(t.what) + " " + t.shown +
                          " を開けません: シンボリックリンク " + link +
                          " は共有フォルダにある別のユーザーのものなので、たどりません");
}

// Where a write to the path would land: symbolic links are followed, as opening the path for
// writing would follow them, also to a target that does not exist yet. A loop fails as the
// system's own open would, instead of replacing one of the links.
std::string resolve_links(std::string path, const target& t) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        check_link_owner(path, st, t);
        std::string link(std::size_t(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n < 0) return path;
        link.resize(std::size_t(n));
        if (!link.empty() && link[0] == '/')
            path = link;
        else
            path = path.rfind('/') == std::string::npos ? link : folder_of(path) + link;
    }
    fail(t.what, t.shown, "開けません", ELOOP);
}

void write_all(int fd, std::string_view data, const target& t) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(t.what, t.shown, "書き込めません", errno);
        }
        data.remove_prefix(std::size_t(n));
    }
}

// The mode a newly made file gets.
mode_t new_file_mode() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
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
    case EEXIST:
        return "同じ名前のファイルがすでにあります";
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
    // Room for all that may be read, one byte past the limit included, taken at once: the
    // system gives it memory only as the data arrive, and the bytes are never moved, so a
    // pipe of any length holds at most that much.
    const std::size_t limit = std::size_t(max_read) + 1;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(S_ISREG(st.st_mode) ? std::size_t(st.st_size) : limit);
    common::small_pages(bytes.data(), bytes.capacity());
    std::uint8_t chunk[1 << 16];
    for (;;) {
        ssize_t n = ::read(f.fd, chunk, std::min(sizeof chunk, limit - bytes.size()));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(what, path, "読めません", errno);
        }
        if (n == 0) break;
        if (bytes.size() + std::size_t(n) > max_read) fail(what, path, "読めません", EFBIG);
        if (bytes.size() + std::size_t(n) > bytes.capacity()) bytes.reserve(limit); // it grew
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
}

target look_at(const std::string& path, std::string_view what) {
    target t{path, what, "", false, false};
    t.real = resolve_links(path, t);
    struct stat st;
    t.exists = ::stat(t.real.c_str(), &st) == 0;
    if (!t.exists && errno != ENOENT) fail(what, path, "開けません", errno);
    if (!t.exists) return t;
    if (S_ISDIR(st.st_mode)) fail(what, path, "書き込めません", EISDIR);
    t.device = !S_ISREG(st.st_mode);
    t.mode = st.st_mode & 07777;
    t.owner = st.st_uid;
    t.group = st.st_gid;
    if (!t.device) {
        // A file that may not be written in place is not replaced either: renaming needs only
        // the folder's permission, and a read-only chart must stay as it is.
        fd_guard probe{::open(t.real.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK)};
        if (probe.fd < 0) fail(what, path, "書き込めません", errno);
    }
    return t;
}

target look_at_new(const std::string& path, std::string_view what) {
    target t{path, what, path, false, false, true};
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) fail(what, path, "作れません", EEXIST);
    if (errno != ENOENT) fail(what, path, "作れません", errno);
    return t;
}

void write_in_place(const target& t, const render_fn& render) {
    fd_guard f{::open(t.real.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC)};
    if (f.fd < 0) fail(t.what, t.shown, "開けません", errno);
    render([&](std::string_view piece) { write_all(f.fd, piece, t); });
}

// --- the new file ---

namespace {

// A name for the new file beside the target, hidden, kept short enough that it fits where the
// target's name fits; `XXXXXX` stands for six random letters.
std::string temp_name(const std::string& real) {
    std::size_t slash = real.rfind('/');
    std::string base = slash == std::string::npos ? real : real.substr(slash + 1);
    return (slash == std::string::npos ? "" : folder_of(real)) + "." + base.substr(0, 200) +
           ".XXXXXX";
}

// Where the file system has no unnamed files, O_TMPFILE fails with one of these; the named
// temporary file is used instead.
bool no_unnamed_files(int err) {
    return err == EOPNOTSUPP || err == ENOTSUP || err == EISDIR || err == EINVAL;
}

// Gives an unnamed file a temporary name beside the target. Linking it by its descriptor needs
// a privilege on older systems; the link in /proc does not.
bool link_unnamed(int fd, const std::string& name) {
#ifdef __linux__
    if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT && errno != EPERM) return false;
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
#else
    (void)fd;
    (void)name;
    errno = ENOTSUP;
    return false;
#endif
}

} // namespace

temp_file::temp_file(const target& t) : t_(t) {
    int fd = -1;
#ifdef O_TMPFILE
    // Unnamed until it is complete: a process killed before that leaves nothing behind.
    fd = ::open(folder_of(t.real).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && !no_unnamed_files(errno)) fail(t.what, t.shown, "作れません", errno);
#endif
    if (fd < 0) {
        name_ = temp_name(t.real);
        fd = ::mkstemp(name_.data());
        if (fd < 0) {
            name_.clear();
            fail(t.what, t.shown, "作れません", errno);
        }
    }
    handle_ = fd;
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
#ifdef __linux__
    constexpr std::uint64_t step = std::uint64_t(8) << 20;
    if (written_ - started_ >= step) {
        // A hint: a failure here shows again at the fsync.
        ::sync_file_range(int(handle_), off_t(started_), off_t(written_ - started_),
                          SYNC_FILE_RANGE_WRITE);
        started_ = written_;
    }
#endif
}

void temp_file::flush() {
    if (::fsync(int(handle_)) != 0) fail(t_.what, t_.shown, "書き込めません", errno);
}

namespace {

// Gives the named file the target's name where nothing has it: in one step where the system
// can refuse to replace, else by a second link, which can only be made where no name is, and
// the removal of the first.
bool name_new(const std::string& from, const std::string& to) {
#ifdef __linux__
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
#endif
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

} // namespace

void temp_file::keep() {
    if (t_.create) {
        // An unnamed file takes the target's name at once: a link never replaces.
        bool named = name_.empty() ? link_unnamed(int(handle_), t_.real) : name_new(name_, t_.real);
        if (!named) fail(t_.what, t_.shown, "作れません", errno);
        name_.clear();
        kept_ = true;
        sync_folder();
        return;
    }
    for (int tries = 0; name_.empty(); ++tries) {
        std::string name = temp_name(t_.real);
        static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        std::random_device rd;
        for (std::size_t i = name.size() - 6; i < name.size(); ++i) name[i] = letters[rd() % 36];
        if (link_unnamed(int(handle_), name))
            name_ = name;
        else if (errno != EEXIST || tries == 99)
            fail(t_.what, t_.shown, "置き換えられません", errno);
    }
    if (::rename(name_.c_str(), t_.real.c_str()) != 0)
        fail(t_.what, t_.shown, "置き換えられません", errno);
    name_.clear();
    kept_ = true;
    sync_folder();
}

// The new name is made durable too.
void temp_file::sync_folder() {
    fd_guard d{::open(folder_of(t_.real).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (d.fd >= 0) ::fsync(d.fd);
}

void temp_file::discard() noexcept {
    if (handle_ >= 0) ::close(int(handle_));
    handle_ = -1;
    if (!name_.empty() && !kept_) ::unlink(name_.c_str());
    name_.clear();
}

// The text just written is still in the page cache: reading it back costs a copy, where
// rendering it again would cost as much as the first time, and the system's own copy to the
// console costs less still.
void temp_file::echo_back(const render_fn&, const emit_fn& echo, int echo_fd) {
    const int fd = int(handle_);
    off_t at = 0;
#ifdef __linux__
    while (echo_fd >= 0) {
        ssize_t n = ::sendfile(echo_fd, fd, &at, std::size_t(1) << 30);
        if (n > 0 || (n < 0 && errno == EINTR)) continue;
        if (n == 0) return;
        // A console the system cannot copy to takes the text by reads and writes, from where
        // the copy stopped; any other failure is like a failed write to the console: the
        // chart is written, the run goes on.
        if (errno != EINVAL && errno != ENOSYS) return;
        break;
    }
#else
    (void)echo_fd;
#endif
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

bool file_exists(const std::string& path) {
    struct stat st;
    return path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0 &&
           !S_ISDIR(st.st_mode);
}

} // namespace sys
