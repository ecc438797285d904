// File access on POSIX systems: the system's reasons, reading, and writing in place; the output
// path is looked at in paths_posix.cpp, the new file's life is in temp_posix.cpp.
#include "files_posix.hpp"

#include "sys.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace sys {

const std::string_view file_newline = "\n";
const std::string_view file_separators = "/";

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

} // namespace

void fail(std::string_view what, const std::string& path, std::string_view doing, int err) {
    throw sys::failure(std::string(what) + " " + path + " を" + std::string(doing) + ": " +
                       reason(err) + where_looked(path, err));
}

folder_handle::~folder_handle() {
    if (h_ >= 0) ::close(int(h_));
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
    case ENXIO:
        return "読み出す側のいないパイプか、つながっていない装置です";
    default:
        return std::strerror(err);
    }
}

namespace {

// Opens a file to read it, refusing a folder; returns its descriptor.
int open_to_read(const std::string& path, std::string_view what, struct stat& st) {
    check_path(path, what);
    // Opened without waiting, so that a pipe nobody writes to reads as empty instead of
    // blocking for ever; reads then wait for data as usual.
    fd_guard f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (f.fd < 0) fail(what, path, "開けません", errno);
    int flags = ::fcntl(f.fd, F_GETFL);
    if (flags < 0 || ::fcntl(f.fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        fail(what, path, "読めません", errno);
    if (::fstat(f.fd, &st) != 0) fail(what, path, "読めません", errno);
    if (S_ISDIR(st.st_mode)) fail(what, path, "開けません", EISDIR);
    return std::exchange(f.fd, -1);
}

} // namespace

file_reader::file_reader(const std::string& path, std::string_view what)
    : path_(path), what_(what) {
    struct stat st;
    handle_ = open_to_read(path, what, st);
}

file_reader::~file_reader() {
    if (handle_ >= 0) ::close(int(handle_));
}

std::size_t file_reader::read(char* to, std::size_t room) {
    for (;;) {
        ssize_t n = ::read(int(handle_), to, room);
        if (n >= 0) return std::size_t(n);
        if (errno != EINTR) fail(what_, path_, "読めません", errno);
    }
}

sys::bytes read_file(const std::string& path, std::string_view what) {
    struct stat st;
    fd_guard f{open_to_read(path, what, st)};
    if (S_ISREG(st.st_mode) && std::uint64_t(st.st_size) > max_read)
        fail(what, path, "読めません", EFBIG);
    return read_all(
        [&](std::uint8_t* into, std::size_t size) {
            for (;;) {
                ssize_t n = ::read(f.fd, into, size);
                if (n >= 0) return std::size_t(n);
                if (errno != EINTR) fail(what, path, "読めません", errno);
            }
        },
        S_ISREG(st.st_mode) ? std::size_t(st.st_size) : 0,
        [&] { fail(what, path, "読めません", EFBIG); });
}

// Opened without waiting: a pipe that nobody reads is refused at once instead of blocking for
// ever; writes then wait as usual. Opened from the folder found when the path was looked at,
// through no link, and looked at once more before the first write: what another user put there
// meanwhile is not written to either.
void write_in_place(const target& t, const render_fn& render) {
    const int folder = int(t.folder.get());
    fd_guard f{::openat(folder, t.name.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW)};
    if (f.fd < 0) fail(t.what, t.shown, "開けません", errno);
    struct stat st;
    if (::fstat(f.fd, &st) != 0) fail(t.what, t.shown, "書き込めません", errno);
    refuse_planted(t, folder, st);
    int flags = ::fcntl(f.fd, F_GETFL);
    if (flags < 0 || ::fcntl(f.fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        fail(t.what, t.shown, "書き込めません", errno);
    render([&](std::string_view piece) { write_all(f.fd, piece, t); });
}

bool file_exists(const std::string& path) {
    struct stat st;
    return path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0 &&
           !S_ISDIR(st.st_mode);
}

std::optional<std::string> real_path(const std::string& path) {
    if (path.find('\0') != std::string::npos) return std::nullopt;
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return std::nullopt;
    std::string out(real);
    std::free(real);
    return out;
}

std::size_t files_left() {
    struct rlimit lim;
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY ||
        lim.rlim_cur >= std::numeric_limits<std::size_t>::max())
        return std::numeric_limits<std::size_t>::max();
    // The open descriptors, as the system lists them (less the one that reads the list).
    std::size_t open = 3;
    if (DIR* d = ::opendir("/dev/fd")) {
        open = 0;
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ++open;
        ::closedir(d);
        if (open > 0) --open;
    }
    const std::size_t limit = std::size_t(lim.rlim_cur);
    return limit > open ? limit - open : 0;
}

} // namespace sys
