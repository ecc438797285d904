// The walk over small MIDI files through the conversion's one entry, to_chart: tempo records,
// bar lines and notes of a whole song.
#include "chart/chart.hpp"
#include "convert/convert.hpp"
#include "expected.hpp"
#include "midi/midi.hpp"
#include "smf_bytes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using expected::failure_of;
using smf::cat;

struct walked {
    chart::document doc;
    std::string debug;
};

// Parses the bytes and converts them with lane tables for channels 0 to 3 only, so notes should
// stay within those. The number of sound files is separate and may be smaller, down to none.
walked walk(const smf::bytes& b, std::size_t channels, std::string_view info = "{}") {
    midi::file f = midi::parse(b, "song.mid");
    convert::tables t{{7, 7, 7, 7}, {60, 60, 60, 60}, {1, 1, 1, 1}, {}, {}, false};
    // No channel is background, so only a note's velocity can send it to lane 0.
    t.bgm_flag.assign(4, 0);
    walked out;
    text::sink debug([&](std::string_view s) { out.debug.append(s); });
    out.doc = convert::to_chart(
        f, t, json::read_json(info, "test"),
        std::vector<json::value>(channels, json::read_json("\"s.wav\"", "test")), debug);
    return out;
}

std::vector<std::string> tempos(const chart::document& doc) {
    std::vector<std::string> out;
    for (const chart::bpm_event& e : doc.bpm_events)
        out.push_back(json::format_real(e.bpm) + " @" + std::to_string(e.y));
    return out;
}

TEST(ConvertWalk, WorkedExample) {
    // The first argument of the event helpers is the time since the previous event in the track,
    // so End of Track falls at 960. Without notes there is no debug output.
    walked w = walk(smf::file(120, {cat({smf::set_tempo(0, 400000), smf::end_of_track(960)})}), 0);
    EXPECT_EQ(chart::document_text(w.doc), expected::worked_chart);
    EXPECT_EQ(w.debug, "");
}

TEST(ConvertWalk, NoTempoKeepsTheJobsInitBpm) {
    walked w = walk(smf::file(120, {smf::end_of_track(0)}), 0, R"({"init_bpm": 99})");
    EXPECT_TRUE(w.doc.bpm_events.empty());
    EXPECT_TRUE(w.doc.lines.empty());
    // The job's 99 stays an integer, and the file's resolution is added.
    EXPECT_EQ(json::value_text(w.doc.info), "{\n  \"init_bpm\": 99,\n  \"resolution\": 120\n}");
}

TEST(ConvertWalk, InitBpmFromTheFirstTempoWherever) {
    walked w = walk(smf::file(120, {cat({smf::set_tempo(240, 400000), smf::set_tempo(240, 500000),
                                         smf::set_tempo(0, 500000), smf::set_tempo(0, 387097)})}),
                    0, R"({"init_bpm": 99})");
    // The deltas add up to 240, 480, 480 and 480. Tempos at the same position are all kept, in
    // file order, and the first in the song sets init_bpm even though it comes at 240.
    EXPECT_EQ(tempos(w.doc),
              (std::vector<std::string>{"150.0 @240", "120.0 @480", "120.0 @480", "154.999 @480"}));
    EXPECT_EQ(json::format_real(json::find(w.doc.info, "init_bpm")->r), "150.0");
    // The job's integer 99 is replaced by a real, so it is written as 150.0 and not 150.
    EXPECT_EQ(json::find(w.doc.info, "init_bpm")->k, json::value::kind::real);
    EXPECT_EQ(w.doc.lines, (std::vector<double>{480.0}));
}

TEST(ConvertWalk, TiesInTrackOrder) {
    // Everything is at tick 0, so only the order of the tracks decides. The first track's tempo
    // wins although a note stands before it.
    walked w = walk(smf::file(120, {cat({smf::note_on(0, 0, 60, 64), smf::set_tempo(0, 500000)}),
                                    cat({smf::set_tempo(0, 400000), smf::note_on(0, 0, 61, 64)}),
                                    cat({smf::set_tempo(0, 300000)})}),
                    1);
    EXPECT_EQ(tempos(w.doc), (std::vector<std::string>{"120.0 @0", "150.0 @0", "200.0 @0"}));
    EXPECT_EQ(json::format_real(json::find(w.doc.info, "init_bpm")->r), "120.0");
    // ASSERT stops the test here if the count is wrong, as the indexing below would be out of
    // bounds.
    ASSERT_EQ(w.doc.sound_channels[0].notes.size(), 2u);
    EXPECT_EQ(w.doc.sound_channels[0].notes[0].x, 1);
    EXPECT_EQ(w.doc.sound_channels[0].notes[1].x, 2);
}

TEST(ConvertWalk, EveryEventMovesTheLines) {
    // A text event, a Note Off, a sysex and an End of Track each bring the lines up to them.
    smf::bytes text = {0x83, 0x60, 0xFF, 0x01, 0x01, 'x'}; // at 480
    smf::bytes off = {0x01, 0x80, 60, 0};                  // at 481
    // Delta times carry seven bits a byte: 0x87 0x40 is 7 * 128 + 64 = 960, which after 481 gives
    // 1441.
    smf::bytes sysex = {0x87, 0x40, 0xF0, 0x01, 0xF7};     // at 1441
    walked w = walk(smf::file(120, {cat({text, off, sysex, smf::end_of_track(1)})}), 0);
    // 480 comes from the text event, 960 from the Note Off at 481, and both 1440 and 1920 from the
    // sysex at 1441. End of Track at 1442 already lies before the line at 1920.
    EXPECT_EQ(w.doc.lines, (std::vector<double>{480.0, 960.0, 1440.0, 1920.0}));
    EXPECT_TRUE(w.doc.bpm_events.empty());
}

TEST(ConvertWalk, TimeSignatureMidBar) {
    walked w =
        walk(smf::file(120, {cat({smf::time_signature(240, 3, 2), smf::end_of_track(760)})}), 0);
    // The line at 480 is drawn before the new signature takes effect at 240. Bars of 360 then
    // follow until 1200 passes the end at 1000.
    EXPECT_EQ(w.doc.lines, (std::vector<double>{480.0, 840.0, 1200.0}));
}

TEST(ConvertWalk, NotesOnlyForChannelsWithASound) {
    walked w = walk(smf::file(120, {cat({smf::note_on(0, 3, 60, 64), smf::note_on(0, 2, 61, 64),
                                         smf::note_on(481, 0, 67, 127), smf::end_of_track(0)})}),
                    3);
    // Channel 3 has lane tables but no sound file, so its note gives neither a debug line nor an
    // entry in the chart.
    EXPECT_EQ(w.debug, "2 60 1 7\n0 60 1 7\n");
    ASSERT_EQ(w.doc.sound_channels[2].notes.size(), 1u);
    ASSERT_EQ(w.doc.sound_channels[0].notes.size(), 1u);
    EXPECT_EQ(w.doc.sound_channels[0].notes[0].y, 481.0);
    // The note at 481 lies just past the line at 480, so the next one at 960 is drawn as well.
    EXPECT_EQ(w.doc.lines, (std::vector<double>{480.0, 960.0}));
}

TEST(ConvertWalk, FailureOfTheBarLines) {
    // The zero signature at tick 0 is accepted; the failure comes only when End of Track asks for
    // lines up to 10.
    EXPECT_EQ(
        failure_of([] {
            walk(smf::file(120, {cat({smf::time_signature(0, 0, 2), smf::end_of_track(10)})}), 0);
        }),
        "拍子 0/4、分解能 120 では小節の長さが0になり、小節線を引けません（位置 10）");
    // A signature of 0 that is never followed by a later position ends the song cleanly.
    walked w = walk(smf::file(120, {cat({smf::time_signature(0, 0, 2), smf::end_of_track(0)})}), 0);
    EXPECT_TRUE(w.doc.lines.empty());
}

} // namespace
