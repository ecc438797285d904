// The script's data: the chart's lanes, bar lines, tempo changes, stops, channel names and
// notes. Notes go as five numbers each, in the order of their pulses: lane, pulse, length,
// channel and flags; the pulse is the step from the note before while both are safe integers
// (short digits on any chart) and the pulse itself otherwise (flag 4), so that the script sums
// only integers, exactly.
#include "inner.hpp"

#include <algorithm>
#include <numeric>

namespace preview {

namespace {

constexpr int flag_absolute = 4, flag_c = 8;

template <class List, class Fn> void list(text::sink& out, const List& items, Fn each) {
    out.append('[');
    bool first = true;
    for (const auto& item : items) {
        if (!first) out.append(',');
        first = false;
        each(item);
        out.flush_at();
    }
    out.append(']');
}

void events(text::sink& out, std::string_view key, const std::vector<event>& items) {
    out.append(key);
    list(out, items, [&](const event& e) {
        put_number(out, e.y);
        out.append(',');
        put_number(out, e.value);
    });
}

void notes(text::sink& out, const chart& c, const analysis& a) {
    std::vector<std::uint32_t> order(c.notes.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t x, std::uint32_t y) { return c.notes[x].y < c.notes[y].y; });
    out.append(",\"n\":[");
    double last = 0;
    bool last_whole = true;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const note& n = c.notes[order[k]];
        int flags = a.marks[order[k]] | (n.c ? flag_c : 0);
        bool step = last_whole && json::safe_integer(n.y);
        if (!step) flags |= flag_absolute;
        char* p = out.room(128);
        if (k) *p++ = ',';
        p = json::put_int(p, std::min<std::int64_t>(n.lane, 2147483647));
        *p++ = ',';
        out.commit(p);
        put_number(out, step ? n.y - last : n.y);
        out.append(',');
        put_number(out, n.l);
        p = out.room(64);
        *p++ = ',';
        p = json::put_int(p, n.channel);
        *p++ = ',';
        out.commit(json::put_int(p, flags));
        last = n.y;
        last_whole = json::safe_integer(n.y);
        out.flush_at();
    }
    out.append(']');
}

} // namespace

void write_data(text::sink& out, const chart& c, const analysis& a) {
    out.append("{\"res\":");
    put_number(out, a.time.resolution);
    out.append(",\"init\":");
    put_number(out, c.head.init_bpm.value_or(0));
    out.append(",\"known\":");
    out.append(a.lanes.known ? "true" : "false");
    out.append(",\"cols\":");
    list(out, a.lanes.columns, [&](const column& col) {
        char* p = json::put_int(out.room(64), col.lane);
        *p++ = ',';
        p = json::put_int(p, int(col.kind));
        *p++ = ',';
        out.commit(json::put_int(p, col.colour));
    });
    out.append(",\"lines\":");
    list(out, c.lines, [&](double y) { put_number(out, y); });
    events(out, ",\"bpm\":", c.bpm_events);
    events(out, ",\"stops\":", c.stop_events);
    out.append(",\"names\":");
    list(out, c.channels, [&](const channel& ch) { text::script_string(out, ch.name); });
    notes(out, c, a);
    out.append('}');
}

} // namespace preview
