// One conversion of the live view: the job converted by the converter's own code, the chart
// written exactly as smf2bmson writes it, and the page made from the same chart, with what
// only the job can tell and where each note came from.
#include "inner.hpp"

#include "../chart/chart.hpp"
#include "../job/job.hpp"
#include "../sys/sys.hpp"
#include "../watch/watch.hpp"

#include <algorithm>
#include <optional>

namespace live {

namespace {

std::string folder_with_separator(const std::string& path) {
    std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

void html(std::string& out, std::string_view s) {
    for (char ch : s) {
        switch (ch) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += ch;
        }
    }
}

std::string job_section(const std::vector<std::string>& lines) {
    std::string out = "<section id=\"job\"><h2>ジョブから分かること</h2>\n<ul class=\"report\">\n";
    for (const std::string& l : lines) {
        out += "<li>";
        html(out, l);
        out += "</li>\n";
    }
    return out + "</ul>\n</section>\n";
}

// Each note's origin in the page's order of notes: track, channel, note number, velocity and
// tick, five numbers a note.
void write_live(json::sink& out, std::uint64_t generation, const preview::chart& c,
                const convert::origin_lists& origins) {
    out.append("{\"gen\":");
    out.commit(json::put_int(out.room(32), std::int64_t(generation)));
    out.append(",\"origins\":[");
    const std::vector<std::uint32_t> order = preview::page_order(c);
    for (std::size_t k = 0; k < order.size(); ++k) {
        const preview::note& n = c.notes[order[k]];
        const convert::origin& o = origins[n.channel][order[k] - c.channels[n.channel].first];
        char* p = out.room(96);
        if (k) *p++ = ',';
        for (std::int64_t v : {std::int64_t(o.track), std::int64_t(o.channel), std::int64_t(o.note),
                               std::int64_t(o.velocity)}) {
            p = json::put_int(p, v);
            *p++ = ',';
        }
        out.commit(json::put_int(p, o.tick));
        out.flush_at();
    }
    out.append("]}");
}

std::shared_ptr<serve::content> page_of(std::uint64_t generation, const std::string& folder,
                                        const preview::chart& c, const preview::analysis& a,
                                        const preview::report& r,
                                        const std::vector<std::string>& told,
                                        const convert::origin_lists& origins) {
    auto content = std::make_shared<serve::content>();
    content->generation = generation;
    content->folder = folder;
    for (const preview::channel& ch : c.channels) content->sounds.push_back(ch.name);
    const std::string head = job_section(told); // the extras only look at it
    preview::page_extras extras{true, head,
                                [&](json::sink& out) { write_live(out, generation, c, origins); }};
    json::sink page([&](std::string_view piece) { content->page.append(piece); });
    preview::write_page(page, c, a, r, extras);
    return content;
}

} // namespace

std::shared_ptr<serve::content> waiting_page() {
    preview::chart c;
    c.version = "1.0.0";
    c.head.title = "（まだ変換できていません）";
    const preview::analysis a = preview::analyze(c, [](const std::string&) { return true; });
    const preview::report r = preview::report_lines(c, a);
    return page_of(0, "", c, a, r, {}, {});
}

std::vector<std::string> inputs::folders() const {
    std::vector<std::string> out;
    auto add = [&](const std::string& path) {
        if (path.empty()) return;
        std::string f = watch::folder_of(path);
        if (std::find(out.begin(), out.end(), f) == out.end()) out.push_back(f);
    };
    add(job);
    add(midi);
    for (const std::string& s : sounds) add(s);
    return out;
}

pass convert_job(const std::string& job_path, std::uint64_t generation, inputs& in) {
    in.job = job_path;
    job::file j = job::load_job(job_path);
    in.midi = job::string_key(j, "midi_file");
    const std::string chart_path = job::string_key(j, "bmson_file");
    in.chart = chart_path;
    const std::string folder = folder_with_separator(chart_path);
    in.sounds.clear();
    in.sound_names.clear();
    // Each name is watched under every name players look for, and under the one found where
    // it differs from them only in case.
    chart::sound_finder sounds{chart::folder_list(folder), {}};
    for (const json::value& name : job::wav_files(j)) {
        if (name.k != json::value::kind::string) continue;
        const std::string given(name.str());
        std::vector<std::string> names = chart::sound_names(given);
        std::optional<std::string> found = chart::find_sound(sounds, given);
        if (found && std::find(names.begin(), names.end(), *found) == names.end())
            names.push_back(*found);
        for (const std::string& n : names) {
            in.sounds.push_back(folder + n);
            in.sound_names.push_back(given);
        }
    }
    const convert::tables tables = job::job_tables(j);

    json::sink quiet([](std::string_view) {});
    convert::origin_lists origins;
    const chart::document doc = job::to_document(j, quiet, &origins);
    {
        hold_requests hold;
        job::with_path_hint(chart_path, [&] {
            sys::replace_file(chart_path, [&](const sys::emit_fn& emit) {
                json::sink file(emit, sys::file_newline);
                chart::write_document(file, doc);
            });
        });
    }

    const preview::chart c = chart_of(doc, chart_path);
    const preview::analysis a = preview::analyze(
        c, [&](const std::string& name) { return chart::find_sound(sounds, name).has_value(); });
    const preview::report r = preview::report_lines(c, a);
    const std::vector<std::string> told = job_findings(c, a, origins, tables);

    pass p;
    p.content =
        page_of(generation, folder, c, a, r,
                told.empty() ? std::vector<std::string>{"ジョブから分かる問題はありません"} : told,
                origins);
    p.notes = c.notes.size();
    // The problems, not the notes beside them; every one counted, not only those listed.
    p.findings = told.size();
    for (int k = 0; k < preview::kind_count; ++k)
        if (preview::text_of(preview::kind(k)).problem) p.findings += a.counts[std::size_t(k)];
    return p;
}

} // namespace live
