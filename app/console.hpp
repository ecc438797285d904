// The console of both programs: the fixed texts, where the text goes and the final Enter comes
// from, and the one failure handler, which prints a failure as one line and waits.
#pragma once

#include "../json/json.hpp"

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

// The process's own console: standard output and input, set up for UTF-8 text (on Windows the
// console's code page while the program runs, and CR LF line breaks).
struct system_console {
    system_console();
    ~system_console();
    system_console(const system_console&) = delete;
    system_console& operator=(const system_console&) = delete;
    console con;
    unsigned old_code_page = 0;
};

// The program's arguments in UTF-8, its own name first: on Windows from the wide command line,
// since the narrow one loses every character outside the system's code page.
std::vector<std::string> program_args(int argc, char** argv);

// Runs `body`, which writes its text to the console's sink, then prints the prompt and waits
// for Enter. Any failure in it is printed as one line after what was written before it, then
// the prompt, and the wait. Returns the exit status: 0 once Enter came, 1 where the input
// had ended at the wait after a failure. A failure that an interrupt caused is printed, and
// then the program ends as the interrupt ends it, without the prompt.
int guarded(console& con, const std::function<void(json::sink& out)>& body);

// A description made safe to print as one line: line breaks and other controls are shown as
// escapes.
std::string one_line(std::string_view text);

} // namespace app
