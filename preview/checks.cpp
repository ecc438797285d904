// The checks: what a player would refuse, drop or play otherwise than the author meant, each
// found at its note; and the figures.
#include "inner.hpp"

#include <algorithm>
#include <numeric>

namespace preview {

namespace {

struct context {
    const chart& c;
    analysis& a;
    void add(kind k, std::size_t n, std::string detail = {}) {
        const note& nt = c.notes[n];
        a.findings.push_back({k, nt.y, nt.lane, nt.channel, n, std::move(detail)});
        a.marks[n] |= mark_finding;
    }
};

// A finding about the whole chart, at no place.
finding whole(kind k, std::string detail = {}) {
    finding f;
    f.k = k;
    f.detail = std::move(detail);
    return f;
}

void check_head(const chart& c, analysis& a) {
    const info& h = c.head;
    if (!h.init_bpm)
        a.findings.push_back(whole(kind::no_init_bpm));
    else if (!(*h.init_bpm > 0))
        a.findings.push_back(whole(kind::bad_init_bpm, number_text(*h.init_bpm)));
    if (!h.resolution)
        a.findings.push_back(whole(kind::no_resolution));
    else if (!(*h.resolution > 0))
        a.findings.push_back(whole(kind::bad_resolution, number_text(*h.resolution)));
    if (!a.lanes.known) a.findings.push_back(whole(kind::unknown_mode, h.mode_hint));
}

// Lane notes by lane, then pulse, then channel.
std::vector<std::size_t> by_lane(const chart& c) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < c.notes.size(); ++i)
        if (c.notes[i].lane > 0) order.push_back(i);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const note &x = c.notes[a], &y = c.notes[b];
        if (x.lane != y.lane) return x.lane < y.lane;
        if (x.y != y.y) return x.y < y.y;
        return x.channel != y.channel ? x.channel < y.channel : a < b;
    });
    return order;
}

// Notes at one lane and pulse: more than one of a channel are duplicates; several channels
// are a layered note.
void check_stacks(context& ctx, const std::vector<std::size_t>& order) {
    const std::vector<note>& n = ctx.c.notes;
    for (std::size_t i = 0; i < order.size();) {
        std::size_t j = i + 1;
        bool layered = false;
        while (j < order.size() && n[order[j]].lane == n[order[i]].lane &&
               n[order[j]].y == n[order[i]].y) {
            if (n[order[j]].channel == n[order[j - 1]].channel)
                ctx.add(kind::duplicate, order[j]);
            else
                layered = true;
            ++j;
        }
        if (layered) {
            ++ctx.a.fig.layered;
            for (std::size_t k = i; k < j; ++k) ctx.a.marks[order[k]] |= mark_layered;
        }
        if (!ctx.a.lanes.playable(n[order[i]].lane))
            for (std::size_t k = i; k < j; ++k) ctx.add(kind::outside_lane, order[k]);
        i = j;
    }
}

// A note that starts after a long note of its lane began and before it ended.
void check_long(context& ctx, const std::vector<std::size_t>& order) {
    const std::vector<note>& n = ctx.c.notes;
    std::int64_t lane = -1;
    double start = 0, end = -1;
    for (std::size_t i : order) {
        const note& nt = n[i];
        if (nt.lane != lane) {
            lane = nt.lane;
            end = -1;
        }
        if (nt.y > start && nt.y < end)
            ctx.add(nt.l > 0 ? kind::long_overlap : kind::inside_long, i);
        if (nt.l > 0 && nt.y + nt.l > end) {
            start = nt.y;
            end = nt.y + nt.l;
        }
    }
}

// Background notes at a pulse where the same channel has a lane note: players drop them.
void check_background(context& ctx) {
    const chart& c = ctx.c;
    for (const channel& ch : c.channels) {
        std::vector<double> lane_ys;
        for (std::size_t i = ch.first; i < ch.first + ch.count; ++i)
            if (c.notes[i].lane > 0) lane_ys.push_back(c.notes[i].y);
        if (lane_ys.empty()) continue;
        std::sort(lane_ys.begin(), lane_ys.end());
        for (std::size_t i = ch.first; i < ch.first + ch.count; ++i)
            if (c.notes[i].lane == 0 &&
                std::binary_search(lane_ys.begin(), lane_ys.end(), c.notes[i].y))
                ctx.add(kind::background_dropped, i);
    }
}

void check_channels(context& ctx, const exists_fn& exists) {
    const chart& c = ctx.c;
    for (std::uint32_t i = 0; i < c.channels.size(); ++i) {
        const channel& ch = c.channels[i];
        double y = ch.count ? c.notes[ch.first].y : -1;
        std::int64_t lane = ch.count ? c.notes[ch.first].lane : -1;
        if (ch.count == 0) {
            finding f = whole(kind::empty_channel);
            f.channel = i;
            ctx.a.findings.push_back(std::move(f));
        }
        bool found = false;
        for (const std::string& name : sound_names(ch.name)) found = found || exists(name);
        if (!found)
            ctx.a.findings.push_back(
                {kind::missing_sound, y, lane, i, ch.count ? ch.first : SIZE_MAX, ch.name});
    }
}

} // namespace

std::vector<std::string> sound_names(const std::string& name) {
    if (name.empty()) return {};
    std::vector<std::string> names{name};
    std::size_t slash = name.find_last_of("/\\");
    std::size_t dot = name.rfind('.');
    std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                           ? name.substr(0, dot)
                           : name;
    for (std::string_view ext : sound_extensions)
        if (stem + std::string(ext) != name) names.push_back(stem + std::string(ext));
    return names;
}

analysis analyze(const chart& c, const exists_fn& exists) {
    analysis a;
    std::int64_t highest = 0;
    for (const note& n : c.notes) highest = std::max(highest, n.lane);
    a.lanes = lanes_of(c.head.mode_hint, highest);
    a.time = make_timeline(c);
    a.marks.assign(c.notes.size(), 0);
    check_head(c, a);
    context ctx{c, a};
    {
        std::vector<std::size_t> order = by_lane(c);
        check_stacks(ctx, order);
        check_long(ctx, order);
    }
    check_background(ctx);
    check_channels(ctx, exists);
    check_doubled(c, a);
    std::stable_sort(a.findings.begin(), a.findings.end(), [](const finding& x, const finding& y) {
        return x.k != y.k ? x.k < y.k : x.y < y.y;
    });
    count_figures(c, a);
    return a;
}

} // namespace preview
