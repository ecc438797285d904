/*
 * Runs the MIDI walk, the job accessors and the JSON reader on arbitrary bytes. A sys::failure
 * from reading or converting the input is an ordinary ending and becomes the returned text, while
 * other exceptions pass through to the caller. Charts are written into a sink that drops the text,
 * so the writer runs without leaving output.
 */
#include "targets.hpp"

#include "../job/job.hpp"
#include "../sys/sys.hpp"

#include <limits>
#include <stdexcept>

namespace fuzz {

namespace {

// Lane rules that reach every branch of the mapping: negative ranges, a zero range, offsets
// at the edges of 64 bits, a background channel, and channels without an entry.
convert::tables fixed_tables() {
    constexpr std::int64_t lo = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t hi = std::numeric_limits<std::int64_t>::max();
    convert::tables t;
    t.key_range = {7, 12, -5, 0, 1};
    t.key_offset_i = {60, 36, lo, 0, hi};
    t.key_offset_o = {1, 8, 0, 0, hi};
    t.bgm_flag = {0, 0, 1, 0, 0};
    return t;
}

std::string_view as_text(std::span<const std::uint8_t> data) {
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}

text::sink discard() {
    return text::sink([](std::string_view) {});
}

} // namespace

std::string midi_walk(std::span<const std::uint8_t> data) {
    const convert::tables t = fixed_tables();
    std::vector<json::value> names;
    // Six names stand against five entries in each lane table, so channel index 5 has a sound but
    // no lane rule, and index 6 upwards has neither.
    for (int i = 0; i < 6; ++i)
        names.push_back(json::make_string(std::string(1, 's').append(std::to_string(i))));
    text::sink out = discard();
    try {
        midi::file f = midi::parse(data, "fuzz.mid");
        chart::document doc = convert::to_chart(f, t, json::make_object({}), names, out);
        chart::write_document(out, doc);
    } catch (const sys::failure& e) {
        return e.what();
    }
    return "";
}

std::string job(std::span<const std::uint8_t> data) {
    job::file j;
    j.name = "fuzz.json";
    try {
        j.root = json::read_json(as_text(data), "ジョブファイル fuzz.json");
    } catch (const sys::failure& e) {
        return e.what();
    }
    // Each accessor on its own, as a run may stop at any of them; the last failure is told.
    std::string last;
    // Catches sys::failure alone, and a later success leaves the text in `last` as it was.
    auto attempt = [&](auto&& fn) {
        try {
            fn();
        } catch (const sys::failure& e) {
            last = e.what();
        }
    };
    text::sink out = discard();
    attempt([&] { job::string_key(j, "midi_file"); });
    attempt([&] { job::string_key(j, "bmson_file"); });
    attempt([&] { job::job_tables(j); });
    attempt([&] {
        // job_info takes "info" out of `j`, so nothing after this block may read that member.
        json::value info = job::job_info(j);
        json::set(info, "resolution", json::make_integer(480));
        chart::document doc = chart::start(std::move(info), job::wav_files(j));
        chart::stamp_version(doc);
        chart::write_document(out, doc);
    });
    return last;
}

std::string json_round_trip(std::span<const std::uint8_t> data) {
    json::value v;
    try {
        v = json::read_json(as_text(data), "fuzz.json");
    } catch (const sys::failure& e) {
        return e.what();
    }
    std::string written = json::value_text(v);
    json::value back;
    try {
        back = json::read_json(written, "written");
    } catch (const sys::failure& e) {
        // Unlike the input, this text came from the writer, so a failure to read it breaks the
        // round trip and is raised as a logic_error.
        throw std::logic_error("the written text does not read back: " + std::string(e.what()) +
                               "\n" + written);
    }
    if (!(back == v)) throw std::logic_error("the text reads back to another value:\n" + written);
    // Comparing the texts as well catches a difference in the values that == does not see.
    if (json::value_text(back) != written)
        throw std::logic_error("the value read back is written differently:\n" + written);
    return "";
}

} // namespace fuzz
