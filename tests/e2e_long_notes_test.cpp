// End-to-end runs of jobs that make long notes: the built converter on a small MIDI file, its
// whole console output and the whole chart compared byte for byte.
#include "e2e.hpp"

#include <gtest/gtest.h>

namespace e2e {
namespace {

const std::string long_midi = smf::text(
    smf::file(120, {smf::hex("00 90 3C 64"    // 0: ch 0, note 60: lane 1, ended at 120
                             "00 91 3E 64"    // 0: ch 1, note 62: lane 3
                             "3C 91 3E 00"    // 60: ch 1, velocity 0: its end, no note
                             "3C 80 3C 40"    // 120: Note Off, ch 0, note 60: a quarter note long
                             "00 90 3D 64"    // 120: ch 0, note 61: lane 2, never ended
                             "78 90 3C 64"    // 240: ch 0, note 60: lane 1, ended at 480
                             "81 20 91 3C 64" // 400: ch 1, note 60: lane 1, shortens the one above
                             "14 81 3C 40"    // 420: Note Off, ch 1
                             "3C 90 3C 00"    // 480: ch 0, velocity 0: the end of note 60
                             "00 FF 2F 00")})); // 480: End of Track

const std::string long_job = job_with({{"wav_files", R"(["a.wav", "b.wav"])"},
                                       {"keys_count", "[7, 7]"},
                                       {"keys_offset_in", "[60, 60]"},
                                       {"keys_offset_out", "[1, 1]"},
                                       {"bgm_flag", "[0, 0]"},
                                       {"long_note_min", "[1]"},
                                       {"velocity_0_is_note_off", "true"}});

const std::string long_chart = R"({
  "bpm_events": [],
  "info": {
    "resolution": 120
  },
  "lines": [
    {
      "y": 480.0
    }
  ],
  "sound_channels": [
    {
      "name": "a.wav",
      "notes": [
        {
          "c": false,
          "l": 120,
          "x": 1,
          "y": 0.0
        },
        {
          "c": true,
          "l": 0,
          "x": 2,
          "y": 120.0
        },
        {
          "c": true,
          "l": 130,
          "x": 1,
          "y": 240.0
        }
      ]
    },
    {
      "name": "b.wav",
      "notes": [
        {
          "c": false,
          "l": 0,
          "x": 3,
          "y": 0.0
        },
        {
          "c": true,
          "l": 0,
          "x": 1,
          "y": 400.0
        }
      ]
    }
  ],
  "version": "1.0.0"
})";

TEST(EndToEndLongNotes, FromNoteLengthsWithVelocity0Ends) {
    sandbox s;
    s.put("song.mid", long_midi);
    s.put("job.json", long_job);
    process_result r = s.run({"job.json"});
    EXPECT_EQ(r.out, success("0 60 1 7\n1 60 1 7\n0 60 1 7\n0 60 1 7\n1 60 1 7\n", long_chart,
                             "out.bmson"));
    EXPECT_EQ(r.err,
              file_text("警告: チャンネル 1（配列の 0 番）のノート 1 個は、終わり（ノートオフ"
                        "かベロシティ 0 のノートオン）がないため、ロングノートにしませんでした"
                        "（最初はトラック 1、位置 120 のノート番号 61（C#4））\n"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(s.text("out.bmson"), file_text(long_chart));
}

// Without the members the same file converts as ever: a Note On of velocity 0 is a note.
TEST(EndToEndLongNotes, WithoutTheMembersEveryNoteOnIsANote) {
    sandbox s;
    s.put("song.mid", long_midi);
    s.put("job.json", job_with({{"wav_files", R"(["a.wav", "b.wav"])"},
                                {"keys_count", "[7, 7]"},
                                {"keys_offset_in", "[60, 60]"},
                                {"keys_offset_out", "[1, 1]"},
                                {"bgm_flag", "[0, 0]"}}));
    process_result r = s.run({"job.json"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string chart = s.text("out.bmson");
    EXPECT_EQ(chart.find("\"l\": 1"), std::string::npos);
    // Seven Note Ons, seven notes.
    std::size_t notes = 0;
    for (std::size_t at = chart.find("\"c\""); at != std::string::npos;
         at = chart.find("\"c\"", at + 1))
        ++notes;
    EXPECT_EQ(notes, 7u);
}

} // namespace
} // namespace e2e
