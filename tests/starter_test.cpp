// The starter job's parts: what the MIDI reader finds beside the merged stream, the names the
// job gives, and the mapping it suggests. The whole run, console and job text, is in
// e2e_starter_test.cpp.
#include "expected.hpp"
#include "job/job.hpp"
#include "midi/midi.hpp"
#include "smf_bytes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using smf::bytes;
using smf::cat;
using smf::hex;

bytes meta_text(std::uint32_t delta, std::uint8_t type, std::string_view text) {
    return cat({smf::vlq(delta),
                {0xFF, type},
                smf::vlq(std::uint32_t(text.size())),
                bytes(text.begin(), text.end())});
}

midi::contents inspect(const bytes& b) {
    return midi::inspect(midi::parse(b, "song.mid"));
}

// --- the MIDI reader: track names and programs ---

TEST(Inspect, TakesEachTracksFirstName) {
    const midi::contents c = inspect(
        smf::file(96, {cat({meta_text(0, 0x01, "a text event"), meta_text(0, 0x03, "Song"),
                            meta_text(10, 0x03, "renamed"), smf::end_of_track()}),
                       smf::end_of_track(),
                       // A name is bytes, whatever their encoding: Shift_JIS here.
                       cat({meta_text(0, 0x03, "\x83\x73\x83\x41\x83\x6D"), smf::end_of_track()}),
                       cat({meta_text(0, 0x03, std::string(300, 'x')), smf::end_of_track()})}));
    EXPECT_EQ(c.track_names, (std::vector<std::string>{"Song", "", "\x83\x73\x83\x41\x83\x6D",
                                                       std::string(midi::max_name, 'x')}));
}

TEST(Inspect, TakesEachChannelsEarliestProgram) {
    const midi::contents c = inspect(
        smf::file(96, {hex("00 C0 05"      // 0: ch 0, program 5
                           "00 C1 10"      // 0: ch 1, program 16
                           "0A 21"         // 10: ch 1 again by running status, program 33: later
                           "00 FF 2F 00"), //
                       hex("00 C0 07"      // 0: ch 0 in a later track at the same tick: not earlier
                           "00 92 3C 40"   // a note between keeps the running status 92
                           "00 C3 30"      // 0: ch 3, program 48
                           "00 FF 2F 00"),
                       hex("05 C2 28"    // 5: ch 2, program 40
                           "00 FF 01 00" // a meta event keeps the running status
                           "01 29"       // 6: ch 2 by running status: later
                           "00 FF 2F 00"),
                       hex("02 C2 2A" // 2: ch 2, program 42: earlier than the track before
                           "00 FF 2F 00")}));
    std::array<int, 16> want;
    want.fill(-1);
    want[0] = 5;
    want[1] = 16;
    want[2] = 42;
    want[3] = 48;
    EXPECT_EQ(c.programs, want);
}

// How long notes last: a Note Off (under running status too) or a Note On of velocity 0 of the
// same note in the same track ends the earliest one sounding; the track's end ends the rest.
TEST(Inspect, CountsNotesAQuarterNoteOrLonger) {
    const midi::contents c =
        inspect(smf::file(96, {hex("00 90 3C 40" // 0: ch 0, C4 on
                                   "00 3C 40"    // 0: C4 again, by running status
                                   "5F 80 3C 00" // 95: the first C4 ends: shorter than a quarter
                                   "01 3C 00" // 96: the second ends, by running status: a quarter
                                   "00 91 30 40"   // 96: ch 1 on
                                   "81 40 30 00"   // 288: ended by velocity 0: two quarters
                                   "00 92 40 40"   // 288: ch 2, never ended: to the track's end
                                   "60 FF 2F 00"), // 384: end of track
                               hex("00 81 30 00"   // a Note Off in another track ends nothing here
                                   "00 FF 2F 00")}));
    std::array<std::uint64_t, 16> want{};
    want[0] = 1;
    want[1] = 1;
    want[2] = 1;
    EXPECT_EQ(c.quarter_or_longer, want);
}

// --- names ---

TEST(StarterNames, MidiTextInUtf8) {
    const std::pair<std::string, std::string> cases[] = {
        {"Piano", "Piano"},
        {"ピアノ", "ピアノ"},                                                 // UTF-8 as it is
        {"\x83\x73\x83\x41\x83\x6D", "ピアノ"},                               // Shift_JIS
        {"\x83\x78\x81\x5B\x83\x58\x82\xC6\xB6\xDE\xC0\xB0", "ベースとｶﾞﾀｰ"}, // half-width kana
        {"\xB6\xDE\xC0\xB0", "ｶﾞﾀｰ"},           // half-width kana alone: three bytes each
        {"ab\x81", "ab\xEF\xBF\xBD"},           // neither: U+FFFD
        {std::string("Lead\0\0\0", 7), "Lead"}, // padded with NUL bytes
        {"  two\twords \r\n", "two words"},
        {"", ""},
    };
    for (const auto& [raw, text] : cases) EXPECT_EQ(job::midi_text(raw), text) << raw;
}

TEST(StarterNames, WavNamesAreSafeOnWindows) {
    const std::tuple<int, std::string, std::string> cases[] = {
        {1, "Bass", "02_bass.wav"},
        {0, "", "01.wav"},
        {15, "Pad 2 (warm)", "16_pad_2_warm.wav"},
        {0, "a\\b/c:d*e?f\"g<h>i|j", "01_a_b_c_d_e_f_g_h_i_j.wav"},
        {0, "CON", "01_con.wav"}, // never a reserved name
        {0, "nul.txt", "01_nul_txt.wav"},
        {0, "Piano. ", "01_piano.wav"}, // never a trailing dot or space
        {0, "...", "01.wav"},
        {9, "ドラム　セット", "10_ドラム_セット.wav"}, // a full-width space
        {0, "(Bass)", "01_bass.wav"},                  // a sign first
        {0, "　Bass", "01_bass.wav"},                  // a full-width space first
        {0, "x\x01y\xC2\x85z", "01_x_y_z.wav"},        // controls, C1 ones too
        {0, "abcdefghijklmnopqrstuvwxyz0123456789", "01_abcdefghijklmnopqrstuvwxyz012345.wav"},
    };
    for (const auto& [index, label, name] : cases) EXPECT_EQ(job::wav_name(index, label), name);
}

TEST(StarterNames, NotesAndPrograms) {
    EXPECT_EQ(job::note_name(60), "C4");
    EXPECT_EQ(job::note_name(61), "C#4");
    EXPECT_EQ(job::note_name(0), "C-1");
    EXPECT_EQ(job::note_name(69), "A4");
    EXPECT_EQ(job::note_name(127), "G9");
    EXPECT_EQ(job::program_name(0), "Acoustic Grand Piano");
    EXPECT_EQ(job::program_name(33), "Electric Bass (finger)");
    EXPECT_EQ(job::program_name(127), "Gunshot");
}

// --- the mapping ---

TEST(Starter, MapsTheTuneOntoTheKeysAndTheRestOntoTheBackground) {
    const bytes file = smf::file(
        96, {cat({meta_text(0, 0x03, "Song"), smf::end_of_track()}),
             // Channel 3 in two tracks: no track is its own, and it has no program.
             cat({meta_text(0, 0x03, "Left"), smf::note_on(0, 2, 50, 64),
                  smf::note_on(0, 2, 64, 64), // 14 above the lowest: lane 1 again
                  smf::note_on(0, 2, 52, 2),  // velocity 2: the background
                  smf::end_of_track()}),
             cat({meta_text(0, 0x03, "Right"), smf::note_on(0, 2, 56, 0), smf::end_of_track()}),
             // The drum channel: the background, whatever its notes.
             cat({smf::note_on(0, 9, 36, 100), smf::note_on(0, 9, 49, 100), smf::end_of_track()})});
    const job::starter s = job::make_starter("song.mid", file);
    ASSERT_EQ(s.rows.size(), 2u);
    const job::channel_row& ch3 = s.rows[0];
    EXPECT_EQ(ch3.index, 2);
    EXPECT_EQ(ch3.track_names, (std::vector<std::string>{"Left", "Right"}));
    EXPECT_EQ(ch3.program, "");
    EXPECT_EQ(ch3.notes, 3u);
    EXPECT_EQ(ch3.silent, 1u);
    EXPECT_EQ(std::pair(ch3.low, ch3.high), std::pair(50, 64));
    EXPECT_EQ(ch3.lanes, (std::vector<int>{0, 1, 1 + (56 - 50)}));
    EXPECT_TRUE(ch3.keys);
    const job::channel_row& drums = s.rows[1];
    EXPECT_TRUE(drums.drums);
    EXPECT_FALSE(drums.keys);
    EXPECT_EQ(drums.lanes, (std::vector<int>{0}));

    // Up to the highest channel with notes; a channel without notes keeps a rule that is never
    // used and no sound file.
    EXPECT_EQ(s.wav_files,
              (std::vector<std::string>{"", "", "03.wav", "", "", "", "", "", "", "10_drums.wav"}));
    // The drums keep a rule of their own, for a move to the keys with one change of bgm_flag.
    EXPECT_EQ(s.tables.key_range, (std::vector<std::int64_t>{7, 7, 7, 7, 7, 7, 7, 7, 7, 7}));
    EXPECT_EQ(s.tables.key_offset_i,
              (std::vector<std::int64_t>{60, 60, 50, 60, 60, 60, 60, 60, 60, 36}));
    EXPECT_EQ(s.tables.key_offset_o, (std::vector<std::int64_t>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(s.tables.bgm_flag, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(s.title, "Song");
}

// The channels' notes at each tick, the highest counting for the tune: (channel, note) pairs.
struct tick_notes {
    std::uint32_t delta;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> notes;
};

bytes song_of(const std::vector<tick_notes>& ticks) {
    bytes t;
    for (const tick_notes& at : ticks)
        for (std::size_t i = 0; i < at.notes.size(); ++i) {
            const bytes n =
                smf::note_on(i ? 0 : at.delta, at.notes[i].first, at.notes[i].second, 90);
            t.insert(t.end(), n.begin(), n.end());
        }
    return smf::file(96, {cat({t, smf::end_of_track()})});
}

int keys_channel(const bytes& file) {
    for (const job::channel_row& r : job::make_starter("song.mid", file).rows)
        if (r.keys) return r.index;
    return -1;
}

TEST(Starter, ChoosesTheChannelMostOftenHighest) {
    // Channel 1 is highest twice, channel 0 once; the drums' higher notes do not count.
    EXPECT_EQ(keys_channel(song_of({{0, {{0, 60}, {1, 55}, {9, 80}}},
                                    {96, {{0, 50}, {1, 55}, {9, 80}}},
                                    {96, {{1, 70}, {9, 80}}}})),
              1);
    // Unisons count for both; a tie goes to the channel with more notes...
    EXPECT_EQ(keys_channel(song_of({{0, {{0, 60}, {1, 60}}}, {96, {{1, 50}, {2, 55}}}})), 1);
    // ...then to the lower channel.
    EXPECT_EQ(keys_channel(song_of({{0, {{2, 60}}}, {96, {{1, 60}}}})), 1);
    // A channel whose notes are never highest still beats the drums.
    EXPECT_EQ(keys_channel(song_of({{0, {{0, 60}, {3, 70}}}, {96, {{9, 90}}}})), 3);
    EXPECT_EQ(keys_channel(song_of({{0, {{9, 36}}}, {96, {{9, 38}}}})), 9);
}

TEST(Starter, LevelsFromTheDensestSecond) {
    const std::pair<std::size_t, int> cases[] = {{0, 1},   {2, 1},   {3, 2},   {4, 3},   {5, 4},
                                                 {6, 5},   {7, 6},   {8, 6},   {9, 7},   {10, 7},
                                                 {11, 8},  {12, 8},  {13, 9},  {15, 9},  {16, 10},
                                                 {18, 10}, {19, 11}, {22, 11}, {23, 12}, {353, 12}};
    for (const auto& [densest, level] : cases) EXPECT_EQ(job::level_of(densest), level) << densest;
}

// The densest second of the key notes, in seconds of the chart's tempos: a tempo change
// squeezes notes a quarter apart into one second, and notes of velocity 1 and 2, which go to
// the background, do not count.
TEST(Starter, CountsTheKeyNotesInTheChartsSeconds) {
    bytes t = smf::set_tempo(0, 500000); // 120 BPM: a quarter is half a second
    for (int i = 0; i < 4; ++i) t = cat({t, smf::note_on(i ? 96 : 0, 0, 60, 90)});
    t = cat({t, smf::set_tempo(0, 250000)}); // 240 BPM from the fifth note on
    for (int i = 0; i < 4; ++i) t = cat({t, smf::note_on(i ? 96 : 0, 0, 62, 90)});
    t = cat({t, smf::note_on(0, 0, 64, 1), smf::note_on(0, 0, 65, 2), smf::end_of_track()});
    const job::starter s = job::make_starter("song.mid", smf::file(96, {t}));
    EXPECT_EQ(s.densest, 5u); // 1.5 s (120 BPM) up to the last at 2.25 s (240 BPM)
    EXPECT_DOUBLE_EQ(s.densest_at, 1.5);
    EXPECT_EQ(s.level, 4);
}

TEST(Starter, RefusesAFileWithoutNotes) {
    EXPECT_EQ(expected::failure_of(
                  [] { job::make_starter("empty.mid", smf::file(96, {smf::end_of_track()})); }),
              "MIDIファイル empty.mid にはノート（ノートオン）がありません。譜面にするノートがない"
              "ので、ジョブファイルは作りませんでした");
}

} // namespace
