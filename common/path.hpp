// Splitting a path as a job or a chart writes it: at its last '/' or '\', on every system,
// since charts and jobs move between systems.
#pragma once

#include <string_view>

namespace common {

struct path_parts {
    std::string_view folder; // up to and with the last separator; empty where there is none
    std::string_view name;   // the rest
};

inline path_parts split_path(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t name = slash == std::string_view::npos ? 0 : slash + 1;
    return {path.substr(0, name), path.substr(name)};
}

} // namespace common
