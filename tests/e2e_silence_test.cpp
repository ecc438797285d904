// End-to-end runs with "silent_chord_notes": the whole chart and console of a small song with
// chords, the same bytes as before for a job without the member, and real sequencers' songs
// checked against this test suite's own model of beatoraja's slicing.
#include "beatoraja_model.hpp"
#include "e2e.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <set>

namespace e2e {
namespace {

// One track at 240 ticks a beat and 120 BPM. Channel 1 (index 0) on the keys from note 60,
// channel 2 (index 1) in the background.
const std::string chords_midi =
    smf::text(smf::file(240, {smf::hex("00 FF 51 03 07 A1 20" // 0: Set Tempo, 120 BPM
                                       "00 90 3C 64"          // 0: ch 0, note 60: lane 1
                                       "00 91 30 64"          // 0: ch 1, note 48: background
                                       "81 70 90 3C 64"       // 240: ch 0, a chord: lane 1
                                       "00 90 40 64"          // 240: and lane 5
                                       "00 91 30 64"          // 240: ch 1, two notes
                                       "00 91 34 64"          // 240
                                       "81 70 90 3E 7F"       // 480: ch 0, lane 3, c false
                                       "00 90 41 64"          // 480: lane 6, c true
                                       "00 90 43 01"          // 480: background, c true
                                       "81 70 90 3C 00"       // 720: velocity 0, lane 1
                                       "00 90 40 64"          // 720: lane 5
                                       "81 70 FF 2F 00")}));  // 960: End of Track

std::string chords_job(const std::string& member) {
    return R"({"midi_file": "song.mid", "bmson_file": "out.bmson", "wav_files": ["a.wav", "b.wav"],
 "keys_count": [7, 7], "keys_offset_in": [60, 60], "keys_offset_out": [1, 1], "bgm_flag": [0, 1],
 "info": {})" +
           member + "}\n";
}

const std::string chords_debug = "0 60 1 7\n1 60 1 7\n0 60 1 7\n0 60 1 7\n1 60 1 7\n1 60 1 7\n"
                                 "0 60 1 7\n0 60 1 7\n0 60 1 7\n0 60 1 7\n0 60 1 7\n";

std::string note_text(bool c, int x, int y, bool last) {
    return std::string("        {\n          \"c\": ") + (c ? "true" : "false") +
           ",\n          \"l\": 0,\n          \"x\": " + std::to_string(x) +
           ",\n          \"y\": " + std::to_string(y) + ".0\n        }" + (last ? "\n" : ",\n");
}

struct written_note {
    bool c;
    int x, y;
};

std::string channel_text(const std::string& name, const std::vector<written_note>& notes,
                         bool last) {
    std::string s = "    {\n      \"name\": \"" + name + "\",\n      \"notes\": [\n";
    for (std::size_t i = 0; i < notes.size(); ++i)
        s += note_text(notes[i].c, notes[i].x, notes[i].y, i + 1 == notes.size());
    return s + "      ]\n    }" + (last ? "\n" : ",\n");
}

// Every key note where it was; one note per channel and pulse keeps the sound, with c false
// where any note there had it; the others in the silent channel, by pulse, then by channel.
const std::string silent_chart =
    "{\n  \"bpm_events\": [\n    {\n      \"bpm\": 120.0,\n      \"y\": 0\n    }\n  ],\n"
    "  \"info\": {\n    \"init_bpm\": 120.0,\n    \"resolution\": 240\n  },\n"
    "  \"lines\": [\n    {\n      \"y\": 960.0\n    }\n  ],\n  \"sound_channels\": [\n" +
    channel_text("a.wav", {{false, 1, 0}, {true, 1, 240}, {false, 3, 480}, {true, 1, 720}}, false) +
    channel_text("b.wav", {{false, 0, 0}, {true, 0, 240}}, false) +
    channel_text("",
                 {{true, 5, 240}, {true, 0, 240}, {true, 6, 480}, {true, 0, 480}, {true, 5, 720}},
                 true) +
    "  ],\n  \"version\": \"1.0.0\"\n}";

TEST(SilentChordNotes, TheWholeChartAndConsole) {
    sandbox s;
    s.put("song.mid", chords_midi);
    s.put("job.json", chords_job(R"(, "silent_chord_notes": true)"));
    const process_result r = s.run({"job.json"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, success(chords_debug, silent_chart, "out.bmson"));
    EXPECT_EQ(s.text("out.bmson"), file_text(silent_chart));
}

// Without the member, and with it false, the chart and the console are the bytes they were.
TEST(SilentChordNotes, AJobWithoutItConvertsAsBefore) {
    std::vector<std::pair<std::string, std::string>> runs;
    for (const std::string member : {"", R"(, "silent_chord_notes": false)"}) {
        sandbox s;
        s.put("song.mid", chords_midi);
        s.put("job.json", chords_job(member));
        const process_result r = s.run({"job.json"});
        EXPECT_EQ(r.status, 0);
        runs.emplace_back(r.out, s.text("out.bmson"));
    }
    EXPECT_EQ(runs[0], runs[1]);
    EXPECT_NE(runs[0].second.find(file_text("\"x\": 5,\n          \"y\": 240.0")),
              std::string::npos);
    EXPECT_EQ(runs[0].second.find("\"name\": \"\""), std::string::npos);
}

// --- real songs ---

const fs::path openmsx = "/usr/share/games/openttd/baseset/openmsx";

using chart_json = nlohmann::json;

std::vector<beatoraja_model::ch> channels_of(const chart_json& chart) {
    std::vector<beatoraja_model::ch> out;
    for (const chart_json& ch : chart["sound_channels"]) {
        beatoraja_model::ch c{ch["name"].get<std::string>(), {}};
        for (const chart_json& n : ch["notes"])
            c.notes.push_back({n["x"].get<long long>(), n["y"].get<double>(), n["c"].get<bool>()});
        out.push_back(std::move(c));
    }
    return out;
}

// Seconds of a pulse from the chart's tempo changes: at one pulse the last one holds.
std::function<double(double)> seconds_of(const chart_json& chart) {
    const double resolution = chart["info"]["resolution"].get<double>();
    std::map<double, double> tempo{{0.0, chart["info"]["init_bpm"].get<double>()}};
    for (const chart_json& e : chart["bpm_events"]) tempo[e["y"].get<double>()] = e["bpm"];
    return [tempo, resolution](double y) {
        double t = 0, from = 0, bpm = tempo.begin()->second;
        for (const auto& [at, b] : tempo) {
            if (at >= y) break;
            t += (at - from) * 60 / (bpm * resolution);
            from = at;
            bpm = b;
        }
        return t + (y - from) * 60 / (bpm * resolution);
    };
}

// The count in the report's line of that finding, 0 without one.
std::size_t reported(const std::string& out) {
    const std::string head = "［beatoraja でずれる音］";
    const std::size_t at = out.find(head);
    return at == std::string::npos ? 0 : std::stoul(out.substr(at + head.size()));
}

// Converted by the starter job, with and without the member: the silent chart keeps every
// note at its lane and pulse, holds one note per channel and pulse outside its silent channel,
// and the model of beatoraja places every slice where bmson does; the report names the player
// exactly where the model finds the plain chart misplaced.
TEST(SilentChordNotes, RealSongsPlayAlikeInBeatoraja) {
    if (!fs::exists(openmsx / "boogi_marabi_redfarn.mid"))
        GTEST_SKIP() << "openttd-openmsx is not installed (" << openmsx.string()
                     << "): bash scripts/setup.sh installs it";
    std::size_t misplaced_songs = 0;
    for (const char* song : {"boogi_marabi_redfarn", "coconut_run2", "tttheme2", "harp_harmony"}) {
        sandbox s;
        s.put("song.mid", read(openmsx / (std::string(song) + ".mid")));
        ASSERT_EQ(s.run({"song.mid"}).status, 0) << song;
        chart_json job = chart_json::parse(s.text("song.json"));
        std::map<bool, chart_json> charts;
        for (bool silent : {false, true}) {
            job["silent_chord_notes"] = silent;
            job["bmson_file"] = silent ? "silent.bmson" : "plain.bmson";
            s.put("job.json", job.dump());
            ASSERT_EQ(s.run({"job.json"}).status, 0) << song;
            charts[silent] = chart_json::parse(s.text(job["bmson_file"].get<std::string>()));
        }
        const auto plain = channels_of(charts[false]), silent = channels_of(charts[true]);
        std::multiset<std::pair<long long, double>> before, after;
        for (const auto& ch : plain)
            for (const auto& n : ch.notes) before.insert({n.x, n.y});
        for (std::size_t k = 0; k < silent.size(); ++k) {
            std::set<double> pulses;
            for (const auto& n : silent[k].notes) {
                after.insert({n.x, n.y});
                const bool silent_channel = k == plain.size();
                EXPECT_TRUE(pulses.insert(n.y).second || silent_channel)
                    << song << ": two notes at " << n.y << " on channel " << k;
            }
        }
        EXPECT_EQ(before, after) << song;
        ASSERT_GE(silent.size(), plain.size()) << song;
        if (silent.size() > plain.size()) {
            EXPECT_EQ(silent.back().name, "") << song;
        }

        const auto missed_plain = beatoraja_model::misplaced(plain, seconds_of(charts[false]));
        const auto missed_silent = beatoraja_model::misplaced(silent, seconds_of(charts[true]));
        EXPECT_EQ(missed_silent.size(), 0u) << song;
        misplaced_songs += !missed_plain.empty();
        EXPECT_EQ(reported(s.run(BMSON_PREVIEW_EXE, {"plain.bmson"}).out), missed_plain.size())
            << song;
        EXPECT_EQ(reported(s.run(BMSON_PREVIEW_EXE, {"silent.bmson"}).out), 0u) << song;
    }
    // The songs are chosen so: most real songs hold chords on a channel.
    EXPECT_GE(misplaced_songs, 2u);
}

} // namespace
} // namespace e2e
