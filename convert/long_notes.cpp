// Long notes: each note of a channel that asks for them paired with its end as the walk goes,
// then, after the walk, made long where it is long enough and kept from reaching the next note
// of its lane.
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

void note_ends::start(const midi::file& f, const chart::document& doc) {
    const std::size_t channels = doc.sound_channels.size();
    std::uint64_t all = 0;
    any_kept = false;
    for (std::size_t ch = 0; ch < 16; ++ch) {
        kept[ch] = kept[ch] && ch < channels;
        any_kept = any_kept || kept[ch];
        if (ch < channels) all += f.note_ons[ch];
        if (kept[ch]) {
            notes[ch] = std::make_unique_for_overwrite<kept_note[]>(f.note_ons[ch]);
            sys::write_in(notes[ch].get(), f.note_ons[ch] * sizeof(kept_note));
        }
    }
    if (!any_kept) return;
    groups = std::make_unique_for_overwrite<place_group[]>(all);
    sys::write_in(groups.get(), all * sizeof(place_group));
    first.fill(none);
    latest.fill(none);
    lanes = playable_lanes(doc);
}

midi_lengths midi_lengths_of(const note_ends& ends, const chart::document& doc) {
    midi_lengths out;
    for (std::size_t ch = 0; ch < 16; ++ch) {
        if (!ends.kept[ch]) continue;
        const std::size_t count = doc.sound_channels[ch].notes.size();
        out[ch].reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const note_ends::kept_note& n = ends.notes[ch][i];
            out[ch].push_back(n.next == note_ends::ended ? n.tick : -1);
        }
    }
    return out;
}

unended_list long_notes(chart::document& doc, note_ends& ends, const tables& t, int timebase) {
    unended_list out{};
    if (!ends.any_kept) return out;
    const lane_table& lanes = ends.lanes;
    const std::size_t channels = std::min<std::size_t>(doc.sound_channels.size(), 16);

    // The notes on the keys still open at the end: no end came.
    for (std::size_t k = 0; k < ends.first.size(); ++k) {
        const std::size_t ch = k / 128;
        if (ch >= channels) break;
        if (!ends.kept[ch]) continue;
        const chart::note_list& notes = doc.sound_channels[ch].notes;
        for (std::uint32_t i = ends.first[k]; i != note_ends::none; i = ends.notes[ch][i].next) {
            const note_ends::kept_note& n = ends.notes[ch][i];
            const std::int64_t x = notes[i].x;
            if (x < 1 || x > most_lanes || !lanes[std::size_t(x)]) continue;
            unended& u = out[ch];
            // The first one: the earliest in the stream, which is the lowest index.
            if (u.count == 0 || i < u.index)
                u = {u.count, std::uint8_t(k % 128), n.tick, n.track, i};
            ++u.count;
        }
    }

    // Each group's length: the shortest of its notes' own, none where one is plain. A note's
    // own is its length where that is long enough, ended a sixteenth note before the lane's
    // next note where it would reach it, and none where that leaves it too short.
    // The groups are numbered in the stream's order, and each channel's notes are in it too: the
    // channels go a window of groups at a time, so that the groups being read stay in the cache
    // instead of each channel going through all of them (a cache miss a note). Once every
    // channel has passed a window, its groups' lengths are final and its notes take them.
    constexpr std::uint64_t window = 8192;
    const std::int64_t gap = std::max(1, timebase / 4);
    std::array<double, 16> shortest{};
    std::array<std::size_t, 16> count{}, done{};
    std::array<std::vector<std::int64_t>, 16> lengths;
    std::array<bool, 16> any{};
    for (std::size_t ch = 0; ch < channels; ++ch) {
        if (!ends.kept[ch]) continue;
        shortest[ch] = t.long_note_min[ch] * double(timebase);
        count[ch] = doc.sound_channels[ch].notes.size();
        lengths[ch].reserve(count[ch]);
        sys::write_in(lengths[ch].data(), count[ch] * sizeof(std::int64_t));
    }
    for (std::uint64_t end = window;; end += window) {
        std::array<std::size_t, 16> from = done;
        bool more = false;
        for (std::size_t ch = 0; ch < channels; ++ch) {
            if (!ends.kept[ch]) continue;
            const note_ends::kept_note* kept = ends.notes[ch].get();
            std::size_t i = done[ch];
            for (; i < count[ch]; ++i) {
                const note_ends::kept_note& n = kept[i];
                if (n.group == note_ends::none) continue;
                if (n.group >= end) break;
                note_ends::place_group& p = ends.groups[n.group];
                std::int64_t own =
                    n.next == note_ends::ended && n.tick > 0 && double(n.tick) >= shortest[ch]
                        ? n.tick
                        : 0;
                if (own > 0 && p.room <= double(own)) {
                    // The next place is later: truncation is the floor.
                    own = std::int64_t(p.room) - gap;
                    if (own <= 0 || double(own) < shortest[ch]) own = 0;
                }
                p.l = std::min(p.l, own);
            }
            done[ch] = i;
            more = more || i < count[ch];
        }
        for (std::size_t ch = 0; ch < channels; ++ch) {
            if (!ends.kept[ch]) continue;
            const note_ends::kept_note* kept = ends.notes[ch].get();
            for (std::size_t i = from[ch]; i < done[ch]; ++i) {
                const std::uint32_t g = kept[i].group;
                lengths[ch].push_back(g == note_ends::none ? 0 : ends.groups[g].l);
                any[ch] = any[ch] || lengths[ch].back() > 0;
            }
        }
        if (!more) break;
    }
    for (std::size_t ch = 0; ch < channels; ++ch)
        if (any[ch]) doc.sound_channels[ch].notes.set_lengths(std::move(lengths[ch]));
    return out;
}

} // namespace convert
