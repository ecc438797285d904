/*
 * Turns the bytes of a job into a parsed JSON value, checks its members as they are asked for, and
 * drives the conversion of the named MIDI file into a chart document. Required members go through
 * key and optional ones through json::find; a wrong one raises sys::failure with a message for the
 * user, while doubtful but usable input is collected as warning lines. Arrays are handed out as
 * spans into the job's own value, so the file has to outlive them. Taking "info" empties it, so
 * one loaded job can be converted once.
 */
#include "job.hpp"

#include "../midi/midi.hpp"
#include "../sys/sys.hpp"

#include <cmath>
#include <string>

namespace job {

namespace {

std::string quoted(std::string_view key) {
    std::string out = "\"";
    out.append(key).push_back('"');
    return out;
}

std::span<const json::value> array_key(const file& j, std::string_view name) {
    const json::value& v = key(j, name);
    if (v.k != json::value::kind::array)
        throw sys::failure("ジョブファイルの " + quoted(name) + " が配列ではありません");
    return v.items();
}

std::vector<std::int64_t> integer_table(const file& j, std::string_view name) {
    std::span<const json::value> items = array_key(j, name);
    std::vector<std::int64_t> out(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        // A value that converts goes straight into its slot; the rest of the loop body only picks
        // the message for one that does not.
        if (json::to_int64(items[i], out[i])) continue;
        const std::string entry =
            "ジョブファイルの " + quoted(name) + " の" + convert::channel_name(int(i)) + "の値";
        // 7.0 is a whole number to a person but a real to JSON; beyond 2^63 it is a true
        // overflow, told as one.
        const json::value& v = items[i];
        // The range test also guards the cast below, which is undefined for a double outside 64
        // bits. With 7.0 the user is told to write 7, while 7.5 or a string falls through to the
        // general message.
        if (v.k == json::value::kind::real && v.r == std::trunc(v.r) && std::fabs(v.r) < 0x1p63)
            throw sys::failure(entry + "に小数点があります。小数点を付けずに " +
                               std::to_string(std::int64_t(v.r)) + " と書いてください");
        throw sys::failure(entry + "が64ビットに収まる整数ではありません");
    }
    return out;
}

// A value as the job writes it, on one line and cut short: the slips quote it.
std::string shown_value(const json::value& v) {
    if (v.k == json::value::kind::array) return "[…]";
    if (v.k == json::value::kind::object) return "{…}";
    std::string text = sys::one_line(json::value_text(v));
    constexpr std::size_t most = 40;
    if (text.size() > most) {
        // The limit counts bytes, so the cut backs up over UTF-8 continuation bytes to avoid
        // splitting a character. If a three-byte character fills bytes 39 to 41, the cut moves
        // from 40 to 39 and the whole character is dropped.
        std::size_t cut = most;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text = text.substr(0, cut) + "…";
    }
    return text;
}

// False, 0, 0.0 and -0.0 count as zero; null, strings, arrays and objects do not, nor does an
// integer that to_int64 refuses.
bool is_zero(const json::value& v) {
    switch (v.k) {
    case json::value::kind::boolean:
        return !v.b;
    case json::value::kind::integer: {
        std::int64_t i = 1;
        return json::to_int64(v, i) && i == 0;
    }
    case json::value::kind::real:
        return v.r == 0.0;
    default:
        return false;
    }
}

// The entries of a list, "A、B、C".
std::string listed(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : "、") + item;
    return out;
}

// What the conversion takes its own way without a failure, where the author most likely meant
// otherwise: notes of channels that "wav_files" leaves out, flags that are neither 0 nor 1,
// sound names that are no strings.
std::vector<std::string> slips_of(const file& j, const midi::file& f,
                                  std::span<const json::value> names) {
    std::vector<std::string> out;
    std::uint64_t dropped = 0;
    std::vector<std::string> where;
    // note_ons is indexed by channel, so the channels from names.size() on are those without a
    // sound. With three names and counts of 0 at index 3 and 5 at index 4, `dropped` becomes 5 and
    // only index 4 is listed.
    for (std::size_t ch = names.size(); ch < f.note_ons.size(); ++ch) {
        if (!f.note_ons[ch]) continue;
        dropped += f.note_ons[ch];
        where.push_back(convert::channel_name(int(ch)) + "の " + std::to_string(f.note_ons[ch]) +
                        " 個");
    }
    if (dropped)
        out.push_back(
            "警告: wav_files の項目が " + std::to_string(names.size()) +
            " 個しかないため、項目のないチャンネルのノート " + std::to_string(dropped) +
            " 個を譜面に入れませんでした（" + listed(where) +
            "）。入れるには、そのチャンネルまで wav_files に音声ファイル名を足してください");
    where.clear();
    std::span<const json::value> flags = array_key(j, "bgm_flag");
    // job_tables asks the same is_one, so an entry listed here is one the walk takes as false
    // although it is not a written zero.
    for (std::size_t ch = 0; ch < flags.size(); ++ch)
        if (!json::is_one(flags[ch]) && !is_zero(flags[ch]))
            where.push_back(convert::channel_name(int(ch)) + "の " + shown_value(flags[ch]));
    if (!where.empty())
        out.push_back("警告: bgm_flag に 0 でも 1 でもない値があり、0 とみなしました（" +
                      listed(where) +
                      "）。BGM にするチャンネルは 1、しないチャンネルは 0 にしてください");
    where.clear();
    for (std::size_t ch = 0; ch < names.size(); ++ch)
        if (names[ch].k != json::value::kind::string)
            where.push_back(convert::channel_name(int(ch)) + "の " + shown_value(names[ch]));
    if (!where.empty())
        out.push_back(
            "警告: wav_files に文字列でない項目があり、そのまま譜面のチャンネル名にしました（" +
            listed(where) +
            "）。プレイヤーはこれを音声ファイルとして読みません。音声ファイル名を \"\" "
            "で囲んで書いてください");
    return out;
}

// "long_note_min", where the job has it: numbers of 0 or more, no more of them than
// "wav_files" has entries.
std::vector<double> long_note_mins(const file& j) {
    const json::value* v = json::find(j.root, "long_note_min");
    if (!v) return {};
    if (v->k != json::value::kind::array)
        throw sys::failure("ジョブファイルの \"long_note_min\" が配列ではありません。チャンネル"
                           "ごとに、ロングノートにする長さ（四分音符いくつ分か、0 以上の数）を"
                           "並べてください");
    const std::span<const json::value> items = v->items();
    // For a job that has "long_note_min", a missing "wav_files" already fails here. A shorter list
    // is accepted: with three sounds, up to three entries pass and a fourth fails.
    const std::size_t sounds = wav_files(j).size();
    if (items.size() > sounds)
        throw sys::failure("ジョブファイルの \"long_note_min\" の項目が " +
                           std::to_string(items.size()) + " 個あり、\"wav_files\" の " +
                           std::to_string(sounds) +
                           " 個より多いです。項目は \"wav_files\" "
                           "のチャンネルの数までにしてください");
    std::vector<double> out(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const json::value& item = items[i];
        // to_double has to succeed before the slot is compared. The comparison lets 0 through,
        // which turns long notes off for that channel, and refuses -1.
        if (json::to_double(item, out[i]) && out[i] >= 0) continue;
        throw sys::failure("ジョブファイルの \"long_note_min\" の" + convert::channel_name(int(i)) +
                           "の値 " + shown_value(item) +
                           " は使えません。0 以上の数（四分音符いくつ分か）を書いてください。0 "
                           "はロングノートにしないチャンネルです");
    }
    return out;
}

bool velocity_0_is_note_off(const file& j) {
    const json::value* v = json::find(j.root, "velocity_0_is_note_off");
    if (!v) return false;
    // Only a JSON boolean will do; 0 and 1 are refused too.
    if (v->k != json::value::kind::boolean)
        throw sys::failure("ジョブファイルの \"velocity_0_is_note_off\" の値 " + shown_value(*v) +
                           " は使えません。true か false を書いてください");
    return v->b;
}

// A line for each channel whose notes could have been long notes but had no end.
void unended_slips(const convert::unended_list& unended, std::vector<std::string>& out) {
    for (std::size_t ch = 0; ch < unended.size(); ++ch) {
        const convert::unended& u = unended[ch];
        // The list's index is the channel, and a count of 0 means it has nothing to report; the
        // other fields are read only past this test.
        if (u.count == 0) continue;
        out.push_back("警告: " + convert::channel_name(int(ch)) + "のノート " +
                      std::to_string(u.count) +
                      " 個は、終わり（ノートオフかベロシティ 0 のノートオン）がないため、ロングノー"
                      "トにしませんでした（最初はトラック " +
                      std::to_string(u.track + 1) + "、位置 " + std::to_string(u.tick) +
                      " のノート番号 " + std::to_string(u.key) + "（" + note_name(u.key) + "））");
    }
}

} // namespace

file load_job(const std::string& path) {
    return job_of(sys::read_file(path, "ジョブファイル"), path);
}

file job_of(std::span<const std::uint8_t> bytes, const std::string& path) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Comes before the JSON reader so that an empty, MIDI or binary file gets a message saying
    // what it is, not a syntax error.
    check_job_content(text, path);
    // A key written twice would be taken from its last place without a word, and a member of
    // "info" would vanish from the chart; other members may repeat, as notes do.
    static constexpr std::string_view keys[] = {"midi_file",
                                                "bmson_file",
                                                "wav_files",
                                                "keys_count",
                                                "keys_offset_in",
                                                "keys_offset_out",
                                                "bgm_flag",
                                                "info",
                                                "silent_chord_notes",
                                                "long_note_min",
                                                "velocity_0_is_note_off"};
    // Names the member whose own members are checked for repeats, while `keys` covers the top
    // level. A new member read by an accessor belongs in `keys` as well, or a second copy of it
    // would silently win.
    static constexpr std::string_view info[] = {"info"};
    return file{json::read_json(text, "ジョブファイル " + path, {keys, info}), path};
}

const json::value& key(const file& j, std::string_view name) {
    // Callers may pass a job with any top-level value, so this is tested before the lookup.
    if (j.root.k != json::value::kind::object)
        throw sys::failure("ジョブファイル " + j.name +
                           " の中身がJSONのオブジェクト（{ ... }）ではありません");
    const json::value* v = json::find(j.root, name);
    if (!v) throw sys::failure("ジョブファイルに " + quoted(name) + " がありません");
    return *v;
}

std::string string_key(const file& j, std::string_view name) {
    const json::value& v = key(j, name);
    if (v.k != json::value::kind::string)
        throw sys::failure("ジョブファイルの " + quoted(name) + " が文字列ではありません");
    return std::string(v.str());
}

convert::tables job_tables(const file& j) {
    convert::tables t;
    t.key_range = integer_table(j, "keys_count");
    t.key_offset_i = integer_table(j, "keys_offset_in");
    t.key_offset_o = integer_table(j, "keys_offset_out");
    // Only whether each entry is one matters to the walk; a missing entry still fails there,
    // at the first note that needs it.
    for (const json::value& v : array_key(j, "bgm_flag")) t.bgm_flag.push_back(json::is_one(v));
    // This and the next reader call json::find on the root without testing that it is an object.
    // They rely on the reads above, which go through key and have already failed otherwise.
    t.long_note_min = long_note_mins(j);
    t.velocity_0_is_note_off = velocity_0_is_note_off(j);
    return t;
}

std::span<const json::value> wav_files(const file& j) {
    return array_key(j, "wav_files");
}

bool silent_chord_notes(const file& j) {
    // A top level that is no object counts as a missing member here, so the answer is false and
    // not a failure.
    const json::value* v =
        j.root.k == json::value::kind::object ? json::find(j.root, "silent_chord_notes") : nullptr;
    if (!v) return false;
    if (v->k != json::value::kind::boolean)
        throw sys::failure(
            "ジョブファイルの \"silent_chord_notes\" が true でも false でもありません");
    return v->b;
}

json::value job_info(file& j) {
    // The value of "info" is moved out, as a copy would double the memory of a large one.
    auto& v = const_cast<json::value&>(key(j, "info"));
    if (v.k != json::value::kind::object)
        throw sys::failure("ジョブファイルの \"info\" がオブジェクトではありません");
    return std::move(v);
}

chart::document to_document(file& j, text::sink& debug, convert::origin_lists* origins,
                            std::vector<std::string>* slips) {
    const std::string midi_path = string_key(j, "midi_file");
    sys::bytes midi_bytes;
    // Only the read is wrapped, so a path with control characters adds its hint to a file error
    // but not to a parse error from the next step.
    with_path_hint(midi_path, [&] { midi_bytes = sys::read_file(midi_path, "MIDIファイル"); });
    midi::file f = midi::parse(std::move(midi_bytes), midi_path);
    convert::tables t = job_tables(j);
    // The span stays valid through the conversion, because job_info moves out the value of "info"
    // and leaves "wav_files" where it is.
    std::span<const json::value> names = wav_files(j);
    // Replaces whatever the caller's list held; the lines about notes without an end are appended
    // after the conversion, which is what finds them.
    if (slips) *slips = slips_of(j, f, names);
    // Read before the conversion, so that a wrong value fails before the walk is made.
    const bool silence = silent_chord_notes(j);
    convert::unended_list unended;
    convert::midi_lengths lengths;
    // Fills `unended`, and `lengths` too when origins are wanted, so the steps that use them have
    // to follow.
    chart::document doc =
        convert::to_chart(f, t, job_info(j), names, debug, &unended, origins ? &lengths : nullptr);
    if (slips) unended_slips(unended, *slips);
    if (origins) *origins = convert::origins(f, convert::silent_ends(t), &lengths);
    // Comes last, since it moves notes between channels in the finished chart and moves their
    // origins along; run earlier, it would have no origins to keep in step. Where the caller wants
    // none, the pointer is null.
    if (silence) convert::silence_chord_notes(doc, origins);
    return doc;
}

} // namespace job
