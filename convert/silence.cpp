// Silent chord notes: a pass over the finished chart that leaves one note per sound channel and
// pulse carrying the sound. beatoraja moves its place in a channel's file on by a whole slice for
// every note at a pulse, so two notes at one pulse of a continuing channel make the rest of
// the channel play from too late in the file; with one note a pulse it plays every slice where
// bmson does. The other notes keep their places as key notes of a channel that loads no file.
#include "convert.hpp"

#include <algorithm>
#include <numeric>

namespace convert {

namespace {

struct moved_note {
    chart::note n;
    std::size_t channel;
    origin from;
};

} // namespace

void silence_chord_notes(chart::document& doc, origin_lists* origins) {
    std::vector<moved_note> moved;
    std::vector<std::uint32_t> order;
    for (std::size_t ch = 0; ch < doc.sound_channels.size(); ++ch) {
        const chart::note_list& notes = doc.sound_channels[ch].notes;
        std::vector<origin>* from = origins && ch < origins->size() ? &(*origins)[ch] : nullptr;
        if (from && from->size() != notes.size()) from = nullptr;
        order.resize(notes.size());
        std::iota(order.begin(), order.end(), 0u);
        std::stable_sort(order.begin(), order.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return notes[a].y < notes[b].y; });
        // Per note: kept (with its c as it is to be written), or moved.
        std::vector<std::int8_t> keep(notes.size(), 1);
        std::vector<bool> c_of(notes.size());
        bool any = false;
        for (std::size_t i = 0; i < order.size();) {
            std::size_t j = i;
            std::size_t kept = order[i];
            bool lane_found = false, all_c = true;
            for (; j < order.size() && notes[order[j]].y == notes[order[i]].y; ++j) {
                const chart::note n = notes[order[j]];
                all_c = all_c && n.c;
                if (!lane_found && n.x != 0) {
                    kept = order[j];
                    lane_found = true;
                }
            }
            for (std::size_t k = i; k < j; ++k) keep[order[k]] = order[k] == kept;
            c_of[kept] = notes[kept].c && all_c;
            any = any || j - i > 1;
            i = j;
        }
        if (!any) continue;
        chart::note_list left;
        std::vector<origin> left_from;
        for (std::uint32_t i : order) {
            if (keep[i]) continue;
            moved.push_back({notes[i], ch, from ? (*from)[i] : origin{}});
        }
        for (std::size_t i = 0; i < notes.size(); ++i) {
            if (!keep[i]) continue;
            chart::note n = notes[i];
            n.c = c_of[i];
            left.push_back(n);
            if (from) left_from.push_back((*from)[i]);
        }
        doc.sound_channels[ch].notes = std::move(left);
        if (from) *from = std::move(left_from);
    }
    if (moved.empty()) return;
    // By pulse, then in the order of the channels they come from.
    std::stable_sort(moved.begin(), moved.end(),
                     [](const moved_note& a, const moved_note& b) { return a.n.y < b.n.y; });
    chart::sound_channel silent{json::make_string(""), {}};
    silent.notes.reserve(moved.size());
    for (const moved_note& m : moved) silent.notes.push_back(m.n);
    doc.sound_channels.push_back(std::move(silent));
    if (!origins) return;
    origins->resize(std::max<std::size_t>(origins->size(), 16) + 1);
    std::vector<origin>& silent_from = origins->back();
    for (const moved_note& m : moved) silent_from.push_back(m.from);
}

const std::vector<origin>& channel_origins(const origin_lists& o, std::size_t ch,
                                           std::size_t channels) {
    static const std::vector<origin> none;
    if (o.size() > 16 && ch + 1 == channels) return o.back();
    return ch < o.size() ? o[ch] : none;
}

} // namespace convert
