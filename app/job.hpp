// The job file: its JSON value, read once, and the members the converter takes from it, each
// looked up at the step that needs it, so that a missing one fails there.
#pragma once

#include "../convert/convert.hpp"
#include "../json/json.hpp"

#include <span>
#include <string>
#include <string_view>

namespace app {

// The job's top-level value; `name` is the job file's path, for descriptions.
struct job {
    json::value root;
    std::string name;
};

job load_job(const std::string& path);
// The member, failing when the top level is not an object or the key is missing.
const json::value& key(const job& j, std::string_view name);
// The member as a string, failing when it is not one.
std::string string_key(const job& j, std::string_view name);
// The four per-channel tables, in the order "keys_count", "keys_offset_in", "keys_offset_out",
// "bgm_flag".
convert::tables job_tables(const job& j);
std::span<const json::value> wav_files(const job& j);
// "info", taken out of the job: the job holds null in its place afterwards.
json::value job_info(job& j);

} // namespace app
