// End-to-end runs of a MIDI file given in the job's place: the table of its channels, the starter
// job written beside it (byte for byte, and valid against the schema where Python runs), the
// job converting without a failure, and a second drop that writes nothing.
#include "e2e.hpp"

#include <gtest/gtest.h>

namespace e2e {
namespace {

// --- MIDI fixtures ---

smf::bytes meta(std::uint8_t type, std::string_view text) {
    return smf::cat({{0x00, 0xFF, type},
                     smf::vlq(std::uint32_t(text.size())),
                     smf::bytes(text.begin(), text.end())});
}

smf::bytes track_name(std::string_view text) {
    return meta(0x03, text);
}

smf::bytes program(std::uint8_t channel, std::uint8_t p) {
    return {0x00, std::uint8_t(0xC0 | channel), p};
}

// A note of a quarter at 480 ticks per quarter, ended by a Note Off, or by a Note On of
// velocity 0 where `off` is false.
smf::bytes note(std::uint8_t channel, std::uint8_t n, bool off = true) {
    return smf::cat({smf::note_on(0, channel, n, 100),
                     smf::vlq(480),
                     {std::uint8_t((off ? 0x80 : 0x90) | channel), n, 0}});
}

// Format 0: a piano, a bass and drums in one track named after the song.
const std::string format0 = smf::text(smf::file(
    480, {smf::cat({track_name("Night Drive"), smf::set_tempo(0, 500000), program(0, 0),
                    program(1, 33), note(0, 60), note(0, 64), note(0, 67), note(1, 40), note(1, 47),
                    note(9, 36), note(9, 38), note(9, 42), smf::end_of_track()})}));

// Format 1 with a conductor track and a track per part: names in UTF-8 and in Shift_JIS, a
// channel left out (3), and a track that holds two channels, which go by their programs.
const std::string format1 = smf::text(smf::file(
    480, {smf::cat({track_name("夜の道"), smf::set_tempo(0, 500000), smf::end_of_track()}),
          smf::cat({track_name("ピアノ"), program(0, 0), note(0, 72), note(0, 84), note(0, 79),
                    smf::end_of_track()}),
          // "ベース" in Shift_JIS.
          smf::cat({track_name("\x83\x78\x81\x5B\x83\x58"), program(1, 33), note(1, 28),
                    smf::end_of_track()}),
          smf::cat({track_name("Pads"), program(3, 89), program(4, 48), note(3, 60), note(4, 55),
                    note(4, 62), smf::end_of_track()})}));

// A sixteenth note, sounding for a thirty-second, after `rest` ticks.
smf::bytes hit(std::uint8_t channel, std::uint8_t n, std::uint32_t rest) {
    return smf::cat(
        {smf::note_on(rest, channel, n, 100), smf::vlq(60), {std::uint8_t(0x80 | channel), n, 0}});
}

// The tune on channel 2 over a bass on channel 1 that has more notes a quarter note long:
// sixteenth notes, eight a second at 120 BPM, and the drums.
smf::bytes tune_track() {
    smf::bytes t = smf::cat({track_name("Lead"), program(1, 80)});
    for (int i = 0; i < 16; ++i) {
        const smf::bytes h = hit(1, std::uint8_t(72 + i % 5), i ? 60 : 0);
        t.insert(t.end(), h.begin(), h.end());
    }
    return smf::cat({t, smf::end_of_track()});
}

smf::bytes bass_track() {
    smf::bytes t = smf::cat({track_name("Bass"), program(0, 33)});
    for (int i = 0; i < 17; ++i) {
        const smf::bytes n = note(0, std::uint8_t(36 + i % 2 * 7));
        t.insert(t.end(), n.begin(), n.end());
    }
    return smf::cat({t, smf::end_of_track()});
}

const std::string tune_second = smf::text(smf::file(
    480, {smf::cat({track_name("Lead Sheet"), smf::set_tempo(0, 500000), smf::end_of_track()}),
          bass_track(), tune_track(), smf::cat({note(9, 36), note(9, 42), smf::end_of_track()})}));

// Drums alone: they go on the keys.
const std::string drums_only = smf::text(
    smf::file(480, {smf::cat({note(9, 36), note(9, 38), note(9, 42), smf::end_of_track()})}));

// Notes ended by Note Ons of velocity 0, and no names at all.
const std::string silent_endings = smf::text(
    smf::file(480, {smf::cat({note(0, 60, false), note(0, 62, false), smf::end_of_track()})}));

// --- the expected texts ---

const std::string legend =
    "チャンネルはシーケンサーでの番号、（ ）内はジョブファイルの配列での番号です。4分以上は長さが"
    "4分音符以上のノートの割合です。音域は C4 = 60 で数えます。レーンは作ったジョブファイルの割り"
    "当てでノートが置かれるレーン（beat-7k の 1〜7 が鍵盤、BGM はキーのない背景）です\n";

// Why the channel is on the keys, the level, and what a sound file is.
std::string tune(std::string_view channel, int tops) {
    return "鍵盤（レーン1〜7）には" + std::string(channel) +
           "を選びました。同じ時刻に始まるノートの中で一番高い音であることが最も多い（" +
           std::to_string(tops) +
           " 個）チャンネル、つまり旋律です（ドラムのチャンネル 10 は数えません）。ほかのチャンネル"
           "は BGM（bgm_flag 1）にしました。鍵盤に置くチャンネルを変えるには、ジョブの bgm_flag で"
           "そのチャンネルを 0 に、このチャンネルを 1 にしてください\n";
}

std::string level(int level, int densest) {
    return "info の level は " + std::to_string(level) +
           " にしました（鍵盤のノーツが最も密な1秒に " + std::to_string(densest) +
           " ノーツ。bmson-preview の報告の「最も密な1秒」と同じ数え方です）\n";
}

const std::string stem =
    "各チャンネルの音声ファイルは、曲と一緒に流れるステム（そのチャンネルの最初のノートから録った"
    "1本の音声）にしてください。ノーツはそれぞれその続きを鳴らし、頭から鳴らし直すのはベロシティ"
    "127と2のノーツと、各チャンネルの最初のノーツだけです\n";

const std::string silent_warning =
    "ベロシティ0のノートオンが 2 個あります。ノートの終わりをベロシティ0のノートオンで表したファ"
    "イルなので、ジョブの velocity_0_is_note_off を true にしました。ベロシティ0のノートオンはノ"
    "ートの終わりになり、ノートにはなりません\n";

// What the starter says and writes of `silent_endings`, after the file's name.
const std::string silent_table =
    " のノートがあるチャンネル:\n"
    "チャンネル（配列）  トラック名  音色  ノート数  4分以上  音域    レーン    ベロシティ0\n"
    " 1（0）             -           -            2     100%  C4〜D4  鍵盤 1,3            2\n" +
    legend + tune("チャンネル 1（配列の 0 番）", 2) + level(1, 2) + stem + silent_warning;
const std::string silent_job = "  \"wav_files\": [\"01.wav\"],\n"
                               "  \"keys_count\": [7],\n"
                               "  \"keys_offset_in\": [60],\n"
                               "  \"keys_offset_out\": [1],\n"
                               "  \"bgm_flag\": [0],\n";

// The folder's path and the system's separator.
std::string dir(const sandbox& s) {
#ifdef _WIN32
    return s.here("{cwd}\\");
#else
    return s.here("{cwd}/");
#endif
}

// The text with `{dir}` standing for the sandbox folder and a separator, for the console or,
// escaped, inside a JSON string.
std::string in_dir(const sandbox& s, std::string text, bool json = false) {
    std::string folder;
    for (char ch : dir(s)) folder += json && ch == '\\' ? "\\\\" : std::string(1, ch);
    for (std::size_t at; (at = text.find("{dir}")) != std::string::npos;)
        text.replace(at, 5, folder);
    return text;
}

std::string file_stem(std::string_view file) {
    return std::string(file.substr(0, file.rfind('.')));
}

struct starter_case {
    const char* name;
    std::string file; // the MIDI file's name
    std::string midi;
    std::string table;  // the console's text before the job's line, `{dir}` for the folder
    std::string tables; // the job's lines from "wav_files" to "bgm_flag"
    std::string title;
    int level = 1;
    int densest = 2;     // the key notes' densest second
    bool silent = false; // the file has Note Ons of velocity 0
};

void PrintTo(const starter_case& c, std::ostream* os) {
    *os << c.name;
}

// The members after "bgm_flag": no long notes on any channel, and Note Ons of velocity 0 as
// ends where the file has them.
std::string long_note_lines(const starter_case& c) {
    const std::size_t flags = c.tables.rfind("\"bgm_flag\"");
    const std::size_t channels =
        std::count(c.tables.begin() + std::ptrdiff_t(flags), c.tables.end(), ',');
    std::string zeros;
    for (std::size_t i = 0; i < channels; ++i) zeros += i ? ", 0" : "0";
    return "  \"long_note_min\": [" + zeros +
           "],\n  \"velocity_0_is_note_off\": " + (c.silent ? "true" : "false") + ",\n";
}

// The whole job of a case, `{dir}` for the folder.
std::string job_of(const starter_case& c) {
    return "{\n"
           "  \"midi_file\": \"{dir}" +
           c.file +
           "\",\n"
           "  \"bmson_file\": \"{dir}" +
           file_stem(c.file) + ".bmson\",\n" + c.tables + "  \"silent_chord_notes\": true,\n" +
           long_note_lines(c) +
           "  \"info\": {\n"
           "    \"title\": \"" +
           c.title +
           "\",\n"
           "    \"subtitle\": \"\",\n"
           "    \"artist\": \"\",\n"
           "    \"genre\": \"\",\n"
           "    \"mode_hint\": \"beat-7k\",\n"
           "    \"chart_name\": \"NORMAL\",\n"
           "    \"level\": " +
           std::to_string(c.level) +
           ",\n"
           "    \"judge_rank\": 100,\n"
           "    \"total\": 100,\n"
           "    \"back_image\": \"\",\n"
           "    \"preview_music\": \"\"\n"
           "  }\n"
           "}\n";
}

const std::vector<starter_case> starter_cases = {
    {"format0_with_drums", "song.mid", format0,
     "MIDIファイル {dir}song.mid のノートがあるチャンネル:\n"
     "チャンネル（配列）  トラック名   音色                    ノート数  4分以上  音域     "
     "レーン    ベロシティ0\n"
     " 1（0）             Night Drive  Acoustic Grand Piano           3     100%  C4〜G4   鍵盤 "
     "1,5 "
     "           0\n"
     " 2（1）             Night Drive  Electric Bass (finger)         2     100%  E2〜B2   BGM     "
     " "
     "           0\n"
     "10（9）             Night Drive  ドラム                         3     100%  C2〜F#2  BGM     "
     " "
     "           0\n" +
         legend + tune("チャンネル 1（配列の 0 番）", 3) + level(1, 2) + stem,
     "  \"wav_files\": [\"01_acoustic_grand_piano.wav\", \"02_electric_bass_finger.wav\", \"\", "
     "\"\", "
     "\"\", \"\", \"\", \"\", \"\", \"10_drums.wav\"],\n"
     "  \"keys_count\": [7, 7, 7, 7, 7, 7, 7, 7, 7, 7],\n"
     "  \"keys_offset_in\": [60, 40, 60, 60, 60, 60, 60, 60, 60, 36],\n"
     "  \"keys_offset_out\": [1, 1, 1, 1, 1, 1, 1, 1, 1, 1],\n"
     "  \"bgm_flag\": [0, 1, 0, 0, 0, 0, 0, 0, 0, 1],\n",
     "Night Drive"},
    {"format1_named_tracks", "song.mid", format1,
     "MIDIファイル {dir}song.mid のノートがあるチャンネル:\n"
     "チャンネル（配列）  トラック名  音色                    ノート数  4分以上  音域    レーン    "
     "ベロシティ0\n"
     " 1（0）             ピアノ      Acoustic Grand Piano           3     100%  C5〜C6  鍵盤 1,6  "
     "          0\n"
     " 2（1）             ベース      Electric Bass (finger)         1     100%  E1      BGM       "
     "          0\n"
     " 4（3）             Pads        Pad 2 (warm)                   1     100%  C4      BGM       "
     "          0\n"
     " 5（4）             Pads        String Ensemble 1              2     100%  G3〜D4  BGM       "
     "          0\n" +
         legend + tune("チャンネル 1（配列の 0 番）", 3) + level(1, 2) + stem,
     "  \"wav_files\": [\"01_ピアノ.wav\", \"02_ベース.wav\", \"\", \"04_pad_2_warm.wav\", "
     "\"05_string_ensemble_1.wav\"],\n"
     "  \"keys_count\": [7, 7, 7, 7, 7],\n"
     "  \"keys_offset_in\": [72, 28, 60, 60, 55],\n"
     "  \"keys_offset_out\": [1, 1, 1, 1, 1],\n"
     "  \"bgm_flag\": [0, 1, 0, 1, 1],\n",
     "夜の道"},
    // The tune is not the channel with the most notes, nor the first; its densest second
    // makes the level.
    {"tune_on_the_second_channel", "song.mid", tune_second,
     "MIDIファイル {dir}song.mid のノートがあるチャンネル:\n"
     "チャンネル（配列）  トラック名  音色                    ノート数  4分以上  音域     "
     "レーン     ベロシティ0\n"
     " 1（0）             Bass        Electric Bass (finger)        17     100%  C2〜G2   BGM      "
     "            0\n"
     " 2（1）             Lead        Lead 1 (square)               16       0%  C5〜E5   鍵盤 1〜5"
     "            0\n"
     "10（9）             -           ドラム                         2     100%  C2〜F#2  BGM      "
     "            0\n" +
         legend + tune("チャンネル 2（配列の 1 番）", 16) + level(6, 8) + stem,
     "  \"wav_files\": [\"01_bass.wav\", \"02_lead.wav\", \"\", \"\", \"\", \"\", \"\", \"\", "
     "\"\", \"10_drums.wav\"],\n"
     "  \"keys_count\": [7, 7, 7, 7, 7, 7, 7, 7, 7, 7],\n"
     "  \"keys_offset_in\": [36, 72, 60, 60, 60, 60, 60, 60, 60, 36],\n"
     "  \"keys_offset_out\": [1, 1, 1, 1, 1, 1, 1, 1, 1, 1],\n"
     "  \"bgm_flag\": [1, 0, 0, 0, 0, 0, 0, 0, 0, 1],\n",
     "Lead Sheet", 6, 8},
    {"drums_only", "song.mid", drums_only,
     "MIDIファイル {dir}song.mid のノートがあるチャンネル:\n"
     "チャンネル（配列）  トラック名  音色    ノート数  4分以上  音域     レーン      ベロシティ0\n"
     "10（9）             -           ドラム         3     100%  C2〜F#2  鍵盤 1,3,7            "
     "0\n" +
         legend +
         "鍵盤（レーン1〜7）にはチャンネル 10（配列の 9 番）を選びました。ノートがあるのはドラムの"
         "チャンネルだけです\n" +
         level(1, 2) + stem,
     "  \"wav_files\": [\"\", \"\", \"\", \"\", \"\", \"\", \"\", \"\", \"\", \"10_drums.wav\"],\n"
     "  \"keys_count\": [7, 7, 7, 7, 7, 7, 7, 7, 7, 7],\n"
     "  \"keys_offset_in\": [60, 60, 60, 60, 60, 60, 60, 60, 60, 36],\n"
     "  \"keys_offset_out\": [1, 1, 1, 1, 1, 1, 1, 1, 1, 1],\n"
     "  \"bgm_flag\": [0, 0, 0, 0, 0, 0, 0, 0, 0, 0],\n",
     "song"},
    // Velocity-0 Note Ons end the notes and are notes of the chart: four key notes.
    {"velocity_zero_endings", "song.mid", silent_endings,
     "MIDIファイル {dir}song.mid" + silent_table, silent_job, "song", 1, 2, true},
    // The title falls back on the file's name.
    {"japanese_file_name", "夜の曲.mid", silent_endings,
     "MIDIファイル {dir}夜の曲.mid" + silent_table, silent_job, "夜の曲", 1, 2, true},
};

class EndToEndStarter : public testing::TestWithParam<starter_case> {};

TEST_P(EndToEndStarter, WritesAJobThatConvertsAndNeverReplacesIt) {
    const starter_case& c = GetParam();
    sandbox s;
    s.put(utf8_path(c.file), c.midi);
    const std::string job = file_stem(c.file) + ".json", bmson = file_stem(c.file) + ".bmson";
    process_result r = s.run({c.file});
    EXPECT_EQ(r.out, file_text(in_dir(s, c.table + "\n" + separator +
                                             "ジョブファイルを作りました:{dir}" + job + "\n" +
                                             "次に、wav_files の音声ファイルを用意し、レーンの割"
                                             "り当てと info（曲名など）を確かめてから、このジョブ"
                                             "ファイルを smf2bmson にドラッグしてください。譜面は "
                                             "{dir}" +
                                             bmson + " に出力されます\n" + prompt)));
    EXPECT_EQ(r.status, 0);
    const std::string made = s.text(utf8_path(job));
    EXPECT_EQ(made, file_text(in_dir(s, job_of(c), true)));
#ifdef SCHEMA_TEST
    // The job passes the schema that editors check it with.
    process_result checked =
        run_process(PYTHON3, {SCHEMA_TEST, PROJECT_DIR, "--job", dir(s) + job}, s.dir, "");
    EXPECT_EQ(checked.status, 0) << checked.out;
#endif

    // The job converts as it is, from any working folder, since its paths are full paths.
    fs::create_directories(s.dir / "elsewhere");
    r = run_process(SMF2BMSON_EXE, {dir(s) + job}, s.dir / "elsewhere", "\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(
        r.out.ends_with(file_text(separator + "出力しました:" + dir(s) + bmson + "\n" + prompt)))
        << r.out;
    EXPECT_TRUE(s.has(utf8_path(bmson)));
    // The level comes from the figure that bmson-preview reports for the chart.
    r = run_process(BMSON_PREVIEW_EXE, {dir(s) + bmson}, s.dir / "elsewhere", "\n");
    EXPECT_NE(r.out.find("最も密な1秒: " + std::to_string(c.densest) + " ノーツ"),
              std::string::npos)
        << r.out;

    // A second drop keeps the job as it is, edited or not, and writes nothing.
    s.put(utf8_path(job), "edited");
    const auto before = s.listing();
    r = s.run({c.file});
    EXPECT_EQ(r.out, file_text(in_dir(s, c.table + "\nジョブファイル {dir}" + job +
                                             " はもうあるので、何も書きませんでした。そのジョブフ"
                                             "ァイルを smf2bmson にドラッグして変換するか、作り直"
                                             "すときはそのファイルの名前を変えてから、もう一度MI"
                                             "DIファイルをドラッグしてください\n" +
                                             prompt)));
    EXPECT_EQ(s.listing(), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, EndToEndStarter, testing::ValuesIn(starter_cases),
                         [](const testing::TestParamInfo<starter_case>& i) {
                             return std::string(i.param.name);
                         });

// A file without notes makes no job: a chart of it would be empty.
TEST(EndToEndStarter, FileWithoutNotes) {
    sandbox s;
    s.put("empty.mid", smf::text(smf::file(480, {smf::cat({track_name("Empty"), program(0, 5),
                                                           smf::end_of_track(1920)})})));
    const auto before = s.listing();
    process_result r = s.run({"empty.mid"});
    EXPECT_EQ(r.out, failed("", "MIDIファイル empty.mid にはノート（ノートオン）がありません。譜面"
                                "にするノートがないので、ジョブファイルは作りませんでした"));
    EXPECT_EQ(s.listing(), before);
}

// A broken file says what is wrong with it, as when a job names it.
TEST(EndToEndStarter, BrokenFile) {
    sandbox s;
    s.put("cut.mid", smf::text(smf::header(0, 1, 480)) + "MTrk");
    const auto before = s.listing();
    process_result r = s.run({"cut.mid"});
    EXPECT_EQ(r.out, failed("", "MIDIファイル cut.mid を読めません: トラックが足りません（ヘッダ"
                                "ーでは 1 個、見つかったのは 0 個）（オフセット 14）"));
    EXPECT_EQ(s.listing(), before);
}

} // namespace
} // namespace e2e
