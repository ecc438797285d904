// The preview's reading, checks, places and figures, on small charts written as JSON text: one
// row per finding and per refusal.
#include "expected.hpp"

#include "../preview/preview.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>
#ifdef __linux__
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// At 120 BPM and 240 pulses a beat, 480 pulses last one second and a bar of four beats is 960
// pulses. The places and times expected below rest on these two values.
const std::string base_info = R"("init_bpm": 120, "resolution": 240)";

// Pastes the pieces together without checking them. `info` is the inside of the object, without
// its braces; `channels` is a whole JSON array; `more` follows that array directly, so unless it
// is empty it has to begin with a comma.
std::string chart_text(const std::string& info, const std::string& channels,
                       const std::string& more = "") {
    return R"({"version": "1.0.0", "info": {)" + info + R"(}, "sound_channels": )" + channels +
           more + "}";
}

// Goes through the real reader, so the tables below test reading and checking together. The second
// argument only gives the text a file name.
preview::chart read(const std::string& text) {
    return chart::read_bmson(text, "t.bmson");
}

// The members of "info" that one player refuses a chart without.
const std::string players_info = R"(, "subtitle": "", "artist": "", "level": 1, "total": 100,
                                     "back_image": "", "preview_music": "")";

// Each finding as the page lists it: its kind, then its place or its value. The small charts
// here leave out the members of "info" and of the notes that one player needs, as many tools
// do; those findings are left out unless `all` (they have their own table).
std::vector<std::string> findings_of(const std::string& text, const preview::exists_fn& exists = {},
                                     bool all = false) {
    // The chart stays in a named variable because a finding alone does not hold its place:
    // `finding_place` needs the chart and the analysis again to work it out.
    preview::chart c = read(text);
    preview::analysis a = preview::analyze(
        c, exists ? exists : [](const std::string&) { return true; });
    std::vector<std::string> out;
    for (const preview::finding& f : a.findings) {
        if (!all && (f.k == preview::kind::refused_info || f.k == preview::kind::refused_note))
            continue;
        // A finding about the whole chart can have an empty place. It is then listed by its label
        // alone, with no ": " after it, as in "init_bpm がありません".
        std::string place = preview::finding_place(c, a, f);
        out.push_back(std::string(preview::kind_label(f.k)) + (place.empty() ? "" : ": " + place));
    }
    return out;
}

// `expected` is the full list in the order of the analysis, and an empty one says that the chart
// must pass. `more` goes straight into `chart_text`, so it starts with a comma when it is given.
struct finding_case {
    const char* name;
    std::string info, channels;
    std::vector<std::string> expected;
    std::string more = ""; // members after "sound_channels"
};

// Notes of channel "a" on lane x at pulses y0, y1, ...
std::string notes_at(int x, std::initializer_list<int> ys) {
    // The pulses are written in the order given, repeats included: {0, 240, 240} gives two
    // identical notes at 240, which is how the duplicate row is made.
    std::string s;
    for (int y : ys) {
        if (!s.empty()) s += ',';
        s += R"({"x":)" + std::to_string(x) + R"(,"y":)" + std::to_string(y) + "}";
    }
    return R"([{"name":"a","notes":[)" + s + "]}]";
}

// A note every `step` pulses, then its end `gap` pulses later: what a sequence that ends its
// notes with velocity-0 Note Ons becomes. The last `long_gaps` pairs before the final one
// have a gap longer than the rest up to the next pair.
std::string doubled_notes(int pairs, int step, int gap, int long_gaps = 0) {
    // With 8 pairs, a step of 480 and a gap of 120, the starts are 0, 480, ... 3360 and the ends
    // 120, 600, ... 3480. Each gap of 120 is then shorter than the 360 pulses up to the next pair.
    std::string s;
    for (int i = 0; i < pairs; ++i) {
        // The final pair has no next pair to compare with, so it keeps the short gap and is not
        // counted among the long ones. With 11 pairs and `long_gaps` 1, only i = 9 gets 480 - 120
        // = 360, which leaves nine short gaps in the ten that can be compared; with 2, i = 8 and 9
        // get it, which leaves eight.
        int g = i >= pairs - 1 - long_gaps && i < pairs - 1 ? step - gap : gap;
        if (i) s += ',';
        s += R"({"x":1,"y":)" + std::to_string(i * step) + R"(},{"x":1,"y":)" +
             std::to_string(i * step + g) + "}";
    }
    return R"([{"name":"a","notes":[)" + s + "]}]";
}

// A melody over lanes 1 to 3, a note every beat with lengths of 60 to 150 pulses; `doubled`
// adds each note's end as a note of its own.
std::string melody(bool doubled) {
    std::string s;
    for (int i = 0; i < 12; ++i) {
        // The lengths run 60, 90, 120, 150 and start over, all shorter than the beat of 240. Each
        // added end therefore falls before the next note starts, on whatever lane that is, and the
        // text stays in order of pulse.
        int lane = 1 + i % 3, start = i * 240, end = start + 60 + i % 4 * 30;
        if (i) s += ',';
        s += R"({"x":)" + std::to_string(lane) + R"(,"y":)" + std::to_string(start) + "}";
        // The end goes on the same lane as its start. Over 12 notes this makes the 12 pairs that
        // the doubled melody's row expects, four on each lane, so the pairs are found even when
        // the notes change lanes.
        if (doubled)
            s += R"(,{"x":)" + std::to_string(lane) + R"(,"y":)" + std::to_string(end) + "}";
    }
    return R"([{"name":"a","notes":[)" + s + "]}]";
}

// One row per finding, and rows for what is no finding.
TEST(Preview, FindsEachKindOfProblem) {
    // Two channels hold the same lane, pulse and length. This is plain layering, so the row that
    // uses it expects neither an overlap nor unequal lengths.
    const std::string two = R"([{"name":"a","notes":[{"x":3,"y":0,"l":480}]},
                                {"name":"b","notes":[{"x":3,"y":0,"l":480}]}])";
    // The findings go by kind before pulse: the tempo change at 960 is listed ahead of the stop at
    // 240. Bars and beats count from 1, so pulse 480 is bar 1, beat 3, and beats are rounded, so
    // 240.5 still reads as beat 2. In the last row, `size() - 3` is the spot just before the
    // closing "]}]", so the two extra notes join the same channel; their pulse 3840 is four bars
    // in, hence bar 5.
    const std::vector<finding_case> cases = {
        {"no init_bpm", R"("resolution": 240)", "[]", {"init_bpm がありません"}},
        {"init_bpm 0", R"("init_bpm": 0, "resolution": 240)", "[]", {"init_bpm が 0 以下です: 0"}},
        {"no resolution", R"("init_bpm": 120)", "[]", {"resolution がありません"}},
        {"null resolution",
         R"("init_bpm": 120, "resolution": null)",
         "[]",
         {"resolution がありません"}},
        {"negative resolution",
         R"("init_bpm": 120, "resolution": -480)",
         "[]",
         {"resolution が 0 以下です: -480"}},
        {"unknown mode",
         base_info + R"(, "mode_hint": "keyboard-36k")",
         notes_at(20, {0}),
         {"不明なモードです: keyboard-36k"}},
        {"judge_rank of a BMS #RANK",
         base_info + R"(, "judge_rank": 3)",
         "[]",
         {"judge_rank が小さすぎます: 3"}},
        {"judge_rank 5", base_info + R"(, "judge_rank": 5)", "[]", {}},
        {"total 0", base_info + R"(, "total": 0)", "[]", {"total が 0 以下です: 0"}},
        {"negative total", base_info + R"(, "total": -160)", "[]", {"total が 0 以下です: -160"}},
        {"a string where a number goes",
         base_info + R"(, "title": 5, "level": -1, "total": "high")",
         "[]",
         {"種類の違うメンバー: info.title（文字列ではありません）",
          "種類の違うメンバー: info.level（0 以上の整数ではありません）",
          "種類の違うメンバー: info.total（数値ではありません）"}},
        {"lists of the wrong kind",
         base_info + R"(, "subartists": ["a", 1])",
         "[]",
         {"種類の違うメンバー: info.subartists（文字列の配列ではありません）",
          "種類の違うメンバー: bga（オブジェクトではありません）",
          "種類の違うメンバー: scroll_events（配列ではありません）"},
         R"(, "bga": 1, "scroll_events": {})"},
        {"members mistyped",
         R"("initBPM": 120, "resolution": 240, "subtitel": "", "genre": "x", "comment": "")",
         "[]",
         {"init_bpm がありません", "形式にないメンバー: info.initBPM（init_bpm のことでは？）",
          "形式にないメンバー: info.subtitel（subtitle のことでは？）",
          "形式にないメンバー: info.comment",
          "形式にないメンバー: bpm_event（bpm_events のことでは？）"},
         R"(, "bpm_event": [])"},
        {"the players' extensions",
         base_info + R"(, "ln_type": 1, "back_image": "b.png")",
         R"([{"name":"a","notes":[{"x":1,"y":0,"t":1,"up":true}]}])",
         {},
         R"(, "scroll_events": [], "mine_channels": [], "key_channels": [])"},
        {"duplicate",
         base_info,
         notes_at(2, {0, 240, 240}),
         {"重複ノーツ: 1小節 2拍 レーン2 「a」"}},
        {"duplicate after a layered note",
         base_info,
         R"([{"name":"a","notes":[{"x":2,"y":240}]},
             {"name":"b","notes":[{"x":2,"y":240},{"x":2,"y":240}]}])",
         {"重複ノーツ: 1小節 2拍 レーン2 「b」"}},
        {"layered is no fault",
         base_info,
         R"([{"name":"a","notes":[{"x":1,"y":0}]},{"name":"b","notes":[{"x":1,"y":0}]}])",
         {}},
        {"layered of unequal lengths",
         base_info,
         R"([{"name":"a","notes":[{"x":3,"y":0,"l":480}]},{"name":"b","notes":[{"x":3,"y":0}]}])",
         {"長さの違う重ね合わせ: 1小節 1拍 レーン3 「a」"}},
        {"layered of unequal lengths, the longer second",
         base_info,
         R"([{"name":"a","notes":[{"x":3,"y":0}]},{"name":"b","notes":[{"x":3,"y":0,"l":480}]}])",
         {"長さの違う重ね合わせ: 1小節 1拍 レーン3 「a」"}},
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
         {"beatoraja が beat-7k として遊ぶモード: generic-6keys",
          "モードにないレーンのノーツ: 1小節 1拍 レーン7 「a」"}},
        {"the wheel in keyboard-24k",
         base_info + R"(, "mode_hint": "keyboard-24k")",
         notes_at(26, {0}),
         {}},
        {"lane 27 in keyboard-24k",
         base_info + R"(, "mode_hint": "keyboard-24k")",
         notes_at(27, {0}),
         {"モードにないレーンのノーツ: 1小節 1拍 レーン27 「a」"}},
        {"lane 52 in keyboard-24k-double",
         base_info + R"(, "mode_hint": "keyboard-24k-double")",
         notes_at(52, {0}),
         {}},
        {"lane 53 in keyboard-24k-double",
         base_info + R"(, "mode_hint": "keyboard-24k-double")",
         notes_at(53, {0}),
         {"モードにないレーンのノーツ: 1小節 1拍 レーン53 「a」"}},
        {"long notes overlap",
         base_info,
         R"([{"name":"a","notes":[{"x":3,"y":0,"l":480},{"x":3,"y":240,"l":480}]}])",
         {"ロングノーツの重なり: 1小節 2拍 レーン3 「a」"}},
        {"note inside a long note",
         base_info,
         R"([{"name":"a","notes":[{"x":3,"y":0,"l":480},{"x":3,"y":240.5}]}])",
         {"ロングノーツ中のノーツ: 1小節 2拍 レーン3 「a」"}},
        {"note at a long note's end",
         base_info,
         R"([{"name":"a","notes":[{"x":3,"y":0,"l":480},{"x":3,"y":480}]}])",
         {"ロングノーツ中のノーツ: 1小節 3拍 レーン3 「a」"}},
        {"note after a long note's end",
         base_info,
         R"([{"name":"a","notes":[{"x":3,"y":0,"l":480},{"x":3,"y":481}]}])",
         {}},
        {"layered long notes", base_info, two, {}},
        {"background dropped",
         base_info,
         R"([{"name":"a","notes":[{"x":null,"y":960},{"x":4,"y":960}]}])",
         {"鳴らないBGMノーツ: 2小節 1拍 BGM 「a」"}},
        {"background dropped after a channel of background notes",
         base_info,
         R"([{"name":"a","notes":[{"x":0,"y":960}]},
             {"name":"b","notes":[{"x":null,"y":960},{"x":4,"y":960}]}])",
         {"鳴らないBGMノーツ: 2小節 1拍 BGM 「b」"}},
        {"c mixed at one pulse",
         base_info,
         R"([{"name":"a","notes":[{"x":1,"y":0},{"x":1,"y":240},{"x":2,"y":240,"c":true}]}])",
         {"c の食い違う同じ位置のノーツ: 1小節 2拍 レーン1 「a」"}},
        {"c on the first note",
         base_info,
         R"([{"name":"a","notes":[{"x":1,"y":240},{"x":1,"y":0,"c":true}]}])",
         {"最初のノーツの c が true: 1小節 1拍 レーン1 「a」"}},
        {"c later",
         base_info,
         R"([{"name":"a","notes":[{"x":1,"y":0},{"x":1,"y":240,"c":true}]}])",
         {}},
        {"tempo 0 and a negative stop",
         base_info,
         "[]",
         {"0 以下のテンポ変化: 2小節 1拍（0）", "負のストップ: 1小節 2拍（-240）"},
         R"(, "bpm_events": [{"y": 960, "bpm": 0}], "stop_events": [{"y": 240, "duration": -240}])"},
        {"tempos at one pulse, and one that changes nothing",
         base_info,
         "[]",
         {"同じ位置の複数のテンポ変化: 2小節 1拍", "同じテンポへのテンポ変化: 3小節 1拍（150）"},
         R"(, "bpm_events": [{"y": 0, "bpm": 120}, {"y": 960, "bpm": 90}, {"y": 960, "bpm": 150},
             {"y": 1920, "bpm": 150}])"},
        {"sound names players refuse",
         base_info,
         R"([{"name":"../up.wav","notes":[{"x":1,"y":0}]}, {"name":"/abs.wav","notes":[]},
             {"name":"C:\\x.wav","notes":[{"x":2,"y":0}]}, {"name":"a\u0000.wav","notes":[]},
             {"name":"sub\\ok.wav","notes":[{"x":3,"y":0}]}])",
         {"プレイヤーが読まない音声ファイル名: 「/abs.wav」（絶対パスです）",
          "プレイヤーが読まない音声ファイル名: 「a .wav」（NUL文字を含みます）",
          "プレイヤーが読まない音声ファイル名: 1小節 1拍 レーン1 "
          "「../up.wav」（「..」で譜面のフォルダの外を指します）",
          "プレイヤーが読まない音声ファイル名: 1小節 1拍 レーン2 「C:\\x.wav」（絶対パスです）",
          "ノーツのないチャンネル: 「/abs.wav」", "ノーツのないチャンネル: 「a .wav」"}},
        {"channels without a name",
         base_info,
         R"([{"name":"","notes":[{"x":1,"y":0}]},{"notes":[]}])",
         {"音のないチャンネル: 1小節 1拍 レーン1 「」", "使われていないチャンネル: 「」"}},
        {"empty channel",
         base_info,
         R"([{"name":"a","notes":[]}])",
         {"ノーツのないチャンネル: 「a」"}},
        {"doubled notes",
         base_info,
         doubled_notes(8, 480, 120),
         {"ベロシティ0のNote Onによる二重ノーツの疑い: 1小節 1拍 レーン1 「a」（8 組）"}},
        {"doubled, nine pairs in ten shorter",
         base_info,
         doubled_notes(11, 480, 120, 1),
         {"ベロシティ0のNote Onによる二重ノーツの疑い: 1小節 1拍 レーン1 「a」（11 組）"}},
        {"eight pairs in ten shorter", base_info, doubled_notes(11, 480, 120, 2), {}},
        {"doubled melody",
         base_info,
         melody(true),
         {"ベロシティ0のNote Onによる二重ノーツの疑い: 1小節 1拍 レーン1 「a」（12 組）"}},
        {"melody", base_info, melody(false), {}},
        {"even stream", base_info, doubled_notes(8, 240, 120), {}},
        {"long then short", base_info, doubled_notes(8, 480, 360), {}},
        {"too few pairs", base_info, doubled_notes(7, 480, 120), {}},
        // Two notes at one pulse are no pair of a note and its end.
        {"a pair at one pulse",
         base_info,
         doubled_notes(8, 480, 120)
             .insert(doubled_notes(8, 480, 120).size() - 3,
                     R"(,{"x":1,"y":3840},{"x":1,"y":3840})"),
         {"重複ノーツ: 5小節 1拍 レーン1 「a」"}},
    };
    // The whole lists are compared, so a row fails on a finding too many as well as on a missing
    // one. `findings_of` runs here without `all` and with sounds that are all found, so a new row
    // needs no thought for missing files or for notes without l and c.
    for (const finding_case& c : cases)
        EXPECT_EQ(findings_of(chart_text(c.info, c.channels, c.more)), c.expected) << c.name;
}

// Each odd member is counted once, whether it is listed or not.
TEST(Preview, CountsEachOddMemberOnce) {
    // The chart has two members at the top level that the format does not know, x and y, and a
    // title that is a number. The counts below are therefore 2 and 1.
    const preview::chart c =
        read(chart_text(base_info + R"(, "title": 5)", "[]", R"(, "x": 1, "y": 2)"));
    const preview::analysis a = preview::analyze(c, [](const std::string&) { return true; });
    // `counts` is indexed by the kind's number. It is checked apart from the list because a member
    // counted on reading and again on listing would show up only here.
    EXPECT_EQ(a.counts[std::size_t(preview::kind::unknown_member)], 2u);
    EXPECT_EQ(a.counts[std::size_t(preview::kind::wrong_kind)], 1u);
}

// What one main player refuses or plays otherwise: raindrop refuses a version other than
// "1.0.0", an info without any of six members, a note without l or c (all counted, the first
// listed); beatoraja plays generic-Nkeys as beat-7k.
TEST(Preview, FindsWhatOnePlayerRefuses) {
    // This note carries both l and c, so it gives no refused-note finding, and the rows using it
    // show only what their version or info causes.
    const std::string note = R"({"x":1,"y":0,"l":0,"c":false})";
    const std::string one = R"([{"name":"a","notes":[)" + note + "]}]";
    // In the null row the first note has l as null, the second has no l and the third no c, while
    // the fourth is complete. Three notes are refused, yet one row is expected, placed at the
    // first of them.
    const std::vector<finding_case> cases = {
        {"everything there", base_info + players_info, one, {}},
        {"a version of 1.x",
         base_info + players_info,
         one,
         {"raindrop が読み込まない version: 1.0"}},
        {"info without most of them",
         base_info + R"(, "artist": "", "level": 1, "total": 100)",
         one,
         {"raindrop が読み込まない info: subtitle、back_image、preview_music"}},
        {"a null member is none",
         base_info + players_info + R"(, "mode_hint": "beat-7k")",
         R"([{"name":"a","notes":[{"x":1,"y":0,"l":null,"c":false},{"x":2,"y":240,"c":false},)"
         R"({"x":3,"y":480,"l":0},{"x":1,"y":720,"l":0,"c":false}]}])",
         {"raindrop が読み込まないノーツ: 1小節 1拍 レーン1 「a」"}},
        {"generic keys",
         base_info + players_info + R"(, "mode_hint": "generic-6keys")",
         one,
         {"beatoraja が beat-7k として遊ぶモード: generic-6keys"}},
    };
    for (const finding_case& c : cases) {
        std::string text = chart_text(c.info, c.channels, c.more);
        // `chart_text` writes a fixed version, so this row patches the text. The version comes
        // first in the text, so `find` hits it and not a later value. The row is picked by its
        // name: if the name changes in the table, it has to change here too, or the version stays
        // "1.0.0" and the finding does not appear.
        if (std::string(c.name) == "a version of 1.x") text.replace(text.find("1.0.0"), 5, "1.0");
        // The empty braces stand for an `exists` that finds every sound, and `true` lets the kinds
        // for one player through, which the other tables drop.
        EXPECT_EQ(findings_of(text, {}, true), c.expected) << c.name;
    }
    // Every note without l or c is counted.
    const preview::chart c =
        read(chart_text(base_info + players_info,
                        R"([{"name":"a","notes":[{"x":1,"y":0},{"x":1,"y":240,"l":0}]},
            {"name":"b","notes":[{"x":2,"y":0,"c":true}]}])"));
    const preview::analysis a = preview::analyze(c, [](const std::string&) { return true; });
    // The first note lacks both l and c but counts once; the second lacks c and the third l. That
    // makes three over two channels, so the count goes by note and not by missing member.
    EXPECT_EQ(a.counts[std::size_t(preview::kind::refused_note)], 3u);
}

// A channel whose sound file is not found, and what players find: the name as written, else
// with another extension, each by its exact name or one alike but for case.
TEST(Preview, LooksForSoundFilesAsPlayersDo) {
    std::string text = chart_text(base_info, R"([{"name":"kick.wav","notes":[{"x":1,"y":0}]},
                       {"name":"sub/snare.wav","notes":[{"x":2,"y":240},{"x":2,"y":480}]}])");
    // The name is compared as the chart writes it, so only "kick.wav" exists. Both notes of the
    // other channel are then silent, at pulses 240 and 480.
    auto exists = [](const std::string& name) { return name == "kick.wav"; };
    preview::chart c = read(text);
    preview::analysis a = preview::analyze(c, exists);
    // Two silent notes give a single finding, placed at the first of them, beat 2. The marks work
    // the other way: there is one per note, so kick's stays 0 and both of snare's are set.
    EXPECT_EQ(findings_of(text, exists),
              (std::vector<std::string>{
                  "見つからない音声ファイル: 1小節 2拍 レーン2 「sub/snare.wav」"}));
    // The silent channel's notes are marked.
    EXPECT_EQ(a.marks,
              (std::vector<std::uint8_t>{0, preview::mark_finding, preview::mark_finding}));

    // The flag tells a folder from a file. "a.wav" is a folder here, so a sound of that name must
    // not be found. "Kick.WAV" stands before "kick.wav" so that an exact match has to win over an
    // earlier one that differs in case. "hat" has two files, so "hat.mp3" shows that wav is tried
    // before ogg.
    const std::vector<chart::folder_entry> root = {
        {"Kick.WAV", false}, {"hat.ogg", false}, {"hat.wav", false}, {"Sub", true},
        {"clap.m4a", false}, {"a.wav", true},    {"Été.wav", false}, {"kick.wav", false}};
    // The only file here is a flac. A chart's "sub\snare.wav" reaches it only if the backslash is
    // read as a slash, "sub" matches "Sub", and the extension is exchanged.
    const std::vector<chart::folder_entry> sub = {{"snare.flac", false}};
    struct find_case {
        std::string name;
        // The result is the path with the spelling found in the folder, such as "Sub/snare.flac"
        // for "SUB/SNARE". No value means that nothing fits, or that the name is empty or leads
        // out of the folder.
        std::optional<std::string> found;
    };
    const std::vector<find_case> cases = {
        {"kick.wav", "kick.wav"},
        // Of names alike but for case, the first by name, as the page takes it.
        {"KICK.WAV", "Kick.WAV"},
        // Only ASCII letters are matched ignoring case.
        {"Été.WAV", "Été.wav"},
        {"été.wav", std::nullopt},
        {"hat.mp3", "hat.wav"},
        {"hat.ogg", "hat.ogg"},
        {"clap", "clap.m4a"},
        {"sub\\snare.wav", "Sub/snare.flac"},
        {"SUB/SNARE", "Sub/snare.flac"},
        {"a.wav", std::nullopt},
        {"../kick.wav", std::nullopt},
        {"", std::nullopt},
        {"none.wav", std::nullopt},
    };
    // Counts the folders that are really listed, to show that the finder keeps what it has read.
    int listed = 0;
    // The lister gets "" for the chart's own folder and otherwise a path with the real spelling
    // and a slash at its end, as in "Sub/". A request for some other folder gets an empty list,
    // but it still raises the count and fails the check after the loop.
    chart::sound_finder finder{[&](const std::string& folder) {
                                   ++listed;
                                   return folder == ""       ? root
                                          : folder == "Sub/" ? sub
                                                             : std::vector<chart::folder_entry>{};
                               },
                               {}};
    // One finder serves all the rows, so the later ones use listings made by the earlier ones. A
    // new finder for each row would defeat the check on `listed`.
    for (const find_case& f : cases)
        EXPECT_EQ(chart::find_sound(finder, f.name), f.found) << f.name;
    // Two listings, the root and "Sub/", serve all the names above. "../kick.wav" has to be
    // refused without a listing, and the folder "a.wav" is not opened.
    EXPECT_EQ(listed, 2);
    // The candidates come in the order they are tried: the name itself, then wav, ogg, m4a, flac
    // and mp3. A dot that begins the file's name starts no extension, so the new ones are added to
    // ".ogg" and do not replace it.
    EXPECT_EQ(chart::sound_names("sub\\.ogg"),
              (std::vector<std::string>{"sub/.ogg", "sub/.ogg.wav", "sub/.ogg.ogg", "sub/.ogg.m4a",
                                        "sub/.ogg.flac", "sub/.ogg.mp3"}));
    // The only dot belongs to the folder "a.b", so extensions are added after "c". Cutting at the
    // last dot of the whole path would give "a.wav" instead.
    EXPECT_EQ(chart::sound_names("a.b\\c"),
              (std::vector<std::string>{"a.b/c", "a.b/c.wav", "a.b/c.ogg", "a.b/c.m4a",
                                        "a.b/c.flac", "a.b/c.mp3"}));
}

TEST(Preview, DoublingRuleDoesNotFireOnTheExample) {
    std::ifstream f(EXAMPLES_DIR "/example.bmson", std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    // The example may have other findings; only the doubling rule is ruled out, by a word from its
    // label. The label for duplicate notes does not contain that word.
    for (const std::string& s : findings_of(text))
        EXPECT_EQ(s.find("二重"), std::string::npos) << s;
}

TEST(Preview, PlacesBarsAndBeats) {
    struct place_case {
        std::string more;
        double y;
        std::string expected;
    };
    // Without lines a bar is 960 pulses: 1080 is 120 into bar 2, half a beat, so beat 1.5. A first
    // line at 960 leaves the stretch before it as bar 1, while a line at 0 adds no bar. After the
    // last line bars of 960 go on: from 720 the next begins at 1680, so 1920 is bar 3, beat 2.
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

TEST(Preview, CountsTheFigures) {
    // The chart is kept free of findings, with all the members of "info" and with l and c on each
    // note, because the last check expects the line that says nothing was found.
    std::string text = chart_text(base_info + players_info, R"([
        {"name":"a","notes":[{"x":1,"y":0,"l":0,"c":false},{"x":1,"y":960,"l":240.5,"c":false},
                             {"x":0,"y":240,"l":0,"c":false}]},
        {"name":"b","notes":[{"x":1,"y":0,"l":0,"c":false},{"x":8,"y":480,"l":0,"c":false}]}])",
                                  R"(, "bpm_events": [{"y":480,"bpm":240}],
        "stop_events": [{"y":480,"duration":240}], "lines": [{"y":960},{"y":1920}],
        "bga": {"bga_header":[{"id":1,"name":"a.png"}],"bga_events":[{"y":0,"id":1}]})");
    preview::chart c = read(text);
    preview::analysis a = preview::analyze(c, [](const std::string&) { return true; });
    const preview::figures& f = a.fig;
    EXPECT_EQ(f.notes, 5u);
    EXPECT_EQ(f.playable, 4u);
    // Lane 0 counts as background. It is part of the 5 notes but not of the 4 playable ones.
    EXPECT_EQ(f.background, 1u);
    EXPECT_EQ(f.long_notes, 1u);
    // The two notes on lane 1 at pulse 0 come from different channels. They make one layered note,
    // though both still count in the totals and in lane 1's figure.
    EXPECT_EQ(f.layered, 1u);
    EXPECT_EQ(f.per_channel, (std::vector<std::size_t>{3, 2}));
    EXPECT_EQ(f.long_per_channel, (std::vector<std::size_t>{1, 0}));
    EXPECT_EQ(f.min_bpm, 120);
    EXPECT_EQ(f.max_bpm, 240);
    // 480 pulses at 120 (1 s), the stop of 240 pulses at 240 (0.25 s), 1440 pulses to the
    // last line at 240 (1.5 s).
    EXPECT_DOUBLE_EQ(f.seconds, 2.75);
    // The two at 0; the scratch at 480 comes 1 s later, outside that second.
    EXPECT_EQ(f.densest, 2u);
    // One entry in the header and one event.
    EXPECT_EQ(c.bga_items, 2u);
    preview::report r = preview::report_lines(c, a);
    // Lane 1 has the two layered notes and the long one, which is counted within the 3 and again
    // in the brackets.
    EXPECT_EQ(r.figures[2], "レーン別: BGM=1 1=3（ロング 1） 8=1");
    EXPECT_EQ(r.figures[3], "チャンネル別: 「a」=3（ロング 1）、「b」=2");
    EXPECT_EQ(r.findings, (std::vector<std::string>{"問題は見つかりませんでした"}));
}

// The song's length: it ends with its last note, so a stop at that note's pulse comes after
// it; without a tempo to start from, time runs at 120 BPM.
TEST(Preview, SongLength) {
    struct length_case {
        const char* name;
        std::string info, more;
        double seconds;
    };
    // The notes at 0 and 480 are one second apart at 120 BPM. A stop of 240 pulses at 240 adds
    // half a second; the same stop at 480 adds nothing. With 960 pulses a beat, 480 pulses are
    // half a beat, so 0.25 s.
    const std::vector<length_case> cases = {
        {"a stop before the last note", base_info, R"(, "stop_events": [{"y":240,"duration":240}])",
         1.5},
        {"a stop at the last note", base_info, R"(, "stop_events": [{"y":480,"duration":240}])",
         1.0},
        {"no init_bpm", R"("resolution": 240)", "", 1.0},
        {"init_bpm 0", R"("init_bpm": 0, "resolution": 240)", "", 1.0},
        {"no init_bpm, 960 pulses a beat", R"("resolution": 960)", "", 0.25},
    };
    for (const length_case& l : cases) {
        preview::chart c = read(chart_text(
            l.info, R"([{"name":"a","notes":[{"x":1,"y":0},{"x":1,"y":480}]}])", l.more));
        preview::analysis a = preview::analyze(c, [](const std::string&) { return true; });
        EXPECT_DOUBLE_EQ(a.fig.seconds, l.seconds) << l.name;
    }
}

// Numbers as a person reads them: whole ones in full, fractions to two decimals, and from a
// thousand million on three digits and a power of ten.
TEST(Preview, NumberText) {
    // A fraction that ends within three decimals is kept, as 154.999 and 150.125 show; a longer
    // one is rounded to two, and zeros at its end are dropped, so 0.5000001 is "0.5". The power of
    // ten starts at exactly 1e9, and for negative numbers the size decides. Rounding can carry:
    // 9.995 becomes 10.0, which has to be written as 1 with the next power, 10^13.
    const std::vector<std::pair<double, std::string>> cases = {
        {120, "120"},
        {154.999, "154.999"},
        {9.523809523, "9.52"},
        {2.5, "2.5"},
        {-3, "-3"},
        {999999999, "999999999"},
        {4166666666666666.5, "4.17×10^15"},
        {1e9, "1×10^9"},
        {9.999e12, "1×10^13"},
        {9.995e12, "1×10^13"},
        {-2.5e10, "-2.5×10^10"},
        {150.125, "150.125"},
        {0.5000001, "0.5"},
        {1e15, "1×10^15"},
        {9007199254740991.0, "9.01×10^15"},
        {9007199254740992.0, "9.01×10^15"},
        {1.25e25, "1.25×10^25"},
    };
    for (const auto& [v, text] : cases) EXPECT_EQ(preview::number_text(v), text) << v;
}

// A tempo too small for its seconds per pulse to be a number does not move time, as one of 0.
TEST(Preview, AVanishingTempoHoldsNoTime) {
    // Sixty divided by 1e-320 is beyond the range of a double, so using this tempo would make each
    // later time infinite. The first tempo has to stay in force past 240 for the last note to come
    // at 1 s.
    std::string text = chart_text(base_info, R"([{"name":"a","notes":[{"x":1,"y":0},
        {"x":2,"y":0},{"x":1,"y":480}]}])",
                                  R"(, "bpm_events": [{"y":240,"bpm":1e-320}])");
    preview::chart c = read(text);
    preview::analysis a = preview::analyze(c, [](const std::string&) { return true; });
    // 480 pulses at the initial 120.
    EXPECT_DOUBLE_EQ(a.fig.seconds, 1.0);
    // The third note comes a full second after the two at 0, so it is outside their second.
    EXPECT_EQ(a.fig.densest, 2u);
}

#ifdef __linux__
// A chart of two million notes read, checked and drawn within 40 bytes a note and 64 MiB of
// address space more than the process holds at rest, eight in nine of its notes on a lane the
// mode does not have: its findings are counted, not all kept.
TEST(Preview, MemoryStaysWithin40BytesANote) {
    // The allowance is 80,000,000 bytes for the notes and 67,108,864 more for everything else.
    constexpr std::size_t notes = 2000000, mib = std::size_t(1) << 20;
    // The first number in statm is the size of the process's address space in pages, the same
    // quantity that RLIMIT_AS limits.
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    if (!(statm >> pages)) GTEST_SKIP() << "no /proc/self/statm";
    // The limit cannot be raised again by an ordinary process once its hard value is lowered, and
    // it would bind the tests that follow. So the work runs in a child, which reports back through
    // its exit status alone.
    pid_t pid = ::fork();
    if (pid == 0) {
        // The file is opened anew because /proc/self is resolved on opening: the parent's stream
        // would still tell the parent's size.
        std::ifstream now("/proc/self/statm");
        now >> pages;
        const rlim_t most = pages * std::size_t(::sysconf(_SC_PAGESIZE)) + 40 * notes + 64 * mib;
        rlimit r{most, most};
        // The exit statuses tell failures apart: 3 if the limit could not be set, 2 for an
        // exception, such as an allocation that fails, and 1 for wrong counts. `_exit` ends the
        // child at once, so it does not flush output buffers copied from the parent or go on with
        // the test run.
        if (::setrlimit(RLIMIT_AS, &r) != 0) ::_exit(3);
        try {
            std::string head = R"({"version": "1.0.0", "info": {"init_bpm": 150},
                "sound_channels": [{"name": "a.wav", "notes": [)";
            // `i` is the next piece to write: 0 to notes - 1 are notes, and `notes` itself is the
            // closing text. `piece` holds what is written but not yet handed over, and both live
            // across calls of the reader's callback.
            std::size_t i = 0;
            std::string piece;
            preview::chart c = chart::read_bmson(
                [&](char* to, std::size_t room) {
                    // Makes only as much text as the reader asks for, at most one piece over. The
                    // whole text is some 40 MB, and holding it would use up much of the allowance
                    // meant for the chart.
                    while (piece.size() < room && i <= notes) {
                        if (i == 0) piece += head;
                        // Two notes share each pulse, since i / 2 is a whole number: 0 and 1 are
                        // at pulse 0, 2 and 3 at 60. Multiples of 9 go on lane 1, the rest on lane
                        // 9.
                        if (i == notes)
                            piece += "]}]}";
                        else
                            piece += (i ? ",{\"x\":" : "{\"x\":") + std::string(i % 9 ? "9" : "1") +
                                     ",\"y\":" + std::to_string(i / 2 * 60) + "}";
                        ++i;
                    }
                    // What does not fit stays in `piece` for the next call. After the closing text
                    // nothing more is added, so the buffer runs dry and the return value 0 tells
                    // the reader that the input has ended.
                    std::size_t n = std::min(room, piece.size());
                    std::copy_n(piece.data(), n, to);
                    piece.erase(0, n);
                    return n;
                },
                "m.bmson");
            preview::analysis a = preview::analyze(c, [](const std::string&) { return true; });
            preview::report rep = preview::report_lines(c, a);
            // The sink throws its text away, so the limit measures the work of writing the page
            // and not a copy of it.
            text::sink page([](std::string_view) {});
            // Writing comes before the verdict so that it too has to fit under the limit. The
            // count is exact: (2000000 + 8) / 9 = 222223 notes are on lane 1, which leaves 1777777
            // outside the mode, and these must be counted in full even though not all are kept.
            preview::write_page(page, c, a, rep);
            ::_exit(c.notes.size() == notes && a.counts[std::size_t(preview::kind::outside_lane)] ==
                                                   notes - (notes + 8) / 9
                        ? 0
                        : 1);
        } catch (...) {
            ::_exit(2);
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The exit status has a meaning only if the child ended by itself, so this has to stop the
    // test first. If a signal killed the child, its number is shown.
    ASSERT_TRUE(WIFEXITED(status)) << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

} // namespace

TEST(Preview, AllowsOnlyItsOwnScriptAndStyle) {
    std::string p = preview::content_policy(false);
    // The one word covers 'unsafe-inline', 'unsafe-eval' and the other keywords that begin so.
    EXPECT_EQ(p.find("unsafe"), std::string::npos) << p;
    // `rfind` from position 0 matches only at the start, so the policy has to open by forbidding
    // everything and then allow a script by its hash.
    EXPECT_EQ(p.rfind("default-src 'none'; script-src 'sha256-", 0), 0u) << p;
    EXPECT_NE(p.find("; style-src 'sha256-"), std::string::npos) << p;
    // Without a connect-src of its own, the saved page falls under default-src 'none' and may open
    // no connection.
    EXPECT_EQ(p.find("connect-src"), std::string::npos) << p;
    // The live view's page carries a script of its own and may talk to its server only.
    std::string live = preview::content_policy(true);
    EXPECT_EQ(live.find("unsafe"), std::string::npos) << live;
    // The opening up to the hash takes 39 characters and a SHA-256 in base64 44 more, so the first
    // 90 hold the whole first script hash. Equal text here would mean that the live page allows
    // the same script as the saved one.
    EXPECT_NE(live.substr(0, 90), p.substr(0, 90));
    // The ending is compared whole, so a further source after 'self', or a directive added at the
    // end, fails the test.
    EXPECT_TRUE(live.ends_with("; form-action 'none'; connect-src 'self'; media-src 'self'"))
        << live;
}
