// Runs a program as a child process for the end-to-end tests: in a given working folder, with a
// given standard input, capturing its standard output and standard error. One implementation per
// platform.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

struct process_result {
    int status = -1; // the exit status, or -1 when the process did not exit normally
    std::string out; // everything written to standard output, byte for byte
    std::string err; // everything written to standard error, byte for byte
};

// Runs `exe` with `args` (UTF-8, the program's name not included) in the folder `cwd`.
// Standard input reads `input`, then the end of input; without `input` it is closed.
process_result run_process(const std::filesystem::path& exe, const std::vector<std::string>& args,
                           const std::filesystem::path& cwd,
                           const std::optional<std::string>& input);

} // namespace e2e
