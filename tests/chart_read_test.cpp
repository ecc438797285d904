// The reader of any bmson chart: what other tools write, and one row per refusal with its
// exact description.
#include "expected.hpp"

#include "../chart/chart.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

chart::bmson read(const std::string& text) {
    return chart::read_bmson(json::read_json(text, "t.bmson"), "t.bmson");
}

TEST(ChartRead, reads_what_other_tools_write) {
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
}

TEST(ChartRead, refuses_what_cannot_be_read) {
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
        {R"({"version":"1.0.0","info":{"level":-1},"sound_channels":[]})",
         "t.bmson の info.level が負の数です（-1）"},
        {R"({"version":"1.0.0","info":{"init_bpm":"120"},"sound_channels":[]})",
         "t.bmson の info.init_bpm が数値ではありません"},
        {R"({"version":"1.0.0","info":[],"sound_channels":[]})",
         R"(t.bmson の "info" がオブジェクトではありません)"},
        {R"({"version":"1.0.0","stop_events":[{"y":0,"duration":-5}],"sound_channels":[]})",
         "t.bmson の stop_events[0].duration が負の数です（-5）"},
        {R"({"version":"1.0.0","bpm_events":[{"y":0}],"sound_channels":[]})",
         R"(t.bmson の bpm_events[0] に "bpm" がありません)"},
        {note_in + R"({"y":)" + std::string(400, '1') + "}]}]}",
         "t.bmson の sound_channels[0].notes[0].y が大きすぎます"},
    };
    for (const refusal& c : cases)
        EXPECT_EQ(expected::failure_of([&] { read(c.text); }), c.expected) << c.text;
}

} // namespace
