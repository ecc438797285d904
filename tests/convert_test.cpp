// The conversion: tempo values, bar lines, lanes and the note rules.
#include "chart/chart.hpp"
#include "convert/walk.hpp"
#include "expected.hpp"
#include "smf_bytes.hpp"
#include "sys/sys.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using smf::cat;
// Both ends of the 64-bit range, used below as lane table values and as limits, so that overflow
// is tested exactly at its edge.
constexpr std::int64_t i64_min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t i64_max = std::numeric_limits<std::int64_t>::max();

using expected::failure_of;

// --- tempo values ---

TEST(ConvertTempo, FloorThousandths) {
    // The value is multiplied by 1000, floored and divided again: 154.99996 gives 154999.96, then
    // 154999, then 154.999. It is a floor and not a cut towards zero, so -0.0005 becomes -0.001.
    // In the second last row the product 72057594037929000 lies halfway between two doubles 16
    // apart and rounds down to ...8992, which comes back as 72057594037928.98.
    const std::pair<double, const char*> cases[] = {
        {120.0, "120.0"},
        {154.99996, "154.999"},
        {154.999, "154.999"},
        {0.0009, "0.0"},
        {-0.0005, "-0.001"},
        {67.5, "67.5"},
        {240.0, "240.0"},
        {0.001, "0.001"},
        // Beyond 2^56 / 1000 the product is rounded, and a whole number may come back changed.
        {72057594037928.0, "72057594037928.0"},
        {72057594037929.0, "72057594037928.98"},
        {72057594037931.0, "72057594037931.02"},
    };
    // Comparing the formatted text instead of the doubles pins the digits that a chart would show.
    for (const auto& [v, text] : cases)
        EXPECT_EQ(json::format_real(convert::floor_thousandths(v)), text) << v;
}

TEST(ConvertTempo, BpmOf) {
    // The tempo is in microseconds per quarter note, so the result is 60000000 / tempo, floored to
    // thousandths. 387097 gives 154.9999..., hence 154.999, while 333333 gives 180.00018, hence
    // 180.0. 16777215 is the largest value that three bytes hold.
    const std::pair<std::uint32_t, const char*> cases[] = {
        {500000, "120.0"}, {387097, "154.999"}, {400000, "150.0"},
        {600000, "100.0"}, {333333, "180.0"},   {350000, "171.428"},
        {461538, "130.0"}, {16777215, "3.576"}, {1, "60000000.0"},
    };
    for (const auto& [tempo, text] : cases)
        EXPECT_EQ(json::format_real(convert::bpm_of(tempo)), text) << tempo;
}

// --- bar lines ---

TEST(ConvertBars, BarLength) {
    struct bar_case {
        int timebase, numerator, denominator_exp;
        double length;
    };
    // The length in ticks is timebase * 4 * numerator / 2^denominator_exp. For 3/16 at 90 that is
    // 90 * 4 * 3 / 16 = 67.5, so a bar need not be a whole number of ticks. A zero numerator or
    // timebase gives length 0 here without failing; it is emit_lines that refuses it.
    const bar_case cases[] = {
        {120, 4, 2, 480.0}, {120, 3, 2, 360.0},  {120, 6, 3, 360.0},
        {90, 3, 4, 67.5},   {120, 4, 0, 1920.0}, {480, 2, 1, 1920.0},
        {120, 0, 2, 0.0},   {0, 4, 2, 0.0},      {32767, 255, 0, 32767.0 * 255 * 4},
    };
    for (const bar_case& c : cases)
        EXPECT_EQ(convert::bar_length(c.timebase, c.numerator, c.denominator_exp), c.length)
            << c.timebase << " " << c.numerator << "/2^" << c.denominator_exp;
    // 1920 / 2^255 is tiny but still a normal double, so it must not collapse to 0: emit_lines
    // reports a zero length and too many lines as different failures.
    EXPECT_GT(convert::bar_length(120, 4, 255), 0.0);
}

// The lines that a walk state at 4/4 emits for these positions, in order.
std::vector<double> lines_for(std::initializer_list<std::int64_t> ys, int timebase = 120) {
    // One state serves all the positions, so each call carries on from the line where the previous
    // one stopped. The positions must therefore be in ascending order.
    convert::walk_state w;
    std::vector<double> lines;
    for (std::int64_t y : ys) convert::emit_lines(w, y, timebase, lines);
    return lines;
}

TEST(ConvertBars, EndOfSong) {
    // Lines are added until the last one is at or past the position. Position 0 needs none, 480 is
    // satisfied by the line at 480, and 481 needs the next one at 960. Repeated positions add
    // nothing, and no line is ever made at 0.
    EXPECT_EQ(lines_for({0}), std::vector<double>{});
    EXPECT_EQ(lines_for({0, 0, 0}), std::vector<double>{});
    EXPECT_EQ(lines_for({480}), std::vector<double>{480.0});
    EXPECT_EQ(lines_for({481}), (std::vector<double>{480.0, 960.0}));
    EXPECT_EQ(lines_for({1, 479, 480, 960}), (std::vector<double>{480.0, 960.0}));
    EXPECT_EQ(lines_for({2000}), (std::vector<double>{480.0, 960.0, 1440.0, 1920.0, 2400.0}));
}

TEST(ConvertBars, SignatureChanges) {
    // 3/4 from position 0.
    convert::walk_state w;
    std::vector<double> lines;
    w.numerator = 3;
    convert::emit_lines(w, 720, 120, lines);
    EXPECT_EQ(lines, (std::vector<double>{360.0, 720.0}));

    // 3/4 at 240 under 4/4: the bar in progress ends at 480, then bars of 360.
    w = {};
    lines.clear();
    // This call must come before the numerator changes: it draws the line at 480 while the state
    // is still 4/4. With the change first, the bar from 0 would end at 360.
    convert::emit_lines(w, 240, 120, lines);
    w.numerator = 3;
    convert::emit_lines(w, 1000, 120, lines);
    EXPECT_EQ(lines, (std::vector<double>{480.0, 840.0, 1200.0}));

    // 3/16 at a resolution of 90: bars of 67.5, added up rather than multiplied.
    w = {};
    lines.clear();
    w.numerator = 3;
    w.denominator_exp = 4;
    // 67.5 and its small multiples are exact in binary, so the sums can be compared with plain
    // equality.
    convert::emit_lines(w, 200, 90, lines);
    EXPECT_EQ(lines, (std::vector<double>{67.5, 135.0, 202.5}));
}

TEST(ConvertBars, Failures) {
    convert::walk_state w;
    std::vector<double> lines;
    w.numerator = 0;
    convert::emit_lines(w, 0, 120, lines); // nothing to draw yet: no failure
    // The same signature passed at position 0, as the cursor was already there. At 10 a bar of
    // length 0 would never get the cursor any further.
    EXPECT_EQ(failure_of([&] { convert::emit_lines(w, 10, 120, lines); }),
              "拍子 0/4、分解能 120 では小節の長さが0になり、小節線を引けません（位置 10）");

    w = {};
    EXPECT_EQ(failure_of([&] { convert::emit_lines(w, 1, 0, lines); }),
              "拍子 4/4、分解能 0 では小節の長さが0になり、小節線を引けません（位置 1）");

    // A bar too short to change the cursor's value.
    w = {};
    // Near 1e18 neighbouring doubles are 128 apart. A 1/4 bar at resolution 1 is one tick long,
    // and 1e18 + 1 rounds back to 1e18. The position is the next double up, so a line is really
    // needed.
    w.l = 1e18;
    w.numerator = 1;
    EXPECT_EQ(
        failure_of([&] { convert::emit_lines(w, 1'000'000'000'000'000'128, 1, lines); }),
        "拍子 1/4、分解能 1 では小節が短すぎて小節線が進みません（位置 1000000000000000128）");

    // Far more lines than any song: refused before a single line is made.
    const std::string too_many = "小節線が " + std::to_string(convert::max_lines) + " 本を超えます";
    w = {};
    w.denominator_exp = 255;
    EXPECT_EQ(failure_of([&] { convert::emit_lines(w, 1, 120, lines); }),
              too_many + "（拍子 4/2^255、分解能 120、位置 1 まで）");
    w = {};
    // Bars are 4 ticks long here, so this position needs max_lines + 2 lines, just over the limit.
    std::int64_t y = 4 * std::int64_t(convert::max_lines + 2); // 4/4 at resolution 1
    EXPECT_EQ(failure_of([&] { convert::emit_lines(w, y, 1, lines); }),
              too_many + "（拍子 4/4、分解能 1、位置 " + std::to_string(y) + " まで）");
    // All the failing calls above share this vector, so one check shows that none of them left a
    // line behind.
    EXPECT_TRUE(lines.empty());
}

// --- lanes ---

TEST(ConvertLane, Table) {
    struct lane_case {
        int n;
        std::int64_t offset_in, range, offset_out, lane;
    };
    // The lane is (n - offset_in) modulo range, floored, plus offset_out. Note 48 gives -12, whose
    // remainder by 7 is 2, so lane 3. In the rows with i64_min as offset_in the difference itself
    // no longer fits 64 bits: 127 - i64_min is 2^63 + 127, which modulo 2^63 - 1 is 128.
    const lane_case cases[] = {
        {60, 60, 7, 1, 1},
        {66, 60, 7, 1, 7},
        {67, 60, 7, 1, 1},
        {59, 60, 7, 1, 7},
        {48, 60, 7, 1, 3},
        {0, 60, 7, 1, 4},    // -60 mod 7 is 3 when floored, not -4
        {61, 60, -7, 1, -5}, // the remainder takes the modulus's sign
        {59, 60, -7, 1, 0},
        {60, 60, -7, 1, 1},
        {127, 0, 1, 0, 0},
        {5, 0, 1, 9, 9},
        {127, i64_min, i64_max, 0, 128},
        {0, i64_max, i64_min, 0, -i64_max},
        {0, i64_max, i64_min, -1, i64_min},
        {0, i64_min, i64_min, 42, 42},
        {127, i64_min, -1, 0, 0},
        {60, 60, 7, i64_max, i64_max},
        {60, 60, 7, i64_min, i64_min},
    };
    for (const lane_case& c : cases)
        EXPECT_EQ(convert::lane(0, c.n, c.offset_in, c.range, c.offset_out), c.lane)
            << c.n << " " << c.offset_in << " " << c.range << " " << c.offset_out;
}

// The reference calculation needs more than 64 bits, because n - offset_in can already exceed
// them. __extension__ keeps pedantic builds from warning about the non-standard type.
__extension__ typedef __int128 wide;

TEST(ConvertLane, AgreesWithFlooredDivision) {
    // Random and boundary values: the lane is a - range * floor(a / range) + offset_out, or a
    // failure exactly when that does not fit 64 bits.
    const std::int64_t edges[] = {0,
                                  1,
                                  -1,
                                  7,
                                  -7,
                                  i64_max,
                                  i64_min,
                                  i64_max - 1,
                                  i64_min + 1,
                                  std::int64_t(1) << 62,
                                  -(std::int64_t(1) << 62)};
    // A fixed start makes each run test the same values, so a failure can be repeated. It must not
    // be 0, since the shifts and xors below would then yield 0 for ever.
    std::uint64_t bits = 88172645463325252u;
    auto pick = [&] {
        bits ^= bits << 13;
        bits ^= bits >> 7;
        bits ^= bits << 17;
        std::int64_t v = std::int64_t(bits);
        // The two lowest bits choose the kind of value, and higher bits choose the edge and the
        // distance from it.
        switch (bits % 4) {
        case 0:
            return edges[(bits >> 8) % std::size(edges)];
        case 1:
            return v % 1000;
        case 2: // near an edge, wrapping around
            // The sum is done unsigned because signed overflow is undefined. The distance runs
            // from -100 to 99, so i64_max + 99 wraps to i64_min + 98.
            return std::int64_t(std::uint64_t(edges[(bits >> 8) % std::size(edges)]) +
                                (bits >> 20) % 200 - 100);
        default:
            return v;
        }
    };
    for (int i = 0; i < 100'000; ++i) {
        int n = int(pick() & 127);
        std::int64_t in = pick(), range = pick(), out = pick();
        // A range of 0 has its own failure, tested below, and would make the division here
        // undefined.
        if (range == 0) continue;
        wide a = wide(n) - in;
        wide q = a / range;
        // C++ division cuts towards zero, so a quotient with a remainder and differing signs is
        // one too high. For a = -60 and range 7 it is -8, corrected to -9, which leaves -60 + 63 =
        // 3.
        if (a % range != 0 && ((a < 0) != (range < 0))) --q;
        wide want = a - q * range + out;
        bool fits = want >= i64_min && want <= i64_max;
        try {
            std::int64_t got = convert::lane(0, n, in, range, out);
            // Returning at all is wrong when the result does not fit. Checking fits first also
            // means that the narrowing cast is only made for values in range.
            EXPECT_TRUE(fits && got == std::int64_t(want))
                << n << " " << in << " " << range << " " << out;
        } catch (const sys::failure&) {
            EXPECT_FALSE(fits) << n << " " << in << " " << range << " " << out;
        }
    }
}

TEST(ConvertLane, Failures) {
    EXPECT_EQ(
        failure_of([] { convert::lane(3, 60, 60, 0, 1); }),
        "\"keys_count\" のチャンネル 4（配列の 3 番）の値が0です。レーン数は0以外にしてください");
    const std::string too_big =
        "チャンネル 6（配列の 5 番）のレーン番号が大きすぎます。\"keys_offset_out\" "
        "を確認してください";
    // Each of these misses the 64-bit range: the first by one above, 1 + i64_max, the second by
    // one below, -i64_max - 2, and the third by 127 above. The message is the same in both
    // directions.
    EXPECT_EQ(failure_of([] { convert::lane(5, 61, 60, 7, i64_max); }), too_big);
    EXPECT_EQ(failure_of([] { convert::lane(5, 0, i64_max, i64_min, -2); }), too_big);
    EXPECT_EQ(failure_of([] { convert::lane(5, 127, 0, i64_max, i64_max); }), too_big);
}

// --- note rules ---

struct note_fixture {
    convert::tables t;
    chart::document doc;
    convert::walk_state w;
    std::string debug_text;
    // The sink's callback holds this, so a fixture must not be copied or moved. It is declared
    // after debug_text so that the string outlives it.
    text::sink debug{[this](std::string_view s) { debug_text.append(s); }};

    // The lane tables below always have two entries, whatever the number of channels, while
    // bgm_flag gets just as many as the test passes. Tests shorten or replace the tables
    // afterwards to provoke failures.
    note_fixture(std::size_t channels, std::vector<json::value> bgm)
        : doc(chart::start(json::read_json("{}", "info"),
                           std::vector<json::value>(channels, json::make_string("a.wav")))) {
        t.key_range = {7, 7};
        t.key_offset_i = {60, 60};
        t.key_offset_o = {1, 11};
        for (const json::value& v : bgm) t.bgm_flag.push_back(json::is_one(v));
    }

    // Hands one Note On straight to map_note, with the walk position set to the event's tick.
    // emit_lines is not involved, so positions may lie far beyond the bar line limit. The state
    // and chart persist between calls, which is what lets a later note continue an earlier one.
    void on(int ch, int note, int velocity, std::int64_t y) {
        midi::event e;
        e.k = midi::kind::note_on;
        e.tick = y;
        e.channel = std::uint8_t(ch);
        e.note = std::uint8_t(note);
        e.velocity = std::uint8_t(velocity);
        w.y = y;
        convert::map_note(w, t, doc, e, debug);
    }

    // The channel's notes as "x c y" lines.
    std::vector<std::string> notes(std::size_t ch) const {
        std::vector<std::string> out;
        for (const chart::note& n : doc.sound_channels[ch].notes)
            out.push_back(std::to_string(n.x) + (n.c ? " true " : " false ") +
                          json::format_real(n.y));
        return out;
    }

    std::string debug_lines() {
        // Text may still be waiting in the sink, so it is flushed before the string is read. The
        // string is never cleared and holds the output of the whole fixture.
        debug.flush();
        return debug_text;
    }
};

json::value json(std::string_view text) {
    // The function can share its name with the namespace, because a name in front of :: is looked
    // up without regard to functions.
    return json::read_json(text, "test");
}

TEST(ConvertNotes, VelocityCodesAndContinuation) {
    note_fixture f(2, {json("0"), json("false")});
    f.on(0, 60, 64, 0);   // first note of the channel: "c" false
    f.on(0, 60, 64, 10);  // again: true
    f.on(0, 66, 1, 20);   // background, continues
    f.on(0, 67, 2, 30);   // background, restarts
    f.on(0, 59, 127, 40); // mapped, restarts
    f.on(0, 48, 0, 50);   // velocity 0 is a note like any other
    f.on(0, 48, 0, 50);   // same position twice: two notes
    f.on(1, 62, 1, 60);   // first note of channel 1: false even for velocity 1
    f.on(1, 62, 100, 70);
    EXPECT_EQ(f.notes(0),
              (std::vector<std::string>{"1 false 0.0", "1 true 10.0", "0 true 20.0", "0 false 30.0",
                                        "7 false 40.0", "3 true 50.0", "3 true 50.0"}));
    // Channel 1 has an output offset of 11, so note 62 lands on 2 + 11 = 13.
    EXPECT_EQ(f.notes(1), (std::vector<std::string>{"0 false 60.0", "13 true 70.0"}));
    // Each note prints channel, input offset, output offset and range, background notes included.
    // The line does not depend on the note number.
    EXPECT_EQ(f.debug_lines(), "0 60 1 7\n0 60 1 7\n0 60 1 7\n0 60 1 7\n0 60 1 7\n0 60 1 7\n"
                               "0 60 1 7\n1 60 11 7\n1 60 11 7\n");
}

TEST(ConvertNotes, FarPositionsTruncatedLikeTempos) {
    // A note's position goes through floor_thousandths as a tempo does; far out, that changes
    // a whole number (positions beyond every bar line limit, reached by the walk's parts only).
    note_fixture f(1, {json("0")});
    // The first position times 1000 stays below 2^53 and is exact. 2^62 is unchanged too, but is
    // written with an exponent.
    for (std::int64_t y :
         {std::int64_t(9007199254740), std::int64_t(72057594037928), std::int64_t(72057594037929),
          std::int64_t(72057594037931), std::int64_t(1) << 62})
        f.on(0, 60, 64, y);
    EXPECT_EQ(f.notes(0),
              (std::vector<std::string>{"1 false 9007199254740.0", "1 true 72057594037928.0",
                                        "1 true 72057594037928.98", "1 true 72057594037931.02",
                                        "1 true 4.611686018427388e+18"}));
}

TEST(ConvertNotes, BackgroundFlag) {
    // Only true and a number equal to 1 mark a channel as background; the string "1" and the array
    // [1] do not.
    const std::pair<const char*, bool> cases[] = {
        {"true", true}, {"1", true},      {"1.0", true},   {"false", false}, {"0", false},
        {"2", false},   {"\"1\"", false}, {"null", false}, {"[1]", false},   {"-1", false},
    };
    for (const auto& [flag, background] : cases) {
        note_fixture f(1, {json(flag)});
        f.on(0, 61, 64, 0);
        // Velocity 127 restarts the sound on a background channel too: the flag sends notes to
        // lane 0 but leaves "c" alone.
        f.on(0, 62, 127, 5);
        f.on(0, 63, 90, 6);
        if (background)
            EXPECT_EQ(f.notes(0),
                      (std::vector<std::string>{"0 false 0.0", "0 false 5.0", "0 true 6.0"}))
                << flag;
        else
            EXPECT_EQ(f.notes(0),
                      (std::vector<std::string>{"2 false 0.0", "3 false 5.0", "4 true 6.0"}))
                << flag;
    }
}

TEST(ConvertNotes, ShortBackgroundTableOnlyReadWhenNeeded) {
    note_fixture f(2, {json("0")});
    // Velocities 1 and 2 make a note background by themselves, so the missing flag is not looked
    // up. Velocity 64 below does need it.
    f.on(1, 60, 1, 0);
    f.on(1, 60, 2, 10);
    EXPECT_EQ(f.notes(1), (std::vector<std::string>{"0 false 0.0", "0 false 10.0"}));
    EXPECT_EQ(failure_of([&] { f.on(1, 60, 64, 20); }),
              "\"bgm_flag\" にチャンネル 2（配列の 1 番）の値がありません（1 個しかありません）");
    // The debug line of the failing note was printed: the lane tables were all there.
    EXPECT_EQ(f.debug_lines(), "1 60 11 7\n1 60 11 7\n1 60 11 7\n");
}

TEST(ConvertNotes, MissingTableEntriesFailBeforeTheDebugLine) {
    const char* keys[] = {"keys_offset_in", "keys_offset_out", "keys_count"};
    for (int which = 0; which < 3; ++which) {
        note_fixture f(2, {json("0"), json("0")});
        std::vector<std::int64_t>& table = which == 0   ? f.t.key_offset_i
                                           : which == 1 ? f.t.key_offset_o
                                                        : f.t.key_range;
        // Only channel 0's entry is kept, so its note still works and channel 1's fails. The debug
        // line needs all three tables, hence no line for the failing note.
        table.resize(1);
        f.on(0, 60, 64, 0);
        EXPECT_EQ(failure_of([&] { f.on(1, 60, 64, 0); }),
                  std::string("\"") + keys[which] +
                      "\" にチャンネル 2（配列の 1 番）の値がありません（1 個しかありません）");
        EXPECT_EQ(f.debug_lines(), "0 60 1 7\n") << keys[which];
        EXPECT_TRUE(f.notes(1).empty());
    }
}

TEST(ConvertNotes, ZeroRangeFailsAfterTheDebugLineEvenForBackground) {
    note_fixture f(1, {json("true")});
    f.t.key_range = {0};
    // Velocity 1 would put the note on lane 0 anyway, yet the lane is still worked out and its
    // failure comes first. No note may be left in the chart.
    EXPECT_EQ(
        failure_of([&] { f.on(0, 60, 1, 0); }),
        "\"keys_count\" のチャンネル 1（配列の 0 番）の値が0です。レーン数は0以外にしてください");
    EXPECT_EQ(f.debug_lines(), "0 60 1 0\n");
    EXPECT_TRUE(f.notes(0).empty());
}

TEST(ConvertNotes, DebugLineWithExtremeValues) {
    note_fixture f(1, {json("0")});
    f.t.key_range = {i64_min};
    f.t.key_offset_i = {i64_max};
    f.t.key_offset_o = {-1};
    // 0 - i64_max is already a floored remainder for the modulus i64_min, and adding -1 gives
    // exactly i64_min, the lowest lane that fits.
    f.on(0, 0, 64, 0);
    EXPECT_EQ(f.debug_lines(), "0 9223372036854775807 -1 -9223372036854775808\n");
    EXPECT_EQ(f.notes(0), std::vector<std::string>{"-9223372036854775808 false 0.0"});
}

// A length is long enough where its count of ticks, as a double, is at least the minimum: the
// whole-tick threshold gives the same answer on both sides of it, also where doubles are
// coarser than a tick.
TEST(ConvertLongNotes, LeastTicks) {
    struct row {
        double shortest;
        std::int64_t least;
    };
    // Just below 2^63 doubles are 1024 apart, so 2^63 - 512, which is i64_max - 511, is the first
    // count to round up to 2^63. Above 2^63 no count is long enough, and the result is i64_max.
    const row rows[] = {
        {1e-300, 1},
        {0.1, 1},
        {1.0, 1},
        {2.4, 3},
        {480.0, 480},
        {std::ldexp(1.0, 60), (std::int64_t(1) << 60) - 64}, // ties round to the even 2^60
        {std::ldexp(1.0, 63), i64_max - 511},
        {std::nextafter(std::ldexp(1.0, 63), 1e300), i64_max},
        {1e300, i64_max},
    };
    for (const row& r : rows) {
        const std::int64_t least = convert::least_ticks(r.shortest);
        EXPECT_EQ(least, r.least) << r.shortest;
        // i64_max can stand for a minimum that no length reaches, so the two-sided check would not
        // hold there.
        if (least < i64_max) {
            EXPECT_GE(double(least), r.shortest) << r.shortest;
            EXPECT_LT(double(least - 1), r.shortest) << r.shortest;
        }
    }
}

} // namespace
