// Long notes: each note of a channel that asks for them paired with its end as the walk goes,
// then, after the walk, made long where it is long enough and kept from reaching the next note
// of its lane.
#include "convert.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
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
        out.any_kept = out.any_kept || long_notes;
        // On a channel of long notes a Note On of velocity 0 is always an end.
        out.silent_end[ch] = long_notes || t.velocity_0_is_note_off;
    }
    out.latest.fill(note_ends::none);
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
    chart::mode m = chart::lanes_of(name, 0);
    if (!m.known) {
        // An unknown mode plays the lanes up to the highest one used.
        std::int64_t highest = 0;
        for (const chart::sound_channel& ch : doc.sound_channels)
            for (const chart::note n : ch.notes) highest = std::max(highest, n.x);
        m = chart::lanes_of(name, highest);
    }
    lane_table out{};
    for (std::int64_t x = 1; x <= most_lanes; ++x) out[std::size_t(x)] = m.playable(x);
    return out;
}

} // namespace

unended_list long_notes(chart::document& doc, const note_ends& ends, const tables& t,
                        int timebase) {
    unended_list out{};
    if (!ends.any_kept) return out;
    const lane_table lanes = playable_lanes(doc);
    const std::size_t channels = std::min<std::size_t>(doc.sound_channels.size(), 16);
    std::array<double, 16> shortest{};
    for (std::size_t ch = 0; ch < channels; ++ch)
        if (ends.kept[ch]) shortest[ch] = t.long_note_min[ch] * double(timebase);

    // The notes on the keys still open at the end: no end came.
    for (std::size_t k = 0; k < ends.open.size(); ++k) {
        const std::size_t ch = k / 128;
        if (ch >= channels) break;
        const chart::note_list& notes = doc.sound_channels[ch].notes;
        const std::vector<note_ends::open_note>& q = ends.open[k];
        for (std::size_t i = ends.head[k]; i < q.size(); ++i) {
            const std::int64_t x = notes[q[i].index].x;
            if (x < 1 || x > most_lanes || !lanes[std::size_t(x)]) continue;
            unended& u = out[ch];
            // The first one: the earliest in the stream, which is the lowest index.
            if (u.count == 0 || q[i].index < u.index)
                u = {u.count, std::uint8_t(k % 128), q[i].tick, q[i].track, q[i].index};
            ++u.count;
        }
    }

    // Each group's length: the shortest of its notes' own, none where one is plain. A note's
    // own is its length where that is long enough, ended a sixteenth note before the lane's
    // next note where it would reach it, and none where that leaves it too short.
    const std::int64_t gap = std::max(1, timebase / 4);
    std::vector<std::int64_t> group_l(ends.groups.size(), std::numeric_limits<std::int64_t>::max());
    for (std::size_t g = 0; g < ends.groups.size(); ++g)
        if (ends.groups[g].plain || !lanes[std::size_t(ends.groups[g].x)]) group_l[g] = 0;
    for (std::size_t ch = 0; ch < channels; ++ch) {
        if (!ends.kept[ch]) continue;
        const std::vector<std::int64_t>& length = ends.length[ch];
        const std::vector<std::uint32_t>& group = ends.group[ch];
        for (std::size_t i = 0; i < group.size(); ++i) {
            const std::uint32_t g = group[i];
            if (g == note_ends::none) continue;
            const note_ends::place_group& p = ends.groups[g];
            std::int64_t own = length[i] > 0 && double(length[i]) >= shortest[ch] ? length[i] : 0;
            if (own > 0 && p.next_y <= p.y + double(own)) {
                own = std::int64_t(std::floor(p.next_y - p.y)) - gap;
                if (own <= 0 || double(own) < shortest[ch]) own = 0;
            }
            group_l[g] = std::min(group_l[g], own);
        }
    }
    for (std::size_t ch = 0; ch < channels; ++ch) {
        if (!ends.kept[ch]) continue;
        const std::vector<std::uint32_t>& group = ends.group[ch];
        std::vector<std::int64_t> l(group.size(), 0);
        bool any = false;
        for (std::size_t i = 0; i < group.size(); ++i) {
            if (group[i] == note_ends::none) continue;
            l[i] = group_l[group[i]];
            any = any || l[i] > 0;
        }
        if (any) doc.sound_channels[ch].notes.set_lengths(std::move(l));
    }
    return out;
}

} // namespace convert
