// The output path on POSIX systems, looked at before anything is written: where a write would
// land, and what may not be replaced there.
#include "files_posix.hpp"

#include "../common/failure.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace sys {

namespace {

// A sticky folder that anyone may write to, such as /tmp, whose owner is given.
bool shared_folder(const std::string& folder, uid_t& owner) {
    struct stat dir;
    if (::stat(folder.empty() ? "." : folder.c_str(), &dir) != 0) return false;
    owner = dir.st_uid;
    return (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH);
}

// The path's next part, which `rest` loses; "" where none is left. `slash_after` tells
// whether slashes alone follow it, as they may end a path.
std::string next_part(std::string& rest, bool& slash_after) {
    std::size_t begin = rest.find_first_not_of('/');
    if (begin == std::string::npos) {
        rest.clear();
        return "";
    }
    std::size_t end = rest.find('/', begin);
    std::string part = rest.substr(begin, end - begin);
    rest = end == std::string::npos ? "" : rest.substr(end);
    slash_after = !rest.empty() && rest.find_first_not_of('/') == std::string::npos;
    return part;
}

std::string joined(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Where a write to the path would land: every symbolic link on the way is followed, as opening
// the path would follow it, also to a target that does not exist yet. The system's protection
// for links in shared folders is applied to each, whatever the machine's setting, since the
// program follows the links itself: one that another user planted in a shared folder is not
// followed. A loop fails as the system's own open would, instead of replacing one of the links.
std::string resolve_links(const std::string& path, const target& t) {
    std::string done = path.starts_with('/') ? "/" : "", rest = path;
    bool slash_after = false;
    for (int hops = 0; !rest.empty();) {
        std::string part = next_part(rest, slash_after);
        if (part.empty() || part == ".") continue;
        std::string at = joined(done, part);
        struct stat st;
        if (part == ".." || ::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            done = at;
            continue;
        }
        if (++hops > 40) fail(t.what, t.shown, "開けません", ELOOP);
        if (planted(done, st.st_uid))
            throw common::failure(std::string(t.what) + " " + t.shown +
                                  " を開けません: シンボリックリンク " + at +
                                  " は共有フォルダにある別のユーザーのものなので、たどりません");
        std::string link(std::size_t(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        ssize_t n = ::readlink(at.c_str(), link.data(), link.size());
        if (n < 0) fail(t.what, t.shown, "開けません", errno);
        link.resize(std::size_t(n));
        if (link.starts_with('/')) done.assign(1, '/');
        rest.insert(0, link);
    }
    if (done.empty()) done.assign(1, '.');
    if (slash_after) done.push_back('/');
    return done;
}

} // namespace

bool planted(const std::string& folder, uid_t by) {
    uid_t owner = 0;
    return shared_folder(folder, owner) && by != ::geteuid() && by != owner;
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
    if (t.device) return t;
    // The system's protection for files in shared folders, whatever the machine's setting:
    // a file that another user put where anyone may write is not replaced, even by the
    // superuser, who would otherwise leave the chart in that user's hands.
    if (planted(folder_of(t.real), st.st_uid))
        throw common::failure(std::string(what) + " " + path +
                              " を書き込めません: 共有フォルダにある別のユーザーのファイルなので、"
                              "置き換えません");
    // A file that may not be written in place is not replaced either: renaming needs only the
    // folder's permission, and a read-only chart must stay as it is.
    fd_guard probe{::open(t.real.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK)};
    if (probe.fd < 0) fail(what, path, "書き込めません", errno);
    return t;
}

target look_at_new(const std::string& path, std::string_view what) {
    target t{path, what, "", false, false, true};
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) fail(what, path, "作れません", EEXIST);
    if (errno != ENOENT) fail(what, path, "作れません", errno);
    t.real = resolve_links(path, t);
    return t;
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return a.find('\0') == std::string::npos && b.find('\0') == std::string::npos &&
           ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

} // namespace sys
