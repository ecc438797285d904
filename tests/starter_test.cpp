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

// --- names ---

TEST(StarterNames, MidiTextInUtf8) {
    const std::pair<std::string, std::string> cases[] = {
        {"Piano", "Piano"},
        {"ピアノ", "ピアノ"},                                                 // UTF-8 as it is
        {"\x83\x73\x83\x41\x83\x6D", "ピアノ"},                               // Shift_JIS
        {"\x83\x78\x81\x5B\x83\x58\x82\xC6\xB6\xDE\xC0\xB0", "ベースとｶﾞﾀｰ"}, // half-width kana
        {"ab\x81", "ab\xEF\xBF\xBD"},                                         // neither: U+FFFD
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
        {0, "x\x01y\xC2\x85z", "01_x_y_z.wav"},        // controls, C1 ones too
        {0, "abcdefghijklmnopqrstuvwxyz0123456789", "01_abcdefghijklmnopqrstuvwxyz012345.wav"},
    };
    for (const auto& [index, label, name] : cases) EXPECT_EQ(job::wav_name(index, label), name);
}

TEST(StarterNames, NotesAndPrograms) {
    EXPECT_EQ(job::note_name(60), "C4");
    EXPECT_EQ(job::note_name(61), "C#4");
    EXPECT_EQ(job::note_name(0), "C-1");
    EXPECT_EQ(job::note_name(127), "G9");
    EXPECT_EQ(job::program_name(0), "Acoustic Grand Piano");
    EXPECT_EQ(job::program_name(33), "Electric Bass (finger)");
    EXPECT_EQ(job::program_name(127), "Gunshot");
}

// --- the mapping ---

TEST(Starter, MapsEveryChannelOntoTheKeysOrTheBackground) {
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
    const job::channel_row& drums = s.rows[1];
    EXPECT_TRUE(drums.drums);
    EXPECT_EQ(drums.lanes, (std::vector<int>{0}));

    // Up to the highest channel with notes; a channel without notes keeps a rule that is never
    // used and no sound file.
    EXPECT_EQ(s.wav_files,
              (std::vector<std::string>{"", "", "03.wav", "", "", "", "", "", "", "10_drums.wav"}));
    EXPECT_EQ(s.tables.key_range, (std::vector<std::int64_t>{7, 7, 7, 7, 7, 7, 7, 7, 7, 1}));
    EXPECT_EQ(s.tables.key_offset_i,
              (std::vector<std::int64_t>{60, 60, 50, 60, 60, 60, 60, 60, 60, 0}));
    EXPECT_EQ(s.tables.key_offset_o, (std::vector<std::int64_t>{1, 1, 1, 1, 1, 1, 1, 1, 1, 0}));
    EXPECT_EQ(s.tables.bgm_flag, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(s.title, "Song");
}

TEST(Starter, RefusesAFileWithoutNotes) {
    EXPECT_EQ(expected::failure_of(
                  [] { job::make_starter("empty.mid", smf::file(96, {smf::end_of_track()})); }),
              "MIDIファイル empty.mid にはノート（ノートオン）がありません。譜面にするノートがない"
              "ので、ジョブファイルは作りませんでした");
}

} // namespace
