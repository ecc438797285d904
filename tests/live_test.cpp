// The live view's parts apart from the sockets and the clock: which requests the server
// answers, the rule that a saved file is taken once it stands still, each note's MIDI origin,
// the preview's chart made from the document, and what only the job tells.
#include "chart/chart.hpp"
#include "convert/convert.hpp"
#include "expected.hpp"
#include "live/inner.hpp"
#include "midi/midi.hpp"
#include "serve/serve.hpp"
#include "smf_bytes.hpp"
#include "temp_folder.hpp"
#include "watch/watch.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

using smf::cat;

// --- the server's rules ---

const std::string token(64, 'a');
const std::vector<std::string> sounds = {"piano.wav",   "drums/kick.wav", "../up.wav",
                                         "/etc/passwd", "C:x.wav",        "nul.wav"};

struct route_case {
    const char* name;
    const char* method;
    std::string target;
    const char* host;
    serve::answer answer;
    const char* sound = "";
    std::uint64_t since = 0;
};

// Shown by its name in the list of tests.
void PrintTo(const route_case& c, std::ostream* out) {
    *out << c.name;
}

class ServeRoute : public testing::TestWithParam<route_case> {};

TEST_P(ServeRoute, Answers) {
    const route_case& c = GetParam();
    serve::route r = serve::route_of(c.method, c.target, c.host, token, 8080, sounds);
    EXPECT_EQ(int(r.answer), int(c.answer));
    EXPECT_EQ(r.sound, c.sound);
    EXPECT_EQ(r.since, c.since);
}

// The target "/TOKEN/rest", put together piece by piece (GCC 12 warns falsely about
// `std::string + "text"` in the table, bug 105329).
std::string at(std::string_view rest, std::string_view with = token) {
    std::string out(1, '/');
    out.append(with);
    out.push_back('/');
    out.append(rest);
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServeRoute,
    testing::Values(
        route_case{"page", "GET", at(""), "127.0.0.1:8080", serve::answer::page},
        route_case{"page_with_query", "GET", at("?x=1"), "127.0.0.1:8080", serve::answer::page},
        route_case{"head", "HEAD", at(""), "127.0.0.1:8080", serve::answer::page},
        route_case{"data", "GET", at("data"), "127.0.0.1:8080", serve::answer::data},
        route_case{"data_since", "GET", at("data?since=12"), "127.0.0.1:8080", serve::answer::data,
                   "", 12},
        route_case{"data_since_not_a_number", "GET", at("data?since=1x"), "127.0.0.1:8080",
                   serve::answer::data},
        route_case{"events", "GET", at("events"), "127.0.0.1:8080", serve::answer::events},
        route_case{"sound", "GET", at("sound/piano.wav"), "127.0.0.1:8080", serve::answer::sound,
                   "piano.wav"},
        route_case{"sound_in_subfolder", "GET", at("sound/drums%2Fkick.wav"), "127.0.0.1:8080",
                   serve::answer::sound, "drums/kick.wav"},
        route_case{"no_token", "GET", "/", "127.0.0.1:8080", serve::answer::forbidden},
        route_case{"token_without_slash", "GET", at("").substr(0, token.size() + 1),
                   "127.0.0.1:8080", serve::answer::forbidden},
        route_case{"wrong_token", "GET", at("", std::string(64, 'b')), "127.0.0.1:8080",
                   serve::answer::forbidden},
        route_case{"token_wrong_in_its_first_byte", "GET",
                   at("", token.substr(1).insert(0, 1, 'b')), "127.0.0.1:8080",
                   serve::answer::forbidden},
        route_case{"short_token", "GET", "/aaaa/", "127.0.0.1:8080", serve::answer::forbidden},
        route_case{"other_host", "GET", at(""), "evil.example:8080", serve::answer::forbidden},
        route_case{"localhost_name", "GET", at(""), "localhost:8080", serve::answer::forbidden},
        route_case{"other_port", "GET", at(""), "127.0.0.1:8081", serve::answer::forbidden},
        route_case{"no_host", "GET", at(""), "", serve::answer::forbidden},
        route_case{"post", "POST", at(""), "127.0.0.1:8080", serve::answer::not_allowed},
        route_case{"put_sound", "PUT", at("sound/piano.wav"), "127.0.0.1:8080",
                   serve::answer::not_allowed},
        route_case{"unnamed_sound", "GET", at("sound/job.json"), "127.0.0.1:8080",
                   serve::answer::not_found},
        route_case{"named_but_up", "GET", at("sound/..%2Fup.wav"), "127.0.0.1:8080",
                   serve::answer::not_found},
        route_case{"named_but_absolute", "GET", at("sound/%2Fetc%2Fpasswd"), "127.0.0.1:8080",
                   serve::answer::not_found},
        route_case{"named_but_drive", "GET", at("sound/C:x.wav"), "127.0.0.1:8080",
                   serve::answer::not_found},
        route_case{"named_but_device", "GET", at("sound/nul.wav"), "127.0.0.1:8080",
                   serve::answer::not_found},
        route_case{"broken_escape", "GET", at("sound/piano.wav%2"), "127.0.0.1:8080",
                   serve::answer::not_found},
        route_case{"listing", "GET", at("sound/"), "127.0.0.1:8080", serve::answer::not_found},
        route_case{"other_path", "GET", at("job.json"), "127.0.0.1:8080",
                   serve::answer::not_found}),
    [](const testing::TestParamInfo<route_case>& i) { return std::string(i.param.name); });

TEST(ServeInsideFolder, RefusesWhatLeavesTheFolder) {
    for (const char* ok : {"a.wav", "sub/a.wav", "sub\\a.wav", "a..b.wav", ".hidden.wav",
                           "コン.wav", "console.wav", "com10.wav"})
        EXPECT_TRUE(serve::inside_folder(ok)) << ok;
    for (const char* bad :
         {"", "..", "../a.wav", "sub/../../a.wav", "sub\\..\\a.wav", "/a.wav", "\\a.wav",
          "\\\\server\\share\\a.wav", "C:\\a.wav", "C:a.wav", "a.wav:stream", "a\x01.wav", "CON",
          "aux.wav", "sub/LPT1.wav", "com1 .wav"})
        EXPECT_FALSE(serve::inside_folder(bad)) << bad;
}

TEST(ServeResolvedInside, OnlyBelowTheFolder) {
    struct row {
        const char *folder, *file;
        bool inside;
    };
    for (const row& r : {row{"/a/b", "/a/b/c.wav", true}, row{"/a/b", "/a/b/s/c.wav", true},
                         row{"/", "/c.wav", true}, row{"C:\\x", "C:\\x\\c.wav", true},
                         row{"C:\\", "C:\\c.wav", true}, row{"/a/b", "/a/bc.wav", false},
                         row{"/a/b", "/a/b", false}, row{"/a/b", "/a/c.wav", false},
                         row{"/a/b", "/etc/passwd", false}, row{"", "/c.wav", false}})
        EXPECT_EQ(serve::resolved_inside(r.folder, r.file), r.inside) << r.folder << " " << r.file;
}

// --- a saved file is taken once it stands still ---

TEST(WatchSettle, TakesAChangeOnceItStoodStillForTheQuietTime) {
    using ms = std::chrono::milliseconds;
    const watch::settle::clock::time_point t0{};
    auto at = [&](int n) { return t0 + ms(n); };
    auto of = [](std::uint64_t size) {
        return std::vector<sys::file_stamp>{{true, size, 1, 1, 1}};
    };
    watch::settle s;
    s.take(of(10));
    EXPECT_FALSE(s.look(of(10), at(0)));   // nothing changed
    EXPECT_FALSE(s.look(of(20), at(100))); // a change is seen...
    EXPECT_TRUE(s.waiting());
    EXPECT_FALSE(s.look(of(30), at(250))); // ...still growing: the wait starts again
    EXPECT_FALSE(s.look(of(30), at(449)));
    EXPECT_TRUE(s.look(of(30), at(450))); // stood still for 200 ms
    EXPECT_FALSE(s.waiting());
    EXPECT_FALSE(s.look(of(30), at(900)));  // taken: no second conversion
    EXPECT_FALSE(s.look(of(10), at(1000))); // back to the old content: a change again
    EXPECT_FALSE(s.look(of(30), at(1100))); // and back before it settled: nothing to do
    EXPECT_FALSE(s.waiting());
    s.take({});
    EXPECT_FALSE(s.look(of(30), at(1200))); // forgotten: seen again, after the quiet time
    EXPECT_TRUE(s.look(of(30), at(1400)));
}

TEST(WatchFolderOf, NamesTheFolderToWatch) {
    EXPECT_EQ(watch::folder_of("song.mid"), ".");
    EXPECT_EQ(watch::folder_of("a/b/song.mid"), "a/b");
    EXPECT_EQ(watch::folder_of("/song.mid"), "/");
    EXPECT_EQ(watch::folder_of("C:\\song.mid"), "C:\\");
    EXPECT_EQ(watch::folder_of("C:\\x\\song.mid"), "C:\\x");
}

// --- origins, the preview's chart, and what only the job tells ---

// Two tracks. Channel 1 (index 0): notes 60 and 72 at 0, 61 at 240 with velocity 0, 60 at
// 480; channel 2 (index 1): note 50 at 240; channel 11 (index 10), which has no sound channel:
// two notes.
smf::bytes song() {
    return smf::file(240, {cat({smf::note_on(0, 0, 60, 100), smf::note_on(0, 0, 72, 90),
                                smf::note_on(240, 0, 61, 0), smf::note_on(240, 0, 60, 127),
                                smf::end_of_track()}),
                           cat({smf::note_on(240, 1, 50, 64), smf::note_on(0, 10, 40, 64),
                                smf::note_on(10, 10, 41, 64), smf::end_of_track()})});
}

convert::tables song_tables() {
    return {{7, 7}, {60, 48}, {1, 1}, {0, 0}, {}, false};
}

chart::document song_chart(const midi::file& f) {
    text::sink quiet([](std::string_view) {});
    std::vector<json::value> names = {json::make_string("a.wav"), json::make_string("b.wav")};
    return convert::to_chart(f, song_tables(),
                             json::read_json(R"({"mode_hint":"beat-5k"})", "info"), names, quiet);
}

std::vector<std::string> shown(const std::vector<convert::origin>& list) {
    std::vector<std::string> out;
    for (const convert::origin& o : list)
        out.push_back("track " + std::to_string(o.track) + " ch " + std::to_string(o.channel) +
                      " note " + std::to_string(o.note) + " vel " + std::to_string(o.velocity) +
                      " @" + std::to_string(o.tick));
    return out;
}

TEST(ConvertOrigins, EachNoteOfTheChartInItsOrder) {
    const midi::file f = midi::parse(song(), "song.mid");
    const convert::origin_lists o = convert::origins(f);
    EXPECT_EQ(shown(o[0]), (std::vector<std::string>{"track 0 ch 0 note 60 vel 100 @0",
                                                     "track 0 ch 0 note 72 vel 90 @0",
                                                     "track 0 ch 0 note 61 vel 0 @240",
                                                     "track 0 ch 0 note 60 vel 127 @480"}));
    EXPECT_EQ(shown(o[1]), (std::vector<std::string>{"track 1 ch 1 note 50 vel 64 @240"}));
    EXPECT_EQ(o[10].size(), 2u);
    const chart::document doc = song_chart(f);
    for (std::size_t ch = 0; ch < 2; ++ch) {
        ASSERT_EQ(o[ch].size(), doc.sound_channels[ch].notes.size());
        for (std::size_t i = 0; i < o[ch].size(); ++i)
            EXPECT_EQ(double(o[ch][i].tick), doc.sound_channels[ch].notes[i].y);
    }
}

// On a channel of long notes each origin gets the tick of the end the conversion paired it
// with: a key held twice ends first started, first ended, by a Note Off or a Note On of velocity
// 0, at once or later; a note never ended, and every note of a channel without long notes,
// has none.
TEST(ConvertOrigins, TheEndThatPairedEachNote) {
    auto off = [](std::uint32_t delta, std::uint8_t ch, std::uint8_t key) {
        return cat({smf::vlq(delta), {std::uint8_t(0x80 | ch), key, 64}});
    };
    const midi::file f = midi::parse(
        smf::file(240,
                  {cat({smf::note_on(0, 0, 60, 100), smf::note_on(0, 1, 50, 64),
                        smf::note_on(60, 0, 60, 90), off(60, 0, 60), smf::note_on(120, 0, 60, 0),
                        smf::note_on(0, 0, 62, 80), smf::note_on(0, 0, 64, 80), off(0, 0, 64),
                        off(240, 1, 50), smf::end_of_track()})}),
        "song.mid");
    convert::tables t = song_tables();
    t.long_note_min = {0.25};
    text::sink quiet([](std::string_view) {});
    const std::vector<json::value> names = {json::make_string("a.wav"), json::make_string("b.wav")};
    convert::midi_lengths lengths;
    const chart::document doc =
        convert::to_chart(f, t, json::read_json("{}", "info"), names, quiet, nullptr, &lengths);
    const convert::origin_lists o = convert::origins(f, convert::silent_ends(t), &lengths);
    auto ends = [](const std::vector<convert::origin>& list) {
        std::vector<std::string> out;
        for (const convert::origin& x : list)
            out.push_back(std::to_string(x.note) + "@" + std::to_string(x.tick) + "-" +
                          std::to_string(x.end));
        return out;
    };
    EXPECT_EQ(ends(o[0]),
              (std::vector<std::string>{"60@0-120", "60@60-240", "62@240--1", "64@240-240"}));
    EXPECT_EQ(ends(o[1]), (std::vector<std::string>{"50@0--1"}));
    // The origin tells the MIDI end also where the chart's note is plain: the first would
    // reach the second on its lane.
    EXPECT_EQ(doc.sound_channels[0].notes[0].l, 0);
    EXPECT_EQ(doc.sound_channels[0].notes[1].l, 180);
}

TEST(LiveChartOf, TheSameChartAsTheWrittenFileReadsAs) {
    const midi::file f = midi::parse(
        cat({smf::header(0, 1, 480),
             smf::chunk("MTrk", cat({smf::set_tempo(0, 500000), smf::time_signature(0, 3, 2),
                                     smf::note_on(0, 0, 60, 100), smf::set_tempo(700, 333333),
                                     smf::note_on(1000, 1, 49, 2), smf::end_of_track(3000)}))}),
        "song.mid");
    const chart::document doc = song_chart(f);
    const preview::chart made = live::chart_of(doc, "song.bmson");
    const preview::chart read = chart::read_bmson(chart::document_text(doc), "song.bmson");
    EXPECT_EQ(made.head.init_bpm, read.head.init_bpm);
    EXPECT_EQ(made.head.resolution, read.head.resolution);
    EXPECT_EQ(made.head.mode_hint, read.head.mode_hint);
    EXPECT_EQ(made.lines, read.lines);
    ASSERT_EQ(made.bpm_events.size(), read.bpm_events.size());
    for (std::size_t i = 0; i < made.bpm_events.size(); ++i) {
        EXPECT_EQ(made.bpm_events[i].y, read.bpm_events[i].y);
        EXPECT_EQ(made.bpm_events[i].value, read.bpm_events[i].value);
    }
    ASSERT_EQ(made.notes.size(), read.notes.size());
    for (std::size_t i = 0; i < made.notes.size(); ++i) {
        EXPECT_EQ(made.notes[i].lane, read.notes[i].lane);
        EXPECT_EQ(made.notes[i].y, read.notes[i].y);
        EXPECT_EQ(made.notes[i].c, read.notes[i].c);
        EXPECT_EQ(made.notes[i].channel, read.notes[i].channel);
    }
    ASSERT_EQ(made.channels.size(), read.channels.size());
    for (std::size_t i = 0; i < made.channels.size(); ++i) {
        EXPECT_EQ(made.channels[i].name, read.channels[i].name);
        EXPECT_EQ(made.channels[i].first, read.channels[i].first);
        EXPECT_EQ(made.channels[i].count, read.channels[i].count);
    }
}

TEST(LiveChartOf, ANegativeLaneFailsAsInTheFile) {
    chart::document doc = chart::start(json::read_json("{}", "t"),
                                       std::vector<json::value>{json::make_string("a.wav")});
    chart::stamp_version(doc);
    doc.sound_channels[0].notes = {{0, 1, false}, {240, -3, true}};
    EXPECT_EQ(expected::failure_of([&] { live::chart_of(doc, "song.bmson"); }),
              "song.bmson の sound_channels[0].notes[1].x が負の数です（-3）");
}

TEST(LiveJobFindings, DroppedChannelsSilentNoteOnsAndLanesOutsideTheMode) {
    const midi::file f = midi::parse(song(), "song.mid");
    const chart::document doc = song_chart(f);
    const preview::chart c = live::chart_of(doc, "song.bmson");
    const preview::analysis a = preview::analyze(c, [](const std::string&) { return true; });
    // beat-5k has lanes 1 to 5 and 8: note 72 of channel 1 goes to lane 6 ((72 - 60) mod 7 +
    // 1), note 61 to lane 2, note 50 of channel 2 to lane 3.
    EXPECT_EQ(live::job_findings(c, a, convert::origins(f), song_tables()),
              (std::vector<std::string>{
                  "チャンネル 11（配列の 10 番）: \"wav_files\" に項目がないため、ノーツ 2 "
                  "個が捨てられました",
                  "ベロシティ 0 の Note On が 1 個あり（チャンネル 1: 1 個）、どれもノーツになり"
                  "ました。ノートオフをこの形で書き出すシーケンサーでは、ノーツが倍になります",
                  "チャンネル 1（配列の 0 番） のノート番号 72（C5）の 1 個が、モードにないレー"
                  "ン 6 へ行きます（keys_offset_in 60、keys_count 7、keys_offset_out 1）"}));
}

// --- the chart written by the converter's own call ---

// A job of one sound channel in the folder, for its song.mid, written as its chart (paths with
// forward slashes, which JSON takes as they are on every system).
struct job_paths {
    std::string job, song, chart;
    explicit job_paths(const temp_folder& tmp, std::string bmson = "", std::string more = "")
        : job((tmp.dir / "job.json").generic_string()),
          song((tmp.dir / "song.mid").generic_string()),
          chart(bmson.empty() ? (tmp.dir / "song.bmson").generic_string() : std::move(bmson)) {
        std::ofstream(job, std::ios::binary)
            << "{\"midi_file\": \"" + song + "\", \"bmson_file\": \"" + chart +
                   "\", \"wav_files\": [\"a.wav\"], \"keys_count\": [7], "
                   "\"keys_offset_in\": [60], \"keys_offset_out\": [1], \"bgm_flag\": [0], " +
                   more + "\"info\": {}}";
    }
};

// A job whose chart would take the place of its MIDI file or of the job itself is refused as
// smf2bmson refuses it, and both stay byte for byte as they were; the watcher still learns the
// files the job names.
TEST(LivePass, RefusesToWriteOverItsOwnInputs) {
    temp_folder tmp("live_pass_");
    const std::string midi = smf::text(song()), dir = tmp.dir.generic_string();
    struct row {
        std::string bmson, what, input;
    };
    for (const row& r : {row{dir + "/song.mid", "MIDIファイル", dir + "/song.mid"},
                         row{dir + "/./job.json", "ジョブファイル", dir + "/job.json"}}) {
        const job_paths p(tmp, r.bmson);
        std::ofstream(p.song, std::ios::binary) << midi;
        const std::string job = contents(p.job);
        live::inputs in;
        EXPECT_EQ(expected::failure_of([&] { live::convert_job(p.job, in); }),
                  "出力ファイル " + r.bmson + " は" + r.what + " " + r.input +
                      " と同じファイルなので、書き込みません（" + r.what + "が失われます）");
        EXPECT_EQ(contents(p.song), midi);
        EXPECT_EQ(contents(p.job), job);
        EXPECT_EQ(in.midi, p.song);
        EXPECT_EQ(names_in(tmp.dir), (std::set<std::string>{"job.json", "song.mid"}));
    }
}

// The pass of the job once its MIDI file is saved as `midi`.
live::pass pass_on(const job_paths& p, const smf::bytes& midi) {
    std::ofstream(p.song, std::ios::binary) << smf::text(midi);
    live::inputs in;
    return live::convert_job(p.job, in);
}

// A save that changes only a note's velocity changes nothing of the chart, but the page
// shows where each note came from: it is a new page.
TEST(LivePass, AVelocityAloneMakesANewPage) {
    temp_folder tmp("live_velocity_");
    const job_paths p(tmp);
    auto pass_with = [&](int velocity) {
        return pass_on(
            p, smf::file(240, {cat({smf::note_on(0, 0, 60, velocity), smf::end_of_track()})}));
    };
    const live::pass a = pass_with(100), again = pass_with(100), b = pass_with(90);
    EXPECT_TRUE(a.parts.same(again.parts));
    EXPECT_EQ(*a.parts.notes, *b.parts.notes);
    EXPECT_FALSE(a.parts.same(b.parts));
}

// A save that only moves a Note Off is a new page: it changes a long note's length, or,
// where the note stays plain, the end its tooltip tells.
TEST(LivePass, ANoteOffMovedAloneMakesANewPage) {
    temp_folder tmp("live_note_off_");
    const job_paths p(tmp, "", "\"long_note_min\": [0.5], ");
    auto pass_with = [&](std::uint32_t length) {
        return pass_on(p, smf::file(240, {cat({smf::note_on(0, 0, 60, 100),
                                               smf::vlq(length),
                                               {0x80, 60, 64},
                                               smf::end_of_track()})}));
    };
    // 120 ticks and longer make a long note.
    const live::pass held = pass_with(240), again = pass_with(240), longer = pass_with(360);
    EXPECT_TRUE(held.parts.same(again.parts));
    EXPECT_NE(*held.parts.notes, *longer.parts.notes);
    EXPECT_FALSE(held.parts.same(longer.parts));
    const live::pass plain = pass_with(60), later = pass_with(90);
    EXPECT_EQ(*plain.parts.notes, *later.parts.notes);
    EXPECT_NE(*plain.parts.origins, *later.parts.origins);
    EXPECT_FALSE(plain.parts.same(later.parts));
}

// The chart the conversion writes is no change to convert again for.
TEST(LivePass, ItsOwnChartIsNoSource) {
    temp_folder tmp("live_sources_");
    const job_paths p(tmp);
    std::ofstream(p.song, std::ios::binary) << smf::text(song());
    live::inputs in;
    live::convert_job(p.job, in);
    EXPECT_EQ(in.chart, p.chart);
    EXPECT_EQ(live::sources(in), (std::vector<std::string>{p.job, p.song}));
}

// --- what a page that holds the chart before is sent of the chart after ---

std::vector<std::string> numbers(std::string_view list) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < list.size();) {
        std::size_t comma = std::min(list.find(',', at), list.size());
        out.emplace_back(list.substr(at, comma - at));
        at = comma + 1;
    }
    return out;
}

TEST(LiveChangeOf, KeepsTheNumbersThatStayAtBothEnds) {
    struct change_case {
        const char *before, *after;
        std::size_t head, tail;
        const char* mid;
        std::size_t unit = 1;
    };
    for (const change_case& c : std::vector<change_case>{
             {"1,2,3", "1,2,3", 3, 0, ""},        // the same: nothing between
             {"1,2,3", "1,5,3", 1, 1, "5"},       // one number changed
             {"1,22,3", "1,2,3", 1, 1, "2"},      // a number shortened to its own start
             {"1,2,3", "1,2,34", 2, 0, "34"},     // the last number grew
             {"10,2,3", "1,2,3", 0, 2, "1"},      // the first one shrank
             {"1,3", "1,2,3", 1, 1, "2"},         // one inserted
             {"1,2,3", "1,3", 1, 1, ""},          // one removed
             {"1,2,3", "1,2,3,4,5", 3, 0, "4,5"}, // added at the end
             {"", "1,2", 0, 0, "1,2"},            // from none
             {"1,2", "", 0, 0, ""},               // to none
             {"5,5,5", "5,5,5,5", 3, 0, "5"},     // repeats: never more kept than there is
             // In units of two numbers: a unit cut at either end is sent whole.
             {"1,2,3,4,5,6", "1,2,3,9,5,6", 2, 2, "3,9", 2},
             {"1,2,3,4,5,6", "1,2,9,4,5,6", 2, 2, "9,4", 2},
             {"1,2,3,4", "1,2,3,4,5,6", 4, 0, "5,6", 2},
             {"1,2,3,4,5,6", "1,2,3,4", 4, 0, "", 2},
             {"1,2,3,4", "9,2,3,4", 0, 2, "9,2", 2},
             {"1,2", "1,3", 0, 0, "1,3", 2},
         }) {
        const live::list_change ch = live::change_of(c.before, c.after, c.unit);
        EXPECT_EQ(ch.head, c.head) << c.before << " -> " << c.after;
        EXPECT_EQ(ch.tail, c.tail) << c.before << " -> " << c.after;
        EXPECT_EQ(ch.mid, std::string_view(c.mid)) << c.before << " -> " << c.after;
        // The page's side: the numbers it keeps and the ones it is sent make the new list.
        const std::vector<std::string> old = numbers(c.before), mid = numbers(ch.mid);
        ASSERT_LE(ch.head + ch.tail, old.size()) << c.before << " -> " << c.after;
        EXPECT_EQ(ch.head % c.unit + ch.tail % c.unit, 0u) << c.before << " -> " << c.after;
        std::vector<std::string> made(old.begin(), old.begin() + std::ptrdiff_t(ch.head));
        made.insert(made.end(), mid.begin(), mid.end());
        made.insert(made.end(), old.end() - std::ptrdiff_t(ch.tail), old.end());
        EXPECT_EQ(made, numbers(c.after)) << c.before << " -> " << c.after;
    }
}

} // namespace
