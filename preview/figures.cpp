// The figures: counts of notes by kind, lane and channel, the tempo range, the length in
// seconds and the densest second.
#include "inner.hpp"

#include "../chart/chart.hpp"

#include <algorithm>
#include <map>

namespace preview {

namespace {

// The most playable notes within one second, and where that second starts. Seconds never
// go back as pulses go on, so the notes are put in order of their pulses, through a list of
// their indices (4 bytes a note rather than 8 for their seconds).
void densest_second(const chart& c, analysis& a) {
    std::vector<std::uint32_t> order;
    for (std::size_t i = 0; i < c.notes.size(); ++i)
        if (c.notes[i].lane > 0) order.push_back(std::uint32_t(i));
    order.shrink_to_fit();
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t x, std::uint32_t y) { return c.notes[x].y < c.notes[y].y; });
    const ::chart::densest d = ::chart::densest_second(
        order.size(), [&](std::size_t k) { return a.time.seconds(c.notes[order[k]].y); });
    a.fig.densest = d.count;
    a.fig.densest_at = d.at;
}

} // namespace

void count_figures(const chart& c, analysis& a) {
    figures& f = a.fig;
    f.notes = c.notes.size();
    std::map<std::int64_t, lane_count> lanes;
    f.long_per_channel.assign(c.channels.size(), 0);
    double end = 0;
    for (const note& n : c.notes) {
        lane_count& in_lane = lanes[n.lane];
        ++in_lane.count;
        if (n.lane > 0) ++f.playable;
        if (n.l > 0) {
            ++f.long_notes;
            ++in_lane.long_notes;
            ++f.long_per_channel[n.channel];
        }
        end = std::max(end, n.y + n.l);
    }
    f.background = f.notes - f.playable;
    for (auto [lane, count] : lanes) f.per_lane.push_back({lane, count.count, count.long_notes});
    for (const channel& ch : c.channels) f.per_channel.push_back(ch.count);
    f.bar_lines = c.lines.size();
    for (double y : c.lines) end = std::max(end, y);
    f.tempo_changes = c.bpm_events.size();
    f.min_bpm = f.max_bpm = c.head.init_bpm.value_or(0);
    bool first = !c.head.init_bpm;
    for (const event& e : c.bpm_events) {
        f.min_bpm = first ? e.value : std::min(f.min_bpm, e.value);
        f.max_bpm = first ? e.value : std::max(f.max_bpm, e.value);
        first = false;
    }
    f.stops = c.stop_events.size();
    f.seconds = a.time.seconds(end);
    densest_second(c, a);
}

} // namespace preview
