// The output path on POSIX systems, looked at before anything is written: where a write would
// land, and what may not be written there.
#include "files_posix.hpp"

#include "sys.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace sys {

namespace {

// A folder on the way is held by its place alone where the system can, so that one that may be
// searched but not read (as home folders often are) is passed as opening a path passes it;
// never through a link.
#if defined(O_PATH)
constexpr int folder_flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#elif defined(O_SEARCH)
constexpr int folder_flags = O_SEARCH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#else
constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#endif

// A sticky folder that anyone may write to, such as /tmp.
bool shared_folder(int folder) {
    struct stat dir;
    return ::fstat(folder, &dir) == 0 && (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH);
}

// The path's next part, which `rest` loses; "" where none is left.
std::string next_part(std::string& rest) {
    std::size_t begin = rest.find_first_not_of('/');
    if (begin == std::string::npos) {
        rest.clear();
        return "";
    }
    std::size_t end = rest.find('/', begin);
    std::string part = rest.substr(begin, end - begin);
    rest = end == std::string::npos ? "" : rest.substr(end);
    return part;
}

std::string joined(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// What a write to the path meets: the folder its last part is named in, opened, that name, and
// what is there (a link not followed).
struct place {
    folder_handle folder;
    std::string name, path; // the path as walked, links followed
    bool found = false;
    struct stat st {};
};

// Finds where the path leads as opening it would, part by part, each folder opened from the one
// before it: nothing renamed on the way afterwards can lead the write elsewhere. Every symbolic
// link is followed (the last part's only where `follow_last`), also to a target that does not
// exist yet, except one that another user made in a shared folder, whoever owns the folder: it
// could point at any file of the running user's. A path that ends in a slash, or in "." or
// "..", names a folder, which the name "." then stands for. A loop fails as the system's open
// would, instead of replacing one of the links.
place walk(const std::string& path, const target& t, bool follow_last) {
    // A part missing on the way is a folder the new file cannot be made in.
    const auto fail_at = [&](int err) {
        fail(t.what, t.shown, t.create || err == ENOENT ? "作れません" : "開けません", err);
    };
    const auto open_start = [&](const char* where) {
        int fd = ::open(where, folder_flags);
        if (fd < 0) fail_at(errno);
        return folder_handle(fd);
    };
    // (Characters assigned one by one: GCC 12 warns falsely about a short text, bug 105329.)
    place p;
    if (path.starts_with('/')) p.path.assign(1, '/');
    p.folder = open_start(p.path.empty() ? "." : "/");
    std::string rest = path;
    for (int hops = 0;;) {
        const std::string part = next_part(rest);
        if (part.empty()) break;
        const int folder = int(p.folder.get());
        if (part == ".") continue;
        const bool last = rest.empty();
        const std::string at = joined(p.path, part);
        struct stat st;
        if (part != ".." && ::fstatat(folder, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT || !last) fail_at(errno);
            p.name = part;
            p.path = at;
            return p;
        }
        if (part != ".." && S_ISLNK(st.st_mode) && (follow_last || !last)) {
            if (++hops > 40) fail_at(ELOOP);
            if (planted(folder, st.st_uid))
                throw sys::failure(std::string(t.what) + " " + t.shown +
                                   " を開けません: シンボリックリンク " + at +
                                   " は共有フォルダにある別のユーザーのものなので、たどりません");
            std::string link(std::size_t(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
            ssize_t n = ::readlinkat(folder, part.c_str(), link.data(), link.size());
            if (n < 0) fail_at(errno);
            link.resize(std::size_t(n));
            if (link.starts_with('/')) {
                p.path.assign(1, '/');
                p.folder = open_start("/");
            }
            rest.insert(0, link);
            continue;
        }
        if (last && part != "..") {
            p.name = part;
            p.path = at;
            p.found = true;
            p.st = st;
            return p;
        }
        int next = ::openat(folder, part.c_str(), folder_flags);
        if (next < 0) fail_at(errno);
        p.folder = folder_handle(next);
        p.path = at;
    }
    p.name.assign(1, '.');
    p.found = ::fstat(int(p.folder.get()), &p.st) == 0;
    if (!p.found) fail_at(errno);
    if (p.path.empty()) p.path.assign(1, '.');
    return p;
}

// The text of a refusal of what another user owns in a shared folder.
std::string others(mode_t mode) {
    if (S_ISREG(mode)) return "ファイルなので、置き換えません";
    return S_ISFIFO(mode) ? "パイプなので、書き込みません" : "装置なので、書き込みません";
}

} // namespace

bool planted(int folder, uid_t by) {
    return by != ::geteuid() && shared_folder(folder);
}

void refuse_planted(const target& t, int folder, const struct stat& st) {
    if (planted(folder, st.st_uid))
        throw sys::failure(std::string(t.what) + " " + t.shown +
                           " を書き込めません: 共有フォルダにある別のユーザーの" +
                           others(st.st_mode));
}

target look_at(const std::string& path, std::string_view what) {
    target t{path, what, "", false, false};
    place p = walk(path, t, true);
    t.real = std::move(p.path);
    t.name = std::move(p.name);
    t.folder = std::move(p.folder);
    if (!p.found) return t;
    const struct stat& st = p.st;
    if (S_ISDIR(st.st_mode)) fail(what, path, "書き込めません", EISDIR);
    t.exists = true;
    t.device = !S_ISREG(st.st_mode);
    t.mode = st.st_mode & 07777;
    t.owner = st.st_uid;
    t.group = st.st_gid;
    // The system's protection for shared folders, stricter, whatever the machine's setting: in
    // a sticky folder that anyone may write to, nothing that another user owns is replaced or
    // written, even by the superuser and whoever owns the folder, since the chart would be in
    // that user's hands (a file keeps its owner, a pipe gives the text to whoever reads it).
    refuse_planted(t, int(t.folder.get()), st);
    if (t.device) return t;
    // A file that may not be written in place is not replaced either: renaming needs only the
    // folder's permission, and a read-only chart must stay as it is.
    fd_guard probe{::openat(int(t.folder.get()), t.name.c_str(),
                            O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW)};
    if (probe.fd < 0) fail(what, path, "書き込めません", errno);
    return t;
}

target look_at_new(const std::string& path, std::string_view what) {
    target t{path, what, "", false, false, true};
    place p = walk(path, t, false);
    if (p.found) fail(what, path, "作れません", EEXIST);
    t.real = std::move(p.path);
    t.name = std::move(p.name);
    t.folder = std::move(p.folder);
    return t;
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return a.find('\0') == std::string::npos && b.find('\0') == std::string::npos &&
           ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

} // namespace sys
