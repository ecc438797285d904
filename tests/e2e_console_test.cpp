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

TEST(EndToEnd, end_of_input_at_the_final_wait) {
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
TEST(EndToEnd, usage) {
    const std::string usage =
        "smf2bmson 1.0.0 使い方: smf2bmson ジョブファイル.json（ジョブファイルをこのプログラムにド"
        "ラッグしても動きます）。詳しくは同梱の README.ja.md（英語は README.md）を見てください\n";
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

TEST(EndToEnd, end_of_input_after_a_failure) {
    sandbox s;
    e2e::process_result r = s.run({"missing.json"}, "");
    EXPECT_EQ(r.out, s.here(failed("", "ジョブファイル missing.json を開けません: "
                                       "ファイルまたはフォルダが見つかりません" +
                                           looked)));
    EXPECT_NE(r.status, 0);
}

TEST(EndToEnd, a_last_line_without_its_line_break_answers_the_wait) {
    sandbox s;
    e2e::process_result r = s.run({}, "y");
    EXPECT_EQ(r.out, failed("", "ジョブファイルが指定されていません。ジョブファイルをこのプログラム"
                                "にドラッグするか、コマンドラインで指定してください"));
    EXPECT_EQ(r.status, 0);
}

// --- the bundled example ---

const fs::path examples = EXAMPLES_DIR;

TEST(EndToEnd, example_generator_writes_the_bundled_midi_file) {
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

TEST(EndToEnd, bundled_example) {
    sandbox s;
    fs::create_directories(s.dir / "examples");
    for (const char* f : {"example.mid", "job.json"})
        fs::copy_file(examples / f, s.dir / "examples" / f);
    // The committed chart has LF line breaks whatever the host.
    const std::string chart = read(examples / "example.bmson");
    e2e::process_result r = s.run({"examples/job.json"});
    EXPECT_EQ(r.out, success(example_debug, chart, "examples/example.bmson"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(s.text("examples/example.bmson"), file_text(chart));
}

#ifndef _WIN32
TEST(EndToEnd, console_as_a_pipe) {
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
