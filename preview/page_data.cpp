// The script's data: the chart's lanes, bars, tempo changes, stops, channel names and notes.
// Notes go as five numbers each, in the order of their pulses: lane, pulse, length, channel
// and flags; the pulse is the step from the note before while both are safe integers (short
// digits on any chart) and the pulse itself otherwise (the flag "absolute"), so that the script
// sums only integers, exactly. The page learns the flags' bits, the column kinds' names and the
// bars from the data, so that it never writes a rule of its own for them.
#include "inner.hpp"

#include <algorithm>
#include <numeric>

namespace preview {

namespace {

constexpr int flag_absolute = 4, flag_c = 8;

struct named_flag {
    std::string_view name;
    int bit;
};
constexpr named_flag note_flags[] = {{"finding", mark_finding},
                                     {"layered", mark_layered},
                                     {"absolute", flag_absolute},
                                     {"c", flag_c}};

std::string_view kind_name(column_kind k) {
    switch (k) {
    case column_kind::white:
        return "white";
    case column_kind::blue:
        return "blue";
    case column_kind::scratch:
        return "scratch";
    case column_kind::popn:
        return "popn";
    case column_kind::gap:
        return "gap";
    }
    return "white";
}

// The notes a finding concerns beyond those the checks mark: a missing sound file concerns
// every note of its channel.
std::vector<bool> marked_channels(const chart& c, const analysis& a) {
    std::vector<bool> marked(c.channels.size());
    for (const finding& f : a.findings)
        if (f.k == kind::missing_sound && f.channel < marked.size()) marked[f.channel] = true;
    return marked;
}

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

} // namespace

void write_data_notes(text::sink& out, const chart& c, const analysis& a) {
    const std::vector<std::uint32_t> order = page_order(c);
    std::vector<bool> marked = marked_channels(c, a);
    double last = 0;
    bool last_whole = true;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const note& n = c.notes[order[k]];
        int flags = a.marks[order[k]] | (n.c ? flag_c : 0) | (marked[n.channel] ? mark_finding : 0);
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
}

std::vector<std::uint32_t> page_order(const chart& c) {
    std::vector<std::uint32_t> order(c.notes.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t x, std::uint32_t y) { return c.notes[x].y < c.notes[y].y; });
    return order;
}

void write_data_head(text::sink& out, const chart& c, const analysis& a) {
    out.append("{\"res\":");
    put_number(out, a.time.resolution);
    out.append(",\"init\":");
    put_number(out, c.head.init_bpm.value_or(0));
    out.append(",\"known\":");
    out.append(a.lanes.known ? "true" : "false");
    out.append(",\"flags\":{");
    for (const named_flag& f : note_flags) {
        if (&f != note_flags) out.append(',');
        out.append('"');
        out.append(f.name);
        out.append("\":");
        out.commit(json::put_int(out.room(32), f.bit));
    }
    out.append("},\"cols\":");
    list(out, a.lanes.columns, [&](const column& col) {
        out.append("{\"lane\":");
        out.commit(json::put_int(out.room(32), col.lane));
        out.append(",\"kind\":\"");
        out.append(kind_name(col.kind));
        out.append("\",\"colour\":");
        out.commit(json::put_int(out.room(32), col.colour));
        out.append('}');
    });
    out.append(",\"bars\":");
    list(out, a.time.bar_starts, [&](double y) { put_number(out, y); });
    out.append(",\"past_bar\":");
    put_number(out, a.time.past_bar());
    out.append(",\"past_bars_most\":");
    put_number(out, timeline::most_past_bars);
    events(out, ",\"bpm\":", c.bpm_events);
    events(out, ",\"stops\":", c.stop_events);
    out.append(",\"exts\":");
    list(out, sound_extensions, [&](std::string_view e) { text::script_string(out, e); });
    out.append(",\"names\":");
    list(out, c.channels, [&](const channel& ch) { text::script_string(out, ch.name); });
    // The channels that load no file, by the checks' own rule.
    out.append(",\"silent\":[");
    bool first = true;
    for (std::uint32_t i = 0; i < c.channels.size(); ++i) {
        if (!silent_channel(c.channels[i].name)) continue;
        if (!first) out.append(',');
        first = false;
        out.commit(json::put_int(out.room(32), i));
    }
    out.append("],\"n\":[");
}

void write_data(text::sink& out, const chart& c, const analysis& a) {
    write_data_head(out, c, a);
    write_data_notes(out, c, a);
    out.append("]}");
}

} // namespace preview
