// File access by UTF-8 paths, the same on every system: reading a whole file, and replacing a
// file in one step so that it is always either the old or the complete new one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// The most that is read of one file: far beyond any song, and it keeps a device that never
// ends, such as /dev/zero, from taking all of the memory.
inline constexpr std::uint64_t max_read = std::uint64_t(1) << 28;

// Line breaks of written text files: CR LF on Windows, LF elsewhere.
extern const std::string_view file_newline;

// Refuses an empty path, and one holding NUL, which the system would cut short and so open
// another file; `what` says what the file is, for descriptions.
void check_path(const std::string& path, std::string_view what);

// Reads the whole file; `what` says what the file is, for descriptions.
std::vector<std::uint8_t> read_file(const std::string& path, std::string_view what);

using emit_fn = std::function<void(std::string_view)>;
using render_fn = std::function<void(const emit_fn&)>;

// Replaces the file at `path` by the text that `render` produces, in one step: the text goes
// to a new file beside it, which is flushed and then renamed over the target. On any failure
// the target is untouched and no new file stays behind. Afterwards `echo`, where given, gets
// the same text once more: read back from the new file where that is cheaper than a second
// rendering, and copied by the system straight to `echo_fd` where that is given. `what` names
// the file in descriptions ("出力ファイル" for the chart).
void replace_file(const std::string& path, const render_fn& render, const emit_fn& echo = {},
                  int echo_fd = -1, std::string_view what = "出力ファイル");

// Whether a file (not a folder) exists at the path.
bool file_exists(const std::string& path);

// The system's reason for an error number, in the program's language.
std::string reason(int err);

} // namespace app
