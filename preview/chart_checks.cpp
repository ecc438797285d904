// The checks of what is not a note: the header, the members the format does not have, the
// tempo changes and stops, and each sound channel's name and file.
#include "inner.hpp"

#include <cmath>

namespace preview {

namespace {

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
    if (c.version != "1.0.0") found.add(whole(kind::refused_version, c.version));
    if (!c.info_lacking.empty()) {
        std::string names;
        for (std::string_view n : c.info_lacking)
            names += (names.empty() ? "" : "、") + std::string(n);
        found.add(whole(kind::refused_info, names));
    }
    if (!a.lanes.known) found.add(whole(kind::unknown_mode, h.mode_hint));
    if (a.lanes.known && h.mode_hint.starts_with("generic-"))
        found.add(whole(kind::generic_mode, h.mode_hint));
    // Under 5 is a BMS #RANK (0 to 4) taken over as it was; bmson's is a percentage.
    if (h.judge_rank < 5) found.add(whole(kind::bad_judge_rank, number_text(h.judge_rank)));
    if (h.total <= 0) found.add(whole(kind::bad_total, number_text(h.total)));
}

void check_members(const chart& c, collector& found) {
    for (const chart::odd_member& m : c.odd_members) {
        std::string detail = m.path;
        if (!m.expected.empty())
            detail += "（" + std::string(m.expected) + "ではありません）";
        else if (!m.near.empty())
            detail += "（" + std::string(m.near) + " のことでは？）";
        found.add(whole(m.expected.empty() ? kind::unknown_member : kind::wrong_kind, detail));
    }
    std::size_t kept_unknown = 0;
    for (const chart::odd_member& m : c.odd_members) kept_unknown += m.expected.empty();
    found.count_more(kind::unknown_member, c.unknown_members - kept_unknown);
    found.count_more(kind::wrong_kind, c.wrong_kinds - (c.odd_members.size() - kept_unknown));
}

finding at_pulse(kind k, double y, std::string detail = {}) {
    finding f = whole(k, std::move(detail));
    f.y = y;
    return f;
}

// Tempo changes in the order of their pulses: at one pulse the last one holds, one of 0 or less
// is passed over.
void check_tempo(const chart& c, collector& found) {
    const std::vector<event>& tempos = c.bpm_events;
    // The tempo in force, and the last at a pulse; 0 for none, as a tempo is above 0.
    double in_force = c.head.init_bpm.value_or(0) > 0 ? *c.head.init_bpm : 0;
    for (std::size_t i = 0; i < tempos.size();) {
        std::size_t j = i;
        double last = 0;
        for (; j < tempos.size() && tempos[j].y == tempos[i].y; ++j) {
            if (tempos[j].value > 0)
                last = tempos[j].value;
            else
                found.add(at_pulse(kind::bad_tempo, tempos[j].y, number_text(tempos[j].value)));
        }
        if (j - i > 1) found.add(at_pulse(kind::tempos_at_one_pulse, tempos[i].y));
        // At pulse 0 a tempo change that repeats init_bpm is how most tools write the first
        // tempo.
        if (last > 0 && last == in_force && tempos[i].y > 0)
            found.add(at_pulse(kind::same_tempo, tempos[i].y, number_text(last)));
        if (last > 0) in_force = last;
        i = j;
    }
    for (const event& s : c.stop_events)
        if (s.value < 0) found.add(at_pulse(kind::bad_stop, s.y, number_text(s.value)));
}

// A finding about a sound channel, at its first note where it has one; the channel's notes
// are marked.
void add_channel(kind k, const chart& c, std::uint32_t i, std::string detail, collector& found,
                 analysis& a) {
    const channel& ch = c.channels[i];
    finding f = whole(k, std::move(detail));
    f.channel = i;
    if (ch.count) {
        f.y = c.notes[ch.first].y;
        f.lane = c.notes[ch.first].lane;
        f.note = ch.first;
    }
    for (std::size_t n = ch.first; n < ch.first + ch.count; ++n) a.marks[n] |= mark_finding;
    found.add(std::move(f));
}

// A channel with a name players refuse, or whose file is not found, is silent; one without a
// name loads no file on purpose.
void check_channels(const chart& c, const exists_fn& exists, collector& found, analysis& a) {
    for (std::uint32_t i = 0; i < c.channels.size(); ++i) {
        const channel& ch = c.channels[i];
        if (silent_channel(ch.name)) {
            finding f = whole(ch.count ? kind::silent_notes : kind::unused_channel);
            f.channel = i;
            if (ch.count) {
                f.y = c.notes[ch.first].y;
                f.lane = c.notes[ch.first].lane;
                f.note = ch.first;
            }
            found.add(std::move(f));
            continue;
        }
        if (ch.count == 0) {
            finding f = whole(kind::empty_channel);
            f.channel = i;
            found.add(std::move(f));
        }
        std::string_view fault = ::chart::sound_name_fault(ch.name);
        if (!fault.empty())
            add_channel(kind::bad_sound_name, c, i, std::string(fault), found, a);
        else if (!exists(ch.name))
            add_channel(kind::missing_sound, c, i, ch.name, found, a);
    }
}

// Notes without "l" or "c": the first at its place, all of them counted.
void check_note_members(const chart& c, collector& found) {
    if (!c.notes_lacking) return;
    const std::size_t i = c.first_lacking;
    const note& n = c.notes[i];
    found.add({kind::refused_note, n.y, n.lane, n.channel, i, {}});
    found.count_more(kind::refused_note, c.notes_lacking - 1);
}

} // namespace

void check_chart(const chart& c, const exists_fn& exists, collector& found, analysis& a) {
    check_head(c, a, found);
    check_note_members(c, found);
    check_members(c, found);
    check_tempo(c, found);
    check_channels(c, exists, found, a);
}

} // namespace preview
