#include "targets.hpp"

#include "../app/app.hpp"
#include "../common/failure.hpp"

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
    t.bgm_flag = {chart::make_integer(0), chart::make_integer(0), chart::make_real(1.0),
                  chart::value{}, chart::make_string("1")};
    return t;
}

std::string_view as_text(std::span<const std::uint8_t> data) {
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}

chart::sink discard() {
    return chart::sink{"\n", [](std::string_view) {}, {}};
}

} // namespace

std::string midi_walk(std::span<const std::uint8_t> data) {
    const convert::tables t = fixed_tables();
    std::vector<chart::value> names;
    for (int i = 0; i < 6; ++i)
        names.push_back(chart::make_string(std::string(1, 's').append(std::to_string(i))));
    chart::sink out = discard();
    try {
        midi::file f = midi::parse({data.begin(), data.end()}, "fuzz.mid");
        chart::value info;
        info.k = chart::value::kind::object;
        chart::set(info, "resolution", chart::make_integer(f.timebase));
        chart::document doc = chart::start(std::move(info), names);
        convert::walk(f, t, doc, out);
        chart::complete(doc);
        chart::write_document(out, doc);
    } catch (const common::failure& e) {
        return e.what();
    }
    return "";
}

std::string job(std::span<const std::uint8_t> data) {
    app::job j;
    j.name = "fuzz.json";
    try {
        j.root = chart::read_json(as_text(data), "ジョブファイル fuzz.json");
    } catch (const common::failure& e) {
        return e.what();
    }
    // Each accessor on its own, as a run may stop at any of them; the last failure is told.
    std::string last;
    auto attempt = [&](auto&& fn) {
        try {
            fn();
        } catch (const common::failure& e) {
            last = e.what();
        }
    };
    chart::sink out = discard();
    attempt([&] { app::string_key(j, "midi_file"); });
    attempt([&] { app::string_key(j, "bmson_file"); });
    attempt([&] { app::job_tables(j); });
    attempt([&] {
        chart::value info = app::job_info(j);
        chart::set(info, "resolution", chart::make_integer(480));
        chart::document doc = chart::start(std::move(info), app::wav_files(j));
        chart::complete(doc);
        chart::write_document(out, doc);
    });
    return last;
}

std::string json_round_trip(std::span<const std::uint8_t> data) {
    chart::value v;
    try {
        v = chart::read_json(as_text(data), "fuzz.json");
    } catch (const common::failure& e) {
        return e.what();
    }
    std::string written = chart::value_text(v);
    chart::value back;
    try {
        back = chart::read_json(written, "written");
    } catch (const common::failure& e) {
        throw std::logic_error("the written text does not read back: " + std::string(e.what()) +
                               "\n" + written);
    }
    if (!(back == v)) throw std::logic_error("the text reads back to another value:\n" + written);
    if (chart::value_text(back) != written)
        throw std::logic_error("the value read back is written differently:\n" + written);
    return "";
}

} // namespace fuzz
