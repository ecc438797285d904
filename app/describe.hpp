// Descriptions that tell the cause of a failure from the input itself: a path that JSON's
// escapes have turned into control characters, a file given as the job that is no text, and
// the line that says how the program is used.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace app {

// The path with its control characters written as JSON escapes (\t, \n, \b, \f, \r, \u00XX),
// as they were most likely typed.
std::string shown_path(std::string_view path);

// Runs `body`, which opens or writes the file at `path` from the job. Where the path holds
// \b, \f, \n, \r or \t, which a backslash before a letter makes, the failure it raises shows the
// path as typed and adds what happened: in JSON `\` starts an escape, so a Windows path wants `/`
// or `\\`.
void with_path_hint(const std::string& path, const std::function<void()>& body);

// Fails where the bytes given as the job are a MIDI file or no text at all, saying that the
// job file (.json) is what to give.
void check_job_content(std::string_view bytes, const std::string& path);

// Whether the argument asks for the program's usage rather than naming a job file.
bool asks_usage(std::string_view arg);

// One line: the program's version and how to use it.
std::string usage_line();

} // namespace app
