// The reader of any bmson chart: what other tools write, the same read whole or a byte at a
// time, one row per refusal with its exact description, and the bounds of what it holds.
#include "expected.hpp"

#include "../chart/chart.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

chart::bmson read(const std::string& text) {
    return chart::read_bmson(text, "t.bmson");
}

// The text handed over a byte at a time, as a slow pipe might.
chart::bmson read_bytes(const std::string& text) {
    std::size_t at = 0;
    return chart::read_bmson(
        [&](char* to, std::size_t) {
            if (at == text.size()) return std::size_t(0);
            *to = text[at++];
            return std::size_t(1);
        },
        "t.bmson");
}

// A text made as it is read: `head`, then `unit` `n` times with `glue` between, then `tail`,
// without ever holding it all.
chart::bmson read_made(const std::string& head, const std::string& unit, std::size_t n,
                       const std::string& glue, const std::string& tail) {
    std::size_t part = 0; // 0: the head, then units (odd) and glue (even), then the tail
    std::string_view left = head;
    return chart::read_bmson(
        [&](char* to, std::size_t room) {
            while (left.empty() && part < 2 * n) {
                ++part;
                left = part == 2 * n   ? std::string_view(tail)
                       : part % 2 == 1 ? std::string_view(unit)
                                       : std::string_view(glue);
            }
            std::size_t k = std::min(room, left.size());
            std::copy_n(left.data(), k, to);
            left.remove_prefix(k);
            return k;
        },
        "t.bmson");
}

TEST(ChartRead, ReadsWhatOtherToolsWrite) {
    chart::bmson c = read(R"({"version": "1.0.0", "unknown": [1, 2],
        "info": {"title": "t", "level": 3.0, "init_bpm": 150, "resolution": 480.0},
        "lines": null, "bpm_events": null,
        "sound_channels": [{"name": "a", "notes": [{"x": null, "y": 240.25, "l": 0.5},
                                                   {"x": 2.0, "y": 0, "c": true}]},
                           {"name": "b"}]})");
    EXPECT_EQ(c.head.mode_hint, "beat-7k");
    EXPECT_EQ(c.head.level, 3);
    EXPECT_EQ(c.head.resolution, 480.0);
    ASSERT_EQ(c.notes.size(), 2u);
    EXPECT_EQ(c.notes[0].lane, 0);
    EXPECT_EQ(c.notes[0].y, 240.25);
    EXPECT_EQ(c.notes[0].l, 0.5);
    EXPECT_EQ(c.notes[1].lane, 2);
    EXPECT_TRUE(c.notes[1].c);
    EXPECT_EQ(c.channels[1].count, 0u);

    // Tempo changes and stops as written, in the order of their pulses; the members the
    // format does not have, and those the programs can do without of the wrong kind, noted.
    c = read(R"({"version": "1.0.0", "info": {"initBPM": 150, "title": 7, "ln_type": 2},
        "bpm_events": [{"y": 960, "bpm": 0}, {"y": 0, "bpm": 150}],
        "stop_events": [{"y": 240, "duration": -240}], "soundchannel": [],
        "sound_channels": [{"name": "a", "notes": [{"y": 0, "t": 1, "up": false}]}]})");
    ASSERT_EQ(c.bpm_events.size(), 2u);
    EXPECT_EQ(c.bpm_events[0].y, 0);
    EXPECT_EQ(c.bpm_events[1].value, 0);
    EXPECT_EQ(c.stop_events[0].value, -240);
    EXPECT_EQ(c.head.title, "");
    ASSERT_EQ(c.odd_members.size(), 3u);
    EXPECT_EQ(c.odd_members[0].path, "info.initBPM");
    EXPECT_EQ(c.odd_members[0].near, "init_bpm");
    EXPECT_EQ(c.odd_members[1].path, "info.title");
    EXPECT_EQ(c.odd_members[1].expected, "文字列");
    EXPECT_EQ(c.odd_members[2].path, "soundchannel");
    EXPECT_EQ(c.odd_members[2].near, "sound_channels");
    EXPECT_EQ(c.unknown_members, 2u);
    EXPECT_EQ(c.wrong_kinds, 1u);
}

// Events at one pulse keep their order, however many; the largest lane a note may have.
TEST(ChartRead, KeepsTheOrderAtOnePulseAndTheLargestLane) {
    std::string tempos, stops;
    for (int i = 1; i <= 17; ++i) {
        tempos += R"(,{"y":0,"bpm":)" + std::to_string(i) + "}";
        stops += R"(,{"y":0,"duration":)" + std::to_string(i) + "}";
    }
    const chart::bmson c =
        read(R"({"version":"1.0.0","bpm_events":[{"y":960,"bpm":99})" + tempos +
             R"(],"stop_events":[{"y":960,"duration":99})" + stops +
             R"(],"sound_channels":[{"name":"a","notes":[{"y":0,"x":2147483647}]}]})");
    ASSERT_EQ(c.bpm_events.size(), 18u);
    ASSERT_EQ(c.stop_events.size(), 18u);
    for (std::size_t i = 0; i < 17; ++i) {
        EXPECT_EQ(c.bpm_events[i].value, double(i + 1));
        EXPECT_EQ(c.stop_events[i].value, double(i + 1));
    }
    ASSERT_EQ(c.notes.size(), 1u);
    EXPECT_EQ(c.notes[0].lane, 2147483647);
}

TEST(ChartRead, RefusesWhatCannotBeRead) {
    struct refusal {
        std::string text, expected;
    };
    const std::string note_in = R"({"version":"1.0.0","sound_channels":[{"name":"a","notes":[)";
    const std::vector<refusal> cases = {
        {"[1]", "t.bmson の最上位がオブジェクトではありません"},
        {R"({"version":"1.0.0"})", R"(t.bmson に "sound_channels" がありません)"},
        {R"({"sound_channels":[]})",
         R"(t.bmson に "version" がありません（bmson 1.0.0 より前の形式です）)"},
        {R"({"version":"2.0.0","sound_channels":[]})",
         R"(t.bmson の "version" が 1.x ではありません（2.0.0）)"},
        {R"({"version":1,"sound_channels":[]})", R"(t.bmson の "version" が文字列ではありません)"},
        {R"({"version":"1.0.0","sound_channels":{}})",
         R"(t.bmson の "sound_channels" が配列ではありません)"},
        {note_in + R"({"y":0},{"x":1}]}]})",
         R"(t.bmson の sound_channels[0].notes[1] に "y" がありません)"},
        {note_in + R"({"y":-1}]}]})", "t.bmson の sound_channels[0].notes[0].y が負の数です（-1）"},
        {note_in + R"({"y":0,"l":-0.5}]}]})",
         "t.bmson の sound_channels[0].notes[0].l が負の数です（-0.5）"},
        {note_in + R"({"y":0,"x":1.5}]}]})",
         "t.bmson の sound_channels[0].notes[0].x が整数ではありません（1.5）"},
        {note_in + R"({"y":0,"x":"1"}]}]})",
         "t.bmson の sound_channels[0].notes[0].x が数値ではありません"},
        {note_in + R"({"y":0,"c":1}]}]})",
         "t.bmson の sound_channels[0].notes[0].c が真偽値ではありません"},
        {R"({"version":"1.0.0","info":{"resolution":480.5},"sound_channels":[]})",
         "t.bmson の info.resolution が整数ではありません（480.5）"},
        {R"({"version":"1.0.0","info":{"init_bpm":"120"},"sound_channels":[]})",
         "t.bmson の info.init_bpm が数値ではありません"},
        {R"({"version":"1.0.0","info":[],"sound_channels":[]})",
         R"(t.bmson の "info" がオブジェクトではありません)"},
        {R"({"version":"1.0.0","stop_events":[{"y":0,"duration":"5"}],"sound_channels":[]})",
         "t.bmson の stop_events[0].duration が数値ではありません"},
        {R"({"version":"1.0.0","bpm_events":[{"y":0}],"sound_channels":[]})",
         R"(t.bmson の bpm_events[0] に "bpm" がありません)"},
        {note_in + R"({"y":)" + std::string(400, '1') + "}]}]}",
         "t.bmson の sound_channels[0].notes[0].y が大きすぎます"},
        {note_in + R"({"y":0,"x":2147483648}]}]})",
         "t.bmson の sound_channels[0].notes[0].x が大きすぎます"},
        {note_in + R"({"y":0,"y":1}]}]})",
         "t.bmson の sound_channels[0].notes[0].y が重複しています"},
        {R"({"version":"1.0.0","lines":[],"lines":[],"sound_channels":[]})",
         R"(t.bmson の "lines" が重複しています)"},
        {R"({"version":"1.0.0","lines":[{"y":1},5],"sound_channels":[]})",
         "t.bmson の lines[1] がオブジェクトではありません"},
        // Where the text goes wrong right after a value, the text's fault is the one told.
        {"{\n  \"version\": 1.0.0\n}",
         "t.bmson を読めません: JSONの書き方が正しくありません（2行 17列）"},
        {R"({"version":"1.0.0","sound_channels":[],})",
         "t.bmson を読めません: 最後の項目の後ろに余分なカンマがあります（1行 40列）"},
        {R"({"version":"1.0.0","sound_channels":[)",
         "t.bmson を読めません: JSONが途中で終わっています（1行 38列）"},
        {"\xEF\xBB\xBF{}", "t.bmson の先頭にBOMが付いています。BOMなしのUTF-8で保存してください"},
        {R"({"version":"1.0.0","sound_channels":[],"other":[)" + std::string(600, '[') + "]}",
         "t.bmson の入れ子が深すぎます（512段まで）"},
        {R"({"version":"1.0.0","sound_channels":[],"other":1e999})",
         "t.bmson を読めません: 数値が大きすぎます（1行 52列）"},
    };
    for (const refusal& c : cases) {
        EXPECT_EQ(expected::failure_of([&] { read(c.text); }), c.expected) << c.text;
        EXPECT_EQ(expected::failure_of([&] { read_bytes(c.text); }), c.expected) << c.text;
    }
}

// Past the first 4 MiB a fault is placed by line and column, the text before it no longer
// held; a token longer than 4 MiB, more than twenty million records and more than 16 MiB of
// names are refused while they are read.
TEST(ChartRead, RefusesWhatWouldNotFit) {
    const std::string notes = R"({"version": "1.0.0", "sound_channels": [{"name": "a", "notes": [)";
    const std::string note = "\n{\"y\": 240, \"x\": 1}";
    const std::string channels = R"({"version": "1.0.0", "sound_channels": [)";
    const std::size_t far = (5 << 20) / note.size(), line = far + 1;
    struct made_case {
        std::string head, unit;
        std::size_t n;
        std::string glue, tail, expected;
    };
    const std::vector<made_case> cases = {
        {notes, note, far, ",", "]}]",
         "t.bmson を読めません: JSONが途中で終わっています（" + std::to_string(line) + "行 22列）"},
        {notes, note, far, ",", ",]}]}",
         "t.bmson を読めません: JSONの書き方が正しくありません（" + std::to_string(line) +
             "行 20列）"},
        {channels + R"({"name": ")", "x", (4 << 20) + 1, "", R"("}]})",
         "t.bmson に長すぎる値があります（1つの値は 4 MiB まで）"},
        {channels + R"({"name": ")", std::string(3 << 20, 'n'), 6, R"("}, {"name": ")", R"("}]})",
         "t.bmson の名前と文字列が長すぎます（合わせて 16 MiB まで）"},
        {R"({"version": "1.0.0", "sound_channels": [], "lines": [)", R"({"y": 0})",
         chart::max_records + 1, ",", "]}",
         "t.bmson が大きすぎます（ノーツ、小節線、テンポ変化、ストップ、サウンドチャンネルは合わせ"
         "て 2000万 個まで。これより大きい譜面のページはブラウザーで開けません）"},
    };
    for (const made_case& c : cases)
        EXPECT_EQ(expected::failure_of([&] { read_made(c.head, c.unit, c.n, c.glue, c.tail); }),
                  c.expected)
            << c.expected;
    // The JSON reader, which holds the whole text, places the far fault alike.
    std::string whole = notes;
    for (std::size_t i = 0; i < far; ++i) whole += (i ? "," : "") + note;
    whole += ",]}]}";
    EXPECT_NE(expected::failure_of([&] {
                  json::read_json(whole, "t.bmson");
              }).find("（" + std::to_string(line) + "行 20列）"),
              std::string::npos);
    // Up to the limits, all is read.
    chart::bmson c = read_made(notes, note, 100000, ",", "]}]}");
    EXPECT_EQ(c.notes.size(), 100000u);
    EXPECT_EQ(c.channels[0].count, 100000u);
}

} // namespace
