// The page: the chart's header, the report and the place of each finding as plain HTML that
// reads without the script; the notes as one flat list of numbers for the script, which draws
// only what is on screen. Everything from the chart is escaped where it goes (text::html,
// text::script_string), so that no name can end an element or the script.
#include "inner.hpp"

#include "preview_assets.hpp"

#include <algorithm>

namespace preview {

namespace {

// Limits only the list in write_places; findings past it stay in the analysis, and so do the marks
// on their notes.
constexpr std::size_t shown_findings = 200; // places listed on the page per kind

// Only the text is escaped. The head goes out as it is, so it must be a fixed label and never a
// string from the chart.
void row(text::sink& out, std::string_view head, std::string_view text) {
    out.append("<tr><th>");
    out.append(head);
    out.append("</th><td>");
    text::html(out, text);
    out.append("</td></tr>\n");
}

// From the doctype to the body's start; the style stands in its element exactly as hashed.
void write_top(text::sink& out, std::string_view title, bool live) {
    out.append("<!DOCTYPE html>\n<html lang=\"ja\"><head><meta charset=\"utf-8\">\n"
               "<meta http-equiv=\"Content-Security-Policy\" content=\"");
    // A policy in a meta element governs only what follows it, so it comes ahead of the style and
    // the scripts. It goes unescaped into a double-quoted attribute and so must hold no double
    // quote.
    out.append(content_policy(live));
    out.append("\">\n<meta name=\"viewport\" content=\"width=device-width\">\n<title>");
    html(out, title);
    out.append("</title>\n<style>");
    out.append(assets::page_css);
    out.append("</style></head>\n<body>\n<header>\n");
}

void write_info(text::sink& out, const chart& c) {
    const info& h = c.head;
    out.append("<h1>");
    html(out, h.title);
    out.append(" <small>");
    text::html(out, h.subtitle);
    out.append("</small></h1>\n<table class=\"info\">\n");
    std::string subartists;
    // Puts the separator before a name only once something has been gathered: A and B give "A /
    // B", and one name stands alone.
    for (const std::string& s : h.subartists) subartists += (subartists.empty() ? "" : " / ") + s;
    row(out, "アーティスト", h.artist);
    if (!subartists.empty()) row(out, "サブアーティスト", subartists);
    row(out, "ジャンル", h.genre);
    row(out, "モード", h.mode_hint);
    row(out, "譜面名", h.chart_name);
    row(out, "レベル", std::to_string(h.level));
    // Tests whether the value is present, not whether it is zero, so an init_bpm of 0 is shown as
    // a number.
    row(out, "初期テンポ", h.init_bpm ? number_text(*h.init_bpm) : "なし");
    row(out, "分解能", h.resolution ? number_text(*h.resolution) : "なし（240 とみなされます）");
    row(out, "判定ランク", number_text(h.judge_rank));
    row(out, "トータル", number_text(h.total));
    out.append("</table>\n");
}

// Leaves its section open, so that write_header can add the channel table or the places inside it;
// the caller must write the closing tag. The id and title go out unescaped, the lines escaped.
void write_lines(text::sink& out, std::string_view id, std::string_view title,
                 const std::vector<std::string>& lines) {
    out.append("<section id=\"");
    out.append(id);
    out.append("\"><h2>");
    out.append(title);
    out.append("</h2>\n<ul class=\"report\">\n");
    for (const std::string& l : lines) {
        out.append("<li>");
        text::html(out, l);
        out.append("</li>\n");
    }
    out.append("</ul>\n");
}

void write_places(text::sink& out, const chart& c, const analysis& a) {
    out.append("<ol class=\"places\">\n");
    std::size_t in_kind = 0;
    for (std::size_t i = 0; i < a.findings.size(); ++i) {
        const finding& f = a.findings[i];
        // Position within the run of one kind, which relies on the findings being grouped by kind.
        // In a run of 250 it goes from 0 to 249 and the entries from 200 on are skipped. Findings
        // without a place (y below 0) advance it too.
        in_kind = i > 0 && a.findings[i - 1].k == f.k ? in_kind + 1 : 0;
        if (f.y < 0 || in_kind >= shown_findings) continue;
        out.append("<li><a href=\"#view\" data-y=\"");
        put_number(out, f.y);
        out.append("\">");
        text::html(out, kind_label(f.k));
        out.append(": ");
        text::html(out, finding_place(c, a, f));
        out.append("</a></li>\n");
        out.flush_at();
    }
    out.append("</ol>\n");
}

// Reads per_channel and long_per_channel by the channel's index, so count_figures must have filled
// them from this same chart.
void write_channels(text::sink& out, const chart& c, const figures& f) {
    out.append("<details><summary>チャンネル別のノーツ</summary><table class=\"channels\">\n");
    for (std::size_t i = 0; i < c.channels.size(); ++i) {
        out.append("<tr><td>");
        text::html(out, c.channels[i].name);
        out.append("</td><td>");
        out.append(std::to_string(f.per_channel[i]));
        // Long notes in a column of their own, in charts that have any.
        if (f.long_notes) {
            out.append("</td><td>ロング ");
            out.append(std::to_string(f.long_per_channel[i]));
        }
        // Closes whichever cell is open, the count's or the long notes'.
        out.append("</td></tr>\n");
        out.flush_at();
    }
    out.append("</table></details>\n");
}

void write_view(text::sink& out) {
    out.append("<main id=\"view\">\n<div class=\"controls\"><label>縦の拡大 "
               "<input id=\"zoom\" type=\"range\" min=\"10\" max=\"600\" value=\"80\"></label>"
               " <label>小節へ移動 <input id=\"bar\" type=\"number\" min=\"1\" step=\"1\"></label>"
               " <span class=\"legend\"><i class=\"mark\"></i>問題のあるノーツ "
               "<i class=\"layer\"></i>重ね合わせ</span></div>\n"
               "<div id=\"pane\"><canvas id=\"chart\"></canvas><div id=\"scroll\">"
               "<div id=\"space\"></div></div><div id=\"tip\" hidden></div></div>\n"
               "<noscript><p>譜面の図にはスクリプトが必要です。</p></noscript>\n</main>\n");
}

} // namespace

void put_number(text::sink& out, double v) {
    char* p = out.room(32);
    // The test comes before the cast, which is undefined for a double outside the range of int64.
    // Whole values thus go out as integers, 960.0 as 960.
    if (json::safe_integer(v))
        out.commit(json::put_int(p, std::int64_t(v)));
    else
        out.commit(json::put_real(p, v));
}

// The title is returned unescaped, since write_top escapes it.
std::string page_title(const chart& c) {
    return (c.head.title.empty() ? std::string("(無題)") : c.head.title) + " - bmson-preview";
}

void write_header(text::sink& out, const chart& c, const analysis& a, const report& r,
                  std::string_view more) {
    write_info(out, c);
    write_lines(out, "figures", "数字", r.figures);
    write_channels(out, c, a.fig);
    out.append("</section>\n");
    write_lines(out, "findings", "見つかった問題", r.findings);
    write_places(out, c, a);
    out.append("</section>\n");
    // Goes out as it is, so it must already be finished HTML; write_page passes nothing.
    out.append(more);
}

void write_page(text::sink& out, const chart& c, const analysis& a, const report& r) {
    write_top(out, page_title(c), false);
    write_header(out, c, a, r, {});
    out.append("</header>\n");
    write_view(out);
    // The data element stands before the script, so it is already in the document when the script
    // runs.
    out.append("<script type=\"application/json\" id=\"data\">");
    write_data(out, c, a);
    out.append("</script>\n<script>");
    out.append(assets::page_js);
    out.append("</script>\n</body></html>\n");
    out.flush();
}

// Gives the page in four pieces with gaps between them: the caller puts the header's content after
// before_header, the chart's data after before_data and the live data after before_live, then ends
// with after_live. Each piece closes the element that the one before it left open.
live_page_frame live_page(std::string_view title) {
    live_page_frame f;
    auto text = [](std::string& to) {
        // The sink keeps a reference to the string, which must outlive it. Name lookup before ::
        // passes over variables, so text::sink still means the namespace despite the lambda's
        // name.
        return text::sink([&to](std::string_view piece) { to.append(piece); });
    };
    {
        text::sink out = text(f.before_header);
        write_top(out, title, true);
        // Hands what the sink still holds to the string before the sink goes out of scope.
        out.flush();
    }
    {
        text::sink out = text(f.before_data);
        out.append("</header>\n");
        write_view(out);
        out.append("<script type=\"application/json\" id=\"data\">");
        out.flush();
    }
    f.before_live = "</script>\n<script type=\"application/json\" id=\"live\">";
    f.after_live =
        "</script>\n<script>" + std::string(assets::live_js) + "</script>\n</body></html>\n";
    return f;
}

} // namespace preview
