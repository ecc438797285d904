// The report: the figures and one line per kind of finding with its number, first places and
// fix, in Japanese, the same on the console and on the page.
#include "preview.hpp"

#include <array>
#include <vector>

namespace preview {

namespace {

// Names from the chart, made safe for one console line.
std::string plain(std::string_view s) {
    std::string out;
    // The cast matters where char is signed: without it, bytes of 0x80 and up, which make up
    // Japanese text in UTF-8, would compare as negative and turn into spaces. Each control byte
    // becomes one space, so a line break in a name cannot split the line.
    for (char ch : s) out += static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F ? ' ' : ch;
    return out;
}

constexpr std::size_t shown_places = 3;

// A count of notes, with how many of them are long notes where any is.
std::string count_text(std::size_t count, std::size_t long_notes) {
    std::string s = std::to_string(count);
    return long_notes ? s + "（ロング " + std::to_string(long_notes) + "）" : s;
}

std::string figure_lines_notes(const figures& f) {
    return "ノーツ: " + std::to_string(f.notes) + "（プレイ " + std::to_string(f.playable) +
           "、BGM " + std::to_string(f.background) + "、ロングノーツ " +
           std::to_string(f.long_notes) + "、重ね合わせ " + std::to_string(f.layered) + "）";
}

std::string per_lane(const figures& f) {
    std::string s = "レーン別:";
    for (const lane_count& l : f.per_lane) {
        s += ' ';
        s += l.lane == 0 ? std::string("BGM") : std::to_string(l.lane);
        s += '=';
        s += count_text(l.count, l.long_notes);
    }
    return f.per_lane.empty() ? s + " なし" : s;
}

// Both count vectors are read by the channel's index, so they must run parallel to c.channels.
// With 12 channels, ten are listed and the line ends in "ほか 2 チャンネル".
std::string per_channel(const chart& c, const figures& f) {
    constexpr std::size_t shown = 10;
    std::string s = "チャンネル別:";
    for (std::size_t i = 0; i < c.channels.size() && i < shown; ++i) {
        s += i ? "、「" : " 「";
        s += plain(c.channels[i].name);
        s += "」=";
        s += count_text(f.per_channel[i], f.long_per_channel[i]);
    }
    if (c.channels.size() > shown)
        s += "、ほか " + std::to_string(c.channels.size() - shown) + " チャンネル";
    return c.channels.empty() ? s + " なし" : s;
}

std::string tempo_line(const chart& c, const figures& f) {
    std::string s = "テンポ変化: " + std::to_string(f.tempo_changes);
    // With neither an initial tempo nor a tempo event, the chart states no tempo, so the range is
    // left out.
    if (!c.head.init_bpm && c.bpm_events.empty()) return s;
    return s + "（最低 " + number_text(f.min_bpm) + "、最高 " + number_text(f.max_bpm) + "）";
}

std::string kind_line(const chart& c, const analysis& a, kind k) {
    const kind_text& t = text_of(k);
    std::string s = "［" + std::string(t.problem ? "" : "参考: ") + std::string(t.label) + "］";
    const std::size_t count = a.counts[std::size_t(k)];
    const finding* first = nullptr;
    for (const finding& f : a.findings)
        if (f.k == k && !first) first = &f;
    // A lone finding without a pulse or channel concerns the chart as a whole: it gets its meaning
    // and detail, without a count or a list of places.
    if (count == 1 && first && first->y < 0 && first->channel == UINT32_MAX) {
        s += t.meaning;
        if (!first->detail.empty()) s += "（" + plain(first->detail) + "）";
    } else {
        s += std::to_string(count) + " 件: " + std::string(t.meaning) + "。最初: ";
        place_list places = kind_places(c, a, k, shown_places);
        for (std::size_t i = 0; i < places.lines.size(); ++i) {
            if (i) s += "、";
            s += places.lines[i].text;
        }
        if (places.more) s += "、ほか " + std::to_string(places.more) + " 件";
    }
    return s + "。直し方: " + std::string(t.fix);
}

std::string layered_line(const figures& f) {
    return "重ね合わせ: " + std::to_string(f.layered) +
           " か所（同じレーン・同じ位置の別チャンネルのノーツ）。1つのノーツにまとめるプレイヤー"
           "と、別々のノーツとして叩かせるプレイヤーがあります";
}

} // namespace

// Joins with spaces whichever parts the finding has; negative pulses and lanes and UINT32_MAX mean
// absent, while pulse 0 and lane 0 (BGM) are real. A channel that is set must be a valid index
// into c.channels.
std::string finding_place(const chart& c, const analysis& a, const finding& f) {
    std::string s;
    auto part = [&](const std::string& p) {
        if (!s.empty()) s += ' ';
        s += p;
    };
    if (f.y >= 0) part(place_text(a.time.at(f.y)));
    if (f.lane == 0) part("BGM");
    if (f.lane > 0) part("レーン" + std::to_string(f.lane));
    if (f.channel != UINT32_MAX) part("「" + plain(c.channels[f.channel].name) + "」");
    // The channel's name is its detail already.
    if (f.detail.empty() || f.k == kind::missing_sound) return s;
    const std::string detail = plain(f.detail) + (f.k == kind::doubled ? " 組" : "");
    return s.empty() ? detail : s + "（" + detail + "）";
}

// Only neighbours in the findings' order are merged. With most = 3 and places A, A, B, C, D, the
// lines are "A（2 件）", B and C; the loop stops at D with listed = 4, and 5 counted findings leave
// more = 1.
place_list kind_places(const chart& c, const analysis& a, kind k, std::size_t most) {
    place_list out;
    std::size_t listed = 0, alike = 0;
    std::string text;
    for (const finding& f : a.findings) {
        if (f.k != k) continue;
        std::string now = finding_place(c, a, f);
        // Compared with the bare text, since the line itself may already end in its number.
        if (!out.lines.empty() && now == text) {
            // Alike ones are one line, with their number.
            ++alike;
            out.lines.back().text = text + "（" + std::to_string(alike) + " 件）";
        } else {
            // Tested only when a new line is needed, so findings that match the last line still
            // join it once the list is full.
            if (out.lines.size() == most) break;
            text = now;
            alike = 1;
            out.lines.push_back({now, f.y});
        }
        ++listed;
    }
    // Counted from the full total, not the kept findings: 500 found, 200 kept and 3 listed gives
    // 497.
    out.more = a.counts[std::size_t(k)] - listed;
    return out;
}

report report_lines(const chart& c, const analysis& a) {
    const figures& f = a.fig;
    report r;
    r.figures = {
        figure_lines_notes(f),
        per_lane(f),
        per_channel(c, f),
        "小節線: " + std::to_string(f.bar_lines),
        tempo_line(c, f),
        "ストップ: " + std::to_string(f.stops),
        "長さ: " + number_text(f.seconds) + " 秒",
        "最も密な1秒: " + std::to_string(f.densest) + " ノーツ（" + number_text(f.densest_at) +
            " 秒から）",
        "BGA: " + std::to_string(c.bga_items) + " 件（表示しません）",
    };
    // Goes second, right after the note totals.
    if (f.layered) r.figures.insert(r.figures.begin() + 1, layered_line(f));
    // The problems, or a line that there is none, then the notes.
    for (bool problems : {true, false}) {
        for (int k = 0; k < kind_count; ++k)
            if (text_of(kind(k)).problem == problems && a.counts[std::size_t(k)])
                r.findings.push_back(kind_line(c, a, kind(k)));
        // This has to run between the two passes: r.findings then holds problems alone, so a chart
        // with only notes still gets this line.
        if (problems && r.findings.empty()) r.findings.push_back("問題は見つかりませんでした");
    }
    return r;
}

} // namespace preview
