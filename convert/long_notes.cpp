// Long notes: each note of a channel that asks for them paired with its end, and made long where
// it is long enough and kept from reaching the next note of its lane, as the walk goes (the
// steps are in walk.hpp); after the walk, the lanes' last places and the notes without an end.
#include "walk.hpp"

#include "../sys/pages.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace convert {

std::array<bool, 16> silent_ends(const tables& t) {
    std::array<bool, 16> out{};
    for (std::size_t ch = 0; ch < 16; ++ch)
        // On a channel of long notes a Note On of velocity 0 is always an end.
        out[ch] =
            (ch < t.long_note_min.size() && t.long_note_min[ch] > 0) || t.velocity_0_is_note_off;
    return out;
}

note_ends ends_for(const tables& t) {
    note_ends out;
    out.silent_end = silent_ends(t);
    for (std::size_t ch = 0; ch < 16; ++ch) {
        out.kept[ch] = ch < t.long_note_min.size() && t.long_note_min[ch] > 0;
        out.any_kept = out.any_kept || out.kept[ch];
    }
    return out;
}

namespace {

// Lanes beyond this are on no mode's keys.
constexpr std::int64_t most_lanes = 64;
using lane_table = std::array<bool, most_lanes + 1>;

// The lanes that the chart's mode_hint plays, by number.
lane_table playable_lanes(const chart::document& doc) {
    const json::value* hint = json::find(doc.info, "mode_hint");
    // Players read a mode_hint that is no string as none: beat-7k.
    const std::string_view name =
        hint && hint->k == json::value::kind::string ? hint->str() : "beat-7k";
    // An unknown mode plays the lanes up to the highest one used: of the lanes that notes
    // use, those up to the most it plays.
    const chart::mode m = chart::lanes_of(name, most_lanes);
    lane_table out{};
    for (std::int64_t x = 1; x <= most_lanes; ++x) out[std::size_t(x)] = m.playable(x);
    return out;
}

} // namespace

std::int64_t least_ticks(double shortest) {
    // double(t) grows with t: the first t for which it is at least `shortest`, by halving.
    auto enough = [&](std::int64_t t) { return double(t) >= shortest; };
    if (!enough(INT64_MAX)) return INT64_MAX;
    std::int64_t lo = 1, hi = INT64_MAX; // enough(hi)
    while (lo < hi) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        if (enough(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

void note_ends::start(const midi::file& f, const chart::document& doc, const tables& t) {
    const std::size_t channels = doc.sound_channels.size();
    any_kept = false;
    for (std::size_t ch = 0; ch < 16; ++ch) {
        kept[ch] = kept[ch] && ch < channels;
        any_kept = any_kept || kept[ch];
        if (!kept[ch]) continue;
        const std::size_t n = f.note_ons[ch];
        lengths[ch].reserve(n);
        sys::write_in(lengths[ch].data(), n * sizeof(lengths[ch][0]));
        lengths[ch].resize(n);
        if (want_raw) raw[ch].resize(n);
        least[ch] = least_ticks(t.long_note_min[ch] * double(f.timebase));
    }
    if (!any_kept) return;
    gap = std::max(1, f.timebase / 4);
    lanes = playable_lanes(doc);
}

std::uint32_t note_ends::far_midi_slot(std::size_t ch, std::uint32_t index, std::int64_t ticks) {
    far_midi[std::uint64_t(ch) << 32 | index] = ticks;
    return chart::far_slot;
}

std::int64_t note_ends::settle_rest(lane_place& p, std::int64_t next, bool after, std::int64_t l) {
    for (const member& m : p.rest) {
        if (l == 0) break;
        l = std::min(l, own(m, next, after));
    }
    for (const member& m : p.rest) lengths[m.channel][m.index] = chart_slot(m.channel, m.index, l);
    p.rest.clear();
    return l;
}

void unended_origins(const midi::file& f, const note_ends& ends, unended_list& u) {
    if (std::ranges::none_of(u, [](const unended& c) { return c.count > 0; })) return;
    // The notes of a channel are its Note Ons in the stream's order, less the ends.
    std::array<std::uint64_t, 16> seen{};
    midi::for_each_batch(f, [&](std::span<const midi::event> events) {
        for (const midi::event& e : events) {
            if (e.k != midi::kind::note_on || (e.velocity == 0 && ends.silent_end[e.channel]))
                continue;
            unended& c = u[e.channel];
            if (c.count > 0 && seen[e.channel] == c.index) {
                c.track = e.track;
                c.tick = e.tick;
            }
            ++seen[e.channel];
        }
    });
}

midi_lengths midi_lengths_of(note_ends& ends, const chart::document& doc) {
    midi_lengths out;
    if (!ends.want_raw) return out;
    ends.for_each_waiting([&](const note_ends::waiting& w, std::size_t ch, std::size_t) {
        if (ends.kept[ch]) ends.raw[ch][w.index] = -1;
    });
    for (std::size_t ch = 0; ch < 16; ++ch) {
        if (!ends.kept[ch]) continue;
        out[ch] = std::move(ends.raw[ch]);
        out[ch].resize(doc.sound_channels[ch].notes.size());
    }
    return out;
}

unended_list long_notes(chart::document& doc, note_ends& ends) {
    unended_list out{};
    if (!ends.any_kept) return out;

    // The notes on the keys still open at the end: no end came. Those on a playable lane
    // could have been long notes; where their place was settled as if their end would come,
    // its notes are made plain again.
    struct place {
        double y;
        std::int64_t x;
        auto operator<=>(const place&) const = default;
    };
    std::vector<place> plain;
    ends.for_each_waiting([&](const note_ends::waiting& w, std::size_t ch, std::size_t key) {
        if (!ends.kept[ch]) return;
        const chart::note n = doc.sound_channels[ch].notes[w.index];
        if (!ends.playable(n.x)) return;
        // Its place was settled as if its end would come, unless it is its lane's latest.
        if (ends.lengths[ch][w.index] != note_ends::open) plain.push_back({n.y, n.x});
        unended& u = out[ch];
        // The first one: the earliest in the stream, which is the lowest index.
        if (u.count == 0 || w.index < u.index) u = {u.count, std::uint8_t(key), 0, 0, w.index};
        ++u.count;
    });
    for (note_ends::lane_place& p : ends.places) ends.settle(p, 0, true);
    if (!plain.empty()) {
        std::ranges::sort(plain);
        for (std::size_t ch = 0; ch < 16; ++ch) {
            if (!ends.kept[ch]) continue;
            // Both in order of places: one pass.
            const chart::note_list& notes = doc.sound_channels[ch].notes;
            auto at = plain.begin();
            for (std::size_t i = 0; i < ends.count[ch] && at != plain.end(); ++i) {
                const chart::note n = notes[i];
                while (at != plain.end() && at->y < n.y) ++at;
                for (auto same = at; same != plain.end() && same->y == n.y; ++same)
                    if (same->x == n.x) ends.lengths[ch][i] = 0;
            }
        }
    }
    for (std::size_t ch = 0; ch < 16; ++ch)
        if (ends.kept[ch]) {
            chart::length_list& l = ends.lengths[ch];
            l.resize(ends.count[ch]);
            // Settled lane by lane: in the notes' order for the chart. Those made plain again
            // after the walk are passed over there.
            chart::far_lengths& beside = ends.beside[ch];
            std::ranges::sort(beside, {}, &chart::far_length::index);
            doc.sound_channels[ch].notes.set_lengths(std::move(l), std::move(beside));
        }
    return out;
}

} // namespace convert
