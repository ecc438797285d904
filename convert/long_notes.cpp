// Long notes: each note of a channel that asks for them paired with its end, then kept from
// reaching the next note of its lane.
#include "convert.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace convert {

bool note_ends::asked() const {
    for (std::size_t ch = 0; ch < 16; ++ch)
        if (silent_end[ch] || kept[ch]) return true;
    return false;
}

note_ends ends_for(const tables& t) {
    note_ends out;
    for (std::size_t ch = 0; ch < 16; ++ch) {
        const bool long_notes = ch < t.long_note_min.size() && t.long_note_min[ch] > 0;
        out.kept[ch] = long_notes;
        // On a channel of long notes a Note On of velocity 0 is always an end.
        out.silent_end[ch] = long_notes || t.velocity_0_is_note_off;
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
    std::int64_t highest = 0;
    for (const chart::sound_channel& ch : doc.sound_channels)
        for (const chart::note n : ch.notes) highest = std::max(highest, n.x);
    // Players read a mode_hint that is no string as none: beat-7k.
    const chart::mode m = chart::lanes_of(
        hint && hint->k == json::value::kind::string ? hint->str() : "beat-7k", highest);
    lane_table out{};
    for (std::int64_t x = 1; x <= most_lanes; ++x) out[std::size_t(x)] = m.playable(x);
    return out;
}

bool on_keys(const lane_table& lanes, std::int64_t x) {
    return x > 0 && x <= most_lanes && lanes[std::size_t(x)];
}

// Each note's start and end tick in the stream's order of the channel's events: an end ends
// the earliest note of its key still open. -1 where a note has no end.
struct paired {
    std::vector<std::int64_t> start, end;
    std::vector<std::uint32_t> track;
    std::vector<std::uint8_t> key;
};

paired pair_ends(const std::vector<key_event>& events) {
    paired out;
    // The open notes of each key as a queue, linked through `next`.
    std::array<std::int64_t, 128> head, tail;
    head.fill(-1);
    tail.fill(-1);
    std::vector<std::int64_t> next;
    for (const key_event& e : events) {
        const std::size_t k = e.key & 0x7F;
        if (!e.end) {
            const auto i = std::int64_t(out.start.size());
            out.start.push_back(e.tick);
            out.end.push_back(-1);
            out.track.push_back(e.track);
            out.key.push_back(e.key);
            next.push_back(-1);
            (tail[k] >= 0 ? next[std::size_t(tail[k])] : head[k]) = i;
            tail[k] = i;
        } else if (head[k] >= 0) {
            out.end[std::size_t(head[k])] = e.tick;
            head[k] = next[std::size_t(head[k])];
            if (head[k] < 0) tail[k] = -1;
        }
    }
    return out;
}

// A note of a lane, for finding the next note of the lane.
struct lane_note {
    double y;
    std::uint32_t ch;
    std::uint32_t i;
};

} // namespace

unended_list long_notes(chart::document& doc, const note_ends& ends, const tables& t,
                        int timebase) {
    unended_list unended{};
    const lane_table lanes = playable_lanes(doc);
    const std::size_t channels = std::min<std::size_t>(doc.sound_channels.size(), 16);
    // Each note's length before the next notes of its lane are looked at; 0 where plain.
    std::array<std::vector<std::int64_t>, 16> length;
    std::array<double, 16> shortest{};
    bool any = false;
    for (std::size_t ch = 0; ch < channels; ++ch) {
        if (!ends.kept[ch]) continue;
        const chart::note_list& notes = doc.sound_channels[ch].notes;
        const paired p = pair_ends(ends.events[ch]);
        shortest[ch] = t.long_note_min[ch] * double(timebase);
        length[ch].assign(notes.size(), 0);
        for (std::size_t i = 0; i < notes.size() && i < p.start.size(); ++i) {
            if (!on_keys(lanes, notes[i].x)) continue;
            if (p.end[i] < 0) {
                unended[ch].count += 1;
                if (unended[ch].count == 1) unended[ch] = {1, p.key[i], p.start[i], p.track[i]};
                continue;
            }
            const std::int64_t l = p.end[i] - p.start[i];
            if (l > 0 && double(l) >= shortest[ch]) {
                length[ch][i] = l;
                any = true;
            }
        }
    }
    if (!any) return unended;

    // Every note on a playable lane, lane by lane in the order of their places: each channel's
    // notes come in order, and the channels' runs are merged.
    std::array<std::vector<lane_note>, most_lanes + 1> by_lane;
    for (std::size_t ch = 0; ch < channels; ++ch) {
        std::array<std::size_t, most_lanes + 1> run;
        for (std::size_t x = 0; x < run.size(); ++x) run[x] = by_lane[x].size();
        const chart::note_list& notes = doc.sound_channels[ch].notes;
        for (std::size_t i = 0; i < notes.size(); ++i) {
            const chart::note n = notes[i];
            if (on_keys(lanes, n.x))
                by_lane[std::size_t(n.x)].push_back({n.y, std::uint32_t(ch), std::uint32_t(i)});
        }
        for (std::size_t x = 0; x < run.size(); ++x)
            std::inplace_merge(by_lane[x].begin(), by_lane[x].begin() + std::ptrdiff_t(run[x]),
                               by_lane[x].end(),
                               [](const lane_note& a, const lane_note& b) { return a.y < b.y; });
    }

    // A long note ends this long before the next note of its lane.
    const std::int64_t gap = std::max(1, timebase / 4);
    for (const std::vector<lane_note>& lane : by_lane) {
        for (std::size_t g = 0; g < lane.size();) {
            std::size_t h = g;
            while (h < lane.size() && lane[h].y == lane[g].y) ++h;
            const double y = lane[g].y;
            std::int64_t l = INT64_MAX;
            for (std::size_t k = g; k < h && l > 0; ++k) {
                const lane_note& n = lane[k];
                std::int64_t own = length[n.ch].empty() ? 0 : length[n.ch][n.i];
                if (own > 0 && h < lane.size() && lane[h].y <= y + double(own)) {
                    own = std::int64_t(std::floor(lane[h].y - y)) - gap;
                    if (own <= 0 || double(own) < shortest[n.ch]) own = 0;
                }
                l = std::min(l, own);
            }
            if (l > 0)
                for (std::size_t k = g; k < h; ++k)
                    doc.sound_channels[lane[k].ch].notes.set_l(lane[k].i, l);
            g = h;
        }
    }
    return unended;
}

} // namespace convert
