// File access on POSIX systems: reading, and looking at the output path; the new file's life
// is in temp_posix.cpp.
#include "files_posix.hpp"

#include "../common/failure.hpp"
#include "../common/pages.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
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

} // namespace

void fail(std::string_view what, const std::string& path, std::string_view doing, int err) {
    throw common::failure(std::string(what) + " " + path + " を" + std::string(doing) + ": " +
                          reason(err) + where_looked(path, err));
}

std::string folder_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

namespace {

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

} // namespace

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
    common::offer_huge_pages(bytes.data(), bytes.capacity());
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

bool file_exists(const std::string& path) {
    struct stat st;
    return path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0 &&
           !S_ISDIR(st.st_mode);
}

} // namespace sys
