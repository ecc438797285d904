// The page: the chart's header, the report and the place of each finding as plain HTML that
// reads without the script; the notes as one flat list of numbers for the script, which draws
// only what is on screen. Everything from the chart is escaped where it goes: HTML text and
// attributes, and the script's data, where "<" and the line separators are escaped too so
// that no name can end the script element.
#include "inner.hpp"

#include "preview_assets.hpp"

#include <algorithm>
#include <cmath>

namespace preview {

namespace {

constexpr std::size_t shown_findings = 200; // places listed on the page per kind

void html(json::sink& out, std::string_view s) {
    for (char ch : s) {
        switch (ch) {
        case '&':
            out.append("&amp;");
            break;
        case '<':
            out.append("&lt;");
            break;
        case '>':
            out.append("&gt;");
            break;
        case '"':
            out.append("&quot;");
            break;
        case '\'':
            out.append("&#39;");
            break;
        default:
            out.append(ch);
        }
    }
}

void row(json::sink& out, std::string_view head, std::string_view text) {
    out.append("<tr><th>");
    out.append(head);
    out.append("</th><td>");
    html(out, text);
    out.append("</td></tr>\n");
}

void write_head(json::sink& out, const chart& c, bool live) {
    const info& h = c.head;
    out.append("<!DOCTYPE html>\n<html lang=\"ja\"><head><meta charset=\"utf-8\">\n"
               "<meta http-equiv=\"Content-Security-Policy\" content=\"");
    out.append(content_policy(live));
    out.append("\">\n<meta name=\"viewport\" content=\"width=device-width\">\n<title>");
    html(out, h.title.empty() ? std::string_view("(無題)") : std::string_view(h.title));
    // The style and the script stand in their elements exactly as hashed.
    out.append(" - bmson-preview</title>\n<style>");
    out.append(assets::page_css);
    out.append("</style></head>\n<body>\n<header>\n<h1>");
    html(out, h.title);
    out.append(" <small>");
    html(out, h.subtitle);
    out.append("</small></h1>\n<table class=\"info\">\n");
    std::string subartists;
    for (const std::string& s : h.subartists) subartists += (subartists.empty() ? "" : " / ") + s;
    row(out, "アーティスト", h.artist);
    if (!subartists.empty()) row(out, "サブアーティスト", subartists);
    row(out, "ジャンル", h.genre);
    row(out, "モード", h.mode_hint);
    row(out, "譜面名", h.chart_name);
    row(out, "レベル", std::to_string(h.level));
    row(out, "初期テンポ", h.init_bpm ? number_text(*h.init_bpm) : "なし");
    row(out, "分解能", h.resolution ? number_text(*h.resolution) : "なし（240 とみなされます）");
    row(out, "判定ランク", number_text(h.judge_rank));
    row(out, "トータル", number_text(h.total));
    out.append("</table>\n");
}

void write_lines(json::sink& out, std::string_view id, std::string_view title,
                 const std::vector<std::string>& lines) {
    out.append("<section id=\"");
    out.append(id);
    out.append("\"><h2>");
    out.append(title);
    out.append("</h2>\n<ul class=\"report\">\n");
    for (const std::string& l : lines) {
        out.append("<li>");
        html(out, l);
        out.append("</li>\n");
    }
    out.append("</ul>\n");
}

void write_places(json::sink& out, const chart& c, const analysis& a) {
    out.append("<ol class=\"places\">\n");
    std::size_t in_kind = 0;
    for (std::size_t i = 0; i < a.findings.size(); ++i) {
        const finding& f = a.findings[i];
        in_kind = i > 0 && a.findings[i - 1].k == f.k ? in_kind + 1 : 0;
        if (f.y < 0 || in_kind >= shown_findings) continue;
        out.append("<li><a href=\"#view\" data-y=\"");
        put_number(out, f.y);
        out.append("\">");
        html(out, kind_label(f.k));
        out.append(": ");
        html(out, finding_place(c, a, f));
        out.append("</a></li>\n");
        out.flush_at();
    }
    out.append("</ol>\n");
}

void write_channels(json::sink& out, const chart& c, const figures& f) {
    out.append("<details><summary>チャンネル別のノーツ</summary><table class=\"channels\">\n");
    for (std::size_t i = 0; i < c.channels.size(); ++i) {
        out.append("<tr><td>");
        html(out, c.channels[i].name);
        out.append("</td><td>");
        out.append(std::to_string(f.per_channel[i]));
        out.append("</td></tr>\n");
        out.flush_at();
    }
    out.append("</table></details>\n");
}

void write_view(json::sink& out) {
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

// A JSON string for the script's data.
void script_string(json::sink& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    out.append('"');
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned char u = static_cast<unsigned char>(s[i]);
        if (u == 0xE2 && i + 2 < s.size() && s[i + 1] == '\x80' &&
            (s[i + 2] == '\xA8' || s[i + 2] == '\xA9')) {
            out.append(s[i + 2] == '\xA8' ? "\\u2028" : "\\u2029");
            i += 2;
        } else if (u < 0x20 || u == '<' || u == '>' || u == '&' || u == 0x7F) {
            char e[6] = {'\\', 'u', '0', '0', hex[u >> 4], hex[u & 15]};
            out.append(std::string_view(e, 6));
        } else if (u == '"' || u == '\\') {
            out.append('\\');
            out.append(char(u));
        } else {
            out.append(char(u));
        }
    }
    out.append('"');
}

void put_number(json::sink& out, double v) {
    char* p = out.room(32);
    if (v > -9e15 && v < 9e15 && v == std::floor(v))
        out.commit(json::put_int(p, std::int64_t(v)));
    else
        out.commit(json::put_real(p, v));
}

void write_page(json::sink& out, const chart& c, const analysis& a, const report& r,
                const page_extras& extras) {
    write_head(out, c, extras.live);
    write_lines(out, "figures", "数字", r.figures);
    write_channels(out, c, a.fig);
    out.append("</section>\n");
    write_lines(out, "findings", "見つかった問題", r.findings);
    write_places(out, c, a);
    out.append("</section>\n");
    out.append(extras.head);
    out.append("</header>\n");
    write_view(out);
    out.append("<script type=\"application/json\" id=\"data\">");
    write_data(out, c, a);
    if (extras.data) {
        out.append("</script>\n<script type=\"application/json\" id=\"live\">");
        extras.data(out);
    }
    out.append("</script>\n<script>");
    out.append(extras.live ? assets::live_js : assets::page_js);
    out.append("</script>\n</body></html>\n");
    out.flush();
}

} // namespace preview
