// The checks: what a player would refuse, drop or play otherwise than the author meant, each
// found at its note; and the figures. Notes are put in order through lists of their indices
// (4 bytes a note), one list at a time.
#include "inner.hpp"

#include "../text/text.hpp"

#include <algorithm>
#include <numeric>

namespace preview {

namespace {

using order_list = std::vector<std::uint32_t>;

// Findings in the order a reader meets them: by place, then lane, channel and note, and
// alike in all of these as they were made.
bool before(const collector::entry& a, const collector::entry& b) {
    const finding &x = a.f, &y = b.f;
    if (x.y != y.y) return x.y < y.y;
    if (x.lane != y.lane) return x.lane < y.lane;
    if (x.channel != y.channel) return x.channel < y.channel;
    if (x.note != y.note) return x.note < y.note;
    return a.made < b.made;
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
// are a layered note, whose notes should be of one length.
void check_stacks(context& ctx, const order_list& order) {
    const chart& c = ctx.c;
    for (std::size_t i = 0; i < order.size();) {
        std::size_t j = i + 1;
        bool layered = false;
        const note& first = c.notes[order[i]];
        double shortest = first.l, longest = first.l;
        while (j < order.size() && c.notes[order[j]].lane == first.lane &&
               c.notes[order[j]].y == first.y) {
            const note& n = c.notes[order[j]];
            if (n.channel == c.notes[order[j - 1]].channel)
                ctx.add(kind::duplicate, order[j]);
            else
                layered = true;
            shortest = std::min(shortest, n.l);
            longest = std::max(longest, n.l);
            ++j;
        }
        if (layered) {
            ++ctx.a.fig.layered;
            for (std::size_t k = i; k < j; ++k) ctx.a.marks[order[k]] |= mark_layered;
            if (shortest != longest) {
                ctx.add(kind::layered_lengths, order[i]);
                for (std::size_t k = i; k < j; ++k) ctx.a.marks[order[k]] |= mark_finding;
            }
        }
        if (!ctx.a.lanes.playable(first.lane))
            for (std::size_t k = i; k < j; ++k) ctx.add(kind::outside_lane, order[k]);
        i = j;
    }
}

// A note that starts after a long note of its lane began, up to its end: players make one
// at the very end a background note too.
void check_long(context& ctx, const order_list& order) {
    std::int64_t lane = -1;
    double start = 0, end = -1;
    for (std::uint32_t i : order) {
        const note& nt = ctx.c.notes[i];
        if (nt.lane != lane) {
            lane = nt.lane;
            end = -1;
        }
        if (nt.y > start && nt.y <= end)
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

// Each channel's notes at one pulse share one slice of its sound: a background note among
// lane notes is dropped, notes that disagree on c restart it, and c on the channel's first
// notes changes nothing (the sound starts from its beginning anyway).
void check_slices(context& ctx, const order_list& order) {
    const chart& c = ctx.c;
    for (const channel& ch : c.channels) {
        const std::size_t end = ch.first + ch.count;
        for (std::size_t i = ch.first; i < end;) {
            const double y = c.notes[order[i]].y;
            bool lane_note = false, any_c = false, all_c = true;
            std::size_t j = i;
            for (; j < end && c.notes[order[j]].y == y; ++j) {
                const note& n = c.notes[order[j]];
                if (n.lane > 0)
                    lane_note = true;
                else if (lane_note)
                    ctx.add(kind::background_dropped, order[j]);
                any_c = any_c || n.c;
                all_c = all_c && n.c;
            }
            if (any_c && !all_c) {
                ctx.add(kind::mixed_c, order[i]);
                for (std::size_t k = i; k < j; ++k) ctx.a.marks[order[k]] |= mark_finding;
            } else if (all_c && i == ch.first) {
                ctx.add(kind::first_c, order[i]);
            }
            i = j;
        }
    }
}

} // namespace

void collector::add(finding f) {
    std::vector<entry>& list = kept[std::size_t(f.k)];
    ++counts[std::size_t(f.k)];
    list.push_back({made++, std::move(f)});
    if (list.size() >= 2 * kept_places) {
        std::nth_element(list.begin(), list.begin() + kept_places, list.end(), before);
        list.resize(kept_places);
    }
}

void collector::into(analysis& a) {
    a.counts = counts;
    for (std::vector<entry>& list : kept) {
        std::sort(list.begin(), list.end(), before);
        if (list.size() > kept_places) list.resize(kept_places);
        for (entry& e : list) a.findings.push_back(std::move(e.f));
        list.clear();
    }
}

finding whole(kind k, std::string detail) {
    finding f;
    f.k = k;
    f.detail = std::move(detail);
    return f;
}

analysis analyze(const chart& c, const exists_fn& exists) {
    analysis a;
    std::int64_t highest = 0;
    for (const note& n : c.notes) highest = std::max<std::int64_t>(highest, n.lane);
    a.lanes = lanes_of(c.head.mode_hint, highest);
    a.time = make_timeline(c);
    a.marks.assign(c.notes.size(), 0);
    collector found;
    context ctx{c, a, found};
    {
        order_list order = by_lane(c);
        check_stacks(ctx, order);
        check_long(ctx, order);
    }
    check_slices(ctx, by_channel(c));
    check_chart(c, exists, found, a);
    check_doubled(c, found, a);
    check_beatoraja(c, found, a);
    found.into(a);
    count_figures(c, a);
    return a;
}

} // namespace preview
