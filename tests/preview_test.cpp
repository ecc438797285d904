// The preview's reading, checks, places and figures, on small charts written as JSON text: one
// row per finding and per refusal.
#include "expected.hpp"

#include "../preview/preview.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const std::string base_info = R"("init_bpm": 120, "resolution": 240)";

std::string chart_text(const std::string& info, const std::string& channels,
                       const std::string& more = "") {
    return R"({"version": "1.0.0", "info": {)" + info + R"(}, "sound_channels": )" + channels +
           more + "}";
}

preview::chart read(const std::string& text) {
    return chart::read_bmson(json::read_json(text, "t.bmson"), "t.bmson");
}

// Each finding as the page lists it: its kind, then its place or its value.
std::vector<std::string> findings_of(const std::string& text,
                                     const preview::exists_fn& exists = {}) {
    preview::chart c = read(text);
    preview::analysis a = preview::analyze(
        c, exists ? exists : [](const std::string&) { return true; });
    std::vector<std::string> out;
    for (const preview::finding& f : a.findings) {
        std::string place = preview::finding_place(c, a, f);
        std::string line(preview::kind_label(f.k));
        line += place.empty() ? "（" + f.detail + "）" : ": " + place;
        out.push_back(line);
    }
    return out;
}

struct finding_case {
    const char* name;
    std::string info, channels;
    std::vector<std::string> expected;
};

// Notes of channel "a" on lane x at pulses y0, y1, ...
std::string notes_at(int x, std::initializer_list<int> ys) {
    std::string s;
    for (int y : ys) {
        if (!s.empty()) s += ',';
        s += R"({"x":)" + std::to_string(x) + R"(,"y":)" + std::to_string(y) + "}";
    }
    return R"([{"name":"a","notes":[)" + s + "]}]";
}

// A note every `step` pulses, then its end `gap` pulses later: what a sequence that ends its
// notes with velocity-0 Note Ons becomes.
std::string doubled_notes(int pairs, int step, int gap) {
    std::string s;
    for (int i = 0; i < pairs; ++i) {
        if (i) s += ',';
        s += R"({"x":1,"y":)" + std::to_string(i * step) + R"(},{"x":1,"y":)" +
             std::to_string(i * step + gap) + "}";
    }
    return R"([{"name":"a","notes":[)" + s + "]}]";
}

// A melody over lanes 1 to 3, a note every beat with lengths of 60 to 150 pulses; `doubled`
// adds each note's end as a note of its own.
std::string melody(bool doubled) {
    std::string s;
    for (int i = 0; i < 12; ++i) {
        int lane = 1 + i % 3, start = i * 240, end = start + 60 + i % 4 * 30;
        if (i) s += ',';
        s += R"({"x":)" + std::to_string(lane) + R"(,"y":)" + std::to_string(start) + "}";
        if (doubled)
            s += R"(,{"x":)" + std::to_string(lane) + R"(,"y":)" + std::to_string(end) + "}";
    }
    return R"([{"name":"a","notes":[)" + s + "]}]";
}

TEST(Preview, finds_each_kind_of_problem) {
    const std::vector<finding_case> cases = {
        {"no init_bpm", R"("resolution": 240)", "[]", {"init_bpm がありません（）"}},
        {"init_bpm 0",
         R"("init_bpm": 0, "resolution": 240)",
         "[]",
         {"init_bpm が 0 以下です（0）"}},
        {"no resolution", R"("init_bpm": 120)", "[]", {"resolution がありません（）"}},
        {"null resolution",
         R"("init_bpm": 120, "resolution": null)",
         "[]",
         {"resolution がありません（）"}},
        {"negative resolution",
         R"("init_bpm": 120, "resolution": -480)",
         "[]",
         {"resolution が 0 以下です（-480）"}},
        {"unknown mode",
         base_info + R"(, "mode_hint": "keyboard-24k")",
         notes_at(20, {0}),
         {"不明なモードです（keyboard-24k）"}},
        {"duplicate",
         base_info,
         notes_at(2, {0, 240, 240}),
         {"重複ノーツ: 1小節 2拍 レーン2 「a」"}},
        {"layered is no fault",
         base_info,
         R"([{"name":"a","notes":[{"x":1,"y":0}]},{"name":"b","notes":[{"x":1,"y":0}]}])",
         {}},
        {"lane 6 in beat-5k",
         base_info + R"(, "mode_hint": "beat-5k")",
         notes_at(6, {480}),
         {"モードにないレーンのノーツ: 1小節 3拍 レーン6 「a」"}},
        {"lane 9 in beat-7k",
         base_info,
         notes_at(9, {0}),
         {"モードにないレーンのノーツ: 1小節 1拍 レーン9 「a」"}},
        {"lane 16 in beat-14k", base_info + R"(, "mode_hint": "beat-14k")", notes_at(16, {0}), {}},
        {"lane 9 in popn-9k", base_info + R"(, "mode_hint": "popn-9k")", notes_at(9, {0}), {}},
        {"lane 8 in popn-5k",
         base_info + R"(, "mode_hint": "popn-5k")",
         notes_at(8, {0}),
         {"モードにないレーンのノーツ: 1小節 1拍 レーン8 「a」"}},
        {"lane 7 in generic-6keys",
         base_info + R"(, "mode_hint": "generic-6keys")",
         notes_at(7, {0}),
         {"モードにないレーンのノーツ: 1小節 1拍 レーン7 「a」"}},
        {"long notes overlap",
         base_info,
         R"([{"name":"a","notes":[{"x":3,"y":0,"l":480},{"x":3,"y":240,"l":480}]}])",
         {"ロングノーツの重なり: 1小節 2拍 レーン3 「a」"}},
        {"note inside a long note",
         base_info,
         R"([{"name":"a","notes":[{"x":3,"y":0,"l":480},{"x":3,"y":240.5}]}])",
         {"ロングノーツ中のノーツ: 1小節 2拍 レーン3 「a」"}},
        {"layered long notes",
         base_info,
         R"([{"name":"a","notes":[{"x":3,"y":0,"l":480}]},
             {"name":"b","notes":[{"x":3,"y":0,"l":480}]}])",
         {}},
        {"note at a long note's end",
         base_info,
         R"([{"name":"a","notes":[{"x":3,"y":0,"l":480},{"x":3,"y":480}]}])",
         {}},
        {"background dropped",
         base_info,
         R"([{"name":"a","notes":[{"x":null,"y":960},{"x":4,"y":960}]}])",
         {"鳴らないBGMノーツ: 2小節 1拍 BGM 「a」"}},
        {"empty channel",
         base_info,
         R"([{"name":"a","notes":[]}])",
         {"ノーツのないチャンネル: 「a」"}},
        {"doubled notes",
         base_info,
         doubled_notes(8, 480, 120),
         {"ベロシティ0のNote Onによる二重ノーツの疑い: 1小節 1拍 レーン1 「a」（8 組）"}},
        {"doubled melody",
         base_info,
         melody(true),
         {"ベロシティ0のNote Onによる二重ノーツの疑い: 1小節 1拍 レーン1 「a」（12 組）"}},
        {"melody", base_info, melody(false), {}},
        {"even stream", base_info, doubled_notes(8, 240, 120), {}},
        {"long then short", base_info, doubled_notes(8, 480, 360), {}},
        {"too few pairs", base_info, doubled_notes(7, 480, 120), {}},
    };
    for (const finding_case& c : cases)
        EXPECT_EQ(findings_of(chart_text(c.info, c.channels)), c.expected) << c.name;
}

TEST(Preview, looks_for_sound_files_with_each_extension) {
    std::string text = chart_text(base_info, R"([{"name":"kick.wav","notes":[{"x":1,"y":0}]},
                       {"name":"sub/snare.wav","notes":[{"x":2,"y":240}]},
                       {"name":"","notes":[{"x":3,"y":480}]}])");
    auto exists = [](const std::string& name) { return name == "kick.ogg"; };
    EXPECT_EQ(
        findings_of(text, exists),
        (std::vector<std::string>{"見つからない音声ファイル: 1小節 2拍 レーン2 「sub/snare.wav」",
                                  "見つからない音声ファイル: 1小節 3拍 レーン3 「」"}));
    EXPECT_EQ(preview::sound_names("a.b/c"),
              (std::vector<std::string>{"a.b/c", "a.b/c.wav", "a.b/c.ogg", "a.b/c.m4a",
                                        "a.b/c.flac", "a.b/c.mp3"}));
}

TEST(Preview, doubling_rule_does_not_fire_on_the_example) {
    std::ifstream f(EXAMPLES_DIR "/example.bmson", std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    for (const std::string& s : findings_of(text))
        EXPECT_EQ(s.find("二重"), std::string::npos) << s;
}

TEST(Preview, places_bars_and_beats) {
    struct place_case {
        std::string more;
        double y;
        std::string expected;
    };
    const std::vector<place_case> cases = {
        {"", 1080, "2小節 1.5拍"},
        {R"(, "lines": [{"y": 960}, {"y": 1680}])", 1200, "2小節 2拍"},
        {R"(, "lines": [{"y": 0}, {"y": 720}])", 600, "1小節 3.5拍"},
        {R"(, "lines": [{"y": 720}])", 720 + 960 + 240, "3小節 2拍"},
    };
    for (const place_case& c : cases) {
        preview::chart ch = read(chart_text(base_info, "[]", c.more));
        EXPECT_EQ(preview::place_text(preview::make_timeline(ch).at(c.y)), c.expected) << c.more;
    }
}

TEST(Preview, counts_the_figures) {
    std::string text = chart_text(base_info, R"([
        {"name":"a","notes":[{"x":1,"y":0},{"x":1,"y":960,"l":240.5},{"x":0,"y":240}]},
        {"name":"b","notes":[{"x":1,"y":0},{"x":8,"y":480}]}])",
                                  R"(, "bpm_events": [{"y":480,"bpm":240}],
        "stop_events": [{"y":480,"duration":240}], "lines": [{"y":960},{"y":1920}],
        "bga": {"bga_header":[{"id":1,"name":"a.png"}],"bga_events":[{"y":0,"id":1}]})");
    preview::chart c = read(text);
    preview::analysis a = preview::analyze(c, [](const std::string&) { return true; });
    const preview::figures& f = a.fig;
    EXPECT_EQ(f.notes, 5u);
    EXPECT_EQ(f.playable, 4u);
    EXPECT_EQ(f.background, 1u);
    EXPECT_EQ(f.long_notes, 1u);
    EXPECT_EQ(f.layered, 1u);
    EXPECT_EQ(f.per_channel, (std::vector<std::size_t>{3, 2}));
    EXPECT_EQ(f.min_bpm, 120);
    EXPECT_EQ(f.max_bpm, 240);
    // 480 pulses at 120 (1 s), the stop of 240 pulses at 240 (0.25 s), 1440 pulses to the
    // last line at 240 (1.5 s).
    EXPECT_DOUBLE_EQ(f.seconds, 2.75);
    // The two at 0; the scratch at 480 comes 1 s later, outside that second.
    EXPECT_EQ(f.densest, 2u);
    EXPECT_EQ(c.bga_items, 2u);
    preview::report r = preview::report_lines(c, a);
    EXPECT_EQ(r.figures[1], "レーン別: BGM=1 1=3 8=1");
    EXPECT_EQ(r.findings, (std::vector<std::string>{"問題は見つかりませんでした"}));
}

// A tempo too small for its seconds per pulse to be a number does not move time, as one of 0.
TEST(Preview, a_vanishing_tempo_holds_no_time) {
    std::string text = chart_text(base_info, R"([{"name":"a","notes":[{"x":1,"y":0},
        {"x":2,"y":0},{"x":1,"y":480}]}])",
                                  R"(, "bpm_events": [{"y":240,"bpm":1e-320}])");
    preview::chart c = read(text);
    preview::analysis a = preview::analyze(c, [](const std::string&) { return true; });
    // 480 pulses at the initial 120.
    EXPECT_DOUBLE_EQ(a.fig.seconds, 1.0);
    EXPECT_EQ(a.fig.densest, 2u);
}

} // namespace

TEST(Preview, allows_only_its_own_script_and_style) {
    std::string p = preview::content_policy(false);
    EXPECT_EQ(p.find("unsafe"), std::string::npos) << p;
    EXPECT_EQ(p.rfind("default-src 'none'; script-src 'sha256-", 0), 0u) << p;
    EXPECT_NE(p.find("; style-src 'sha256-"), std::string::npos) << p;
    EXPECT_EQ(p.find("connect-src"), std::string::npos) << p;
    // The live view's page carries a script of its own and may talk to its server only.
    std::string live = preview::content_policy(true);
    EXPECT_EQ(live.find("unsafe"), std::string::npos) << live;
    EXPECT_NE(live.substr(0, 90), p.substr(0, 90));
    EXPECT_TRUE(live.ends_with("; form-action 'none'; connect-src 'self'; media-src 'self'")) << live;
}
