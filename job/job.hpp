// The job room: the job file (its JSON value, read once, and the members the programs take
// from it, each looked up at the step that needs it, so that a missing one fails there), the
// conversion of a job into a chart document without touching the console, and the
// descriptions that tell the cause of a failure from the input itself.
#pragma once

#include "../chart/chart.hpp"
#include "../convert/convert.hpp"
#include "../json/json.hpp"

#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace job {

// The job's top-level value; `name` is the job file's path, for descriptions.
struct file {
    json::value root;
    std::string name;
};

file load_job(const std::string& path);
// The member, failing when the top level is not an object or the key is missing.
const json::value& key(const file& j, std::string_view name);
// The member as a string, failing when it is not one.
std::string string_key(const file& j, std::string_view name);
// The four per-channel tables, in the order "keys_count", "keys_offset_in", "keys_offset_out",
// "bgm_flag".
convert::tables job_tables(const file& j);
std::span<const json::value> wav_files(const file& j);
// "info", taken out of the job: the job holds null in its place afterwards.
json::value job_info(file& j);

// Converts the job: reads the MIDI file that "midi_file" names and walks it with the job's
// tables, "wav_files" and "info" (taken out of the job). The debug line of each note goes to
// `debug`; nothing else is printed. "bmson_file" is not looked at: the caller takes it when it
// writes the chart.
chart::document to_document(file& j, text::sink& debug);

// --- descriptions ---

// The path with its control characters written as JSON escapes (\t, \n, \b, \f, \r, \u00XX),
// as they were most likely typed.
std::string shown_path(std::string_view path);

// Runs `body`, which opens or writes the file at `path` from the job. Where the path holds
// \b, \f, \n, \r or \t, which a backslash before a letter makes, the failure it raises shows the
// path as typed and adds what happened: in JSON `\` starts an escape, so a Windows path wants `/`
// or `\\`.
void with_path_hint(const std::string& path, const std::function<void()>& body);

// Fails where the bytes given as the job are a MIDI file (starting with "MThd", or a RIFF MIDI
// file) or no text at all (a NUL byte early on, other than UTF-16's, which the JSON reader
// describes), saying that the job file (.json) is what to give.
void check_job_content(std::string_view bytes, const std::string& path);

// Whether the argument asks for the program's usage rather than naming a job file.
bool asks_usage(std::string_view arg);

} // namespace job
