// End-to-end runs as a person at the console sees them: the wait at the end and the end of
// input, the usage line, and the bundled example's whole output, also through a pipe.
#include "e2e.hpp"
#include "expected.hpp"

#include <gtest/gtest.h>

#include <cstdio>

namespace e2e {
namespace {

using expected::worked_chart;

// --- the end of input ---

const std::string no_enter = "入力が終わっているため、ENTERキーを待てませんでした";

TEST(EndToEnd, EndOfInputAtTheFinalWait) {
    sandbox s;
    s.put("song.mid", worked_midi);
    s.put("job.json", worked_job);
    for (const std::optional<std::string>& input :
         {std::optional<std::string>(""), std::optional<std::string>()}) {
        fs::remove(s.dir / "out.bmson");
        e2e::process_result r = s.run({"job.json"}, input);
        // The chart is written before the wait, and stays.
        EXPECT_EQ(r.out, success("", worked_chart, "out.bmson") + failed("", no_enter));
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(s.text("out.bmson"), file_text(worked_chart));
    }
}

// The usage line, where the argument asks for it and names no file; then the wait, as always.
TEST(EndToEnd, Usage) {
    const std::string usage =
        "smf2bmson 1.0.0 使い方: smf2bmson ジョブファイル.json（ジョブの譜面を書き出します）、"
        "smf2bmson 曲.mid（MIDIファイルから最初のジョブファイルを曲の横に作ります）、smf2bmson "
        "--help（この説明。-h、/?、--version も同じ）。ファイルはこのプログラムにドラッグしても"
        "かまいません。詳しくは同梱の README.ja.md（英語は README.md）を見てください\n";
    for (const char* arg : {"--help", "-h", "/?", "--version"}) {
        sandbox s;
        e2e::process_result r = s.run({arg});
        EXPECT_EQ(r.out, file_text(usage + prompt)) << arg;
        EXPECT_EQ(r.status, 0) << arg;
    }
    // A file of that name is a job file.
    sandbox s;
    s.put("-h", job_with({}));
    s.put("song.mid", smf::text(smf::file(120, {smf::hex("00 FF 2F 00")})));
    e2e::process_result r = s.run({"-h"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(s.has("out.bmson"));
}

TEST(EndToEnd, EndOfInputAfterAFailure) {
    sandbox s;
    e2e::process_result r = s.run({"missing.json"}, "");
    EXPECT_EQ(r.out, s.here(failed("", "ジョブファイル missing.json を開けません: "
                                       "ファイルまたはフォルダが見つかりません" +
                                           looked)));
    EXPECT_NE(r.status, 0);
}

TEST(EndToEnd, ALastLineWithoutItsLineBreakAnswersTheWait) {
    sandbox s;
    e2e::process_result r = s.run({}, "y");
    EXPECT_EQ(r.out, failed("", "ジョブファイルが指定されていません。ジョブファイルをこのプログラム"
                                "にドラッグするか、コマンドラインで指定してください"));
    EXPECT_EQ(r.status, 0);
}

// --- slips: a warning line each on standard error, the chart written, standard output as ever ---

// Notes on channels 1, 3 and 10 (0, 2 and 9 in the job's arrays).
const std::string three_channels =
    smf::text(smf::file(480, {smf::cat({smf::note_on(0, 0, 60, 100), smf::note_on(0, 2, 62, 100),
                                        smf::note_on(0, 9, 36, 100), smf::note_on(480, 9, 38, 100),
                                        smf::end_of_track()})}));

const std::string dropped =
    "警告: wav_files の項目が 1 個しかないため、項目のないチャンネルのノート 3 個を譜面に入れません"
    "でした（チャンネル 3（配列の 2 番）の 1 個、チャンネル 10（配列の 9 番）の 2 個）。入れるに"
    "は、そのチャンネルまで wav_files に音声ファイル名を足してください\n";

struct slip_case {
    const char* name;
    std::string job;
    std::vector<std::string> args;
    std::string debug; // the debug lines, as without the slip
    std::string warnings;
};

void PrintTo(const slip_case& c, std::ostream* os) {
    *os << c.name;
}

const std::string ten = "[7, 7, 7, 7, 7, 7, 7, 7, 7, 7]";

const std::vector<slip_case> slip_cases = {
    {"short_wav_files", job_with({}), {"job.json"}, "0 60 1 7\n", dropped},
    {"flags_neither_0_nor_1",
     job_with({{"wav_files", R"(["a", "", "c", "", "", "", "", "", "", "j"])"},
               {"keys_count", ten},
               {"keys_offset_in", ten},
               {"keys_offset_out", ten},
               {"bgm_flag", R"(["1", 1.0, true, 0, 0.0, false, 2, null, [1], {"a": 1}, -1])"}}),
     {"job.json"},
     "0 7 7 7\n2 7 7 7\n9 7 7 7\n9 7 7 7\n",
     "警告: bgm_flag に 0 でも 1 でもない値があり、0 とみなしました（チャンネル 1（配列の 0 番）の "
     "\"1\"、チャンネル 7（配列の 6 番）の 2、チャンネル 8（配列の 7 番）の null、チャンネル "
     "9（配列"
     "の 8 番）の […]、チャンネル 10（配列の 9 番）の {…}、チャンネル 11（配列の 10 番）の "
     "-1）。BGM "
     "にするチャンネルは 1、しないチャンネルは 0 にしてください\n"},
    {"names_not_strings",
     job_with({{"wav_files", R"([1, null, "c", true, ["x"], "", "", "", "", 1.5])"},
               {"keys_count", ten},
               {"keys_offset_in", ten},
               {"keys_offset_out", ten},
               {"bgm_flag", "[0, 0, 0, 0, 0, 0, 0, 0, 0, 1]"}}),
     {"job.json"},
     "0 7 7 7\n2 7 7 7\n9 7 7 7\n9 7 7 7\n",
     "警告: wav_files に文字列でない項目があり、そのまま譜面のチャンネル名にしました（チャンネル "
     "1（"
     "配列の 0 番）の 1、チャンネル 2（配列の 1 番）の null、チャンネル 4（配列の 3 番）の true、"
     "チャンネル 5（配列の 4 番）の […]、チャンネル 10（配列の 9 番）の "
     "1.5）。プレイヤーはこれを音声"
     "ファイルとして読みません。音声ファイル名を \"\" で囲んで書いてください\n"},
    {"extra_arguments",
     job_with({{"wav_files", R"(["a", "", "c", "", "", "", "", "", "", "j"])"},
               {"keys_count", ten},
               {"keys_offset_in", ten},
               {"keys_offset_out", ten},
               {"bgm_flag", "[0, 0, 0, 0, 0, 0, 0, 0, 0, 1]"}}),
     {"job.json", "song.mid", "two words"},
     "0 7 7 7\n2 7 7 7\n9 7 7 7\n9 7 7 7\n",
     "警告: 2つ目からの引数は使いません（song.mid、two words）。一度に扱うのは最初のファイルだけで"
     "す。ほかのファイルは1つずつ渡してください\n"},
    {"all_at_once",
     job_with({{"wav_files", "[false]"}, {"bgm_flag", "[\"0\"]"}}),
     {"job.json", "x"},
     "0 60 1 7\n",
     "警告: 2つ目からの引数は使いません（x）。一度に扱うのは最初のファイルだけです。ほかのファイル"
     "は1つずつ渡してください\n" +
         dropped +
         "警告: bgm_flag に 0 でも 1 でもない値があり、0 とみなしました（チャンネル 1（配列の 0 "
         "番）"
         "の \"0\"）。BGM にするチャンネルは 1、しないチャンネルは 0 にしてください\n"
         "警告: wav_files "
         "に文字列でない項目があり、そのまま譜面のチャンネル名にしました（チャンネル "
         "1（配列の 0 番）の "
         "false）。プレイヤーはこれを音声ファイルとして読みません。音声ファイル名"
         "を \"\" で囲んで書いてください\n"},
};

class EndToEndSlips : public testing::TestWithParam<slip_case> {};

TEST_P(EndToEndSlips, WarnOnStandardErrorAndStillWriteTheChart) {
    const slip_case& c = GetParam();
    sandbox s;
    s.put("song.mid", three_channels);
    s.put("job.json", c.job);
    e2e::process_result r = s.run(c.args);
    EXPECT_EQ(r.err, file_text(c.warnings));
    ASSERT_TRUE(s.has("out.bmson"));
    // Standard output is what it always was: the debug lines, the chart, the closing lines.
    std::string chart = s.text("out.bmson");
    std::erase(chart, '\r');
    EXPECT_EQ(r.out, success(c.debug, chart, "out.bmson"));
    EXPECT_EQ(r.status, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, EndToEndSlips, testing::ValuesIn(slip_cases),
                         [](const testing::TestParamInfo<slip_case>& i) {
                             return std::string(i.param.name);
                         });

// A chart given in the job's place is named as one, and the program it wants.
TEST(EndToEnd, ChartGivenAsTheJob) {
    sandbox s;
    s.put("song.mid", worked_midi);
    s.put("job.json", worked_job);
    ASSERT_EQ(s.run({"job.json"}).status, 0);
    const auto before = s.listing();
    e2e::process_result r = s.run({"out.bmson"});
    EXPECT_EQ(r.out,
              failed("", "ジョブファイル out.bmson は bmson の譜面ファイルです。譜面を確か"
                         "めるには bmson-preview に渡してください（smf2bmson に渡すのはジョブ"
                         "ファイル（.json）か、ジョブを作るMIDIファイルです）"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(s.listing(), before);
}

// --- the bundled example ---

const fs::path examples = EXAMPLES_DIR;

TEST(EndToEnd, ExampleGeneratorWritesTheBundledMidiFile) {
    sandbox s;
    e2e::process_result r = e2e::run_process(MAKE_EXAMPLE_EXE, {"made.mid"}, s.dir, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(s.text("made.mid"), read(examples / "example.mid"));
}

const std::string example_debug = "0 60 1 7\n"
                                  "2 0 0 1\n"
                                  "0 60 1 7\n"
                                  "0 60 1 7\n"
                                  "0 60 1 7\n"
                                  "0 60 1 7\n"
                                  "2 0 0 1\n"
                                  "0 60 1 7\n"
                                  "0 60 1 7\n"
                                  "0 60 1 7\n"
                                  "0 60 1 7\n"
                                  "3 0 8 1\n"
                                  "1 48 1 7\n"
                                  "2 0 0 1\n"
                                  "0 60 1 7\n"
                                  "1 48 1 7\n"
                                  "1 48 1 7\n"
                                  "3 0 8 1\n"
                                  "1 48 1 7\n"
                                  "1 48 1 7\n"
                                  "1 48 1 7\n"
                                  "3 0 8 1\n"
                                  "1 48 1 7\n"
                                  "1 48 1 7\n"
                                  "2 0 0 1\n"
                                  "1 48 1 7\n"
                                  "3 0 8 1\n"
                                  "1 48 1 7\n";

TEST(EndToEnd, BundledExample) {
    sandbox s;
    fs::create_directories(s.dir / "examples");
    for (const char* f : {"example.mid", "job.json"})
        fs::copy_file(examples / f, s.dir / "examples" / f);
    // The committed chart has LF line breaks whatever the host.
    const std::string chart = read(examples / "example.bmson");
    e2e::process_result r = s.run({"examples/job.json"});
    EXPECT_EQ(r.out, success(example_debug, chart, "examples/example.bmson"));
    // Its channel 5 shows what becomes of notes without a sound file.
    EXPECT_EQ(r.err, file_text("警告: wav_files の項目が 4 個しかないため、項目のないチャンネルの"
                               "ノート 1 個を譜面に入れませんでした（チャンネル 5（配列の 4 番）の"
                               " 1 個）。入れるには、そのチャンネルまで wav_files に音声ファイル名"
                               "を足してください\n"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(s.text("examples/example.bmson"), file_text(chart));
}

#ifndef _WIN32
TEST(EndToEnd, ConsoleAsAPipe) {
    // The chart's echo is copied to the console by the system where it can be: a pipe, as a
    // script reading the output has, must get the same text as a file.
    sandbox s;
    fs::create_directories(s.dir / "examples");
    for (const char* f : {"example.mid", "job.json"})
        fs::copy_file(examples / f, s.dir / "examples" / f);
    const std::string command = "cd '" + s.dir.string() + "' && printf '\\n' | '" +
                                fs::path(SMF2BMSON_EXE).string() + "' examples/job.json";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    EXPECT_EQ(::pclose(pipe), 0);
    EXPECT_EQ(out,
              success(example_debug, read(examples / "example.bmson"), "examples/example.bmson"));
}
#endif

} // namespace
} // namespace e2e
