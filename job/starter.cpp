// The starter job: what a MIDI file given in the job's place holds, a first mapping of its
// channels (the tune on the keys of beat-7k, the rest in the background), its level, and the
// job's text.
#include "job.hpp"

#include "../chart/chart.hpp"
#include "../midi/midi.hpp"
#include "../sys/sys.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>
#include <utility>

namespace job {

namespace {

namespace fs = std::filesystem;

// The General MIDI drum channel, 10 as sequencers count it.
constexpr int drum_channel = 9;
// The lanes of a channel's keys in beat-7k: lanes 1 to 7.
constexpr std::int64_t keys = 7;

fs::path path_of(std::string_view utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8_of(const fs::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

// The full path: a dragged file's working folder is not the song's folder, so the job names
// its files by full paths.
fs::path full_path(const std::string& path) {
    std::error_code ec;
    fs::path full = fs::absolute(path_of(path), ec);
    if (ec)
        throw sys::failure("MIDIファイル " + path +
                           " のフルパスがわかりません: " + sys::reason(ec.value()));
    return full.lexically_normal();
}

// A channel's Note Ons, as the converter will take them.
struct channel_notes {
    std::uint64_t note_ons = 0, silent = 0;
    // Note Ons of velocity 1 or 2, which the converter puts in the background.
    std::uint64_t coded = 0;
    std::uint64_t tops = 0;        // Note Ons that are the highest of the tune's at their tick
    std::array<bool, 128> keyed{}; // the notes of other velocities, which the lanes take
    int low = 127, high = 0;
    std::vector<bool> tracks; // whether each track holds some of them
};

struct survey {
    std::array<channel_notes, 16> channels;
    std::vector<midi::event> tempos; // the Set Tempo events, in order
};

// The notes starting at one tick on the channels that may carry the tune (all but the drums):
// the highest of them count for their channels.
struct tick_tops {
    std::int64_t tick = -1;
    int highest = -1;
    std::array<std::uint64_t, 16> at_highest{}; // per channel, its notes at the highest
    void take(const midi::event& e, std::array<channel_notes, 16>& out) {
        if (e.tick != tick) end(out);
        tick = e.tick;
        if (e.note > highest) {
            highest = e.note;
            at_highest.fill(0);
        }
        if (e.note == highest) ++at_highest[e.channel];
    }
    void end(std::array<channel_notes, 16>& out) {
        for (std::size_t ch = 0; ch < 16; ++ch) out[ch].tops += at_highest[ch];
        at_highest.fill(0);
        highest = -1;
    }
};

survey survey_of(const midi::file& f) {
    survey out;
    for (channel_notes& c : out.channels) c.tracks.assign(f.tracks.size(), false);
    tick_tops tops;
    midi::for_each_batch(f, [&](std::span<const midi::event> batch) {
        for (const midi::event& e : batch) {
            if (e.k == midi::kind::set_tempo) out.tempos.push_back(e);
            if (e.k != midi::kind::note_on) continue;
            channel_notes& c = out.channels[e.channel];
            ++c.note_ons;
            c.silent += e.velocity == 0;
            if (e.velocity == 1 || e.velocity == 2)
                ++c.coded;
            else
                c.keyed[e.note] = true;
            c.low = std::min(c.low, int(e.note));
            c.high = std::max(c.high, int(e.note));
            c.tracks[e.track] = true;
            if (e.velocity > 0 && e.channel != drum_channel) tops.take(e, out.channels);
        }
    });
    tops.end(out.channels);
    return out;
}

// The seconds of a tick as bmson-preview reckons them from the chart's tempos: the first
// tempo from the start (120 BPM without any), each Set Tempo from its tick on, the last of
// several at one tick holding.
struct seconds_of {
    std::vector<std::int64_t> seg_y;
    std::vector<double> seg_t, seg_spp;

    seconds_of(const std::vector<midi::event>& tempos, int timebase) {
        auto spp = [&](std::uint32_t tempo) { return 60.0 / (convert::bpm_of(tempo) * timebase); };
        seg_y.push_back(0);
        seg_t.push_back(0);
        seg_spp.push_back(tempos.empty() ? 60.0 / (120.0 * timebase) : spp(tempos[0].tempo));
        for (const midi::event& e : tempos) {
            seg_t.push_back(seg_t.back() + double(e.tick - seg_y.back()) * seg_spp.back());
            seg_y.push_back(e.tick);
            seg_spp.push_back(spp(e.tempo));
        }
    }
    double operator()(std::int64_t y) const {
        const std::size_t i =
            std::size_t(std::upper_bound(seg_y.begin(), seg_y.end(), y) - seg_y.begin()) - 1;
        return seg_t[i] + double(y - seg_y[i]) * seg_spp[i];
    }
};

// The densest second of the key notes: the notes of the key channel that the conversion puts
// on lanes (every Note On but those of velocity 1 and 2, and those of velocity 0, which the
// starter job takes as ends), in seconds.
chart::densest key_density(const midi::file& f, const survey& sv, int keys_channel) {
    std::vector<std::int64_t> ticks;
    midi::for_each_batch(f, [&](std::span<const midi::event> batch) {
        for (const midi::event& e : batch)
            if (e.k == midi::kind::note_on && e.channel == keys_channel && e.velocity > 2)
                ticks.push_back(e.tick);
    });
    const seconds_of seconds(sv.tempos, f.timebase);
    return chart::densest_second(ticks.size(), [&](std::size_t k) { return seconds(ticks[k]); });
}

// The name of the one track that holds the channel's notes and no other channel's, which is
// then the channel's own; "" where there is none. In a format 0 file the one track's name is
// the song's.
std::string own_track_name(const midi::file& f, const midi::contents& c,
                           const std::array<channel_notes, 16>& notes, int ch) {
    if (f.format == 0) return "";
    const std::vector<bool>& mine = notes[std::size_t(ch)].tracks;
    const auto t = std::size_t(std::find(mine.begin(), mine.end(), true) - mine.begin());
    if (std::count(mine.begin(), mine.end(), true) != 1) return "";
    for (int other = 0; other < 16; ++other)
        if (other != ch && notes[std::size_t(other)].tracks[t]) return "";
    return midi_text(c.track_names[t]);
}

channel_row row_of(const midi::contents& c, const channel_notes& n, int ch) {
    channel_row row;
    row.index = ch;
    for (std::size_t t = 0; t < n.tracks.size(); ++t) {
        std::string name = n.tracks[t] ? midi_text(c.track_names[t]) : "";
        if (!name.empty() && std::find(row.track_names.begin(), row.track_names.end(), name) ==
                                 row.track_names.end())
            row.track_names.push_back(std::move(name));
    }
    row.drums = ch == drum_channel;
    const int program = c.programs[std::size_t(ch)];
    if (program >= 0 && !row.drums) row.program = program_name(program);
    row.notes = n.note_ons - n.silent;
    row.silent = n.silent;
    row.tops = n.tops;
    row.quarter_or_longer = c.quarter_or_longer[std::size_t(ch)];
    row.low = n.low;
    row.high = n.high;
    return row;
}

// The tune's channel: the most notes highest at their tick, then the most notes, then the
// lowest channel; among the channels other than the drums where there are any.
std::size_t keys_row(const std::vector<channel_row>& rows) {
    std::size_t best = rows.size();
    for (bool drums : {false, true}) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].drums != drums) continue;
            if (best == rows.size() || rows[i].tops > rows[best].tops ||
                (rows[i].tops == rows[best].tops && rows[i].notes > rows[best].notes))
                best = i;
        }
        if (best < rows.size()) return best;
    }
    return best;
}

// The channel's rule: its lowest note on lane 1 and the notes above it around lanes 1 to 7,
// in the background unless it is the key channel.
void map_channel(starter& s, channel_row& row, const channel_notes& n) {
    const std::size_t ch = std::size_t(row.index);
    s.tables.key_range[ch] = keys;
    s.tables.key_offset_i[ch] = row.low;
    s.tables.key_offset_o[ch] = 1;
    s.tables.bgm_flag[ch] = row.keys ? 0 : 1;
    std::array<bool, keys + 1> used{};
    used[0] = !row.keys || n.coded;
    for (int note = 0; note < 128; ++note)
        if (n.keyed[std::size_t(note)] && row.keys)
            used[std::size_t((note - row.low) % keys + 1)] = true;
    for (std::size_t lane = 0; lane < used.size(); ++lane)
        if (used[lane]) row.lanes.push_back(int(lane));
}

} // namespace

int level_of(std::size_t densest) {
    static constexpr std::size_t most[] = {2, 3, 4, 5, 6, 8, 10, 12, 15, 18, 22};
    for (std::size_t i = 0; i < std::size(most); ++i)
        if (densest <= most[i]) return int(i) + 1;
    return int(std::size(most)) + 1;
}

bool is_midi_file(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 4 &&
           std::string_view(reinterpret_cast<const char*>(bytes.data()), 4) == "MThd";
}

starter make_starter(const std::string& path, std::span<const std::uint8_t> bytes) {
    return make_starter(path, sys::bytes(bytes.begin(), bytes.end()));
}

starter make_starter(const std::string& path, sys::bytes bytes) {
    const midi::file f = midi::parse(std::move(bytes), path);
    int last = -1;
    for (int ch = 0; ch < 16; ++ch)
        if (f.note_ons[std::size_t(ch)]) last = ch;
    if (last < 0)
        throw sys::failure("MIDIファイル " + path +
                           " にはノート（ノートオン）がありません。譜面にするノートがないので、"
                           "ジョブファイルは作りませんでした");

    const midi::contents c = midi::inspect(f);
    const survey sv = survey_of(f);
    const std::array<channel_notes, 16>& notes = sv.channels;
    starter s;
    const fs::path midi = full_path(path);
    const fs::path folder = midi.parent_path();
    const std::u8string stem = midi.stem().u8string();
    s.midi_file = utf8_of(midi);
    s.bmson_file = utf8_of(folder / (stem + u8".bmson"));
    s.job_file = utf8_of(folder / (stem + u8".json"));
    s.title = c.track_names.empty() ? "" : midi_text(c.track_names[0]);
    if (s.title.empty()) s.title = std::string(stem.begin(), stem.end());

    const std::size_t count = std::size_t(last) + 1;
    // A channel without notes keeps a rule that the converter accepts and never uses.
    s.tables.key_range.assign(count, keys);
    s.tables.key_offset_i.assign(count, 60);
    s.tables.key_offset_o.assign(count, 1);
    s.tables.bgm_flag.assign(count, 0);
    s.wav_files.assign(count, "");
    for (int ch = 0; ch <= last; ++ch) {
        const channel_notes& n = notes[std::size_t(ch)];
        if (n.note_ons == 0) continue;
        s.rows.push_back(row_of(c, n, ch));
        std::string label = own_track_name(f, c, notes, ch);
        if (label.empty()) label = s.rows.back().drums ? "drums" : s.rows.back().program;
        s.wav_files[std::size_t(ch)] = wav_name(ch, label);
    }
    channel_row& key_row = s.rows[keys_row(s.rows)];
    key_row.keys = true;
    for (channel_row& row : s.rows) map_channel(s, row, notes[std::size_t(row.index)]);
    const chart::densest d = key_density(f, sv, key_row.index);
    s.densest = d.count;
    s.densest_at = d.at;
    s.level = level_of(d.count);
    return s;
}

namespace {

// A member's key on a new line, `indent` spaces in; its value follows.
void key(text::sink& out, int indent, std::string_view name) {
    out.append(std::string(std::size_t(indent), ' '));
    text::json_string(out, name);
    out.append(": ");
}

// The end of a member's line: a comma unless it is the object's last member.
void end(text::sink& out, bool last = false) {
    if (!last) out.append(',');
    out.append(out.newline());
}

// An array on one line, as authors write the per-channel arrays.
template <class T, class Fn> void array(text::sink& out, const std::vector<T>& items, Fn one) {
    out.append('[');
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out.append(", ");
        one(items[i]);
    }
    out.append(']');
}

} // namespace

void write_starter(text::sink& out, const starter& s) {
    out.append('{');
    out.append(out.newline());
    for (const auto& [name, path] :
         {std::pair{"midi_file", &s.midi_file}, std::pair{"bmson_file", &s.bmson_file}}) {
        key(out, 2, name);
        text::json_string(out, *path);
        end(out);
    }
    key(out, 2, "wav_files");
    array(out, s.wav_files, [&](const std::string& name) { text::json_string(out, name); });
    end(out);
    const auto number = [&](auto v) { out.append(std::to_string(v)); };
    key(out, 2, "keys_count");
    array(out, s.tables.key_range, number);
    end(out);
    key(out, 2, "keys_offset_in");
    array(out, s.tables.key_offset_i, number);
    end(out);
    key(out, 2, "keys_offset_out");
    array(out, s.tables.key_offset_o, number);
    end(out);
    key(out, 2, "bgm_flag");
    array(out, s.tables.bgm_flag, number);
    end(out);
    // One note per channel and pulse carries the sound, so that the most-used player plays the
    // chart's sounds where bmson does.
    key(out, 2, "silent_chord_notes");
    out.append("true");
    end(out);
    // Every channel plain to start with: a channel's entry above 0 makes its long notes.
    key(out, 2, "long_note_min");
    array(out, std::vector<int>(s.wav_files.size(), 0), number);
    end(out);
    // A file that ends its notes with Note Ons of velocity 0 means them as ends.
    std::uint64_t silent = 0;
    for (const channel_row& r : s.rows) silent += r.silent;
    key(out, 2, "velocity_0_is_note_off");
    out.append(silent ? "true" : "false");
    end(out);

    key(out, 2, "info");
    out.append('{');
    out.append(out.newline());
    // Empty texts for the author to fill in, in the order of the bundled example, and every
    // member that one of the main players refuses a chart without.
    const auto text_member = [&](const char* name, std::string_view text) {
        key(out, 4, name);
        text::json_string(out, text);
        end(out);
    };
    const std::pair<const char*, std::string_view> texts[] = {
        {"title", s.title}, {"subtitle", ""},         {"artist", ""},
        {"genre", ""},      {"mode_hint", "beat-7k"}, {"chart_name", "NORMAL"}};
    for (const auto& [name, text] : texts) text_member(name, text);
    // bmson's judge_rank and total are relative: 100 is the usual width and gauge.
    const std::pair<const char*, int> numbers[] = {
        {"level", s.level}, {"judge_rank", 100}, {"total", 100}};
    for (const auto& [name, value] : numbers) {
        key(out, 4, name);
        number(value);
        end(out);
    }
    text_member("back_image", "");
    key(out, 4, "preview_music");
    text::json_string(out, "");
    end(out, true);
    out.append("  }");
    end(out, true);
    out.append('}');
    out.append(out.newline());
}

} // namespace job
