// The finding of notes that beatoraja plays from another place of their sound file than bmson
// does, on crafted charts, against this test's own model of both players' slicing: the
// finding's count, its first place and how far off that note is.
#include "../preview/preview.hpp"
#include "beatoraja_model.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using beatoraja_model::ch;
using beatoraja_model::model_note;
using beatoraja_model::n;

// Every chart here is at 120 BPM, 240 pulses a beat: a pulse lasts 1/480 second.
std::vector<model_note> model(const std::vector<ch>& chart) {
    return beatoraja_model::misplaced(chart, [](double y) { return y / 480; });
}

// Writes the notes in the order the chart lists them, without sorting, so the case written out of
// pulse order reaches the reader that way too. Names go in unescaped, so a case's name must need
// no JSON escaping.
std::string text_of(const std::vector<ch>& chart) {
    // The tempo and resolution must agree with the divisor in model(): 60 / (120 × 240) = 1/480
    // second a pulse. Changing one without the other shifts the expected offsets.
    std::string s = R"({"version":"1.0.0","info":{"init_bpm":120,"resolution":240,"subtitle":"",)"
                    R"("artist":"","level":1,"total":100,"back_image":"","preview_music":""},)"
                    R"("sound_channels":[)";
    for (const ch& c : chart) {
        // The first element is told by its address, which works only because the loop runs by
        // reference; a copied element would never match.
        if (&c != &chart.front()) s += ',';
        s += R"({"name":")" + c.name + R"(","notes":[)";
        for (const n& x : c.notes) {
            if (&x != &c.notes.front()) s += ',';
            // std::to_string writes a double with six decimals, so pulse 480 becomes 480.000000; a
            // pulse needing finer digits would reach the reader rounded while the model keeps it
            // whole.
            s += R"({"x":)" + std::to_string(x.x) + R"(,"y":)" + std::to_string(x.y) +
                 R"(,"l":0,"c":)" + (x.c ? "true" : "false") + "}";
        }
        s += "]}";
    }
    return s + "]}";
}

struct slice_case {
    const char* name;
    std::vector<ch> chart;
    std::size_t count; // the model's count, written out as a check on the model itself
};

TEST(Beatoraja, FindsTheNotesItPlaysFromElsewhereInTheirFile) {
    // In the first case the place is 1 s at pulse 480. Lane 1 plays from there, as bmson has it,
    // and moves the place on to 2 s, so lane 2 at the same pulse starts 1 s late, as do the notes
    // at 960 and 1440: three in all. Order within a pulse matters too: of the two mixed-c chords,
    // the one with c false last sets the place back to 0 after the chord's misplaced note, so the
    // note at 960 is right again and the count is 1, not 2.
    const std::vector<slice_case> cases = {
        {"a chord",
         {{"a", {{1, 0, false}, {1, 480, true}, {2, 480, true}, {1, 960, true}, {3, 1440, true}}}},
         3},
        {"a background note beside a lane note",
         {{"a", {{1, 0, false}, {0, 240, true}, {1, 240, true}, {2, 480, true}}}},
         2},
        {"velocity-0 doubles: each end where the next note starts",
         {{"a",
           {{1, 0, false},
            {1, 240, true},
            {2, 240, true},
            {2, 480, true},
            {3, 480, true},
            {3, 720, true}}}},
         4},
        {"a first note with c true after another channel",
         {{"a", {{1, 0, false}, {1, 480, true}}}, {"b", {{2, 0, true}, {2, 240, true}}}},
         2},
        {"a first note with c true, later than the song's start, after another channel",
         {{"a", {{1, 0, false}, {1, 480, true}}}, {"b", {{2, 240, true}, {2, 480, true}}}},
         2},
        {"a first note with c true, the chart's first",
         {{"a", {{1, 240, true}, {1, 480, true}}}},
         0},
        {"a first note with c true after a channel ending in a restart",
         {{"a", {{1, 0, false}, {1, 480, false}}}, {"b", {{2, 0, true}}}},
         0},
        {"a restart after a continuing slice",
         {{"a", {{1, 0, false}, {1, 480, true}, {1, 960, false}, {1, 1440, true}}}},
         0},
        {"a mixed-c chord",
         {{"a", {{1, 0, false}, {1, 480, false}, {2, 480, true}, {1, 960, true}}}},
         2},
        {"a mixed-c chord, c true first",
         {{"a", {{1, 0, false}, {2, 480, true}, {1, 480, false}, {1, 960, true}}}},
         1},
        {"a chord of restarts", {{"a", {{1, 0, false}, {1, 480, false}, {2, 480, false}}}}, 0},
        {"one note a pulse", {{"a", {{1, 0, false}, {1, 240, true}, {2, 480, true}}}}, 0},
        {"chords made silent",
         {{"a", {{1, 0, false}, {1, 480, true}, {1, 960, true}}},
          {"", {{2, 480, true}, {3, 480, true}}}},
         0},
        {"a chord written out of the pulses' order",
         {{"a", {{1, 960, true}, {3, 1440, true}, {1, 0, false}, {2, 480, true}, {1, 480, true}}}},
         3},
        {"a chord on the second channel",
         {{"a", {{1, 0, false}, {1, 480, true}}},
          {"b", {{2, 0, false}, {2, 240, true}, {3, 240, true}, {2, 480, true}}}},
         2},
    };
    for (const slice_case& k : cases) {
        const std::vector<model_note> expected = model(k.chart);
        // Checked before the program runs, so a wrong model is not taken for a wrong finding. A
        // failed ASSERT leaves the whole test, and the later cases do not run.
        ASSERT_EQ(expected.size(), k.count) << k.name << ": the model itself";
        const preview::chart c = chart::read_bmson(text_of(k.chart), "t.bmson");
        // The callback answers true whatever the name, yet the case with an unnamed channel still
        // expects no finding.
        const preview::analysis a = preview::analyze(c, [](const std::string&) { return true; });
        EXPECT_EQ(a.counts[std::size_t(preview::kind::beatoraja_slices)], expected.size())
            << k.name;
        const preview::finding* first = nullptr;
        // Takes the earliest entry of this kind in the list's own order, which must therefore
        // agree with the model's order of pulse, lane and channel.
        for (const preview::finding& f : a.findings)
            if (f.k == preview::kind::beatoraja_slices && !first) first = &f;
        // Both sides must agree on whether there is a finding at all; past this, a non-null first
        // means expected has a front to compare with.
        ASSERT_EQ(first != nullptr, !expected.empty()) << k.name;
        if (!first) continue;
        const model_note& m = expected.front();
        EXPECT_EQ(first->y, m.y) << k.name;
        EXPECT_EQ(first->lane, m.x) << k.name;
        EXPECT_EQ(first->channel, std::uint32_t(m.channel)) << k.name;
        // The fixed wording fits a late start: the first offset is 0.5 or 1 second, always
        // positive, in each case that has one.
        EXPECT_EQ(first->detail, "ファイルの " + preview::number_text(m.off) + " 秒後ろから")
            << k.name;
        EXPECT_NE(a.marks[first->note] & preview::mark_finding, 0) << k.name;
    }
}

// The report's line names the player, the count, the first places and the fix.
TEST(Beatoraja, ReportLine) {
    const std::vector<ch> chord = {
        {"a", {{1, 0, false}, {1, 480, true}, {2, 480, true}, {1, 960, true}, {3, 1440, true}}}};
    const preview::chart c = chart::read_bmson(text_of(chord), "t.bmson");
    const preview::analysis a = preview::analyze(c, [](const std::string&) { return true; });
    const preview::report r = preview::report_lines(c, a);
    // Three misplaced notes share one line of the report.
    ASSERT_EQ(r.findings.size(), 1u);
    const std::string& line = r.findings[0];
    // With a start position of 0, rfind can match only at the beginning, so this is a prefix test.
    EXPECT_EQ(line.rfind("［beatoraja でずれる音］3 件: ", 0), 0u) << line;
    // The chart has no bar lines, and the places expected are those of four-beat measures, 960
    // pulses each: 480 is measure 1 beat 3, 960 is measure 2 beat 1, 1440 is measure 2 beat 3.
    EXPECT_NE(line.find("最初: 1小節 3拍 レーン2 「a」（ファイルの 1 秒後ろから）、2小節 "
                        "1拍 レーン1 「a」（ファイルの 1 秒後ろから）、2小節 3拍 レーン3 「a」"),
              std::string::npos)
        << line;
    EXPECT_NE(line.find("\"silent_chord_notes\": true"), std::string::npos) << line;
}

} // namespace
