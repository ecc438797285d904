// End-to-end runs that write a chart: the built converter runs as a child process in a fresh
// folder, and its whole console output, its exit status and the whole chart file are compared
// byte for byte.
#include "e2e.hpp"
#include "expected.hpp"

#include <gtest/gtest.h>

namespace e2e {
namespace {

using expected::worked_chart;

// --- notes over several channels ---

const std::string notes_midi = smf::text(smf::file(
    120,
    {smf::hex("00 FF 58 04 03 02 18 08" // 0: 3/4
              "00 FF 51 03 07 A1 20"    // 0: Set Tempo 500000 µs, 120 BPM
              "83 60 FF 51 03 05 E8 19" // 480: Set Tempo 387097 µs, 154.999 BPM
              "00 FF 2F 00"),           // 480: End of Track
     smf::hex("00 90 3C 40"      // 0: ch 0, note 60, velocity 64: lane 1, the channel's first note
              "00 91 46 64"      // 0: ch 1 (background), note 70, velocity 100
              "78 90 42 40"      // 120: ch 0, note 66: lane 7
              "00 43 01"         // 120: running status, note 67, velocity 1: background, carries on
              "78 3B 02"         // 240: note 59, velocity 2: background, starts again
              "00 30 7F"         // 240: note 48, velocity 127: lane 3, starts again
              "00 91 46 7F"      // 240: ch 1, note 70, velocity 127
              "78 90 3C 00"      // 360: ch 0, note 60, velocity 0: a note like any other
              "00 92 3D 50"      // 360: ch 2, note 61: the modulus -3 gives the remainder -2
              "00 3B 50"         // 360: note 59: remainder -1
              "78 93 3C 40"      // 480: ch 3, which has no sound file
              "00 80 3C 40"      // 480: Note Off, ch 0
              "78 FF 2F 00")})); // 600: End of Track

const std::string notes_job = R"({
  "midi_file": "song.mid",
  "bmson_file": "out.bmson",
  "wav_files": ["piano.wav", "ドラム.wav", 3],
  "keys_count": [7, 5, -3],
  "keys_offset_in": [60, 0, 60],
  "keys_offset_out": [1, 1, 10],
  "bgm_flag": [0, true, 0.0],
  "info": {
    "title": "テスト曲",
    "level": 123456789012345678901234567890,
    "total": 0.50,
    "scale": 1e2,
    "zero": -0.0,
    "resolution": 960,
    "init_bpm": 1,
    "nested": {"b": [1, 2.5, null, true], "a": "x/y\u007f\u001f\"\\\t"},
    "empty": {},
    "list": []
  }
})";

const std::string notes_debug = "0 60 1 7\n"
                                "1 0 1 5\n"
                                "0 60 1 7\n"
                                "0 60 1 7\n"
                                "0 60 1 7\n"
                                "0 60 1 7\n"
                                "1 0 1 5\n"
                                "0 60 1 7\n"
                                "2 60 10 -3\n"
                                "2 60 10 -3\n";

// The DEL in "nested"."a" is written as itself, spliced in below as "\x7f" to stay visible.
const std::string notes_chart = R"({
  "bpm_events": [
    {
      "bpm": 120.0,
      "y": 0
    },
    {
      "bpm": 154.999,
      "y": 480
    }
  ],
  "info": {
    "empty": {},
    "init_bpm": 120.0,
    "level": 123456789012345678901234567890,
    "list": [],
    "nested": {
      "a": "x/y)"
                                "\x7f"
                                R"(\u001f\"\\\t",
      "b": [
        1,
        2.5,
        null,
        true
      ]
    },
    "resolution": 120,
    "scale": 100.0,
    "title": "テスト曲",
    "total": 0.5,
    "zero": -0.0
  },
  "lines": [
    {
      "y": 360.0
    },
    {
      "y": 720.0
    }
  ],
  "sound_channels": [
    {
      "name": "piano.wav",
      "notes": [
        {
          "c": false,
          "l": 0,
          "x": 1,
          "y": 0.0
        },
        {
          "c": true,
          "l": 0,
          "x": 7,
          "y": 120.0
        },
        {
          "c": true,
          "l": 0,
          "x": 0,
          "y": 120.0
        },
        {
          "c": false,
          "l": 0,
          "x": 0,
          "y": 240.0
        },
        {
          "c": false,
          "l": 0,
          "x": 3,
          "y": 240.0
        },
        {
          "c": true,
          "l": 0,
          "x": 1,
          "y": 360.0
        }
      ]
    },
    {
      "name": "ドラム.wav",
      "notes": [
        {
          "c": false,
          "l": 0,
          "x": 0,
          "y": 0.0
        },
        {
          "c": false,
          "l": 0,
          "x": 0,
          "y": 240.0
        }
      ]
    },
    {
      "name": 3,
      "notes": [
        {
          "c": false,
          "l": 0,
          "x": 8,
          "y": 360.0
        },
        {
          "c": true,
          "l": 0,
          "x": 9,
          "y": 360.0
        }
      ]
    }
  ],
  "version": "1.0.0"
})";

// --- twenty sound files, sixteen channels ---

std::string twenty_names() {
    std::string names;
    for (int i = 1; i <= 20; ++i) names += (i > 1 ? ", \"" : "\"") + std::to_string(i) + ".wav\"";
    return "[" + names + "]";
}

const std::string sixteen = "[7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7]";

const std::string twenty_job =
    job_with({{"wav_files", twenty_names()},
              {"keys_count", sixteen},
              {"keys_offset_in", "[60, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "
                                 "0, 60]"},
              {"keys_offset_out", "[1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "
                                  "0, 1]"},
              {"bgm_flag", "[0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]"}});

// Channel 1's one note on lane 1, channel 16's on lane 2, and no notes for the others.
std::string twenty_chart() {
    auto note = [](int x) {
        return "      \"notes\": [\n"
               "        {\n"
               "          \"c\": false,\n"
               "          \"l\": 0,\n"
               "          \"x\": " +
               std::to_string(x) +
               ",\n"
               "          \"y\": 0.0\n"
               "        }\n"
               "      ]\n";
    };
    std::string chart = "{\n"
                        "  \"bpm_events\": [],\n"
                        "  \"info\": {\n"
                        "    \"resolution\": 120\n"
                        "  },\n"
                        "  \"lines\": [],\n"
                        "  \"sound_channels\": [\n";
    for (int i = 1; i <= 20; ++i) {
        chart += "    {\n      \"name\": \"" + std::to_string(i) + ".wav\",\n";
        chart += i == 1 ? note(1) : i == 16 ? note(2) : "      \"notes\": []\n";
        chart += i < 20 ? "    },\n" : "    }\n";
    }
    chart += "  ],\n"
             "  \"version\": \"1.0.0\"\n"
             "}";
    return chart;
}

// --- the runs ---

struct chart_case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files; // UTF-8 path in the sandbox, bytes
    std::vector<std::string> args;
    std::string debug;                     // the debug lines before the chart's echo
    std::string chart;                     // the chart, with LF line breaks
    std::string echoed;                    // the output path as the console names it
    std::string written;                   // where the chart is found in the sandbox
    std::vector<std::string> folders = {}; // made before the files
    std::string warnings = "";             // the lines on standard error
};

// The notes job's slips: channel 4 has no sound file, and channel 3's name is a number.
const std::string notes_warnings =
    "警告: wav_files の項目が 3 個しかないため、項目のないチャンネルのノート 1 個を譜面に入れません"
    "でした（チャンネル 4（配列の 3 番）の 1 個）。入れるには、そのチャンネルまで wav_files に音声"
    "ファイル名を足してください\n"
    "警告: wav_files に文字列でない項目があり、そのまま譜面のチャンネル名にしました（チャンネル 3（"
    "配列の 2 番）の 3）。プレイヤーはこれを音声ファイルとして読みません。音声ファイル名を \"\" で"
    "囲んで書いてください\n";

// A case is named by its name where a test shows its parameter.
void PrintTo(const chart_case& c, std::ostream* os) {
    *os << c.name;
}

std::string with_extra_keys(std::string job) {
    job.insert(1, R"("comment": "x", "extra": [1, {"a": 2}],)");
    return job;
}

const std::vector<chart_case> chart_cases = {
    {"worked_example",
     {{"song.mid", worked_midi}, {"job.json", worked_job}},
     {"job.json"},
     "",
     worked_chart,
     "out.bmson",
     "out.bmson"},
    {"notes_over_several_channels",
     {{"song.mid", notes_midi}, {"job.json", notes_job}},
     {"job.json"},
     notes_debug,
     notes_chart,
     "out.bmson",
     "out.bmson",
     {},
     notes_warnings},
    {"extra_arguments_and_keys_change_nothing",
     {{"song.mid", notes_midi}, {"job.json", with_extra_keys(notes_job)}},
     {"job.json", "second.json", "--third"},
     notes_debug,
     notes_chart,
     "out.bmson",
     "out.bmson",
     {},
     "警告: 2つ目からの引数は使いません（second.json、--third）。一度に扱うのは最初のファイルだけで"
     "す。ほかのファイルは1つずつ渡してください\n" +
         notes_warnings},
    {"twenty_sound_files",
     {{"song.mid",
       smf::text(smf::file(120, {smf::hex("00 90 3C 40"       // 0: ch 0, note 60
                                          "00 9F 3D 40"       // 0: ch 15, note 61
                                          "00 FF 2F 00")}))}, // 0: End of Track: no bar lines
      {"job.json", twenty_job}},
     {"job.json"},
     "0 60 1 7\n15 60 1 7\n",
     twenty_chart(),
     "out.bmson",
     "out.bmson"},
    {"paths_are_taken_from_the_working_folder_and_repeated_as_spelled",
     {
         {"song.mid", worked_midi},
         {"jobs/song.mid", "not the file meant"},
         {"jobs/job.json",
          job_with({{"wav_files", "[]"}, {"bmson_file", R"("./out//chart.bmson")"}})},
     },
     {"jobs/job.json"},
     "",
     worked_chart,
     "./out//chart.bmson",
     "out/chart.bmson",
     {"jobs", "out"}},
};

class EndToEndCharts : public testing::TestWithParam<chart_case> {};

TEST_P(EndToEndCharts, AreWrittenAndEchoed) {
    const chart_case& c = GetParam();
    sandbox s;
    for (const std::string& f : c.folders) fs::create_directories(s.dir / f);
    for (const auto& [name, bytes] : c.files) s.put(utf8_path(name), bytes);
    e2e::process_result r = s.run(c.args);
    EXPECT_EQ(r.out, success(c.debug, c.chart, c.echoed));
    EXPECT_EQ(r.err, file_text(c.warnings));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(s.text(utf8_path(c.written)), file_text(c.chart));
}

INSTANTIATE_TEST_SUITE_P(Cases, EndToEndCharts, testing::ValuesIn(chart_cases),
                         [](const testing::TestParamInfo<chart_case>& i) {
                             return std::string(i.param.name);
                         });

TEST(EndToEnd, AnExistingOutputIsReplacedCompletely) {
    sandbox s;
    s.put("song.mid", worked_midi);
    s.put("job.json", worked_job);
    s.put("out.bmson", std::string(5000, 'x'));
    e2e::process_result r = s.run({"job.json"});
    EXPECT_EQ(r.out, success("", worked_chart, "out.bmson"));
    EXPECT_EQ(s.text("out.bmson"), file_text(worked_chart));
    std::set<std::pair<std::string, std::string>> expected = {
        {"job.json", worked_job},
        {"out.bmson", file_text(worked_chart)},
        {"song.mid", worked_midi}};
    EXPECT_EQ(s.listing(), expected);
}

// --- names in Japanese ---

// Every line break is CR LF on Windows, and LF elsewhere.
bool host_line_breaks(std::string_view text) {
    for (std::size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1)) {
        bool cr = i > 0 && text[i - 1] == '\r';
#ifdef _WIN32
        if (!cr) return false;
#else
        if (cr) return false;
#endif
    }
    return true;
}

TEST(EndToEnd, JobMidiAndOutputFilesWithJapaneseNames) {
    sandbox s;
    s.put(u8"曲.mid", worked_midi);
    s.put(u8"ジョブ.json", job_with({{"wav_files", "[]"},
                                     {"midi_file", R"("曲.mid")"},
                                     {"bmson_file", R"("譜面.bmson")"}}));
    e2e::process_result r = s.run({"ジョブ.json"});
    EXPECT_EQ(r.out, success("", worked_chart, "譜面.bmson"));
    EXPECT_EQ(r.status, 0);
    const std::string file = s.text(u8"譜面.bmson");
    EXPECT_EQ(file, file_text(worked_chart));
    // The console echo begins with the file's text, line breaks and all.
    EXPECT_EQ(r.out.substr(0, file.size()), file);
    EXPECT_TRUE(host_line_breaks(file));
    EXPECT_TRUE(host_line_breaks(r.out));
}

} // namespace
} // namespace e2e
