// The program run: loads the job, converts, writes the chart, prints the console texts, and
// is the one place where failures are reported.
#pragma once

#include "../chart/chart.hpp"
#include "../convert/convert.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// The console texts.
inline constexpr std::string_view separator =
    "-------------------------------------------------------------";
inline constexpr std::string_view written = "出力しました:";
inline constexpr std::string_view prompt = "ENTERキーで終了します";

// Where the run's text goes and where the final Enter comes from.
struct console {
    std::function<void(std::string_view)> write;
    std::function<bool()> read_line; // false at the end of input
    std::string_view newline = "\n";
    // The descriptor `write` writes to, where there is one and it is flushed after every
    // write: a long text, such as the chart's echo, is then copied to it by the system.
    int fd = -1;
};

// Line breaks of the written chart file: CR LF on Windows, LF elsewhere.
#ifdef _WIN32
inline constexpr std::string_view file_newline = "\r\n";
#else
inline constexpr std::string_view file_newline = "\n";
#endif

// Runs the whole program on its arguments (UTF-8, the program's name first) and returns the
// exit status.
int run(const std::vector<std::string>& args, console& con);

// --- job file ---

// The job's top-level value; `name` is the job file's path, for descriptions.
struct job {
    chart::value root;
    std::string name;
};

job load_job(const std::string& path);
// The member, failing when the top level is not an object or the key is missing.
const chart::value& key(const job& j, std::string_view name);
// The member as a string, failing when it is not one.
const std::string& string_key(const job& j, std::string_view name);
convert::tables job_tables(const job& j);
const std::vector<chart::value>& wav_files(const job& j);
chart::value job_info(const job& j);

// --- files, opened by UTF-8 paths ---

// The most that is read of one file: far beyond any song, and it keeps a device that never
// ends, such as /dev/zero, from taking all of the memory.
inline constexpr std::uint64_t max_read = std::uint64_t(1) << 28;

// Refuses an empty path, and one holding NUL, which the system would cut short and so open
// another file.
void check_path(const std::string& path, std::string_view what);

// Reads the whole file; `what` says what the file is, for descriptions.
std::vector<std::uint8_t> read_file(const std::string& path, std::string_view what);

using emit_fn = std::function<void(std::string_view)>;
using render_fn = std::function<void(const emit_fn&)>;

// Replaces the file at `path` by the text that `render` produces, in one step: the text goes
// to a new file beside it, which is flushed and then renamed over the target. On any failure
// the target is untouched and no new file stays behind. Afterwards `echo`, where given, gets
// the same text once more: read back from the new file where that is cheaper than a second
// rendering, and copied by the system straight to `echo_fd` where that is given.
void replace_file(const std::string& path, const render_fn& render, const emit_fn& echo = {},
                  int echo_fd = -1);

// The system's reason for an error number, in the program's language.
std::string reason(int err);

// A description made safe to print as one line: line breaks and other controls are shown as
// escapes.
std::string one_line(std::string_view text);

} // namespace app
