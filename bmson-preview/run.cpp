// bmson-preview's run: the chart is read as it streams from the file, checked, and its page
// replaces an old one the same safe way as the converter's chart. A job file opens the live
// view instead.
#include "run.hpp"

#include "../chart/chart.hpp"
#include "../job/job.hpp"
#include "../live/live.hpp"
#include "../preview/preview.hpp"
#include "../sys/sys.hpp"
#include "../text/text.hpp"
#include "texts.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

namespace bmson_preview {

namespace {

void line(text::sink& out, std::string_view text) {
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

// What a file that is no chart is, where it is something the program knows: smf2bmson's job
// file (a whole JSON text the live view takes), or else it fails saying what the file is (a
// MIDI file, no text at all) and what to give instead. This is the one place that decides
// what becomes of a file that is not a chart. `start` is the file's start, `whole` whether it
// is all of it.
bool is_job_file(std::string_view start, bool whole, const std::string& path) {
    switch (job::kind_of(start)) {
    case job::file_kind::midi:
        throw sys::failure(std::string(chart_file) + " " + path + std::string(is_midi) +
                           std::string(give_chart));
    case job::file_kind::binary:
        throw sys::failure(std::string(chart_file) + " " + path + std::string(is_binary) +
                           std::string(give_chart));
    default:
        break;
    }
    if (!whole) return false;
    try {
        return live::is_job(json::read_json(start, path));
    } catch (const sys::failure&) {
        return false;
    }
}

// The chart, or nothing where the file is a job file.
std::optional<chart::bmson> read_chart(const std::string& path) {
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
    } catch (const sys::failure&) {
        // The rest of a small file, to see whether it is a whole job file.
        std::string rest(1 << 16, '\0');
        while (!ended && read < kept_start) pull(rest.data(), rest.size());
        if (!is_job_file(start, ended && read <= kept_start, path)) throw;
    }
    return std::nullopt;
}

} // namespace

std::string page_path(const std::string& chart_path) {
    const std::string_view name = text::split_path(chart_path).name;
    const std::size_t dot = name.rfind('.');
    // A name without an extension, or a leading dot only, keeps all of it; a chart named
    // .html keeps it too, so that its page never replaces the chart.
    if (dot == std::string_view::npos || dot == 0 || has_html_extension(name.substr(dot)))
        return chart_path + ".html";
    return chart_path.substr(0, chart_path.size() - (name.size() - dot)) + ".html";
}

std::string preview_chart(const std::vector<std::string>& args, text::sink& out) {
    if (args.size() < 2) throw sys::failure(std::string(no_chart));
    const std::string& path = args[1];
    // An option that names no file asks how the program is used; the run still ends as
    // every run does, with the prompt and the wait.
    if (job::asks_usage(path) && !sys::file_exists(path)) {
        line(out, usage);
        return {};
    }
    std::optional<chart::bmson> read = read_chart(path);
    // A job opens the live view, which converts it and follows its saves.
    if (!read) live::run(path, out);
    const chart::bmson& c = *read;
    std::string page = page_path(path);
    chart::sound_finder sounds{chart::folder_list(std::string(text::split_path(path).folder)), {}};
    preview::analysis a = preview::analyze(
        c, [&](const std::string& name) { return chart::find_sound(sounds, name).has_value(); });
    preview::report r = preview::report_lines(c, a);

    sys::replace_file(
        page,
        [&](const sys::emit_fn& emit) {
            text::sink file(emit, sys::file_newline);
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
