// The starter job: what a MIDI file given in the job's place holds, a first mapping of its
// channels onto the lanes of beat-7k, and the job's text.
#include "job.hpp"

#include "../common/failure.hpp"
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
        throw common::failure("MIDIファイル " + path +
                              " のフルパスがわかりません: " + sys::reason(ec.value()));
    return full.lexically_normal();
}

// A channel's Note Ons, as the converter will take them.
struct channel_notes {
    std::uint64_t note_ons = 0, silent = 0;
    // Note Ons of velocity 1 or 2, which the converter puts in the background.
    std::uint64_t coded = 0;
    std::array<bool, 128> keyed{}; // the notes of other velocities, which the lanes take
    int low = 127, high = 0;
    std::vector<bool> tracks; // whether each track holds some of them
};

std::array<channel_notes, 16> notes_of(const midi::file& f) {
    std::array<channel_notes, 16> out;
    for (channel_notes& c : out) c.tracks.assign(f.tracks.size(), false);
    midi::for_each_batch(f, [&](std::span<const midi::event> batch) {
        for (const midi::event& e : batch) {
            if (e.k != midi::kind::note_on) continue;
            channel_notes& c = out[e.channel];
            ++c.note_ons;
            c.silent += e.velocity == 0;
            if (e.velocity == 1 || e.velocity == 2)
                ++c.coded;
            else
                c.keyed[e.note] = true;
            c.low = std::min(c.low, int(e.note));
            c.high = std::max(c.high, int(e.note));
            c.tracks[e.track] = true;
        }
    });
    return out;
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
    row.low = n.low;
    row.high = n.high;
    return row;
}

// The channel's rule: the drum channel in the background, any other channel's lowest note on
// lane 1 and the notes above it around lanes 1 to 7.
void map_channel(starter& s, channel_row& row, const channel_notes& n) {
    const std::size_t ch = std::size_t(row.index);
    const bool background = row.drums;
    s.tables.key_range[ch] = background ? 1 : keys;
    s.tables.key_offset_i[ch] = background ? 0 : row.low;
    s.tables.key_offset_o[ch] = background ? 0 : 1;
    s.tables.bgm_flag[ch] = background ? 1 : 0;
    std::array<bool, keys + 1> used{};
    used[0] = background || n.coded;
    for (int note = 0; note < 128; ++note)
        if (n.keyed[std::size_t(note)] && !background)
            used[std::size_t((note - row.low) % keys + 1)] = true;
    for (std::size_t lane = 0; lane < used.size(); ++lane)
        if (used[lane]) row.lanes.push_back(int(lane));
}

} // namespace

bool is_midi_file(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 4 &&
           std::string_view(reinterpret_cast<const char*>(bytes.data()), 4) == "MThd";
}

starter make_starter(const std::string& path, std::vector<std::uint8_t> bytes) {
    const midi::file f = midi::parse(std::move(bytes), path);
    int last = -1;
    for (int ch = 0; ch < 16; ++ch)
        if (f.note_ons[std::size_t(ch)]) last = ch;
    if (last < 0)
        throw common::failure("MIDIファイル " + path +
                              " にはノート（ノートオン）がありません。譜面にするノートがないので、"
                              "ジョブファイルは作りませんでした");

    const midi::contents c = midi::inspect(f);
    const std::array<channel_notes, 16> notes = notes_of(f);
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
        channel_row row = row_of(c, n, ch);
        map_channel(s, row, n);
        std::string label = own_track_name(f, c, notes, ch);
        if (label.empty()) label = row.drums ? "drums" : row.program;
        s.wav_files[std::size_t(ch)] = wav_name(ch, label);
        s.rows.push_back(std::move(row));
    }
    return s;
}

namespace {

// A member's key on a new line, `indent` spaces in; its value follows.
void key(json::sink& out, int indent, std::string_view name) {
    out.append(std::string(std::size_t(indent), ' '));
    json::write_string(out, name);
    out.append(": ");
}

// The end of a member's line: a comma unless it is the object's last member.
void end(json::sink& out, bool last = false) {
    if (!last) out.append(',');
    out.append(out.newline());
}

// An array on one line, as authors write the per-channel arrays.
template <class T, class Fn> void array(json::sink& out, const std::vector<T>& items, Fn one) {
    out.append('[');
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out.append(", ");
        one(items[i]);
    }
    out.append(']');
}

} // namespace

void write_starter(json::sink& out, const starter& s) {
    out.append('{');
    out.append(out.newline());
    for (const auto& [name, path] :
         {std::pair{"midi_file", &s.midi_file}, std::pair{"bmson_file", &s.bmson_file}}) {
        key(out, 2, name);
        json::write_string(out, *path);
        end(out);
    }
    key(out, 2, "wav_files");
    array(out, s.wav_files, [&](const std::string& name) { json::write_string(out, name); });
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

    key(out, 2, "info");
    out.append('{');
    out.append(out.newline());
    // Empty texts for the author to fill in, in the order of the bundled example.
    const std::pair<const char*, std::string_view> texts[] = {
        {"title", s.title}, {"subtitle", ""},         {"artist", ""},
        {"genre", ""},      {"mode_hint", "beat-7k"}, {"chart_name", "NORMAL"}};
    for (const auto& [name, text] : texts) {
        key(out, 4, name);
        json::write_string(out, text);
        end(out);
    }
    // bmson's judge_rank and total are relative: 100 is the usual width and gauge.
    const std::pair<const char*, int> numbers[] = {
        {"level", 1}, {"judge_rank", 100}, {"total", 100}};
    for (std::size_t i = 0; i < std::size(numbers); ++i) {
        key(out, 4, numbers[i].first);
        number(numbers[i].second);
        end(out, i + 1 == std::size(numbers));
    }
    out.append("  }");
    end(out, true);
    out.append('}');
    out.append(out.newline());
}

} // namespace job
