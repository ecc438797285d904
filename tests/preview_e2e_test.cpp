// End-to-end tests of bmson-preview: the built program runs as a child process in a fresh
// folder on a chart, and its whole console output and exit status are compared byte for byte,
// for a success and for each class of failure.
#include "e2e.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>
#ifdef __linux__
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

using e2e::file_text;
using e2e::prompt;
using e2e::read;
using e2e::separator;

std::string failed(std::string_view description) {
    return e2e::failed("", description);
}

using e2e::sandbox;

// bmson-preview run in the sandbox.
e2e::process_result preview(const sandbox& s, const std::vector<std::string>& args,
                            const std::optional<std::string>& input = "\n") {
    return s.run(BMSON_PREVIEW_EXE, args, input);
}

// Two channels: "kick.wav" is beside the chart as KICK.ogg, found as players find it;
// "gone.wav" is not. The kick's note at 480 is there three times, and twice at each of three
// lanes at 720; the second channel has a note on lane 9, outside beat-7k. The tempo change at
// the third bar changes nothing.
const std::string chart = R"({
  "version": "1.0.0",
  "info": {"title": "</script><img src=x onerror=alert(1)>", "init_bpm": 120,
           "resolution": 240},
  "lines": [{"y": 960}, {"y": 1920}],
  "bpm_events": [{"y": 1920, "bpm": 120}],
  "sound_channels": [
    {"name": "kick.wav", "notes": [{"x": 1, "y": 0}, {"x": 1, "y": 480}, {"x": 1, "y": 480},
                                   {"x": 1, "y": 480}, {"x": 2, "y": 720}, {"x": 2, "y": 720},
                                   {"x": 3, "y": 720}, {"x": 3, "y": 720}, {"x": 4, "y": 720},
                                   {"x": 4, "y": 720}, {"x": null, "y": 960}]},
    {"name": "gone.wav", "notes": [{"x": 9, "y": 1440.0, "l": 0}]}
  ]
})";

const std::string report =
    "ノーツ: 12（プレイ 11、BGM 1、ロングノーツ 0、重ね合わせ 0）\n"
    "レーン別: BGM=1 1=4 2=2 3=2 4=2 9=1\n"
    "チャンネル別: 「kick.wav」=11、「gone.wav」=1\n"
    "小節線: 2\n"
    "テンポ変化: 1（最低 120、最高 120）\n"
    "ストップ: 0\n"
    "長さ: 4 秒\n"
    "最も密な1秒: 9 ノーツ（1 秒から）\n"
    "BGA: 0 件（表示しません）\n"
    "\n"
    "［raindrop が読み込まない info］raindrop は info に subtitle、artist、level、total、"
    "back_image、preview_music のどれかがない譜面を読み込みません（subtitle、artist、level、"
    "total、back_image、preview_music）。直し方: ジョブの info に足してください（文字列は空の "
    "\"\" でかまいません。スタータージョブはすべて書きます）\n"
    "［raindrop が読み込まないノーツ］12 件: raindrop は l か c のないノーツが1つでもある譜面を"
    "読み込みません。最初: 1小節 1拍 レーン1 「kick.wav」、ほか 11 件。直し方: すべてのノーツに "
    "l と c を書いてください（この変換プログラムはいつも書きます）\n"
    "［重複ノーツ］5 件: 同じチャンネルのノーツが同じレーン・同じ位置に重なり、1つとしてしか"
    "鳴りません。最初: 1小節 3拍 レーン1 「kick.wav」（2 件）、1小節 4拍 レーン2 「kick.wav」、"
    "1小節 4拍 レーン3 「kick.wav」、ほか 1 件。直し方: 片方のノーツを動かすか消してください。"
    "ジョブの keys_count で2つの音が1つのレーンに重なっていないかも見てください\n"
    "［モードにないレーンのノーツ］1 件: beatoraja と Bemuse は、このモードにないレーンのノーツを"
    "表示せず、BGMノーツとして鳴らします。raindrop は譜面を読み込みません。最初: 2小節 3拍 レーン9 "
    "「gone.wav」。直し方: ジョブの "
    "keys_offset_out と keys_count を直すか、そのレーンのある mode_hint にしてください\n"
    "［見つからない音声ファイル］1 件: 譜面のフォルダにないため鳴りません（.wav .ogg .m4a .flac "
    ".mp3 への置き換えと、大文字・小文字だけ違う名前も探しました）。最初: 2小節 3拍 レーン9 "
    "「gone.wav」。直し方: ファイルを譜面の横に置くか、ジョブの wav_files の名前を直してください\n"
    "［参考: 同じテンポへのテンポ変化］1 件: そのときのテンポと同じで、何も変わりません。最初: "
    "3小節 1拍（120）。直し方: 消してもかまいません\n"
    "\n";

TEST(PreviewEndToEnd, WritesThePageAndPrintsTheReport) {
    sandbox s;
    s.put("song.bmson", chart);
    s.put("KICK.ogg", "");
    s.put("song.html", "an old page");
    e2e::process_result r = preview(s, {"song.bmson"});
    EXPECT_EQ(r.out, file_text(report + separator + "出力しました:song.html\n" + prompt));
    EXPECT_EQ(r.status, 0);
    std::string page = read(s.dir / "song.html");
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>")) << page.substr(0, 100);
    // The title is text, not markup, wherever it goes.
    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_NE(page.find("&lt;/script&gt;&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
    // Without long notes, no column of them.
    EXPECT_NE(page.find("<tr><td>kick.wav</td><td>11</td></tr>"), std::string::npos);
    for (const fs::directory_entry& e : fs::directory_iterator(s.dir))
        EXPECT_TRUE(e.path().filename() == "song.bmson" || e.path().filename() == "song.html" ||
                    e.path().filename() == "KICK.ogg")
            << e.path();
}

// Long notes on two channels and three lanes: counted by lane and by channel. A chart without
// them keeps its lines as they were (above).
TEST(PreviewEndToEnd, CountsLongNotesByLaneAndChannel) {
    sandbox s;
    s.put("held.bmson", R"({
  "version": "1.0.0",
  "info": {"title": "held", "subtitle": "", "artist": "", "level": 1, "total": 100,
           "back_image": "", "preview_music": "", "init_bpm": 120, "resolution": 240},
  "lines": [{"y": 960}, {"y": 1920}],
  "sound_channels": [
    {"name": "pad.wav", "notes": [{"x": 1, "y": 0, "l": 480, "c": false},
                                  {"x": 2, "y": 240, "l": 240, "c": false},
                                  {"x": 1, "y": 960, "l": 0, "c": false},
                                  {"x": 0, "y": 1200, "l": 0, "c": false}]},
    {"name": "bass.wav", "notes": [{"x": 3, "y": 0, "l": 0, "c": false},
                                   {"x": 1, "y": 1440, "l": 240, "c": false}]}
  ]
})");
    s.put("pad.wav", "");
    s.put("bass.wav", "");
    e2e::process_result r = preview(s, {"held.bmson"});
    EXPECT_EQ(r.out,
              file_text("ノーツ: 6（プレイ 5、BGM 1、ロングノーツ 3、重ね合わせ 0）\n"
                        "レーン別: BGM=1 1=3（ロング 2） 2=1（ロング 1） 3=1\n"
                        "チャンネル別: 「pad.wav」=4（ロング 2）、「bass.wav」=2（ロング 1）\n"
                        "小節線: 2\n"
                        "テンポ変化: 0（最低 120、最高 120）\n"
                        "ストップ: 0\n"
                        "長さ: 4 秒\n"
                        "最も密な1秒: 3 ノーツ（0 秒から）\n"
                        "BGA: 0 件（表示しません）\n"
                        "\n"
                        "問題は見つかりませんでした\n"
                        "\n" +
                        separator + "出力しました:held.html\n" + prompt));
    EXPECT_EQ(r.status, 0);
    // The page's table of channels has a column of them.
    const std::string page = read(s.dir / "held.html");
    EXPECT_NE(page.find("<tr><td>pad.wav</td><td>4</td><td>ロング 2</td></tr>\n"
                        "<tr><td>bass.wav</td><td>2</td><td>ロング 1</td></tr>"),
              std::string::npos);
}

// The page is named after the chart: its extension replaced, or ".html" added where it has
// none, where only a dot starts its name, or where it is .html itself.
TEST(PreviewEndToEnd, NamesThePageAfterTheChart) {
    const std::pair<std::string, std::string> cases[] = {
        {"song.bmson", "song.html"},     {"song", "song.html"},
        {".bmson", ".bmson.html"},       {"chart.HTML", "chart.HTML.html"},
        {"v1.2/song", "v1.2/song.html"}, {"sub/a.b.bmson", "sub/a.b.html"},
    };
    for (const auto& [chart_name, page_name] : cases) {
        sandbox s;
        fs::create_directories((s.dir / chart_name).parent_path());
        s.put(chart_name, R"({"version": "1.0.0", "sound_channels": []})");
        e2e::process_result r = preview(s, {chart_name});
        EXPECT_NE(r.out.find("出力しました:" + page_name), std::string::npos) << r.out;
        EXPECT_TRUE(s.has(page_name)) << page_name;
    }
}

struct failure_case {
    const char* name;
    std::vector<std::string> args;
    std::string chart; // written as c.bmson where not empty
    std::string expected;
};

TEST(PreviewEndToEnd, PrintsEachFailureAsOneLine) {
    const std::vector<failure_case> cases = {
        {"no argument",
         {},
         "",
         "譜面ファイルが指定されていません。譜面ファイル（.bmson）をこのプログラムにドラッグ"
         "するか、コマンドラインで指定してください"},
        {"no such file",
         {"none.bmson"},
         "",
         "譜面ファイル none.bmson を開けません: ファイルまたはフォルダが見つかりません"
         "（相対パスは作業フォルダ {cwd} から探します）"},
        {"not JSON",
         {"c.bmson"},
         "{\n  \"version\": 1.0.0\n}",
         "c.bmson を読めません: JSONの書き方が正しくありません（2行 17列）"},
        {"not an object", {"c.bmson"}, "[]", "c.bmson の最上位がオブジェクトではありません"},
        {"no sound_channels",
         {"c.bmson"},
         R"({"version": "1.0.0"})",
         R"(c.bmson に "sound_channels" がありません)"},
        {"wrong kind",
         {"c.bmson"},
         R"({"version": "1.0.0", "sound_channels": [{"notes": [{"x": "1", "y": 0}]}]})",
         "c.bmson の sound_channels[0].notes[0].x が数値ではありません"},
        {"negative",
         {"c.bmson"},
         R"({"version": "1.0.0", "sound_channels": [{"notes": [{"y": -240}]}]})",
         "c.bmson の sound_channels[0].notes[0].y が負の数です（-240）"},
        {"another version",
         {"c.bmson"},
         R"({"version": "2.0.0", "sound_channels": []})",
         R"(c.bmson の "version" が 1.x ではありません（2.0.0）)"},
    };
    for (const failure_case& c : cases) {
        sandbox s;
        if (!c.chart.empty()) s.put("c.bmson", c.chart);
        e2e::process_result r = preview(s, c.args);
        EXPECT_EQ(r.out, with_folder(failed(c.expected), s.dir)) << c.name;
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_FALSE(fs::exists(s.dir / "c.html")) << c.name;
    }
}

// A file that is not a chart says what it is and what to give instead, whatever its name (a
// job file opens the live view).
TEST(PreviewEndToEnd, NamesAFileThatIsNoChart) {
    const std::string give =
        "譜面ファイル（.bmson）をこのプログラムにドラッグするか、コマンドラインで指定してください";
    const std::string midi = smf::text(smf::file(120, {smf::hex("00 FF 2F 00")}));
    struct other_case {
        const char* name;
        std::string content, expected;
    };
    const std::vector<other_case> cases = {
        {"song.mid", midi,
         "譜面ファイル song.mid はMIDIファイルです。MIDIファイルは smf2bmson で譜面に変換してか"
         "ら、その" +
             give},
        {"song.bmson", midi,
         "譜面ファイル song.bmson はMIDIファイルです。MIDIファイルは smf2bmson で譜面に変換して"
         "から、その" +
             give},
        {"picture.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),
         "譜面ファイル picture.png はテキストファイルではありません。" + give},
        // A JSON text that is neither: what is missing, as for any chart.
        {"other.json", R"({"title": "x"})",
         R"(other.json に "version" がありません（bmson 1.0.0 より前の形式です）)"},
    };
    for (const other_case& c : cases) {
        sandbox s;
        s.put(c.name, c.content);
        e2e::process_result r = preview(s, {c.name});
        EXPECT_EQ(r.out, failed(c.expected)) << c.name;
        EXPECT_EQ(r.status, 0) << c.name;
    }
}

// The usage line, where the argument asks for it and names no file; then the wait, as always.
TEST(PreviewEndToEnd, Usage) {
    const std::string usage =
        "bmson-preview 1.0.0 使い方: bmson-preview 譜面ファイル.bmson（チェックの結果を表示し、譜"
        "面の横にページ（.html）を書きます）、bmson-preview ジョブファイル.json（ライブビュー: ジ"
        "ョブを変換してページを開き、保存のたびに新しい譜面を見せます）、bmson-preview --help（こ"
        "の説明。-h、/?、--version も同じ）。ファイルはこのプログラムにドラッグしてもかまいませ"
        "ん。詳しくは同梱の README.ja.md（英語は README.md）を見てください\n";
    for (const char* arg : {"--help", "-h", "/?", "--version"}) {
        sandbox s;
        e2e::process_result r = preview(s, {arg});
        EXPECT_EQ(r.out, file_text(usage + prompt)) << arg;
        EXPECT_EQ(r.status, 0) << arg;
    }
}

TEST(PreviewEndToEnd, APageThatCannotBeWrittenIsAFailure) {
    sandbox s;
    s.put("c.bmson", R"({"version": "1.0.0", "sound_channels": []})");
    fs::create_directory(s.dir / "c.html");
    e2e::process_result r = preview(s, {"c.bmson"});
    EXPECT_EQ(r.out,
              failed("プレビューページ c.html を書き込めません: ファイルではなくフォルダです"));
    EXPECT_TRUE(fs::is_directory(s.dir / "c.html"));
}

// A melody over lanes 1 to 3 (notes 60 to 62, a note every beat, 60 to 150 ticks long), its
// notes ended by Note Off events or by Note On events of velocity 0.
std::string melody_midi(bool velocity_zero_ends) {
    struct event {
        std::uint32_t at;
        smf::bytes msg;
    };
    std::vector<event> events;
    for (std::uint8_t i = 0; i < 12; ++i) {
        std::uint8_t key = 60 + i % 3;
        std::uint32_t start = i * 240u, end = start + 60 + i % 4 * 30;
        events.push_back({start, {0x90, key, 100}});
        events.push_back(
            {end, velocity_zero_ends ? smf::bytes{0x90, key, 0} : smf::bytes{0x80, key, 64}});
    }
    smf::bytes track = smf::set_tempo(0, 500000);
    std::uint32_t now = 0;
    for (const event& e : events) {
        track = smf::cat({track, smf::vlq(e.at - now), e.msg});
        now = e.at;
    }
    smf::bytes file = smf::cat(
        {smf::header(0, 1, 240), smf::chunk("MTrk", smf::cat({track, smf::end_of_track()}))});
    return {file.begin(), file.end()};
}

// The report's lines of findings.
std::vector<std::string> findings(const std::string& out) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < out.size()) {
        std::size_t end = out.find('\n', at);
        std::string line = out.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        at = end == std::string::npos ? out.size() : end + 1;
    }
    auto first = std::find(lines.begin(), lines.end(), "");
    auto last = std::find(first + 1, lines.end(), "");
    return {first + 1, last};
}

// Debian's openttd-openmsx songs, real sequencers' files, where the test set-up installed them.
const fs::path openmsx = "/usr/share/games/openttd/baseset/openmsx";

// The file with each Note On of velocity 0 written as a Note Off: the same song ending its
// notes the other way. Each track is written anew event by event, every status written out.
std::string with_note_offs(const std::string& midi) {
    auto vlq = [&](std::size_t& at) {
        std::uint32_t v = 0;
        while (midi[at] & 0x80) v = v << 7 | (midi[at++] & 0x7F);
        return v << 7 | (midi[at++] & 0x7F);
    };
    std::string out = midi.substr(0, 14);
    for (std::size_t chunk = 14; chunk + 8 <= midi.size();) {
        std::size_t size = 0;
        for (int k = 4; k < 8; ++k) size = size << 8 | std::uint8_t(midi[chunk + std::size_t(k)]);
        const std::size_t end = chunk + 8 + size;
        std::string track;
        std::uint8_t running = 0;
        for (std::size_t at = chunk + 8; at < end;) {
            const std::size_t from = at;
            vlq(at);
            track += midi.substr(from, at - from); // the delta time
            const std::uint8_t b = std::uint8_t(midi[at]);
            if (b >= 0xF0) {
                const std::size_t event = at;
                at += b == 0xFF ? 2 : 1;
                at += vlq(at);
                track += midi.substr(event, at - event);
                continue;
            }
            if (b >= 0x80) {
                running = b;
                ++at;
            }
            const std::size_t data = (running >> 4) == 0xC || (running >> 4) == 0xD ? 1 : 2;
            const bool off = (running >> 4) == 9 && midi[at + 1] == 0;
            track += char(off ? running - 0x10 : running) + midi.substr(at, data);
            at += data;
        }
        out += midi.substr(chunk, 4);
        for (int shift = 24; shift >= 0; shift -= 8) out += char(track.size() >> shift);
        out += track;
        chunk = end;
    }
    return out;
}

// Converted by the starter job as it is, which takes velocity-0 Note Ons as ends, no song gets
// the warning; with velocity_0_is_note_off and silent_chord_notes set to false, a song that ends
// its notes with velocity-0 Note Ons gets it, the same song with Note Offs, and a song that has
// them, none.
TEST(PreviewEndToEnd, WarnsOfDoubledNotesInRealSongs) {
    if (!fs::exists(openmsx / "boogi_marabi_redfarn.mid"))
        GTEST_SKIP() << "openttd-openmsx is not installed (" << openmsx.string()
                     << "): bash scripts/setup.sh installs it";
    const std::pair<const char*, bool> songs[] = {{"boogi_marabi_redfarn", true},
                                                  {"careless_perc_redfarn", true},
                                                  {"be_sharp_bw_redfarn", true},
                                                  {"coconut_run2", false}};
    for (const auto& [song, velocity_0] : songs) {
        for (bool note_offs : {false, true}) {
            sandbox s;
            const std::string midi = read(openmsx / (std::string(song) + ".mid"));
            s.put("song.mid", note_offs ? with_note_offs(midi) : midi);
            ASSERT_EQ(e2e::run_process(SMF2BMSON_EXE, {"song.mid"}, s.dir, "\n").status, 0);
            ASSERT_EQ(e2e::run_process(SMF2BMSON_EXE, {"song.json"}, s.dir, "\n").status, 0);
            e2e::process_result r = preview(s, {"song.bmson"});
            EXPECT_EQ(r.out.find("二重ノーツの疑い"), std::string::npos)
                << song << (note_offs ? " (Note Offs)" : "");
            std::string job = s.text("song.json");
            const std::string on = "\"velocity_0_is_note_off\": true";
            if (job.find(on) != std::string::npos)
                job.replace(job.find(on), on.size(), "\"velocity_0_is_note_off\": false");
            // Doubled ends at a pulse with another note would go to the silent channel.
            const std::string silent = "\"silent_chord_notes\": true";
            ASSERT_NE(job.find(silent), std::string::npos);
            job.replace(job.find(silent), silent.size(), "\"silent_chord_notes\": false");
            s.put("song.json", job);
            ASSERT_EQ(e2e::run_process(SMF2BMSON_EXE, {"song.json"}, s.dir, "\n").status, 0);
            r = preview(s, {"song.bmson"});
            const bool warned = r.out.find("二重ノーツの疑い") != std::string::npos;
            EXPECT_EQ(warned, velocity_0 && !note_offs)
                << song << (note_offs ? " (Note Offs)" : "");
        }
    }
}

// The warning of doubled notes on the converter's own chart: it fires where the sequence ends
// its notes with velocity-0 Note Ons, and not for the same melody with Note Offs.
TEST(PreviewEndToEnd, WarnsOfNotesDoubledByTheConverter) {
    for (bool doubled : {true, false}) {
        sandbox s;
        s.put("song.mid", melody_midi(doubled));
        s.put("a.wav", "");
        s.put("job.json", R"({"midi_file": "song.mid", "bmson_file": "song.bmson",
            "wav_files": ["a.wav"], "keys_count": [7], "keys_offset_in": [60],
            "keys_offset_out": [1], "bgm_flag": [0], "info": {"subtitle": "", "artist": "",
            "level": 1, "total": 100, "back_image": "", "preview_music": ""}})");
        ASSERT_EQ(e2e::run_process(SMF2BMSON_EXE, {"job.json"}, s.dir, "\n").status, 0);
        e2e::process_result r = preview(s, {"song.bmson"});
        EXPECT_EQ(
            findings(r.out),
            doubled
                ? std::vector<std::string>{"［ベロシティ0のNote Onによる二重ノーツの疑い］1 "
                                           "件: 同じレーンのノーツが、ノートの始まりと終わり"
                                           "のような組になっています。ノートの終わりをベロシ"
                                           "ティ0のNote Onで表したMIDIでは、変換でその終わり"
                                           "もノーツになり、どのノートも2回鳴ります。最初: 1小節 "
                                           "1拍 レーン1 「a.wav」（12 組）。直し方: MIDIを本"
                                           "物の Note Off で書き出すか、終わりのイベントを消"
                                           "してください"}
                : std::vector<std::string>{"問題は見つかりませんでした"})
            << doubled;
    }
}

// The same melody ending its notes with velocity-0 Note Ons, converted with those as ends (and
// with long notes from them): one note a note, and no finding of doubled notes.
TEST(PreviewEndToEnd, NoDoubledNotesWhereVelocity0EndsNotes) {
    for (const char* member : {R"("velocity_0_is_note_off": true)", R"("long_note_min": [0.25])"}) {
        sandbox s;
        s.put("song.mid", melody_midi(true));
        s.put("a.wav", "");
        s.put("job.json", std::string(R"({"midi_file": "song.mid", "bmson_file": "song.bmson",
            "wav_files": ["a.wav"], "keys_count": [7], "keys_offset_in": [60],
            "keys_offset_out": [1], "bgm_flag": [0], "info": {}, )") +
                              member + "}");
        ASSERT_EQ(e2e::run_process(SMF2BMSON_EXE, {"job.json"}, s.dir, "\n").status, 0);
        e2e::process_result r = preview(s, {"song.bmson"});
        EXPECT_EQ(r.status, 0) << member;
        EXPECT_EQ(r.out.find("二重ノーツの疑い"), std::string::npos) << member;
    }
}

#ifdef __linux__
// Interrupted while the page is written: the old page stays, and the one line speaks of the
// page. The page is caught in the middle of its write as a file open in its folder that has
// no name there yet.
TEST(PreviewEndToEnd, AnInterruptKeepsTheOldPage) {
    sandbox s;
    std::string text = R"({"version": "1.0.0", "info": {"init_bpm": 120}, "sound_channels": [
        {"name": "a.wav", "notes": [)";
    for (int i = 0; i < 400000; ++i)
        text += (i ? ",{\"x\":" : "{\"x\":") + std::to_string(1 + i % 7) +
                ",\"y\":" + std::to_string(i * 60) + "}";
    s.put("song.bmson", text + "]}]}");
    s.put("a.wav", "");
    s.put("song.html", "old page");
    const fs::path out = s.dir / "out.txt";
    pid_t pid = ::fork();
    if (pid == 0) {
        int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(o, 1);
        if (::chdir(s.dir.c_str()) != 0) ::_exit(127);
        ::execl(BMSON_PREVIEW_EXE, BMSON_PREVIEW_EXE, "song.bmson", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    auto writes_unnamed = [&] {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
            std::string to = fs::read_symlink(e.path(), ec).string();
            if (to.starts_with(s.dir.string() + "/#") && to.ends_with(" (deleted)")) return true;
        }
        return false;
    };
    int status = 0;
    while (!writes_unnamed()) {
        ASSERT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "ended before its page was written";
        std::this_thread::yield();
    }
    ::kill(pid, SIGSTOP);
    ASSERT_TRUE(writes_unnamed());
    ::kill(pid, SIGINT);
    ::kill(pid, SIGCONT);
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_EQ(s.text("song.html"), "old page");
    const std::string printed = s.text("out.txt");
    EXPECT_EQ(printed,
              "ページの書き込みを中断しました。プレビューページ song.html は元のままです\n");
}
#endif

TEST(PreviewEndToEnd, EndedInputAtTheWait) {
    sandbox s;
    e2e::process_result r = preview(s, {}, std::nullopt);
    EXPECT_EQ(r.status, 1);
}

} // namespace
