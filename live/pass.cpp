// One conversion of the live view: the job converted by the converter's own code, the chart
// written by the converter's own call (its own inputs refused as smf2bmson refuses them), and
// the page made from the same chart, with what only the job can tell and where each note came
// from.
#include "inner.hpp"

#include "../chart/chart.hpp"
#include "../job/job.hpp"
#include "../text/text.hpp"
#include "../watch/watch.hpp"

#include <algorithm>
#include <optional>

namespace live {

namespace {

std::string job_section(const std::vector<std::string>& lines) {
    std::string section;
    text::sink out([&](std::string_view piece) { section.append(piece); });
    out.append("<section id=\"job\"><h2>ジョブから分かること</h2>\n<ul class=\"report\">\n");
    for (const std::string& l : lines) {
        out.append("<li>");
        text::html(out, l);
        out.append("</li>\n");
    }
    out.append("</ul>\n</section>\n");
    out.flush();
    return section;
}

std::shared_ptr<const std::string> text_of(const std::function<void(text::sink&)>& write) {
    auto text = std::make_shared<std::string>();
    text::sink out([&](std::string_view piece) { text->append(piece); });
    write(out);
    out.flush();
    return text;
}

// Each note's origin in the page's order of notes: track, channel, note number, velocity, tick
// and the tick of the end that paired it (-1 for none), live::origin_numbers numbers a note.
void write_origins(text::sink& out, const preview::chart& c, const convert::origin_lists& origins) {
    const std::vector<std::uint32_t> order = preview::page_order(c);
    for (std::size_t k = 0; k < order.size(); ++k) {
        const preview::note& n = c.notes[order[k]];
        const convert::origin& o = convert::channel_origins(
            origins, n.channel, c.channels.size())[order[k] - c.channels[n.channel].first];
        char* p = out.room(96);
        if (k) *p++ = ',';
        for (std::int64_t v : {std::int64_t(o.track), std::int64_t(o.channel), std::int64_t(o.note),
                               std::int64_t(o.velocity), o.tick}) {
            p = json::put_int(p, v);
            *p++ = ',';
        }
        out.commit(json::put_int(p, o.end));
        out.flush_at();
    }
}

// The channels whose sound file is missing, and the start of the origins' list.
void write_live_head(text::sink& out, const preview::analysis& a) {
    out.append("\"missing\":[");
    bool first = true;
    for (const preview::finding& f : a.findings) {
        if (f.k != preview::kind::missing_sound) continue;
        if (!first) out.append(',');
        first = false;
        out.commit(json::put_int(out.room(32), f.channel));
    }
    out.append("],\"origins\":[");
}

page_parts parts_of(const std::string& folder, const preview::chart& c, const preview::analysis& a,
                    const preview::report& r, const std::vector<std::string>& told,
                    const convert::origin_lists& origins) {
    page_parts p;
    p.folder = folder;
    for (const preview::channel& ch : c.channels) p.sounds.push_back(ch.name);
    p.title = std::make_shared<const std::string>(preview::page_title(c));
    const std::string more = job_section(told);
    p.header = text_of([&](text::sink& out) { preview::write_header(out, c, a, r, more); });
    p.data_head = text_of([&](text::sink& out) { preview::write_data_head(out, c, a); });
    p.notes = text_of([&](text::sink& out) { preview::write_data_notes(out, c, a); });
    p.live_head = text_of([&](text::sink& out) { write_live_head(out, a); });
    p.origins = text_of([&](text::sink& out) { write_origins(out, c, origins); });
    return p;
}

} // namespace

page_parts waiting_parts() {
    preview::chart c;
    c.version = "1.0.0";
    c.head.title = "（まだ変換できていません）";
    const preview::analysis a = preview::analyze(c, [](const std::string&) { return true; });
    const preview::report r = preview::report_lines(c, a);
    return parts_of("", c, a, r, {}, {});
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

pass convert_job(const std::string& job_path, inputs& in) {
    in.job = job_path;
    job::file j = job::load_job(job_path);
    in.midi = job::string_key(j, "midi_file");
    const std::string chart_path = job::string_key(j, "bmson_file");
    in.chart = chart_path;
    const std::string folder(text::split_path(chart_path).folder);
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

    text::sink quiet([](std::string_view) {});
    convert::origin_lists origins;
    const chart::document doc = job::to_document(j, quiet, &origins);
    {
        sys::interrupt_hold hold;
        job::write_chart(j, doc);
    }

    const preview::chart c = chart_of(doc, chart_path);
    const preview::analysis a = preview::analyze(
        c, [&](const std::string& name) { return chart::find_sound(sounds, name).has_value(); });
    const preview::report r = preview::report_lines(c, a);
    const std::vector<std::string> told = job_findings(c, a, origins, tables);

    pass p;
    p.parts =
        parts_of(folder, c, a, r,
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
