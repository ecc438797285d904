// File access that is the same on every system.
#include "files.hpp"

#include "../common/failure.hpp"

namespace app {

void check_path(const std::string& path, std::string_view what) {
    if (path.empty()) throw common::failure(std::string(what) + " のパスが空です");
    if (path.find('\0') != std::string::npos)
        throw common::failure(std::string(what) + " のパスにNUL文字が含まれています");
}

} // namespace app
