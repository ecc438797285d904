// The lanes of the game modes, as players lay them out.
#include "chart.hpp"

#include <algorithm>
#include <charconv>

namespace chart {

// Lays out the columns of a game mode from its hint, and tells whether a lane has a column there.
// lanes_of compares the hint with the layouts it has, then tries the generic form with a key
// count, and last falls back to keys up to the chart's highest lane with `known` cleared. A gap is
// a column too and carries lane 0, so playable passes over gaps to keep a note in lane 0 from
// matching one.
bool mode::playable(std::int64_t lane) const {
    for (const column& c : columns)
        if (c.kind != column_kind::gap && c.lane == lane) return true;
    return false;
}

namespace {

// Both ends are included. The colour follows the distance from `from`, not the lane's number: 9 to
// 13 gives white at 9, 11 and 13.
void keys(mode& m, std::int64_t from, std::int64_t to) {
    for (std::int64_t k = from; k <= to; ++k)
        m.columns.push_back({k, (k - from) % 2 == 0 ? column_kind::white : column_kind::blue, 0});
}

// "generic-Nkeys": N, or 0 where the name is not of that form.
std::int64_t generic_keys(std::string_view hint) {
    constexpr std::string_view head = "generic-", tail = "keys";
    // At least one character must stand between head and tail, so "generic-keys" gives 0.
    if (hint.size() <= head.size() + tail.size() || !hint.starts_with(head) ||
        !hint.ends_with(tail))
        return 0;
    std::string_view digits = hint.substr(head.size(), hint.size() - head.size() - tail.size());
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // "7a" stops short of the end and a number past 64 bits sets ec; 0 is refused because the
    // caller takes it for no match.
    if (ec != std::errc() || end != digits.data() + digits.size() || n < 1) return 0;
    return std::min(n, max_unknown_lanes);
}

} // namespace

mode lanes_of(std::string_view hint, std::int64_t highest_lane) {
    mode m;
    const column scratch1{8, column_kind::scratch, 0}, scratch2{16, column_kind::scratch, 0};
    if (hint == "beat-5k" || hint == "beat-7k") {
        m.columns.push_back(scratch1);
        keys(m, 1, hint == "beat-5k" ? 5 : 7);
    } else if (hint == "beat-10k" || hint == "beat-14k") {
        std::int64_t n = hint == "beat-10k" ? 5 : 7;
        m.columns.push_back(scratch1);
        keys(m, 1, n);
        m.columns.push_back({0, column_kind::gap, 0});
        // The second side starts at 9 in both modes: beat-10k has lanes 9 to 13 and none at 6, 7,
        // 14 or 15.
        keys(m, 9, 8 + n);
        m.columns.push_back(scratch2);
    } else if (hint == "popn-5k" || hint == "popn-9k") {
        // The buttons' colours from the outside in: white, yellow, green, blue, red.
        static constexpr std::uint8_t nine[] = {0, 1, 2, 3, 4, 3, 2, 1, 0};
        static constexpr std::uint8_t five[] = {1, 2, 4, 2, 1};
        std::int64_t n = hint == "popn-5k" ? 5 : 9;
        for (std::int64_t k = 1; k <= n; ++k)
            m.columns.push_back({k, column_kind::popn, n == 5 ? five[k - 1] : nine[k - 1]});
    } else if (hint == "keyboard-24k" || hint == "keyboard-24k-double") {
        // 24 keys and the wheel's two directions, twice over for the double mode.
        keys(m, 1, 24);
        m.columns.push_back({25, column_kind::scratch, 0});
        m.columns.push_back({26, column_kind::scratch, 0});
        if (hint == "keyboard-24k-double") {
            m.columns.push_back({0, column_kind::gap, 0});
            keys(m, 27, 50);
            m.columns.push_back({51, column_kind::scratch, 0});
            m.columns.push_back({52, column_kind::scratch, 0});
        }
    } else if (std::int64_t n = generic_keys(hint)) {
        keys(m, 1, n);
    } else {
        m.known = false;
        // A chart whose highest lane is 0 still gets one column.
        keys(m, 1, std::clamp<std::int64_t>(highest_lane, 1, max_unknown_lanes));
    }
    return m;
}

} // namespace chart
