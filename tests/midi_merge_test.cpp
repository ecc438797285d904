// The merged stream of a file's tracks, on fixtures written as annotated bytes.
#include "expected.hpp"
#include "midi/merge.hpp"
#include "midi_show.hpp"
#include "smf_bytes.hpp"
#include "sys/sys.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <span>
#include <string>
#include <tuple>
#include <vector>

namespace {

using midi_show::parse;
using midi_show::show;
using midi_show::stream_of;
using smf::bytes;
using smf::cat;
using smf::chunk;

// --- the merged stream ---

TEST(MidiMerge, TickThenTrackThenFileOrder) {
    bytes b = smf::file(96, {
                                cat({smf::set_tempo(0, 500000), smf::time_signature(0, 3, 2),
                                     smf::set_tempo(96, 400000), smf::end_of_track(96)}),
                                cat({smf::note_on(0, 0, 60, 64), smf::note_on(96, 0, 61, 64),
                                     smf::set_tempo(0, 300000), smf::end_of_track(0)}),
                                cat({smf::note_on(0, 1, 70, 64), smf::note_on(0, 1, 71, 64),
                                     smf::note_on(50, 1, 72, 64), smf::end_of_track(0)}),
                            });
    EXPECT_EQ(stream_of(b), (std::vector<std::string>{
                                "0 t0 tempo 500000",
                                "0 t0 sig 3/2^2",
                                "0 t1 on 0 60 64",
                                "0 t2 on 1 70 64",
                                "0 t2 on 1 71 64",
                                "50 t2 on 1 72 64",
                                "50 t2 end",
                                "96 t0 tempo 400000",
                                "96 t1 on 0 61 64",
                                "96 t1 tempo 300000",
                                "96 t1 end",
                                "192 t0 end",
                            }));
}

TEST(MidiMerge, ManyTracksAgreeWithAStableSort) {
    // Forty tracks of pseudo-random deltas (many of them 0, so that most tracks start on the
    // same tick, more of them than a library sort orders by insertion alone): the merge must
    // equal the events of all tracks sorted by (tick, track), file order kept among equals.
    constexpr std::uint32_t count = 40;
    std::uint32_t seed = 12345;
    auto rand = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    std::vector<bytes> tracks;
    std::vector<std::tuple<std::int64_t, std::uint32_t, std::string>> expected;
    for (std::uint32_t t = 0; t < count; ++t) {
        bytes data;
        std::int64_t tick = 0;
        for (int i = 0; i < 40; ++i) {
            std::uint32_t delta = rand() % 4 == 0 ? rand() % 200 : 0;
            tick += delta;
            std::uint8_t note = std::uint8_t(rand() % 128);
            bytes ev = smf::note_on(delta, std::uint8_t(t % 16), note, 64);
            data.insert(data.end(), ev.begin(), ev.end());
            expected.emplace_back(tick, t,
                                  std::to_string(tick) + " t" + std::to_string(t) + " on " +
                                      std::to_string(t % 16) + " " + std::to_string(note) + " 64");
        }
        tracks.push_back(data);
    }
    std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
        return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
    });
    bytes b = smf::header(1, count, 96);
    for (const bytes& t : tracks) {
        bytes c = chunk("MTrk", t);
        b.insert(b.end(), c.begin(), c.end());
    }
    std::vector<std::string> want;
    for (const auto& e : expected) want.push_back(std::get<2>(e));
    EXPECT_EQ(stream_of(b), want);

    // A file whose ticks go too far for keys of 64 bits is merged with keys twice as wide,
    // in the same order.
    midi::file far = parse(b);
    far.end_tick = std::numeric_limits<std::int64_t>::max();
    std::vector<std::string> got;
    for (const midi::event& e : midi::merged(far)) got.push_back(show(e));
    EXPECT_EQ(got, want);
    // Forty tracks take 6 bits beside the tick, and a key of all ones marks a track's end.
    far.end_tick = (std::int64_t(1) << 58) - 2;
    EXPECT_FALSE(midi::open_stream(far).wide);
    far.end_tick = (std::int64_t(1) << 58) - 1;
    EXPECT_TRUE(midi::open_stream(far).wide);
}

TEST(MidiMerge, BatchesAreTheStreamInOrder) {
    // 16 tracks of 3,000 pseudo-random notes: large enough to be merged on a second thread,
    // and many batches long.
    std::uint32_t seed = 777;
    auto rand = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    bytes b = smf::header(1, 16, 96);
    for (std::uint32_t t = 0; t < 16; ++t) {
        bytes data;
        for (int i = 0; i < 3000; ++i) {
            bytes ev = smf::note_on(rand() % 3 == 0 ? rand() % 50 : 0, std::uint8_t(t),
                                    std::uint8_t(rand() % 128), 64);
            data.insert(data.end(), ev.begin(), ev.end());
        }
        bytes c = chunk("MTrk", data);
        b.insert(b.end(), c.begin(), c.end());
    }
    ASSERT_GT(b.size(), std::size_t(1) << 16);
    midi::file f = parse(b);

    std::vector<std::string> want, got;
    for (const midi::event& e : midi::merged(f)) want.push_back(show(e));
    midi::for_each_batch(f, [&](std::span<const midi::event> events) {
        for (const midi::event& e : events) got.push_back(show(e));
    });
    EXPECT_EQ(got, want);

    // A failure while taking a batch ends the merging and comes out as it was.
    int taken = 0;
    EXPECT_EQ(expected::failure_of([&] {
                  midi::for_each_batch(f, [&](std::span<const midi::event>) {
                      if (++taken == 3) throw sys::failure("stop");
                  });
              }),
              "stop");
    EXPECT_EQ(taken, 3);
}

TEST(MidiMerge, StreamDeliversOneByOne) {
    bytes b =
        smf::file(96, {cat({smf::note_on(10, 0, 60, 64)}), cat({smf::note_on(5, 0, 61, 64)})});
    midi::file f = parse(b);
    midi::stream s = midi::open_stream(f);
    midi::event e;
    ASSERT_TRUE(midi::next(s, e));
    EXPECT_EQ(show(e), "5 t1 on 0 61 64");
    ASSERT_TRUE(midi::next(s, e));
    EXPECT_EQ(show(e), "10 t0 on 0 60 64");
    EXPECT_FALSE(midi::next(s, e));
    EXPECT_FALSE(midi::next(s, e));
}

} // namespace
