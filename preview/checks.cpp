// The checks: what a player would refuse, drop or play otherwise than the author meant, each
// found at its note; and the figures. Notes are put in order through lists of their indices
// (4 bytes a note), one list at a time.
#include "inner.hpp"

#include <algorithm>
#include <numeric>

namespace preview {

namespace {

using order_list = std::vector<std::uint32_t>;

// Findings in the order a reader meets them: by place, then lane, channel and note.
bool before(const finding& x, const finding& y) {
    if (x.y != y.y) return x.y < y.y;
    if (x.lane != y.lane) return x.lane < y.lane;
    if (x.channel != y.channel) return x.channel < y.channel;
    return x.note < y.note;
}

struct context {
    const chart& c;
    analysis& a;
    collector& found;
    void add(kind k, std::size_t n, std::string detail = {}) {
        const note& nt = c.notes[n];
        found.add({k, nt.y, nt.lane, nt.channel, n, std::move(detail)});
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

void check_head(const chart& c, const analysis& a, collector& found) {
    const info& h = c.head;
    if (!h.init_bpm)
        found.add(whole(kind::no_init_bpm));
    else if (!(*h.init_bpm > 0))
        found.add(whole(kind::bad_init_bpm, number_text(*h.init_bpm)));
    if (!h.resolution)
        found.add(whole(kind::no_resolution));
    else if (!(*h.resolution > 0))
        found.add(whole(kind::bad_resolution, number_text(*h.resolution)));
    if (!a.lanes.known) found.add(whole(kind::unknown_mode, h.mode_hint));
}

// Lane notes by lane, then pulse, then channel.
order_list by_lane(const chart& c) {
    order_list order;
    for (std::size_t i = 0; i < c.notes.size(); ++i)
        if (c.notes[i].lane > 0) order.push_back(std::uint32_t(i));
    order.shrink_to_fit();
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const note &x = c.notes[a], &y = c.notes[b];
        if (x.lane != y.lane) return x.lane < y.lane;
        if (x.y != y.y) return x.y < y.y;
        return x.channel != y.channel ? x.channel < y.channel : a < b;
    });
    return order;
}

// Notes at one lane and pulse: more than one of a channel are duplicates; several channels
// are a layered note.
void check_stacks(context& ctx, const order_list& order) {
    const chart& c = ctx.c;
    for (std::size_t i = 0; i < order.size();) {
        std::size_t j = i + 1;
        bool layered = false;
        const note& first = c.notes[order[i]];
        while (j < order.size() && c.notes[order[j]].lane == first.lane &&
               c.notes[order[j]].y == first.y) {
            if (c.notes[order[j]].channel == c.notes[order[j - 1]].channel)
                ctx.add(kind::duplicate, order[j]);
            else
                layered = true;
            ++j;
        }
        if (layered) {
            ++ctx.a.fig.layered;
            for (std::size_t k = i; k < j; ++k) ctx.a.marks[order[k]] |= mark_layered;
        }
        if (!ctx.a.lanes.playable(first.lane))
            for (std::size_t k = i; k < j; ++k) ctx.add(kind::outside_lane, order[k]);
        i = j;
    }
}

// A note that starts after a long note of its lane began and before it ended.
void check_long(context& ctx, const order_list& order) {
    std::int64_t lane = -1;
    double start = 0, end = -1;
    for (std::uint32_t i : order) {
        const note& nt = ctx.c.notes[i];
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

// Each channel's notes by pulse, lane notes first at one pulse.
order_list by_channel(const chart& c) {
    order_list order(c.notes.size());
    std::iota(order.begin(), order.end(), 0u);
    for (const channel& ch : c.channels)
        std::sort(order.begin() + ch.first, order.begin() + ch.first + ch.count,
                  [&](std::uint32_t a, std::uint32_t b) {
                      const note &x = c.notes[a], &y = c.notes[b];
                      if (x.y != y.y) return x.y < y.y;
                      return (x.lane > 0) != (y.lane > 0) ? x.lane > 0 : a < b;
                  });
    return order;
}

// Background notes at a pulse where the same channel has a lane note: players drop them.
void check_background(context& ctx, const order_list& order) {
    const chart& c = ctx.c;
    for (const channel& ch : c.channels) {
        const std::size_t end = ch.first + ch.count;
        for (std::size_t i = ch.first; i < end;) {
            std::size_t j = i;
            const double y = c.notes[order[i]].y;
            bool lane_note = false;
            for (; j < end && c.notes[order[j]].y == y; ++j) {
                const note& n = c.notes[order[j]];
                if (n.lane > 0)
                    lane_note = true;
                else if (lane_note)
                    ctx.add(kind::background_dropped, order[j]);
            }
            i = j;
        }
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
            ctx.found.add(std::move(f));
        }
        bool found = false;
        for (const std::string& name : sound_names(ch.name)) found = found || exists(name);
        if (!found)
            ctx.found.add(
                {kind::missing_sound, y, lane, i, ch.count ? ch.first : SIZE_MAX, ch.name});
    }
}

} // namespace

void collector::add(finding f) {
    std::vector<finding>& list = kept[std::size_t(f.k)];
    ++counts[std::size_t(f.k)];
    list.push_back(std::move(f));
    if (list.size() >= 2 * kept_places) {
        std::nth_element(list.begin(), list.begin() + kept_places, list.end(), before);
        list.resize(kept_places);
    }
}

void collector::into(analysis& a) {
    a.counts = counts;
    for (std::vector<finding>& list : kept) {
        std::sort(list.begin(), list.end(), before);
        if (list.size() > kept_places) list.resize(kept_places);
        for (finding& f : list) a.findings.push_back(std::move(f));
        list.clear();
    }
}

std::vector<std::string> sound_names(const std::string& name) {
    if (name.empty()) return {};
    std::vector<std::string> names{name};
    std::size_t slash = name.find_last_of("/\\");
    std::size_t dot = name.rfind('.');
    std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                           ? name.substr(0, dot)
                           : name;
    for (const char* ext : {".wav", ".ogg", ".flac", ".mp3"})
        if (stem + ext != name) names.push_back(stem + ext);
    return names;
}

analysis analyze(const chart& c, const exists_fn& exists) {
    analysis a;
    std::int64_t highest = 0;
    for (const note& n : c.notes) highest = std::max<std::int64_t>(highest, n.lane);
    a.lanes = lanes_of(c.head.mode_hint, highest);
    a.time = make_timeline(c);
    a.marks.assign(c.notes.size(), 0);
    collector found;
    check_head(c, a, found);
    context ctx{c, a, found};
    {
        order_list order = by_lane(c);
        check_stacks(ctx, order);
        check_long(ctx, order);
    }
    check_background(ctx, by_channel(c));
    check_channels(ctx, exists);
    check_doubled(c, found, a);
    found.into(a);
    count_figures(c, a);
    return a;
}

} // namespace preview
