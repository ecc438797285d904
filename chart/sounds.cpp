// Sound files as players find them from a chart's sound names: `\` and `/` both separate
// folders, a name that leaves the chart's folder is refused, and a missing file is looked for
// with the other extensions players take, and by a name that differs only in case, as on the
// systems where names do not tell case apart.
#include "chart.hpp"

#include <algorithm>
#include <filesystem>

namespace chart {

namespace {

std::vector<std::string_view> parts_of(std::string_view path) {
    std::vector<std::string_view> parts;
    for (std::size_t at = 0; at <= path.size();) {
        std::size_t end = path.find('/', at);
        if (end == std::string_view::npos) end = path.size();
        if (end > at) parts.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

bool same_but_case(std::string_view a, std::string_view b) {
    auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

const std::vector<folder_entry>& entries(sound_finder& f, const std::string& folder) {
    for (const auto& [name, list] : f.listed)
        if (name == folder) return list;
    std::vector<folder_entry> list = f.list(folder);
    // In the order of their names, so that of several names alike but for case the same one
    // is always taken.
    std::sort(list.begin(), list.end(),
              [](const folder_entry& a, const folder_entry& b) { return a.name < b.name; });
    f.listed.emplace_back(folder, std::move(list));
    return f.listed.back().second;
}

// The path of an existing file by this name, folder by folder: the exact name where there is
// one, else one alike but for case.
std::optional<std::string> find_path(sound_finder& f, std::string_view name) {
    std::vector<std::string_view> parts = parts_of(name);
    std::string path;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        if (parts[i] == "." && !last) continue;
        const std::vector<folder_entry>& list = entries(f, path);
        const folder_entry* found = nullptr;
        for (const folder_entry& e : list)
            if (e.folder != last && e.name == parts[i]) found = &e;
        for (const folder_entry& e : list)
            if (!found && e.folder != last && same_but_case(e.name, parts[i])) found = &e;
        if (!found) return std::nullopt;
        path += found->name;
        if (!last) path += '/';
    }
    if (parts.empty()) return std::nullopt;
    return path;
}

} // namespace

std::string_view sound_name_fault(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return "NUL文字を含みます";
    std::string path(name);
    std::replace(path.begin(), path.end(), '\\', '/');
    const bool drive = path.size() >= 2 && path[1] == ':' &&
                       ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    if (path.starts_with('/') || drive) return "絶対パスです";
    for (std::string_view part : parts_of(path))
        if (part == "..") return "「..」で譜面のフォルダの外を指します";
    return {};
}

std::vector<std::string> sound_names(std::string_view name) {
    if (name.empty()) return {};
    std::string path(name);
    std::replace(path.begin(), path.end(), '\\', '/');
    std::vector<std::string> names{path};
    std::size_t slash = path.rfind('/');
    std::size_t dot = path.rfind('.');
    // A name that starts with its only dot (".ogg") has no extension.
    const std::size_t name_at = slash == std::string::npos ? 0 : slash + 1;
    std::string stem = dot != std::string::npos && dot > name_at ? path.substr(0, dot) : path;
    for (std::string_view ext : sound_extensions)
        if (stem + std::string(ext) != path) names.push_back(stem + std::string(ext));
    return names;
}

std::optional<std::string> find_sound(sound_finder& finder, std::string_view name) {
    if (!sound_name_fault(name).empty()) return std::nullopt;
    for (const std::string& candidate : sound_names(name))
        if (std::optional<std::string> path = find_path(finder, candidate)) return path;
    return std::nullopt;
}

list_fn folder_list(const std::string& chart_folder) {
    namespace fs = std::filesystem;
    return [chart_folder](const std::string& folder) {
        const std::string path = chart_folder + folder;
        const std::string utf8 = path.empty() ? "." : path;
        std::vector<folder_entry> out;
        std::error_code ec;
        for (fs::directory_iterator it(fs::path(std::u8string(utf8.begin(), utf8.end())), ec), end;
             !ec && it != end; it.increment(ec)) {
            std::u8string name = it->path().filename().u8string();
            out.push_back({std::string(name.begin(), name.end()), it->is_directory(ec)});
        }
        return out;
    };
}

} // namespace chart
