// Loading the job file and taking its keys, on job files written to a temporary folder.
#include "expected.hpp"
#include "job/job.hpp"
#include "sys/sys.hpp"
#include "temp_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

namespace {

namespace fs = std::filesystem;

// Drives the job functions end to end: a test hands a JSON text to load(), which writes it as
// job.json and passes the path to job::load_job, and the job::file that comes back goes to the
// functions that take single keys or whole tables. Failures are caught as text by failure_of and
// compared whole, so the wording, path and position in a message are part of what is held fixed.
// googletest builds a new fixture for each TEST_F, so no test sees another's folder object. The
// tests at the end need no file and call their functions on plain strings.
class Job : public ::testing::Test {
  protected:
    temp_folder tmp{"smf2bmson_job_test_"};
    // A reference into tmp, so it must be declared after tmp: members are initialized in the order
    // of their declaration.
    const fs::path& dir = tmp.dir;

    // Writes the text to a file in the folder and returns its path.
    std::string write(const std::string& name, std::string_view text) {
        std::string path = (dir / name).string();
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is handed on. Binary mode keeps the bytes as given, where a
        // text mode could turn \n into \r\n.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // The file name is the same on each call, so a second load() in a test overwrites the first
    // one's text. Tests that compare messages rebuild this path as dir / "job.json".
    job::file load(std::string_view text) { return job::load_job(write("job.json", text)); }
};

using expected::failure_of;

TEST_F(Job, LoadsAndTakesKeys) {
    job::file j = load(R"({
        "midi_file": "songs/曲.mid",
        "bmson_file": "out.bmson",
        "keys_count": [7, -7, 9223372036854775807],
        "keys_offset_in": [60, -9223372036854775808, 0],
        "keys_offset_out": [1, 0, -0],
        "bgm_flag": [0, true, 1.0, "x"],
        "wav_files": ["a.wav", 3, null],
        "info": {"title": "曲", "resolution": 1.5, "nested": {"b": 1, "a": 2}},
        "extra": {"ignored": [1, 2]}
    })");
    // The name is the whole path as it was given to load_job, not the file name alone; the
    // messages print it in that form.
    EXPECT_EQ(j.name, (dir / "job.json").string());
    EXPECT_EQ(job::string_key(j, "midi_file"), "songs/曲.mid");
    EXPECT_EQ(job::string_key(j, "bmson_file"), "out.bmson");

    convert::tables t = job::job_tables(j);
    // INT64_MAX must arrive exactly. Taken through a double it would round up to 2^63, which no
    // longer fits.
    EXPECT_EQ(t.key_range, (std::vector<std::int64_t>{7, -7, INT64_MAX}));
    EXPECT_EQ(t.key_offset_i, (std::vector<std::int64_t>{60, INT64_MIN, 0}));
    // The -0 ends up as plain 0 here, although the JSON value itself keeps its sign when written
    // back.
    EXPECT_EQ(t.key_offset_o, (std::vector<std::int64_t>{1, 0, 0}));
    // Any kind is taken; only 1, 1.0 and true count.
    EXPECT_EQ(t.bgm_flag, (std::vector<std::uint8_t>{0, 1, 1, 0}));

    // A span owns nothing, so j has to stay alive for as long as names is used.
    std::span<const json::value> names = job::wav_files(j);
    ASSERT_EQ(names.size(), 3u);
    // The entries are not checked for being strings: the number 3 and null come through as JSON
    // values, and only the array itself is required.
    EXPECT_EQ(json::value_text(names[1]), "3");
    EXPECT_EQ(json::value_text(names[2]), "null");

    // The members come back sorted by key at both levels, so "title", written first in the job, is
    // last here.
    EXPECT_EQ(json::value_text(job::job_info(j)), R"({
  "nested": {
    "a": 2,
    "b": 1
  },
  "resolution": 1.5,
  "title": "曲"
})");
}

TEST_F(Job, EmptyTablesAndInfo) {
    job::file j = load(R"({"keys_count": [], "keys_offset_in": [], "keys_offset_out": [],
                          "bgm_flag": [], "wav_files": [], "info": {}})");
    convert::tables t = job::job_tables(j);
    // An empty array is a valid table, unlike an absent key, which fails.
    EXPECT_TRUE(t.key_range.empty() && t.key_offset_i.empty() && t.key_offset_o.empty() &&
                t.bgm_flag.empty());
    EXPECT_TRUE(job::wav_files(j).empty());
    EXPECT_EQ(json::value_text(job::job_info(j)), "{}");
}

TEST_F(Job, LoadFailures) {
    std::string missing = (dir / "none.json").string();
    EXPECT_EQ(failure_of([&] { job::load_job(missing); }),
              "ジョブファイル " + missing +
                  " を開けません: ファイルまたはフォルダが見つかりません");
    // A folder can exist and still not be a job, so it gets a reason of its own instead of the one
    // for a missing file.
    EXPECT_EQ(failure_of([&] { job::load_job(dir.string()); }),
              "ジョブファイル " + dir.string() + " を開けません: ファイルではなくフォルダです");
    // With no path to print, the message is a separate sentence and not the usual one with a gap
    // in it.
    EXPECT_EQ(failure_of([&] { job::load_job(""); }), "ジョブファイル のパスが空です");

    // What follows the three BOM bytes is a valid empty object, so the BOM alone causes the
    // failure.
    std::string bom = write("bom.json", "\xEF\xBB\xBF{}");
    EXPECT_EQ(failure_of([&] { job::load_job(bom); }),
              "ジョブファイル " + bom +
                  " の先頭にBOMが付いています。BOMなしのUTF-8で保存してください");
    // The position is that of the last character of the unexpected token.
    std::string bad = write("bad.json", "{\n  \"midi_file\": \"a.mid\"\n  \"info\": {}\n}");
    EXPECT_EQ(failure_of([&] { job::load_job(bad); }),
              "ジョブファイル " + bad + " を読めません: 項目の間のカンマが抜けています（3行 8列）");
    std::string huge = write("huge.json", R"({"info": {"x": 1e400}})");
    // The number 1e400 stands in columns 16 to 20 and is reported at its last digit.
    EXPECT_EQ(failure_of([&] { job::load_job(huge); }),
              "ジョブファイル " + huge + " を読めません: 数値が大きすぎます（1行 20列）");
}

// Notes of the author's may repeat; the eight keys and the members of "info" may not.
TEST_F(Job, KeysOnceNotesAgain) {
    // "//" repeats at the top level, "y" inside a key that is not one of the eight, and "z" one
    // level below the members of "info". The three repeats are accepted.
    job::file j = load(R"({"//": "a", "//": "b", "x": {"y": 1, "y": 2}, "midi_file": "a.mid",
                          "info": {"title": "曲", "extra": {"z": 1, "z": 2}}})");
    EXPECT_EQ(job::string_key(j, "midi_file"), "a.mid");
    std::string path = (dir / "job.json").string();
    // Column 21 is the opening quote of the second "keys_count". Repeated keys are reported at
    // their start, unlike unexpected tokens, which are reported at their end.
    EXPECT_EQ(failure_of([&] { load(R"({"keys_count": [7], "keys_count": [1]})"); }),
              "ジョブファイル " + path +
                  " に \"keys_count\" が2回書かれています（1行 21列）。1つにしてください");
}

TEST_F(Job, KeyFailures) {
    // An array is valid JSON, so loading succeeds and the failure comes when the first key is
    // asked for.
    job::file not_object = load("[1, 2]");
    std::string path = (dir / "job.json").string();
    EXPECT_EQ(failure_of([&] { job::key(not_object, "midi_file"); }),
              "ジョブファイル " + path + " の中身がJSONのオブジェクト（{ ... }）ではありません");

    job::file j = load(R"({"midi_file": 5, "bmson_file": ["x"], "wav_files": {}, "info": [],
                          "keys_count": 7, "keys_offset_in": [1]})");
    EXPECT_EQ(failure_of([&] { job::key(j, "bgm_flag"); }),
              "ジョブファイルに \"bgm_flag\" がありません");
    EXPECT_EQ(failure_of([&] { job::string_key(j, "midi_file"); }),
              "ジョブファイルの \"midi_file\" が文字列ではありません");
    EXPECT_EQ(failure_of([&] { job::string_key(j, "bmson_file"); }),
              "ジョブファイルの \"bmson_file\" が文字列ではありません");
    // Keys are matched with their case: "midi_file" is present, yet "MIDI_FILE" counts as missing.
    EXPECT_EQ(failure_of([&] { job::string_key(j, "MIDI_FILE"); }),
              "ジョブファイルに \"MIDI_FILE\" がありません");
    EXPECT_EQ(failure_of([&] { job::wav_files(j); }),
              "ジョブファイルの \"wav_files\" が配列ではありません");
    EXPECT_EQ(failure_of([&] { job::job_info(j); }),
              "ジョブファイルの \"info\" がオブジェクトではありません");
    // "keys_offset_out" and "bgm_flag" are missing as well, but "keys_count" is looked at first
    // and its wrong kind is what gets reported.
    EXPECT_EQ(failure_of([&] { job::job_tables(j); }),
              "ジョブファイルの \"keys_count\" が配列ではありません");
}

TEST_F(Job, TablesTakenInOrder) {
    // "keys_count" is taken first, then "keys_offset_in", "keys_offset_out", "bgm_flag".
    const std::pair<const char*, const char*> cases[] = {
        {R"({})", "ジョブファイルに \"keys_count\" がありません"},
        {R"({"keys_count": [1]})", "ジョブファイルに \"keys_offset_in\" がありません"},
        {R"({"keys_count": [1], "keys_offset_in": [1]})",
         "ジョブファイルに \"keys_offset_out\" がありません"},
        {R"({"keys_count": [1], "keys_offset_in": [1], "keys_offset_out": [1]})",
         "ジョブファイルに \"bgm_flag\" がありません"},
        {R"({"keys_count": [1], "keys_offset_in": [1], "keys_offset_out": [1], "bgm_flag": 1})",
         "ジョブファイルの \"bgm_flag\" が配列ではありません"},
    };
    // Each text satisfies one table more than the one before, so the failure moves on by one key.
    // The last text has the four keys and fails on the kind of "bgm_flag".
    for (const auto& [text, description] : cases) {
        job::file j = load(text);
        EXPECT_EQ(failure_of([&] { job::job_tables(j); }), description) << text;
    }
}

TEST_F(Job, TableEntriesMustBe64BitIntegers) {
    const std::string beyond = "の値が64ビットに収まる整数ではありません";
    // A whole number written as a real is told apart from a true overflow.
    const std::pair<const char*, std::string> bad[] = {
        {"7.0", "の値に小数点があります。小数点を付けずに 7 と書いてください"},
        {"7e0", "の値に小数点があります。小数点を付けずに 7 と書いてください"},
        {"-3.00", "の値に小数点があります。小数点を付けずに -3 と書いてください"},
        {"7.5", beyond},
        {"1e30", beyond},
        {"9223372036854775807.0", beyond}, // the double is 2^63
        {"\"7\"", beyond},
        {"null", beyond},
        {"true", beyond},
        {"9223372036854775808", beyond},
        {"-9223372036854775809", beyond},
        {"123456789012345678901234567890", beyond},
        {"[7]", beyond},
        {"{}", beyond}};
    // The three integer tables share one rule, so each bad entry is tried in each of them;
    // "bgm_flag" is left out because it takes values of any kind.
    const char* keys[] = {"keys_count", "keys_offset_in", "keys_offset_out"};
    for (const char* key : keys)
        for (const auto& [entry, tail] : bad) {
            std::string tables;
            // For key "keys_offset_in" and entry 7.0 this builds [1, 2, 7.0] for that key and [1,
            // 2, 3] for the other two. The bad entry has index 2, which the message gives as
            // channel 3, counted from 1, and as array entry 2, counted from 0.
            for (const char* k : keys)
                tables += std::string("\"") + k + "\": [1, 2, " +
                          (k == std::string(key) ? entry : "3") + "], ";
            // Each table ends in a comma and a space, so "bgm_flag" must follow to keep the text
            // valid JSON.
            job::file j = load("{" + tables + "\"bgm_flag\": []}");
            EXPECT_EQ(failure_of([&] { job::job_tables(j); }),
                      std::string("ジョブファイルの \"") + key +
                          "\" のチャンネル 3（配列の 2 番）" + tail)
                << key << " " << entry;
        }
}

// The members for long notes: optional, taken as written, and refused with the entry and what
// is allowed.
TEST_F(Job, LongNoteMembers) {
    // A complete job of two channels that passes by itself, so a failure below comes from the one
    // member added to it.
    const std::string tables = R"("keys_count": [7, 7], "keys_offset_in": [60, 60],
        "keys_offset_out": [1, 1], "bgm_flag": [0, 0], "wav_files": ["a.wav", "b.wav"])";
    // Leaving both members out is no failure: the minimums stay empty and the flag false.
    convert::tables none = job::job_tables(load("{" + tables + "}"));
    EXPECT_TRUE(none.long_note_min.empty());
    EXPECT_FALSE(none.velocity_0_is_note_off);
    convert::tables t = job::job_tables(
        load("{" + tables + R"(, "long_note_min": [0.5, 2], "velocity_0_is_note_off": true})"));
    // The integer 2 is accepted beside the real 0.5, and both arrive as doubles.
    EXPECT_EQ(t.long_note_min, (std::vector<double>{0.5, 2.0}));
    EXPECT_TRUE(t.velocity_0_is_note_off);

    const std::string allowed =
        " は使えません。0 以上の数（四分音符いくつ分か）を書いてください。0 "
        "はロングノートにしないチャンネルです";
    // The offending value is quoted as JSON text, so the string "1" shows its quotes and cannot be
    // mistaken for the number 1. The flag takes true or false alone: 1 is refused here, although
    // it counts as set in "bgm_flag".
    const std::pair<std::string, std::string> bad[] = {
        {R"("long_note_min": 1)", "ジョブファイルの \"long_note_min\" "
                                  "が配列ではありません。チャンネルごとに、ロングノートにす"
                                  "る長さ（四分音符いくつ分か、0 以上の数）を並べてください"},
        {R"("long_note_min": [1, -0.5])",
         "ジョブファイルの \"long_note_min\" のチャンネル 2（配列の 1 番）の値 -0.5" + allowed},
        {R"("long_note_min": ["1"])",
         "ジョブファイルの \"long_note_min\" のチャンネル 1（配列の 0 番）の値 \"1\"" + allowed},
        {R"("long_note_min": [null, 1])",
         "ジョブファイルの \"long_note_min\" のチャンネル 1（配列の 0 番）の値 null" + allowed},
        {R"("long_note_min": [1, 1, 1])",
         "ジョブファイルの \"long_note_min\" の項目が 3 個あり、\"wav_files\" の 2 個より多いで"
         "す。項目は \"wav_files\" のチャンネルの数までにしてください"},
        {R"("velocity_0_is_note_off": 1)", "ジョブファイルの \"velocity_0_is_note_off\" の値 1 "
                                           "は使えません。true か false を書いてくだ"
                                           "さい"},
        {R"("velocity_0_is_note_off": "true")", "ジョブファイルの \"velocity_0_is_note_off\" の値 "
                                                "\"true\" は使えません。true か false を書"
                                                "いてください"},
    };
    for (const auto& [member, description] : bad) {
        job::file j = load("{" + tables + ", " + member + "}");
        EXPECT_EQ(failure_of([&] { job::job_tables(j); }), description) << member;
    }
}

// A path that JSON's escapes turned into control characters: the description shows it as
// typed and names each escape that a backslash before a letter makes, once; other controls
// are shown as \u escapes but are no Windows path's doing.
TEST(JobPathHint, EachEscapeNamed) {
    const std::string tail = " は、JSONでは \\ から始まるエスケープとして制御文字になります。パスの"
                             "区切りには / か \\\\ を使ってください";
    // The C++ escapes stand for what JSON decoding leaves: "C:\temp" holds a tab where \t was
    // typed. In "a\nb\nc" the newline occurs twice but is named once. The last path has a control
    // character that no letter escape makes, so there is no hint and even the \x01 stays raw.
    const std::pair<std::string, std::string> cases[] = {
        {"C:\temp\new\bass.mid", "C:\\temp\\new\\bass.mid X。パスの \\t、\\n、\\b" + tail},
        {"D:\folder\round.mid", "D:\\folder\\round.mid X。パスの \\f、\\r" + tail},
        {"a\nb\nc", "a\\nb\\nc X。パスの \\n" + tail},
        {"x\x1b\x7f\t", "x\\u001B\\u007F\\t X。パスの \\t" + tail},
        {"plain.mid", "plain.mid X"},
        {"\x01.mid", "\x01.mid X"},
    };
    // The inner function throws a message containing the path, as a failed open would, and
    // with_path_hint must rewrite that message on its way out. The X shows where the rest of the
    // message ends and the hint begins.
    for (const auto& [path, said] : cases)
        EXPECT_EQ(failure_of(
                      [&] { job::with_path_hint(path, [&] { throw sys::failure(path + " X"); }); }),
                  said)
            << said;
}

// What a file given as the job is, told by its first bytes where it is no text or empty.
TEST(JobContent, FilesThatAreNoJobAreNamed) {
    using namespace std::string_literals;
    const std::string midi =
        "ジョブファイル job.json はMIDIファイルです。MIDIファイルではなくジョ"
        "ブファイル（.json）をドラッグするか、コマンドラインで指定してください";
    const std::string binary = "ジョブファイル job.json はテキストファイルではありません。ジョブフ"
                               "ァイル（.json）をドラッグするか、コマンドラインで指定してください";
    const std::string none = "(no failure)";
    // The s suffix keeps the zero bytes, at which a plain literal would be cut. A zero byte marks
    // the content as binary, but only near the start: at offset 7998 (8 + 7990) it is found, at
    // offset 9008 it is not looked for. UTF-16 text is full of zero bytes too and must pass, so
    // that the reader can name the encoding.
    const std::pair<std::string, std::string> cases[] = {
        {"{}", none},
        {"", "ジョブファイル job.json "
             "は空です（0バイト）。エディターで保存されているか確かめてください"},
        {" ", none},    // blank: the reader says the text ends early
        {"\xFF", none}, // not UTF-8, but text to this look: the reader tells the rest
        {"MThd\0\0\0\6"s, midi},
        {"RIFF\x10\0\0\0RMIDdata"s, midi},
        {"RIFF\x10\0\0\0WAVEfmt "s, binary},
        {"\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, binary},
        {"{\"a\": 1}"s + std::string(7990, ' ') + std::string(1, '\0'), binary},
        {"{\"a\": 1}"s + std::string(9000, ' ') + std::string(1, '\0'), none},
        {"\xFF\xFE{\0"s, none}, // UTF-16, which the reader names
        {"{\0\"\0"s, none},
    };
    // The check takes the content and the name separately, so no file has to exist.
    for (const auto& [in, said] : cases)
        EXPECT_EQ(failure_of([&] { job::check_job_content(in, "job.json"); }), said) << in;
}

TEST(JobConsole, OneLineDescriptions) {
    // Line breaks stay visible as \n and \r, while the tab and the DEL byte become spaces. The
    // literal is split after \x7f because the e that follows would otherwise be read as another
    // hex digit.
    EXPECT_EQ(sys::one_line("a\nb\rc\td\x7f"
                            "e 曲"),
              "a\\nb\\rc d e 曲");
}

} // namespace
