// The live view: `bmson-preview job.json` converts the job with the converter's own code,
// writes the chart as smf2bmson does, and serves its page from a small server inside the
// program; then it watches the job file, the MIDI file and the sound files, converts again
// once a saved file has stood still, and the open page follows. A failed conversion is shown
// on the page and the console, and the last good chart, file and page stay.
#pragma once

#include "../json/json.hpp"

#include <string>

namespace live {

// Whether the JSON value read from a file given to bmson-preview is a job rather than a
// chart: an object with "midi_file".
bool is_job(const json::value& root);

// Runs the live view of the job at `job_path`, printing to `out`, until Ctrl+C or the closing
// of the console window, and then ends the program as that interrupt does. Fails as a
// sys::failure only where it cannot start (no server socket).
[[noreturn]] void run(const std::string& job_path, text::sink& out);

} // namespace live
