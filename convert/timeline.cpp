#include "walk.hpp"

#include "../sys/pages.hpp"
#include "../sys/sys.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

namespace convert {

namespace {

std::string signature_text(const walk_state& w) {
    std::string den = w.denominator_exp < 63 ? std::to_string(std::uint64_t(1) << w.denominator_exp)
                                             : "2^" + std::to_string(w.denominator_exp);
    return std::to_string(w.numerator) + "/" + den;
}

[[noreturn]] void no_bar(const walk_state& w, std::int64_t y, int timebase, const char* why) {
    throw sys::failure("拍子 " + signature_text(w) + "、分解能 " + std::to_string(timebase) +
                       " では" + why + "（位置 " + std::to_string(y) + "）");
}

// Room for exactly each channel's notes, in small pages.
void reserve_notes(chart::document& doc, const midi::file& f) {
    for (std::size_t ch = 0; ch < doc.sound_channels.size() && ch < 16; ++ch) {
        chart::note_list& notes = doc.sound_channels[ch].notes;
        notes.reserve(f.note_ons[ch]);
        const std::span<const std::byte> room = notes.room();
        sys::small_pages(room.data(), room.size());
    }
}

} // namespace

double floor_thousandths(double v) {
    return std::floor(v * 1000.0) / 1000.0;
}

double bpm_of(std::uint32_t tempo) {
    return floor_thousandths(60000000.0 / double(tempo));
}

double bar_length(int timebase, int numerator, int denominator_exp) {
    return double(std::int64_t(timebase) * numerator) / (std::ldexp(1.0, denominator_exp) / 4.0);
}

void emit_lines(walk_state& w, std::int64_t y, int timebase, std::vector<double>& lines) {
    if (!(w.l < double(y))) return;
    double bar = bar_length(timebase, w.numerator, w.denominator_exp);
    if (!(bar > 0.0)) no_bar(w, y, timebase, "小節の長さが0になり、小節線を引けません");
    // Checked before a single line is made, so that a hopeless file fails at once.
    if ((double(y) - w.l) / bar > double(max_lines - lines.size()) + 1.0)
        throw sys::failure("小節線が " + std::to_string(max_lines) + " 本を超えます（拍子 " +
                           signature_text(w) + "、分解能 " + std::to_string(timebase) + "、位置 " +
                           std::to_string(y) + " まで）");
    if (lines.size() == lines.capacity() && double(w.end) > w.l) {
        // Room at once for the lines up to the song's end under this bar, instead of the
        // list growing and being copied step by step.
        // It still at least doubles, for songs whose bars get shorter on the way.
        double ahead = std::min((double(w.end) - w.l) / bar, double(max_lines - lines.size()));
        lines.reserve(std::max(2 * lines.size(), lines.size() + std::size_t(ahead) + 1));
        sys::small_pages(lines.data(), lines.capacity() * sizeof(double));
    }
    while (w.l < double(y)) {
        double next = w.l + bar;
        if (next == w.l) no_bar(w, y, timebase, "小節が短すぎて小節線が進みません");
        if (lines.size() >= max_lines)
            throw sys::failure("小節線が " + std::to_string(max_lines) + " 本を超えます");
        w.l = next;
        lines.push_back(next);
    }
}

namespace {

// The walk, with the note ends the tables ask for or, as a separate copy, without them; with
// the notes' MIDI lengths kept as well or without.
template <bool with_ends, bool with_raw = false>
void walk_events(const midi::file& f, const tables& t, chart::document& doc, text::sink& debug,
                 note_ends* ends) {
    reserve_notes(doc, f);
    if constexpr (with_ends) ends->start(f, doc, t);
    walk_state w;
    w.end = f.end_tick;
    midi::for_each_batch(f, [&, ends](std::span<const midi::event> events) {
        for (const midi::event& e : events) {
            w.y = e.tick;
            if (w.l < double(w.y)) emit_lines(w, w.y, f.timebase, doc.lines);
            switch (e.k) {
            case midi::kind::set_tempo: {
                double bpm = bpm_of(e.tempo);
                doc.bpm_events.push_back(chart::bpm_event{bpm, w.y});
                if (doc.bpm_events.size() == 1)
                    json::set(doc.info, "init_bpm", json::make_real(bpm));
                break;
            }
            case midi::kind::time_signature:
                w.numerator = e.numerator;
                w.denominator_exp = e.denominator_exp;
                break;
            case midi::kind::note_on:
                if (e.channel >= doc.sound_channels.size()) break;
                if constexpr (with_ends) {
                    // An end goes on as a Note Off does: one place for the step, written out
                    // there once.
                    if (!(e.velocity == 0 && ends->silent_end[e.channel])) {
                        if (ends->any_kept)
                            ends->template note<with_raw>(e, map_placed_note(w, t, doc, e, debug));
                        else
                            map_note(w, t, doc, e, debug);
                        break;
                    }
                    [[fallthrough]];
                } else {
                    map_note(w, t, doc, e, debug);
                    break;
                }
            case midi::kind::note_off:
                // Only channels with a sound channel are kept (note_ends::start).
                if constexpr (with_ends)
                    if (ends->kept[e.channel]) ends->template end<with_raw>(e);
                break;
            default:
                break;
            }
        }
    });
    debug.flush();
}

} // namespace

void walk(const midi::file& f, const tables& t, chart::document& doc, text::sink& debug,
          note_ends* ends) {
    if (!ends)
        walk_events<false>(f, t, doc, debug, ends);
    else if (ends->want_raw)
        walk_events<true, true>(f, t, doc, debug, ends);
    else
        walk_events<true>(f, t, doc, debug, ends);
}

} // namespace convert

namespace convert {

chart::document to_chart(const midi::file& f, const tables& t, json::value info,
                         std::span<const json::value> names, text::sink& debug,
                         unended_list* unended, midi_lengths* lengths) {
    json::set(info, "resolution", json::make_integer(f.timebase));
    chart::document doc = chart::start(std::move(info), names);
    if (note_ends ends = ends_for(t); std::ranges::any_of(ends.silent_end, std::identity{})) {
        ends.want_raw = lengths != nullptr;
        walk(f, t, doc, debug, &ends);
        if (lengths) *lengths = midi_lengths_of(ends, doc);
        unended_list u = long_notes(doc, ends);
        if (unended) {
            unended_origins(f, ends, u);
            *unended = u;
        }
    } else {
        walk(f, t, doc, debug);
    }
    chart::stamp_version(doc);
    return doc;
}

} // namespace convert
