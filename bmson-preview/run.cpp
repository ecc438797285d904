// bmson-preview's run: the chart is read as it streams from the file, checked, and its page
// replaces an old one the same safe way as the converter's chart.
#include "run.hpp"

#include "../chart/chart.hpp"
#include "../common/failure.hpp"
#include "../job/job.hpp"
#include "../preview/preview.hpp"
#include "../sys/sys.hpp"
#include "texts.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace bmson_preview {

namespace {

namespace fs = std::filesystem;

void line(json::sink& out, std::string_view text) {
    out.append(text);
    out.append(out.newline());
}

bool has_html_extension(std::string_view ext) {
    if (ext.size() != 5) return false;
    for (std::size_t i = 0; i < 5; ++i)
        if (std::tolower(static_cast<unsigned char>(ext[i])) != ".html"[i]) return false;
    return true;
}

// The start of a file kept while it is read as a chart, to tell what it is if it is none.
constexpr std::size_t kept_start = std::size_t(1) << 20;

bool job_file(std::string_view text, const std::string& path) {
    try {
        json::value root = json::read_json(text, path);
        return root.k == json::value::kind::object && !json::find(root, "sound_channels") &&
               (json::find(root, "midi_file") || json::find(root, "bmson_file") ||
                json::find(root, "wav_files"));
    } catch (const common::failure&) {
        return false;
    }
}

// Where a file that is not a chart was given (a MIDI file, no text at all, or smf2bmson's job
// file), says what it is and what to do instead. This is the one place that decides what
// becomes of such a file. `start` is the file's start, `whole` whether it is all of it.
void refuse_other_file(std::string_view start, bool whole, const std::string& path) {
    switch (json::content_of(start)) {
    case json::content::midi:
        throw common::failure(std::string(chart_file) + " " + path + std::string(is_midi) +
                              std::string(give_chart));
    case json::content::binary:
        throw common::failure(std::string(chart_file) + " " + path + std::string(is_binary) +
                              std::string(give_chart));
    default:
        break;
    }
    if (whole && job_file(start, path))
        throw common::failure(std::string(chart_file) + " " + path + std::string(is_job) +
                              std::string(give_chart));
}

chart::bmson read_chart(const std::string& path) {
    sys::file_reader file(path, chart_file);
    std::string start;
    std::uint64_t read = 0;
    bool ended = false;
    auto pull = [&](char* to, std::size_t room) {
        std::size_t n = file.read(to, room);
        start.append(to, std::min(n, kept_start - std::min(start.size(), kept_start)));
        read += n;
        ended = n == 0;
        return n;
    };
    try {
        return chart::read_bmson(pull, path);
    } catch (const common::failure&) {
        // The rest of a small file, to see whether it is a whole job file.
        std::string rest(1 << 16, '\0');
        while (!ended && read < kept_start) pull(rest.data(), rest.size());
        refuse_other_file(start, ended && read <= kept_start, path);
        throw;
    }
}

// The entries of the chart's folders, as the system names them (UTF-8); none where a folder
// cannot be read.
chart::list_fn folder_lister(const std::string& chart_folder) {
    return [chart_folder](const std::string& folder) {
        const std::string path = chart_folder + folder;
        const std::string utf8 = path.empty() ? "." : path;
        std::vector<chart::folder_entry> out;
        std::error_code ec;
        for (fs::directory_iterator it(fs::path(std::u8string(utf8.begin(), utf8.end())), ec), end;
             !ec && it != end; it.increment(ec)) {
            std::u8string name = it->path().filename().u8string();
            out.push_back({std::string(name.begin(), name.end()), it->is_directory(ec)});
        }
        return out;
    };
}

} // namespace

std::string page_path(const std::string& chart_path) {
    std::size_t slash = chart_path.find_last_of("/\\");
    std::size_t stem = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = chart_path.rfind('.');
    // A name without an extension, or a leading dot only, keeps all of it; a chart named
    // .html keeps it too, so that its page never replaces the chart.
    if (dot == std::string::npos || dot <= stem || has_html_extension(chart_path.substr(dot)))
        return chart_path + ".html";
    return chart_path.substr(0, dot) + ".html";
}

std::string preview_chart(const std::vector<std::string>& args, json::sink& out) {
    if (args.size() < 2) throw common::failure(std::string(no_chart));
    const std::string& path = args[1];
    // An option that names no file asks how the program is used; the run still ends as
    // every run does, with the prompt and the wait.
    if (job::asks_usage(path) && !sys::file_exists(path)) {
        line(out, usage);
        return {};
    }
    std::string page = page_path(path);
    chart::bmson c = read_chart(path);
    std::size_t slash = path.find_last_of("/\\");
    chart::sound_finder sounds{
        folder_lister(slash == std::string::npos ? "" : path.substr(0, slash + 1)), {}};
    preview::analysis a = preview::analyze(
        c, [&](const std::string& name) { return chart::find_sound(sounds, name).has_value(); });
    preview::report r = preview::report_lines(c, a);

    sys::replace_file(
        page,
        [&](const sys::emit_fn& emit) {
            json::sink file(emit, sys::file_newline);
            preview::write_page(file, c, a, r);
        },
        {}, -1, page_file, page_stopped);
    for (const std::string& l : r.figures) line(out, l);
    line(out, "");
    for (const std::string& l : r.findings) line(out, l);
    line(out, "");
    line(out, sys::separator);
    line(out, std::string(sys::written) + page);
    out.flush();
    sys::open_page(page);
    return page;
}

} // namespace bmson_preview
