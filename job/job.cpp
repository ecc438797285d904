#include "job.hpp"

#include "../common/failure.hpp"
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
        throw common::failure("ジョブファイルの " + quoted(name) + " が配列ではありません");
    return v.items();
}

std::vector<std::int64_t> integer_table(const file& j, std::string_view name) {
    std::span<const json::value> items = array_key(j, name);
    std::vector<std::int64_t> out(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (json::to_int64(items[i], out[i])) continue;
        const std::string entry =
            "ジョブファイルの " + quoted(name) + " の" + convert::channel_name(int(i)) + "の値";
        // 7.0 is a whole number to a person but a real to JSON; beyond 2^63 it is a true
        // overflow, told as one.
        const json::value& v = items[i];
        if (v.k == json::value::kind::real && v.r == std::trunc(v.r) && std::fabs(v.r) < 0x1p63)
            throw common::failure(entry + "に小数点があります。小数点を付けずに " +
                                  std::to_string(std::int64_t(v.r)) + " と書いてください");
        throw common::failure(entry + "が64ビットに収まる整数ではありません");
    }
    return out;
}

} // namespace

file load_job(const std::string& path) {
    return job_of(sys::read_file(path, "ジョブファイル"), path);
}

file job_of(std::span<const std::uint8_t> bytes, const std::string& path) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    check_job_content(text, path);
    return file{json::read_json(text, "ジョブファイル " + path), path};
}

const json::value& key(const file& j, std::string_view name) {
    if (j.root.k != json::value::kind::object)
        throw common::failure("ジョブファイル " + j.name +
                              " の中身がJSONのオブジェクト（{ ... }）ではありません");
    const json::value* v = json::find(j.root, name);
    if (!v) throw common::failure("ジョブファイルに " + quoted(name) + " がありません");
    return *v;
}

std::string string_key(const file& j, std::string_view name) {
    const json::value& v = key(j, name);
    if (v.k != json::value::kind::string)
        throw common::failure("ジョブファイルの " + quoted(name) + " が文字列ではありません");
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
    return t;
}

std::span<const json::value> wav_files(const file& j) {
    return array_key(j, "wav_files");
}

json::value job_info(file& j) {
    // The value of "info" is moved out, as a copy would double the memory of a large one.
    auto& v = const_cast<json::value&>(key(j, "info"));
    if (v.k != json::value::kind::object)
        throw common::failure("ジョブファイルの \"info\" がオブジェクトではありません");
    return std::move(v);
}

chart::document to_document(file& j, json::sink& debug, convert::origin_lists* origins) {
    const std::string midi_path = string_key(j, "midi_file");
    std::vector<std::uint8_t> midi_bytes;
    with_path_hint(midi_path, [&] { midi_bytes = sys::read_file(midi_path, "MIDIファイル"); });
    midi::file f = midi::parse(std::move(midi_bytes), midi_path);
    convert::tables t = job_tables(j);
    std::span<const json::value> names = wav_files(j);
    chart::document doc = convert::to_chart(f, t, job_info(j), names, debug);
    if (origins) *origins = convert::origins(f);
    return doc;
}

} // namespace job
