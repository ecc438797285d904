// The rule that a changed file is taken only once it has stood still.
#include "watch.hpp"

#include "../text/text.hpp"

namespace watch {

bool settle::look(const std::vector<sys::file_stamp>& now, clock::time_point at) {
    if (now == taken_) {
        waiting_ = false;
        return false;
    }
    if (!waiting_ || now != seen_) {
        waiting_ = true;
        seen_ = now;
        since_ = at;
        return false;
    }
    if (at - since_ < quiet_) return false;
    waiting_ = false;
    taken_ = now;
    return true;
}

std::string folder_of(const std::string& path) {
    const std::string_view folder = text::split_path(path).folder;
    if (folder.empty()) return ".";
    // The root, and a drive's root on Windows ("C:" alone is the drive's working folder).
    if (folder.size() == 1 || (folder.size() == 3 && folder[1] == ':')) return std::string(folder);
    return std::string(folder.substr(0, folder.size() - 1));
}

} // namespace watch
