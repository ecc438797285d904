// End-to-end runs that fail: each is reported in one line on the console, byte for byte, and
// leaves every file as it was.
#include "e2e.hpp"

#include "../convert/convert.hpp" // max_lines only: the program itself runs as a child

#include <gtest/gtest.h>

namespace e2e {
namespace {

// --- failures ---

struct failure_case {
    // Becomes the last part of the test's name, so each row needs its own, made of ASCII letters,
    // digits and underscores only; a space or hyphen would be rejected when GoogleTest registers
    // the suite.
    const char* name;
    // What follows the program's name on the command line, with names relative to the sandbox. An
    // empty list is a case of its own: the program started with no job at all.
    std::vector<std::string> args;
    // An empty optional and an empty string differ here: std::nullopt leaves job.json out of the
    // sandbox, while "" writes a file of 0 bytes, which is reported as empty and not as missing.
    std::optional<std::string> job;  // job.json, when there is one
    // Left out only where the missing MIDI file is the failure under test. Cases that fail while
    // the job is being read still get a file, so that a missing one can't be the reason for the
    // message.
    std::optional<std::string> midi; // song.mid, when there is one
    // Includes any debug lines printed before the failure, given as the first argument of
    // failed(). Both runs of a case are held to this one text, so it must not depend on whether
    // out.bmson already exists.
    std::string console;             // the whole console output
    // Folders to make before the first run, for paths that must turn out to be a folder. The
    // default lets the other rows end after the console text.
    std::vector<std::string> folders = {};
};

// A case is named by its name where a test shows its parameter.
void PrintTo(const failure_case& c, std::ostream* os) {
    *os << c.name;
}

// The valid song that the job failures share: a 14-byte header, an 8-byte track header and 8 bytes
// of events, 30 bytes in all. With the plain job it prints the debug line "0 60 1 7", where the
// first number is the channel and the last its keys_count entry. midi_truncated cuts off 2 bytes
// while the track's length still says 8, so the error points at offset 14, where that chunk
// starts.
const std::string one_note =
    smf::text(smf::file(120, {smf::hex("00 90 3C 40"      // 0: ch 0, note 60, velocity 64
                                       "00 FF 2F 00")})); // 0: End of Track

// For a key that is absent altogether. When a key is asked for shows in the debug text of each
// row: a missing bmson_file is reported after the note's line has been printed, the other keys
// before any line.
std::string missing_key(std::string_view key) {
    return "ジョブファイルに \"" + std::string(key) + "\" がありません";
}

// For a key whose value as a whole has the wrong type, as with keys_count set to 7. A bad entry
// inside an array has another message, which counts channels from 1 and array places from 0: in
// [7, "7"] the second entry is channel 2, place 1.
std::string not_array(std::string_view key) {
    return "ジョブファイルの \"" + std::string(key) + "\" が配列ではありません";
}

// Ends without a particle, as each row goes on with its own. The lines and columns in these
// messages count from 1: in a line that starts with two spaces and "midi_file": the value begins
// at column 16, which is where the unquoted song.mid is reported.
const std::string job_json = "ジョブファイル job.json ";
// For a file that could be opened but not parsed; one that can't be opened has a different
// message. Offsets count bytes from 0 at the start of the file: 14 for the header, 8 for the track
// header and 1 for the first delta time put the first event at offset 23, where the tempo of 0 and
// the stray data byte are reported.
const std::string midi_file = "MIDIファイル song.mid を読めません: ";

// What the system says of a path holding control characters: Windows allows none in names.
#ifdef _WIN32
const std::string cannot_find_control = "ファイル名に使えない文字が含まれています";
#else
// Elsewhere a line break or a tab is allowed in a file name, so the path is merely not found, and
// the text goes on with looked as for any other missing file.
const std::string cannot_find_control = "ファイルまたはフォルダが見つかりません" + looked;
#endif
// Follows the list of escapes found in the path. In C:\temp\new\bass.mid JSON reads \t, \n and \b
// as control characters, so the job parses and only opening the file fails. C:\Users is different:
// \U is no JSON escape, so the job itself is refused, at the U in column 20.
const std::string escapes_made = " は、JSONでは \\ から始まるエスケープとして制御文字になります。パ"
                                 "スの区切りには / か \\\\ を使ってください";

// Each row breaks one thing and keeps the rest valid, so the message can have only one cause. The
// debug text tells how far the run got: a keys_count of [] fails before the note's line, [0] after
// it, as "0 60 1 0". The rows use the strings defined above, which must stay above: constants like
// these are initialised in the order they are written. In too_many_bar_lines, 268435455 ticks at 4
// a bar need about 67 million lines; the message takes its limit from convert::max_lines, so it
// follows a change there.
const std::vector<failure_case> failure_cases = {
    {"silent_chord_notes_not_true_or_false",
     {"job.json"},
     job_with({{"silent_chord_notes", "1"}}),
     one_note,
     failed("", "ジョブファイルの \"silent_chord_notes\" が true でも false でもありません")},
    {"no_argument",
     {},
     worked_job,
     worked_midi,
     failed("",
            "ジョブファイルが指定されていません。ジョブファイルをこのプログラムにドラッグするか、"
            "コマンドラインで指定してください")},
    {"job_missing",
     {"nothing.json"},
     std::nullopt,
     one_note,
     failed("", "ジョブファイル nothing.json を開けません: ファイルまたはフォルダが見つかりません" +
                    looked)},
    {"job_is_a_folder",
     {"jobs"},
     std::nullopt,
     one_note,
     failed("", "ジョブファイル jobs を開けません: ファイルではなくフォルダです"),
     {"jobs"}},
    {"job_not_json",
     {"job.json"},
     "{\n  \"midi_file\": song.mid\n}",
     one_note,
     failed("", job_json + "を読めません: JSONの書き方が正しくありません（2行 16列）")},
    {"job_empty",
     {"job.json"},
     "",
     one_note,
     failed("", job_json + "は空です（0バイト）。エディターで保存されているか確かめてください")},
    {"job_key_written_twice",
     {"job.json"},
     [] {
         // A copy, so that the key added below stays out of the other rows built from base_job.
         job_keys keys = base_job;
         // Appended by hand because job_with replaces the value of a key that is already there and
         // would leave just one. Values are raw JSON text, hence the quotes inside the literal.
         keys.emplace_back("bmson_file", R"("other.bmson")");
         return job_text(keys);
     }(),
     one_note,
     failed("", job_json + "に \"bmson_file\" が2回書かれています（10行 3列）。1つにしてください")},
    {"info_member_written_twice",
     {"job.json"},
     job_with({{"info", R"({"title": "a", "title": "b"})"}}),
     one_note,
     failed("", job_json +
                    "の \"info\" に \"title\" が2回書かれています（9行 26列）。1つにしてください")},
    {"job_cut_short",
     {"job.json"},
     "{\n  \"midi_file\": ",
     one_note,
     failed("", job_json + "を読めません: JSONが途中で終わっています（2行 16列）")},
    {"job_not_utf8",
     {"job.json"},
     job_with({{"info", "{\"title\": \"\xff\"}"}}),
     one_note,
     failed("", job_json + "を読めません: UTF-8として正しくない文字があります（9行 22列）")},
    {"job_with_bom",
     {"job.json"},
     "\xEF\xBB\xBF" + job_with({}),
     one_note,
     failed("", job_json + "の先頭にBOMが付いています。BOMなしのUTF-8で保存してください")},
    {"job_number_beyond_doubles",
     {"job.json"},
     job_with({{"info", "{\"total\": 1e400}"}}),
     one_note,
     failed("", job_json + "を読めません: 数値が大きすぎます（9行 25列）")},
    {"top_level_not_an_object",
     {"job.json"},
     "[1, 2]",
     one_note,
     failed("", job_json + "の中身がJSONのオブジェクト（{ ... }）ではありません")},
    {"midi_file_missing",
     {"job.json"},
     job_without("midi_file"),
     one_note,
     failed("", missing_key("midi_file"))},
    {"keys_count_missing",
     {"job.json"},
     job_without("keys_count"),
     one_note,
     failed("", missing_key("keys_count"))},
    {"keys_offset_in_missing",
     {"job.json"},
     job_without("keys_offset_in"),
     one_note,
     failed("", missing_key("keys_offset_in"))},
    {"keys_offset_out_missing",
     {"job.json"},
     job_without("keys_offset_out"),
     one_note,
     failed("", missing_key("keys_offset_out"))},
    {"bgm_flag_missing",
     {"job.json"},
     job_without("bgm_flag"),
     one_note,
     failed("", missing_key("bgm_flag"))},
    {"wav_files_missing",
     {"job.json"},
     job_without("wav_files"),
     one_note,
     failed("", missing_key("wav_files"))},
    {"info_missing", {"job.json"}, job_without("info"), one_note, failed("", missing_key("info"))},
    {"bmson_file_missing",
     {"job.json"},
     job_without("bmson_file"),
     one_note,
     failed("0 60 1 7\n", missing_key("bmson_file"))},
    {"midi_file_not_a_string",
     {"job.json"},
     job_with({{"midi_file", "5"}}),
     one_note,
     failed("", "ジョブファイルの \"midi_file\" が文字列ではありません")},
    {"bmson_file_not_a_string",
     {"job.json"},
     job_with({{"bmson_file", "null"}}),
     one_note,
     failed("0 60 1 7\n", "ジョブファイルの \"bmson_file\" が文字列ではありません")},
    {"keys_count_not_an_array",
     {"job.json"},
     job_with({{"keys_count", "7"}}),
     one_note,
     failed("", not_array("keys_count"))},
    {"bgm_flag_not_an_array",
     {"job.json"},
     job_with({{"bgm_flag", "{}"}}),
     one_note,
     failed("", not_array("bgm_flag"))},
    {"wav_files_not_an_array",
     {"job.json"},
     job_with({{"wav_files", "\"a.wav\""}}),
     one_note,
     failed("", not_array("wav_files"))},
    {"info_not_an_object",
     {"job.json"},
     job_with({{"info", "[]"}}),
     one_note,
     failed("", "ジョブファイルの \"info\" がオブジェクトではありません")},
    {"table_entry_real",
     {"job.json"},
     job_with({{"keys_offset_in", "[60.5]"}}),
     one_note,
     failed("", "ジョブファイルの \"keys_offset_in\" のチャンネル 1（配列の 0 "
                "番）の値が64ビットに収まる整数"
                "ではありません")},
    {"table_entry_string",
     {"job.json"},
     job_with({{"keys_count", "[7, \"7\"]"}}),
     one_note,
     failed(
         "",
         "ジョブファイルの \"keys_count\" のチャンネル 2（配列の 1 番）の値が64ビットに収まる整数"
         "ではありません")},
    {"table_entry_beyond_64_bits",
     {"job.json"},
     job_with({{"keys_offset_out", "[9223372036854775808]"}}),
     one_note,
     failed("", "ジョブファイルの \"keys_offset_out\" のチャンネル 1（配列の 0 "
                "番）の値が64ビットに収まる整数"
                "ではありません")},
    {"key_range_0",
     {"job.json"},
     job_with({{"keys_count", "[0]"}}),
     one_note,
     failed(
         "0 60 1 0\n",
         "\"keys_count\" のチャンネル 1（配列の 0 番）の値が0です。レーン数は0以外にしてください")},
    {"key_range_0_on_a_background_channel",
     {"job.json"},
     job_with({{"keys_count", "[0]"}, {"bgm_flag", "[1]"}}),
     one_note,
     failed(
         "0 60 1 0\n",
         "\"keys_count\" のチャンネル 1（配列の 0 番）の値が0です。レーン数は0以外にしてください")},
    {"keys_count_too_short",
     {"job.json"},
     job_with({{"keys_count", "[]"}}),
     one_note,
     failed("",
            "\"keys_count\" にチャンネル 1（配列の 0 番）の値がありません（0 個しかありません）")},
    {"bgm_flag_too_short",
     {"job.json"},
     job_with({{"bgm_flag", "[]"}}),
     one_note,
     failed("0 60 1 7\n",
            "\"bgm_flag\" にチャンネル 1（配列の 0 番）の値がありません（0 個しかありません）")},
    {"midi_missing",
     {"job.json"},
     job_with({}),
     std::nullopt,
     failed("",
            "MIDIファイル song.mid を開けません: ファイルまたはフォルダが見つかりません" + looked)},
    {"midi_truncated",
     {"job.json"},
     job_with({}),
     one_note.substr(0, one_note.size() - 2),
     failed("", midi_file + "チャンクが途中で切れています（オフセット 14）")},
    {"midi_not_midi",
     {"job.json"},
     job_with({}),
     "RIFF....",
     failed("", midi_file + "Standard MIDI File ではありません（先頭が MThd ではありません）"
                            "（オフセット 0）")},
    {"midi_format_2",
     {"job.json"},
     job_with({}),
     smf::text(smf::cat({smf::header(2, 1, 120), smf::chunk("MTrk", smf::hex("00 FF 2F 00"))})),
     failed("", midi_file + "フォーマット2には対応していません（オフセット 8）")},
    {"midi_time_code_division",
     {"job.json"},
     job_with({}),
     smf::text(smf::file(0xE728, {smf::hex("00 FF 2F 00")})),
     failed("", midi_file + "SMPTEタイムコードの分解能には対応していません（オフセット 12）")},
    {"midi_data_byte_without_status",
     {"job.json"},
     job_with({}),
     smf::text(smf::file(120, {smf::hex("00 3C 40 00 FF 2F 00")})),
     failed("", midi_file + "ランニングステータスのないデータバイトがあります（オフセット 23）")},
    {"tempo_0",
     {"job.json"},
     job_with({}),
     smf::text(smf::file(120, {smf::hex("00 FF 51 03 00 00 00 00 FF 2F 00")})),
     failed("", midi_file + "テンポ設定の値が0です（オフセット 23）")},
    {"bar_length_0",
     {"job.json"},
     job_with({}),
     smf::text(smf::file(120, {smf::hex("00 FF 58 04 00 02 18 08" // 0: 0/4
                                        "00 90 3C 40"      // 0: a note, before any line is needed
                                        "78 FF 2F 00")})), // 120: End of Track needs a line
     failed("0 60 1 7\n", "拍子 0/4、分解能 120 では小節の長さが0になり、小節線を引けません（位置 "
                          "120）")},
    {"too_many_bar_lines",
     {"job.json"},
     job_with({}),
     smf::text(smf::file(
         1, {smf::hex("FF FF FF 7F FF 2F 00")})), // 268435455: End of Track, 4 ticks a bar
     failed("", "小節線が " + std::to_string(convert::max_lines) +
                    " 本を超えます（拍子 4/4、分解能 1、位置 268435455 まで）")},
    {"output_folder_missing",
     {"job.json"},
     job_with({{"bmson_file", R"("no/out.bmson")"}}),
     one_note,
     failed("0 60 1 7\n",
            "出力ファイル no/out.bmson を作れません: ファイルまたはフォルダが見つかりません" +
                looked)},
    {"output_is_a_folder",
     {"job.json"},
     job_with({{"bmson_file", R"("outdir")"}}),
     one_note,
     failed("0 60 1 7\n", "出力ファイル outdir を書き込めません: ファイルではなくフォルダです"),
     {"outdir"}},
    {"line_break_in_a_path",
     {"job.json"},
     job_with({{"midi_file", R"("new\nline.mid")"}}),
     one_note,
     failed("", "MIDIファイル new\\nline.mid を開けません: " + cannot_find_control +
                    "。パスの \\n" + escapes_made)},
    {"windows_path_with_single_backslashes",
     {"job.json"},
     job_with({{"midi_file", R"("C:\temp\new\bass.mid")"}}),
     one_note,
     failed("", "MIDIファイル C:\\temp\\new\\bass.mid を開けません: " + cannot_find_control +
                    "。パスの \\t、\\n、\\b" + escapes_made)},
    {"unknown_escape_in_a_path",
     {"job.json"},
     job_with({{"midi_file", R"("C:\Users\me\song.mid")"}}),
     one_note,
     failed("", job_json + "を読めません: 文字列の中の \\ の使い方が正しくありません（2行 20列）。"
                           "JSONでは \\ はエスケープの始まりです。パスの区切りには / か \\\\ を使"
                           "ってください")},
    {"comma_after_the_last_member",
     {"job.json"},
     "{\n  \"midi_file\": \"song.mid\",\n}\n",
     one_note,
     failed("", job_json + "を読めません: 最後の項目の後ろに余分なカンマがあります（3行 1列）")},
    {"comma_after_the_last_element",
     {"job.json"},
     job_with({{"keys_count", "[7, 7,]"}}),
     one_note,
     failed("", job_json + "を読めません: 最後の項目の後ろに余分なカンマがあります（5行 23列）")},
    {"comma_missing",
     {"job.json"},
     "{\n  \"midi_file\": \"song.mid\"\n  \"bmson_file\": \"out.bmson\"\n}\n",
     one_note,
     failed("", job_json + "を読めません: 項目の間のカンマが抜けています（3行 14列）")},
    {"comment",
     {"job.json"},
     "{\n  // the song\n  \"midi_file\": \"song.mid\"\n}\n",
     one_note,
     failed("", job_json + "を読めません: JSONにはコメントを書けません（2行 3列）")},
    {"single_quotes",
     {"job.json"},
     "{\n  'midi_file': 'song.mid'\n}\n",
     one_note,
     failed("", job_json +
                    "を読めません: 文字列が ' で囲まれています（2行 3列）。JSONでは \" で囲ん"
                    "でください")},
    {"key_without_quotes",
     {"job.json"},
     "{\n  midi_file: \"song.mid\"\n}\n",
     one_note,
     failed("", job_json + "を読めません: 項目名が \" で囲まれていません（2行 3列）")},
    {"cut_short_in_a_string",
     {"job.json"},
     "{\n  \"midi_file\": \"song",
     one_note,
     failed("", job_json + "を読めません: JSONが途中で終わっています（2行 21列）")},
    {"cut_short_in_a_literal",
     {"job.json"},
     "{\n  \"info\": tr",
     one_note,
     failed("", job_json + "を読めません: JSONが途中で終わっています（2行 13列）")},
    // A Standard MIDI File given as the job makes a job (e2e_starter_test.cpp); a RIFF MIDI
    // file, which the converter cannot read, is refused.
    {"riff_midi_file_given_as_the_job",
     {"job.json"},
     "RIFF" + smf::text(smf::be32(0)) + "RMID",
     one_note,
     failed("", job_json + "はMIDIファイルです。MIDIファイルではなくジョブファイル（.json）をド"
                           "ラッグするか、コマンドラインで指定してください")},
    {"binary_file_given_as_the_job",
     {"job.json"},
     smf::text(smf::hex("89 50 4E 47 0D 0A 1A 0A 00 00 00 0D 49 48 44 52")), // a PNG image's start
     one_note,
     failed("", job_json + "はテキストファイルではありません。ジョブファイル（.json）をドラッグ"
                           "するか、コマンドラインで指定してください")},
    {"job_in_utf16",
     {"job.json"},
     smf::text(smf::hex(
         "FF FE 7B 00 0A 00 7D 00 0A 00")), // Notepad's "Unicode": {} with a byte-order mark
     one_note,
     failed("", job_json + "はUTF-16で保存されています。BOMなしのUTF-8で保存してください")},
    {"job_in_utf16_without_bom",
     {"job.json"},
     smf::text(smf::hex("00 7B 00 0A 00 7D 00 0A")),
     one_note,
     failed("", job_json + "はUTF-16で保存されています。BOMなしのUTF-8で保存してください")},
    {"table_entry_whole_real",
     {"job.json"},
     job_with({{"keys_count", "[7.0]"}}),
     one_note,
     failed("", "ジョブファイルの \"keys_count\" のチャンネル 1（配列の 0 番）の値に小数点があり"
                "ます。小数点を付けずに 7 と書いてください")},
};

// Empty on purpose: it only ties the parameter type to the suite. The files of a case live in a
// sandbox made inside the test body.
class EndToEndFailures : public testing::TestWithParam<failure_case> {};

// Runs each case twice in one sandbox, first without an output file and then with an old one in
// place. The first run shows that a failure creates nothing, the second that it does not overwrite
// or remove an earlier chart.
TEST_P(EndToEndFailures, are_reported_in_one_line_and_write_nothing) {
    const failure_case& c = GetParam();
    // Local to the test, so no case sees the files of another and the cases can run in any order.
    sandbox s;
    // Asks whether the case has a job, not whether the job has any text; testing for an empty
    // string instead would turn job_empty into a missing file.
    if (c.job) s.put("job.json", *c.job);
    if (c.midi) s.put("song.mid", *c.midi);
    // Made before the listing is taken, so these folders count as part of the starting state and
    // not as something the program left behind.
    for (const std::string& f : c.folders) fs::create_directories(s.dir / f);

    // No output file is made, and nothing else either.
    auto before = s.listing();
    // No input is named, so run() supplies its default, which answers the wait for Enter at the
    // end.
    e2e::process_result r = s.run(c.args);
    EXPECT_EQ(r.out, s.here(c.console));
    // A reported failure still exits with 0 once the wait has been answered, so a script can't
    // tell it from success by the status; only the text differs. The runs in the console tests
    // that expect another status are those whose input has ended.
    EXPECT_EQ(r.status, 0);
    // Compares the whole sandbox and not just out.bmson, so a file left under some other name
    // fails the case too.
    EXPECT_EQ(s.listing(), before);

    // An existing output file stays as it was.
    s.put("out.bmson", "old chart");
    // Taken again because the old chart has just been added; against the first listing the
    // comparison below would always fail.
    before = s.listing();
    // Nothing is put back between the runs. This one relies on the check above having found the
    // job, the song and the folders unchanged.
    r = s.run(c.args);
    // The same text as before: an existing chart must not change what is reported, nor how far the
    // run gets before it fails.
    EXPECT_EQ(r.out, s.here(c.console));
    EXPECT_EQ(r.status, 0);
    // out.bmson is where the plain job writes its chart, so opening the output before all checks
    // have passed would show up here. In rows that name another output, or none, the old chart is
    // a bystander that must survive as well.
    EXPECT_EQ(s.listing(), before);
}

// Makes one test of each row, so a new failure needs only a new entry in failure_cases. The second
// argument has to match the class used by TEST_P.
INSTANTIATE_TEST_SUITE_P(Cases, EndToEndFailures, testing::ValuesIn(failure_cases),
                         [](const testing::TestParamInfo<failure_case>& i) {
                             // Without this function the tests would be numbered 0, 1, 2 and so
                             // on, and inserting a row would rename those after it. With it a case
                             // can be picked by name, as in --gtest_filter=*job_empty.
                             return std::string(i.param.name);
                         });

} // namespace
} // namespace e2e
