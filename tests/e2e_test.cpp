// End-to-end tests: the built converter runs as a child process in a fresh folder, and its whole
// console output, its exit status and the whole chart file are compared byte for byte.
#include "expected.hpp"
#include "run_process.hpp"
#include "temp_folder.hpp"

#include "../convert/convert.hpp" // max_lines only: the program itself runs as a child

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Ends the console text of a success, a failure and the usage answer alike, so a change in its
// wording shows up in nearly all the comparisons below.
const std::string prompt = "ENTERキーで終了します\n";
const std::string separator = "-------------------------------------------------------------\n";

// The chart file's line breaks, and the console's, are the host's text line endings: CR LF on
// Windows.
std::string file_text(std::string_view text) {
#ifdef _WIN32
    // Each LF gains a CR in front, so "a\nb" becomes "a\r\nb". The input must hold bare LF breaks:
    // text that already has CR LF would come out as CR CR LF.
    std::string out;
    for (char ch : text) {
        if (ch == '\n') out += '\r';
        out += ch;
    }
    return out;
#else
    return std::string(text);
#endif
}

// What the console shows after a chart was written to `path`.
std::string success(std::string_view debug, std::string_view chart, std::string_view path) {
    // The parts are joined first and converted once, so callers pass LF text. The charts here end
    // at their closing brace without a line break; the "\n" added after `chart` exists on the
    // console only, which is why the file comparisons use file_text(chart) with nothing appended.
    return file_text(std::string(debug) + std::string(chart) + "\n" + separator +
                     "出力しました:" + std::string(path) + "\n" + prompt);
}

// What the console shows after a failure.
std::string failed(std::string_view debug, std::string_view description) {
    // `description` comes without its line break, and `debug` with one after each line. `debug`
    // holds what was printed before the failure and is "" when nothing was.
    return file_text(std::string(debug) + std::string(description) + "\n" + prompt);
}

// Binary mode keeps CR LF from being translated on Windows, which the byte comparisons depend on.
// A file that can't be opened reads as an empty string, so a chart that was not written fails the
// comparison with its expected text instead of ending the test run.
std::string read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The stream is a temporary, so it is flushed and closed at the end of this statement and the
// bytes are on disk before a child process starts. Binary mode stores MIDI bytes and line breaks
// unchanged. Parent folders are not created: a test that writes into a subfolder has to make it
// first.
void write(const fs::path& p, std::string_view bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// Bytes from hexadecimal pairs; spaces are ignored, so fixtures can be laid out and annotated.
std::string hex(std::string_view text) {
    // Two digits are taken at a time: the ++i in the body and the one in the loop header step over
    // the pair together. A space may stand between pairs but not inside one. "87 40" gives the two
    // bytes 0x87 and 0x40, and "8740" gives the same.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ' ') continue;
        out += char(std::stoi(std::string(text.substr(i, 2)), nullptr, 16));
        ++i;
    }
    return out;
}

// Big-endian, the byte order of the lengths in a MIDI file: 120 gives 00 00 00 78. Building the
// string from a list of characters keeps the zero bytes, which a C string would end at. Only the
// low 32 bits of `v` are used.
std::string be32(std::size_t v) {
    return {char(v >> 24), char(v >> 16 & 0xFF), char(v >> 8 & 0xFF), char(v & 0xFF)};
}

// A Standard MIDI File: the header, then one track chunk per entry of `tracks`, given as the
// events' bytes.
std::string smf(int format, int division, const std::vector<std::string>& tracks) {
    // The header is 14 bytes long: the tag at 0, the length 6 at 4, the format at 8, the track
    // count at 10 and the division at 12. The first track chunk thus starts at offset 14 and its
    // events at 22, which is where the offsets in the expected MIDI errors come from.
    std::string out = "MThd" + be32(6);
    // Three 16-bit big-endian fields. Format 0 with one track and division 120 gives 00 00 00 01
    // 00 78. A division with its top bit set, such as 0xE728, goes through unchanged, so a time
    // code division can be built too.
    for (int v : {format, int(tracks.size()), division}) out += {char(v >> 8), char(v & 0xFF)};
    // The length is that of the bytes given, so a chunk built here is consistent in itself. A
    // cut-off chunk has to be made by shortening the finished file, as the truncated case does.
    // The End of Track event is not added; the entry must contain it.
    for (const std::string& t : tracks) out += "MTrk" + be32(t.size()) + t;
    return out;
}

// A fresh folder that the converter runs in, removed with everything in it at the end.
struct sandbox {
    // Must stay declared before `dir`: members are initialised in the order of declaration, and
    // `dir` is a reference into this object.
    temp_folder tmp{"smf2bmson-e2e-"};
    const fs::path& dir = tmp.dir;

    void put(const fs::path& name, std::string_view bytes) const { write(dir / name, bytes); }
    // A missing file gives "", the same as an empty one; use has() where the difference matters.
    std::string text(const fs::path& name) const { return read(dir / name); }
    bool has(const fs::path& name) const { return fs::exists(dir / name); }

    // The default input is a single line break, the Enter that the final prompt waits for. Tests
    // of the end of input pass their own value. The sandbox is the child's working folder, so
    // relative paths in arguments and in the job file land inside it.
    e2e::process_result run(const std::vector<std::string>& args,
                            const std::optional<std::string>& input = "\n") const {
        return e2e::run_process(SMF2BMSON_EXE, args, dir, input);
    }

    // The expected text with `{cwd}` standing for the sandbox, the run's working folder.
    std::string here(std::string text) const { return with_folder(std::move(text), dir); }

    // Every file and folder in the sandbox with its content, to see that nothing changed.
    std::set<std::pair<std::string, std::string>> listing() const {
        // A set sorts its entries, so the order in which the system lists a folder can't affect a
        // comparison. generic_string gives forward slashes on Windows as well. Names and contents
        // are compared, timestamps are not: a file rewritten with the same bytes looks unchanged.
        std::set<std::pair<std::string, std::string>> out;
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir))
            out.emplace(fs::relative(e.path(), dir).generic_string(),
                        e.is_directory() ? "(folder)" : read(e.path()));
        return out;
    }
};

// --- the job file ---

// Added to "not found" for a relative path: relative paths start at the working folder.
const std::string looked = "（相対パスは作業フォルダ {cwd} から探します）";

using job_keys = std::vector<std::pair<std::string, std::string>>; // key, JSON text

const job_keys base_job = {
    {"midi_file", R"("song.mid")"},
    {"bmson_file", R"("out.bmson")"},
    {"wav_files", R"(["a.wav"])"},
    {"keys_count", "[7]"},
    {"keys_offset_in", "[60]"},
    {"keys_offset_out", "[1]"},
    {"bgm_flag", "[0]"},
    {"info", "{}"},
};

std::string job_text(const job_keys& keys) {
    std::string out = "{\n";
    // `out` starts as the two characters "{\n", so a size above 2 means that a member has been
    // written and a comma is due. Values are inserted as they are, which lets a test pass broken
    // JSON; a string value therefore needs its own quotes.
    for (const auto& [k, v] : keys) out += (out.size() > 2 ? ",\n  \"" : "  \"") + k + "\": " + v;
    return out + "\n}\n";
}

// The base job with some keys given other JSON texts (added when new).
std::string job_with(const job_keys& changes) {
    // Works on a copy. A key that exists keeps its place, so the later keys stay on their lines,
    // and a new one goes to the end. When a key occurs twice in `changes`, the later text wins.
    job_keys keys = base_job;
    for (const auto& [k, v] : changes) {
        auto it =
            std::find_if(keys.begin(), keys.end(), [&](const auto& p) { return p.first == k; });
        if (it == keys.end())
            keys.emplace_back(k, v);
        else
            it->second = v;
    }
    return job_text(keys);
}

std::string job_without(std::string_view key) {
    // The keys after the removed one move up a line. A misspelled key removes nothing and leaves
    // the complete base job, so the test would then see a successful run.
    job_keys keys = base_job;
    std::erase_if(keys, [&](const auto& p) { return p.first == key; });
    return job_text(keys);
}

// --- the worked example: empty info, no sound files, resolution 120 ---

const std::string worked_midi = smf(0, 120,
                                    {hex("00 FF 51 03 06 1A 80" // 0: Set Tempo 400000 µs
                                         "87 40 FF 2F 00")});   // 960: End of Track

// The tables can be empty because worked_midi has no notes: a channel's entries are looked up when
// a note needs them, as the "too short" failure cases show with a single note.
const std::string worked_job = job_with({{"wav_files", "[]"},
                                         {"keys_count", "[]"},
                                         {"keys_offset_in", "[]"},
                                         {"keys_offset_out", "[]"},
                                         {"bgm_flag", "[]"}});

using expected::worked_chart;

// The delta time 87 40 is 7 * 128 + 64 = 960 ticks. At 120 ticks a quarter note and 4/4, which
// holds while no time signature is given, a bar has 480 ticks, so the song is two bars long.
TEST(e2e, worked_example) {
    sandbox s;
    s.put("song.mid", worked_midi);
    s.put("job.json", worked_job);
    e2e::process_result r = s.run({"job.json"});
    EXPECT_EQ(r.out, success("", worked_chart, "out.bmson"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(s.text("out.bmson"), file_text(worked_chart));
}

// --- notes over several channels ---

const std::string notes_midi =
    smf(1, 120,
        {hex("00 FF 58 04 03 02 18 08" // 0: 3/4
             "00 FF 51 03 07 A1 20"    // 0: Set Tempo 500000 µs, 120 BPM
             "83 60 FF 51 03 05 E8 19" // 480: Set Tempo 387097 µs, 154.999 BPM
             "00 FF 2F 00"),           // 480: End of Track
         hex("00 90 3C 40"     // 0: ch 0, note 60, velocity 64: lane 1, the channel's first note
             "00 91 46 64"     // 0: ch 1 (background), note 70, velocity 100
             "78 90 42 40"     // 120: ch 0, note 66: lane 7
             "00 43 01"        // 120: running status, note 67, velocity 1: background, carries on
             "78 3B 02"        // 240: note 59, velocity 2: background, starts again
             "00 30 7F"        // 240: note 48, velocity 127: lane 3, starts again
             "00 91 46 7F"     // 240: ch 1, note 70, velocity 127
             "78 90 3C 00"     // 360: ch 0, note 60, velocity 0: a note like any other
             "00 92 3D 50"     // 360: ch 2, note 61: the modulus -3 gives the remainder -2
             "00 3B 50"        // 360: note 59: remainder -1
             "78 93 3C 40"     // 480: ch 3, which has no sound file
             "00 80 3C 40"     // 480: Note Off, ch 0
             "78 FF 2F 00")}); // 600: End of Track

// Values chosen to be hard to carry over. "resolution" 960 and "init_bpm" 1 must give way to 120
// and 120.0 from the MIDI file. "level" has more digits than a double or a 64-bit integer can hold
// and must keep them all. 0.50 and 1e2 come out as 0.5 and 100.0, and the members of an object
// come out sorted by name. A name in "wav_files" may be a number, and a flag may be true or 0.0.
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

// One line for each Note On of a channel that has a sound file, in playing order: channel,
// "keys_offset_in", "keys_offset_out", "keys_count". Notes that end up in the background, and
// those with velocity 0, have their line too. Channel 3 has no sound file and prints nothing, and
// neither does the Note Off.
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

// The lane is the remainder of (note - offset in) by the key count, plus the offset out. The
// remainder takes the sign of the count: note 48 gives -12, remainder 2 by 7, lane 3; note 61 on
// channel 2 gives 1, remainder -2 by -3, lane 8. The tempo 387097 is 154.99991 BPM and is cut, not
// rounded, to 154.999. A 3/4 bar has 360 ticks, and lines run to the first one at or past the end
// at 600, hence 360 and 720.
TEST(e2e, notes_over_several_channels) {
    sandbox s;
    s.put("song.mid", notes_midi);
    s.put("job.json", notes_job);
    e2e::process_result r = s.run({"job.json"});
    EXPECT_EQ(r.out, success(notes_debug, notes_chart, "out.bmson"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(s.text("out.bmson"), file_text(notes_chart));
}

TEST(e2e, extra_arguments_and_keys_change_nothing) {
    sandbox s;
    s.put("song.mid", notes_midi);
    std::string extra = notes_job;
    // Position 1 is just behind the opening brace. The inserted text ends with a comma because the
    // job's own members follow it.
    extra.insert(1, R"("comment": "x", "extra": [1, {"a": 2}],)");
    s.put("job.json", extra);
    // Neither second.json nor a file called --third exists in the sandbox, so an attempt to open
    // one of them would change the output.
    e2e::process_result r = s.run({"job.json", "second.json", "--third"});
    EXPECT_EQ(r.out, success(notes_debug, notes_chart, "out.bmson"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(s.text("out.bmson"), file_text(notes_chart));
}

// Entry n of "wav_files", counted from 0, belongs to channel n. MIDI has 16 channels, so the last
// four of the twenty names can have no notes, yet each must still appear in the chart with an
// empty list. The tables need only 16 entries.
TEST(e2e, twenty_sound_files) {
    sandbox s;
    s.put("song.mid", smf(0, 120,
                          {hex("00 90 3C 40"      // 0: ch 0, note 60
                               "00 9F 3D 40"      // 0: ch 15, note 61
                               "00 FF 2F 00")})); // 0: End of Track: no bar lines
    std::string names;
    // Builds "1.wav", "2.wav" and so on up to "20.wav", each in quotes, with a comma before each
    // name but the first.
    for (int i = 1; i <= 20; ++i) names += (i > 1 ? ", \"" : "\"") + std::to_string(i) + ".wav\"";
    const std::string sixteen = "[7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7]";
    s.put("job.json", job_with({{"wav_files", "[" + names + "]"},
                                {"keys_count", sixteen},
                                {"keys_offset_in", "[60, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "
                                                   "0, 60]"},
                                {"keys_offset_out", "[1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "
                                                    "0, 1]"},
                                {"bgm_flag", "[0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]"}}));
    // The "notes" member of a sound channel with a single note at position 0 in lane `x`.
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
    // With no Set Tempo in the song, "bpm_events" is empty and "info" gets no "init_bpm"; the
    // resolution is added even to an empty "info".
    std::string chart = "{\n"
                        "  \"bpm_events\": [],\n"
                        "  \"info\": {\n"
                        "    \"resolution\": 120\n"
                        "  },\n"
                        "  \"lines\": [],\n"
                        "  \"sound_channels\": [\n";
    for (int i = 1; i <= 20; ++i) {
        chart += "    {\n      \"name\": \"" + std::to_string(i) + ".wav\",\n";
        // The names count from 1 and the channels from 0. Name 1 is channel 0, where note 60 gives
        // 60 - 60 + 1 = lane 1. Name 16 is channel 15, where note 61 gives 61 - 60 + 1 = lane 2.
        // Its offsets are the last entries of the tables, so an index that is off by one would
        // show.
        chart += i == 1 ? note(1) : i == 16 ? note(2) : "      \"notes\": []\n";
        chart += i < 20 ? "    },\n" : "    }\n";
    }
    chart += "  ],\n"
             "  \"version\": \"1.0.0\"\n"
             "}";
    e2e::process_result r = s.run({"job.json"});
    EXPECT_EQ(r.out, success("0 60 1 7\n15 60 1 7\n", chart, "out.bmson"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(s.text("out.bmson"), file_text(chart));
}

// --- paths ---

TEST(e2e, paths_are_taken_from_the_working_folder_and_repeated_as_spelled) {
    // There are two files called song.mid. The one beside the job file is not MIDI data, so
    // looking there instead of in the working folder would end in an error. The output path has a
    // "./" and a doubled slash, which the console must repeat although the file itself lands in
    // out/chart.bmson.
    sandbox s;
    fs::create_directories(s.dir / "jobs");
    fs::create_directories(s.dir / "out");
    s.put("song.mid", worked_midi);
    s.put("jobs/song.mid", "not the file meant");
    s.put("jobs/job.json",
          job_with({{"wav_files", "[]"}, {"bmson_file", R"("./out//chart.bmson")"}}));
    e2e::process_result r = s.run({"jobs/job.json"});
    EXPECT_EQ(r.out, success("", worked_chart, "./out//chart.bmson"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(s.text("out/chart.bmson"), file_text(worked_chart));
}

TEST(e2e, an_existing_output_is_replaced_completely) {
    sandbox s;
    s.put("song.mid", worked_midi);
    s.put("job.json", worked_job);
    // Should the old file be overwritten without being emptied first, its leftover bytes would
    // stay behind the new chart and break the comparison.
    s.put("out.bmson", std::string(5000, 'x'));
    e2e::process_result r = s.run({"job.json"});
    EXPECT_EQ(r.out, success("", worked_chart, "out.bmson"));
    EXPECT_EQ(s.text("out.bmson"), file_text(worked_chart));
    // The whole folder is compared, so a temporary or backup file left behind would fail the test
    // as well, and so would a change to the job or the MIDI file.
    std::set<std::pair<std::string, std::string>> expected = {
        {"job.json", worked_job},
        {"out.bmson", file_text(worked_chart)},
        {"song.mid", worked_midi}};
    EXPECT_EQ(s.listing(), expected);
}

// --- names in Japanese ---

// Every line break is CR LF on Windows, and LF elsewhere.
bool host_line_breaks(std::string_view text) {
    // Looks at each LF and the byte before it, without going through file_text, so the two check
    // each other. Text with no LF passes, and a CR that no LF follows is not noticed.
    for (std::size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1)) {
        // The test for i > 0 covers text that begins with a line break, where there is no byte in
        // front to look at.
        bool cr = i > 0 && text[i - 1] == '\r';
#ifdef _WIN32
        if (!cr) return false;
#else
        if (cr) return false;
#endif
    }
    return true;
}

TEST(e2e, job_midi_and_output_files_with_japanese_names) {
    sandbox s;
    // A u8 literal makes the path from UTF-8 on each host. From a plain narrow string, Windows
    // would read the bytes in its active code page and could create a file with another name than
    // the job asks for.
    s.put(u8"曲.mid", worked_midi);
    s.put(u8"ジョブ.json", job_with({{"wav_files", "[]"},
                                     {"midi_file", R"("曲.mid")"},
                                     {"bmson_file", R"("譜面.bmson")"}}));
    // Here the name goes through the child's command line, while the MIDI and chart names reach it
    // through the job's JSON: two separate ways for the encoding to go wrong.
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

// --- the end of input ---

const std::string no_enter = "入力が終わっているため、ENTERキーを待てませんでした";

// Two inputs are tried: an empty one, and none at all. With either, the wait gets no Enter, so the
// message in no_enter follows the prompt, the prompt is printed once more, and the exit status is
// not 0 although the conversion succeeded.
TEST(e2e, end_of_input_at_the_final_wait) {
    sandbox s;
    s.put("song.mid", worked_midi);
    s.put("job.json", worked_job);
    for (const std::optional<std::string>& input :
         {std::optional<std::string>(""), std::optional<std::string>()}) {
        // Without this, the second round could pass on the chart that the first one wrote.
        fs::remove(s.dir / "out.bmson");
        e2e::process_result r = s.run({"job.json"}, input);
        // The chart is written before the wait, and stays.
        EXPECT_EQ(r.out, success("", worked_chart, "out.bmson") + failed("", no_enter));
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(s.text("out.bmson"), file_text(worked_chart));
    }
}

// The usage line, where the argument asks for it and names no file; then the wait, as always.
TEST(e2e, usage) {
    const std::string usage =
        "smf2bmson 1.0.0 使い方: smf2bmson ジョブファイル.json（ジョブファイルをこのプログラムにド"
        "ラッグしても動きます）。詳しくは同梱の README.ja.md（英語は README.md）を見てください\n";
    // The sandbox is new and empty for each argument, so none of them can name a file. The
    // argument is streamed into the expectations to tell which one failed.
    for (const char* arg : {"--help", "-h", "/?", "--version"}) {
        sandbox s;
        e2e::process_result r = s.run({arg});
        EXPECT_EQ(r.out, file_text(usage + prompt)) << arg;
        EXPECT_EQ(r.status, 0) << arg;
    }
    // A file of that name is a job file.
    sandbox s;
    // The same argument as above, but now a file has that name, and it must be converted. The MIDI
    // file needs nothing but an End of Track, since only the status and the existence of the chart
    // are checked.
    s.put("-h", job_with({}));
    s.put("song.mid", smf(0, 120, {hex("00 FF 2F 00")}));
    e2e::process_result r = s.run({"-h"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(s.has("out.bmson"));
}

// The same failure with an Enter to read ends with status 0, as the failure cases show; here the
// missing Enter makes it nonzero. Only the first problem is reported: the message in no_enter is
// not added as it is after a success.
TEST(e2e, end_of_input_after_a_failure) {
    sandbox s;
    e2e::process_result r = s.run({"missing.json"}, "");
    EXPECT_EQ(r.out, s.here(failed("", "ジョブファイル missing.json を開けません: "
                                       "ファイルまたはフォルダが見つかりません" +
                                           looked)));
    EXPECT_NE(r.status, 0);
}

TEST(e2e, a_last_line_without_its_line_break_answers_the_wait) {
    sandbox s;
    // The input ends right after the "y". One character is enough to count as an answer, so the
    // status is 0, unlike with an empty input.
    e2e::process_result r = s.run({}, "y");
    EXPECT_EQ(r.out, failed("", "ジョブファイルが指定されていません。ジョブファイルをこのプログラム"
                                "にドラッグするか、コマンドラインで指定してください"));
    EXPECT_EQ(r.status, 0);
}

// --- failures ---

struct failure_case {
    // Becomes part of the test's name through the generator at the end of the suite. GoogleTest
    // requires such names to be unique and made of ASCII letters, digits and underscores.
    const char* name;
    // The arguments need not mention job.json: some cases pass nothing, a folder or the MIDI file,
    // while `job` still decides whether a job.json is there.
    std::vector<std::string> args;
    std::optional<std::string> job;  // job.json, when there is one
    std::optional<std::string> midi; // song.mid, when there is one
    // Includes the lines printed before the failure, which fixes the order of the checks: an empty
    // "keys_count" is found before the note's line "0 60 1 7" is printed, an empty "bgm_flag" and
    // a key count of 0 only after it. May contain `{cwd}`, which is replaced when the test runs.
    std::string console;             // the whole console output
    // Folders to create before the run, for the cases where a folder stands in the place of a
    // file. The default lets the other cases leave it out.
    std::vector<std::string> folders = {};
};

// The note prints "0 60 1 7" with the base job, so a console text with that line shows that the
// notes had been gone through before the failure. The cases about "bmson_file" and the output file
// have it: they fail after the conversion. The end at tick 0 keeps bar lines out of it.
const std::string one_note = smf(0, 120,
                                 {hex("00 90 3C 40"     // 0: ch 0, note 60, velocity 64
                                      "00 FF 2F 00")}); // 0: End of Track

std::string missing_key(std::string_view key) {
    // For a key that is absent altogether; one that is present with the wrong type has a message
    // of its own.
    return "ジョブファイルに \"" + std::string(key) + "\" がありません";
}

std::string not_array(std::string_view key) {
    return "ジョブファイルの \"" + std::string(key) + "\" が配列ではありません";
}

// Stops before the Japanese particle, because the messages go on in different ways: that the file
// can't be read, that it begins with a BOM, or that it is not a text file.
const std::string job_json = "ジョブファイル job.json ";
// For a MIDI file that was opened but has wrong content. The offsets that follow count bytes from
// 0 at the start of the file. Events begin at 22 with a delta time, so a wrong first event is
// reported at 23; a chunk that is cut short is reported at its own start, 14.
const std::string midi_file = "MIDIファイル song.mid を読めません: ";

// What the system says of a path holding control characters: Windows allows none in names.
#ifdef _WIN32
const std::string cannot_find_control = "ファイル名に使えない文字が含まれています";
#else
// Elsewhere a control character is legal in a name, so the path is merely not found. The hint
// about the working folder follows because the path counts as relative, and that includes one
// beginning with C:, as a drive letter has no meaning there.
const std::string cannot_find_control = "ファイルまたはフォルダが見つかりません" + looked;
#endif
// Goes behind the list of escapes found in the path, hence the leading space. The list names them
// in order of appearance: C:\temp\new\bass.mid holds \t, \n and \b, so the JSON is valid but the
// path has a tab, a line feed and a backspace in it.
const std::string escapes_made = " は、JSONでは \\ から始まるエスケープとして制御文字になります。パ"
                                 "スの区切りには / か \\\\ を使ってください";

const std::vector<failure_case> failure_cases = {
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
     smf(2, 120, {hex("00 FF 2F 00")}),
     failed("", midi_file + "フォーマット2には対応していません（オフセット 8）")},
    {"midi_time_code_division",
     {"job.json"},
     job_with({}),
     smf(0, 0xE728, {hex("00 FF 2F 00")}),
     failed("", midi_file + "SMPTEタイムコードの分解能には対応していません（オフセット 12）")},
    {"midi_data_byte_without_status",
     {"job.json"},
     job_with({}),
     smf(0, 120, {hex("00 3C 40 00 FF 2F 00")}),
     failed("", midi_file + "ランニングステータスのないデータバイトがあります（オフセット 23）")},
    {"tempo_0",
     {"job.json"},
     job_with({}),
     smf(0, 120, {hex("00 FF 51 03 00 00 00 00 FF 2F 00")}),
     failed("", midi_file + "テンポ設定の値が0です（オフセット 23）")},
    {"bar_length_0",
     {"job.json"},
     job_with({}),
     smf(0, 120,
         {hex("00 FF 58 04 00 02 18 08" // 0: 0/4
              "00 90 3C 40"             // 0: a note, before any line is needed
              "78 FF 2F 00")}),         // 120: End of Track needs a line
     failed("0 60 1 7\n", "拍子 0/4、分解能 120 では小節の長さが0になり、小節線を引けません（位置 "
                          "120）")},
    {"too_many_bar_lines",
     {"job.json"},
     job_with({}),
     smf(0, 1, {hex("FF FF FF 7F FF 2F 00")}), // 268435455: End of Track, 4 ticks a bar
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
    {"midi_file_given_as_the_job",
     {"song.mid"},
     std::nullopt,
     one_note,
     failed("", "ジョブファイル song.mid はMIDIファイルです。MIDIファイルではなくジョブファイル（."
                "json）をドラッグするか、コマンドラインで指定してください")},
    {"binary_file_given_as_the_job",
     {"job.json"},
     hex("89 50 4E 47 0D 0A 1A 0A 00 00 00 0D 49 48 44 52"), // a PNG image's start
     one_note,
     failed("", job_json + "はテキストファイルではありません。ジョブファイル（.json）をドラッグ"
                           "するか、コマンドラインで指定してください")},
    {"job_in_utf16",
     {"job.json"},
     hex("FF FE 7B 00 0A 00 7D 00 0A 00"), // Notepad's "Unicode": {} with a byte-order mark
     one_note,
     failed("", job_json + "はUTF-16で保存されています。BOMなしのUTF-8で保存してください")},
    {"job_in_utf16_without_bom",
     {"job.json"},
     hex("00 7B 00 0A 00 7D 00 0A"),
     one_note,
     failed("", job_json + "はUTF-16で保存されています。BOMなしのUTF-8で保存してください")},
    {"table_entry_whole_real",
     {"job.json"},
     job_with({{"keys_count", "[7.0]"}}),
     one_note,
     failed("", "ジョブファイルの \"keys_count\" のチャンネル 1（配列の 0 番）の値に小数点があり"
                "ます。小数点を付けずに 7 と書いてください")},
};

// Has no members of its own; it gives the parameterised tests their suite name and carries the
// case to GetParam.
class failures : public testing::TestWithParam<failure_case> {};

// Each case runs twice, first without and then with a file at the base job's output path. The
// second run would catch a converter that opens or empties the output before it knows that the
// conversion succeeds.
TEST_P(failures, are_reported_in_one_line_and_write_nothing) {
    const failure_case& c = GetParam();
    sandbox s;
    if (c.job) s.put("job.json", *c.job);
    if (c.midi) s.put("song.mid", *c.midi);
    for (const std::string& f : c.folders) fs::create_directories(s.dir / f);

    // No output file is made, and nothing else either.
    auto before = s.listing();
    // The default input answers the prompt, and that is what the status 0 below stands for: a
    // reported failure does not make it nonzero, so a caller has to read the console text to
    // notice one.
    e2e::process_result r = s.run(c.args);
    EXPECT_EQ(r.out, s.here(c.console));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(s.listing(), before);

    // An existing output file stays as it was.
    s.put("out.bmson", "old chart");
    // Taken again because the old chart has just been added; the earlier listing could no longer
    // match.
    before = s.listing();
    r = s.run(c.args);
    EXPECT_EQ(r.out, s.here(c.console));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(s.listing(), before);
}

INSTANTIATE_TEST_SUITE_P(e2e, failures, testing::ValuesIn(failure_cases),
                         [](const testing::TestParamInfo<failure_case>& i) {
                             // Without this function GoogleTest would number the cases, and
                             // inserting one would rename those after it.
                             return std::string(i.param.name);
                         });

// --- the bundled example ---

const fs::path examples = EXAMPLES_DIR;

TEST(e2e, example_generator_writes_the_bundled_midi_file) {
    sandbox s;
    // Calls run_process directly because sandbox::run starts the converter, and this is the
    // example generator. Its output must equal the committed file byte for byte, so the generator
    // and example.mid can only be changed together.
    e2e::process_result r = e2e::run_process(MAKE_EXAMPLE_EXE, {"made.mid"}, s.dir, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(s.text("made.mid"), read(examples / "example.mid"));
}

// One line per note, in the order of playing, which is why the channels are mixed. Channels 2 and
// 3 have a key count of 1: the remainder is 0 for any note, so the lane is the offset out itself,
// 0 and 8. A change to the example song or its job means updating this list as well as the
// committed chart.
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

TEST(e2e, bundled_example) {
    sandbox s;
    // The example is copied because the job names its output under examples/ relative to the
    // working folder; the run then writes into the sandbox and leaves the bundled folder alone.
    // The committed chart is not copied, so the one read back at the end can only come from the
    // converter.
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
// Needs popen and a POSIX shell, hence the condition around it. The run is otherwise that of
// bundled_example, so the two expected texts are the same.
TEST(e2e, console_as_a_pipe) {
    // The chart's echo is copied to the console by the system where it can be: a pipe, as a
    // script reading the output has, must get the same text as a file.
    sandbox s;
    fs::create_directories(s.dir / "examples");
    for (const char* f : {"example.mid", "job.json"})
        fs::copy_file(examples / f, s.dir / "examples" / f);
    // The shell's printf turns \n into the line break that answers the prompt. The single quotes
    // keep a path with spaces in one piece. A pipeline's status is that of its last command, here
    // the converter, so pclose reports the converter's own exit status.
    const std::string command = "cd '" + s.dir.string() + "' && printf '\\n' | '" +
                                fs::path(SMF2BMSON_EXE).string() + "' examples/job.json";
    FILE* pipe = ::popen(command.c_str(), "r");
    // ASSERT ends the test here; the loop below must not read from a null stream.
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buf[4096];
    // Reads until fread returns 0, at the end of the output. The length is passed to append, so a
    // zero byte would be kept and compared. The pipe must be read to its end before pclose, or the
    // converter could be stopped while still writing.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    // pclose returns the wait status, which is 0 only when the command exited normally with status
    // 0.
    EXPECT_EQ(::pclose(pipe), 0);
    EXPECT_EQ(out,
              success(example_debug, read(examples / "example.bmson"), "examples/example.bmson"));
}
#endif

} // namespace
