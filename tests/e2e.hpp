// What the end-to-end tests share: the sandbox folder the converter runs in, the console texts
// it is expected to print, and the job files and MIDI files most runs start from.
#pragma once

#include "run_process.hpp"
#include "smf_bytes.hpp"
#include "temp_folder.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;

inline const std::string prompt = "ENTERキーで終了します\n";
inline const std::string separator =
    "-------------------------------------------------------------\n";

// The chart file's line breaks, and the console's, are the host's text line endings: CR LF on
// Windows.
inline std::string file_text(std::string_view text) {
#ifdef _WIN32
    std::string out;
    for (char ch : text) {
        if (ch == '\n') out += '\r';
        out += ch;
    }
    return out;
#else
    return std::string(text);
#endif
}

// What the console shows after a chart was written to `path`.
inline std::string success(std::string_view debug, std::string_view chart, std::string_view path) {
    return file_text(std::string(debug) + std::string(chart) + "\n" + separator +
                     "出力しました:" + std::string(path) + "\n" + prompt);
}

// What the console shows after a failure.
inline std::string failed(std::string_view debug, std::string_view description) {
    return file_text(std::string(debug) + std::string(description) + "\n" + prompt);
}

// The path of a UTF-8 name, whatever the host's narrow encoding.
inline fs::path utf8_path(std::string_view name) {
    return fs::path(std::u8string(name.begin(), name.end()));
}

inline std::string read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline void write(const fs::path& p, std::string_view bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// A fresh folder that the converter (or another program) runs in, removed with everything in
// it at the end.
struct sandbox {
    temp_folder tmp{"smf2bmson-e2e-"};
    const fs::path& dir = tmp.dir;

    void put(const fs::path& name, std::string_view bytes) const { write(dir / name, bytes); }
    std::string text(const fs::path& name) const { return read(dir / name); }
    bool has(const fs::path& name) const { return fs::exists(dir / name); }

    process_result run(const std::vector<std::string>& args,
                       const std::optional<std::string>& input = "\n") const {
        return run_process(SMF2BMSON_EXE, args, dir, input);
    }
    // Another of the project's programs, run the same way.
    process_result run(const fs::path& exe, const std::vector<std::string>& args,
                       const std::optional<std::string>& input = "\n") const {
        return run_process(exe, args, dir, input);
    }

    // The expected text with `{cwd}` standing for the sandbox, the run's working folder.
    std::string here(std::string text) const { return with_folder(std::move(text), dir); }

    // Every file and folder in the sandbox with its content, to see that nothing changed.
    std::set<std::pair<std::string, std::string>> listing() const {
        std::set<std::pair<std::string, std::string>> out;
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir))
            out.emplace(fs::relative(e.path(), dir).generic_string(),
                        e.is_directory() ? "(folder)" : read(e.path()));
        return out;
    }
};

// --- the job file ---

// Added to "not found" for a relative path: relative paths start at the working folder.
inline const std::string looked = "（相対パスは作業フォルダ {cwd} から探します）";

using job_keys = std::vector<std::pair<std::string, std::string>>; // key, JSON text

inline const job_keys base_job = {
    {"midi_file", R"("song.mid")"},
    {"bmson_file", R"("out.bmson")"},
    {"wav_files", R"(["a.wav"])"},
    {"keys_count", "[7]"},
    {"keys_offset_in", "[60]"},
    {"keys_offset_out", "[1]"},
    {"bgm_flag", "[0]"},
    {"info", "{}"},
};

inline std::string job_text(const job_keys& keys) {
    std::string out = "{\n";
    for (const auto& [k, v] : keys) out += (out.size() > 2 ? ",\n  \"" : "  \"") + k + "\": " + v;
    return out + "\n}\n";
}

// The base job with some keys given other JSON texts (added when new).
inline std::string job_with(const job_keys& changes) {
    job_keys keys = base_job;
    for (const auto& [k, v] : changes) {
        auto it =
            std::find_if(keys.begin(), keys.end(), [&](const auto& p) { return p.first == k; });
        if (it == keys.end())
            keys.emplace_back(k, v);
        else
            it->second = v;
    }
    return job_text(keys);
}

inline std::string job_without(std::string_view key) {
    job_keys keys = base_job;
    std::erase_if(keys, [&](const auto& p) { return p.first == key; });
    return job_text(keys);
}

// --- the worked example: empty info, no sound files, resolution 120 ---

inline const std::string worked_midi =
    smf::text(smf::file(120, {smf::hex("00 FF 51 03 06 1A 80" // 0: Set Tempo 400000 µs
                                       "87 40 FF 2F 00")}));  // 960: End of Track

inline const std::string worked_job = job_with({{"wav_files", "[]"},
                                                {"keys_count", "[]"},
                                                {"keys_offset_in", "[]"},
                                                {"keys_offset_out", "[]"},
                                                {"bgm_flag", "[]"}});

} // namespace e2e
