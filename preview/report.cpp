// The report: the figures and one line per kind of finding, in Japanese, the same on the
// console and on the page.
#include "preview.hpp"

#include <array>
#include <vector>

namespace preview {

namespace {

// Names from the chart, made safe for one console line.
std::string plain(std::string_view s) {
    std::string out;
    for (char ch : s) out += static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F ? ' ' : ch;
    return out;
}

struct kind_text {
    std::string_view label, meaning;
};

constexpr std::array<kind_text, kind_count> texts{{
    {"init_bpm がありません", "最初のテンポがないため、プレイヤーは譜面を読み込めません"},
    {"init_bpm が 0 以下です", "最初のテンポが正でないため、プレイヤーは譜面を読み込めません"},
    {"resolution がありません",
     "プレイヤーは 240 とみなすため、譜面の分解能が違えばすべてのタイミングがずれます"},
    {"resolution が 0 以下です", "プレイヤーは 0 を 240、負の数をその絶対値とみなします"},
    {"不明なモードです",
     "このモードを知らないプレイヤーでは遊べません。1 から使われている最大のレーンまでを"
     "表示します"},
    {"重複ノーツ", "同じチャンネルのノーツが同じレーン・同じ位置に重なり、1つとしてしか鳴りません"},
    {"モードにないレーンのノーツ", "このモードにないレーンのノーツは表示も演奏もされません"},
    {"ロングノーツの重なり",
     "同じレーンのロングノーツを押している間に次のロングノーツが始まります"},
    {"ロングノーツ中のノーツ", "同じレーンのロングノーツを押している間に来るため、叩けません"},
    {"鳴らないBGMノーツ",
     "同じチャンネル・同じ位置にレーンのノーツがあるため、プレイヤーはこのBGMノーツを鳴らしません"},
    {"見つからない音声ファイル",
     "譜面のフォルダにないため鳴りません（.wav .ogg .m4a .flac .mp3 への置き換えも探しました）"},
    {"ノーツのないチャンネル", "音声ファイルは読み込まれますが、一度も鳴りません"},
    {"ベロシティ0のNote Onによる二重ノーツの疑い",
     "ノーツが短い間隔の組になっています。ノートの終わりをベロシティ0のNote Onで表した"
     "MIDIでは、変換でその終わりもノーツになります"},
}};

constexpr std::size_t shown_places = 3;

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
        s += std::to_string(l.count);
    }
    return f.per_lane.empty() ? s + " なし" : s;
}

std::string per_channel(const chart& c, const figures& f) {
    constexpr std::size_t shown = 10;
    std::string s = "チャンネル別:";
    for (std::size_t i = 0; i < c.channels.size() && i < shown; ++i) {
        s += i ? "、「" : " 「";
        s += plain(c.channels[i].name);
        s += "」=";
        s += std::to_string(f.per_channel[i]);
    }
    if (c.channels.size() > shown)
        s += "、ほか " + std::to_string(c.channels.size() - shown) + " チャンネル";
    return c.channels.empty() ? s + " なし" : s;
}

std::string tempo_line(const chart& c, const figures& f) {
    std::string s = "テンポ変化: " + std::to_string(f.tempo_changes);
    if (!c.head.init_bpm && c.bpm_events.empty()) return s;
    return s + "（最低 " + number_text(f.min_bpm) + "、最高 " + number_text(f.max_bpm) + "）";
}

std::string kind_line(const chart& c, const analysis& a, std::size_t from, std::size_t to) {
    const finding& f = a.findings[from];
    std::string s = "［" + std::string(kind_label(f.k)) + "］";
    if (f.channel == UINT32_MAX && f.y < 0) {
        s += std::string(kind_meaning(f.k));
        if (!f.detail.empty()) s += "（" + plain(f.detail) + "）";
        return s;
    }
    s += std::to_string(to - from) + " 件: " + std::string(kind_meaning(f.k)) + "。最初: ";
    for (std::size_t i = from; i < to && i < from + shown_places; ++i) {
        if (i > from) s += "、";
        s += finding_place(c, a, a.findings[i]);
    }
    return s;
}

} // namespace

std::string_view kind_label(kind k) {
    return texts[std::size_t(k)].label;
}
std::string_view kind_meaning(kind k) {
    return texts[std::size_t(k)].meaning;
}

std::string finding_place(const chart& c, const analysis& a, const finding& f) {
    std::vector<std::string> parts;
    if (f.y >= 0) parts.push_back(place_text(a.time.at(f.y)));
    if (f.lane == 0) parts.push_back("BGM");
    if (f.lane > 0) parts.push_back("レーン" + std::to_string(f.lane));
    if (f.channel != UINT32_MAX) parts.push_back("「" + plain(c.channels[f.channel].name) + "」");
    std::string s;
    for (const std::string& p : parts) {
        if (!s.empty()) s += ' ';
        s += p;
    }
    if (f.k == kind::doubled) {
        s += "（";
        s += f.detail;
        s += " 組）";
    }
    return s;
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
    for (std::size_t i = 0; i < a.findings.size();) {
        std::size_t j = i;
        while (j < a.findings.size() && a.findings[j].k == a.findings[i].k) ++j;
        r.findings.push_back(kind_line(c, a, i, j));
        i = j;
    }
    if (r.findings.empty()) r.findings.push_back("問題は見つかりませんでした");
    return r;
}

} // namespace preview
