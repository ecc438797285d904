// bmson-preview's run: the chart is read with the converter's file access and JSON reader, and
// the page replaces an old one the same safe way as the converter's chart. A job file opens
// the live view instead.
#include "run.hpp"

#include "../chart/chart.hpp"
#include "../common/failure.hpp"
#include "../live/live.hpp"
#include "../preview/preview.hpp"
#include "../sys/sys.hpp"
#include "texts.hpp"

#include <cctype>

namespace bmson_preview {

namespace {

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
    std::string page = page_path(path);
    chart::bmson c;
    {
        std::vector<std::uint8_t> bytes = sys::read_file(path, "譜面ファイル");
        json::value root = json::read_json(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), path);
        // A job opens the live view, which converts it and follows its saves.
        if (live::is_job(root)) live::run(path, out);
        c = chart::read_bmson(root, path);
    }
    std::size_t slash = path.find_last_of("/\\");
    std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    preview::analysis a = preview::analyze(
        c, [&](const std::string& name) { return sys::file_exists(folder + name); });
    preview::report r = preview::report_lines(c, a);

    sys::replace_file(
        page,
        [&](const sys::emit_fn& emit) {
            json::sink file(emit, sys::file_newline);
            preview::write_page(file, c, a, r);
        },
        {}, -1, page_file);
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
