// The rule that a changed file is taken only once it has stood still.
#include "watch.hpp"

namespace watch {

bool settle::look(const std::vector<stamp>& now, clock::time_point at) {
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
    std::size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    // The root, and a drive's root on Windows ("C:" alone is the drive's working folder).
    if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);
    return path.substr(0, slash);
}

} // namespace watch
