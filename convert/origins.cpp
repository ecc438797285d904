// The notes' origins: the same Note On events that the walk turns into notes, in the same
// order, kept with their place in the MIDI file instead.
#include "convert.hpp"

namespace convert {

origin_lists origins(const midi::file& f, const std::array<bool, 16>& silent_end,
                     const midi_lengths* lengths) {
    origin_lists out(16);
    for (std::size_t ch = 0; ch < out.size(); ++ch) out[ch].reserve(f.note_ons[ch]);
    midi::for_each_batch(f, [&](std::span<const midi::event> events) {
        for (const midi::event& e : events)
            if (e.k == midi::kind::note_on && (e.velocity > 0 || !silent_end[e.channel]))
                out[e.channel].push_back(origin{e.tick, e.track, e.channel, e.note, e.velocity});
    });
    if (lengths)
        for (std::size_t ch = 0; ch < 16; ++ch) {
            const std::vector<std::int64_t>& l = (*lengths)[ch];
            for (std::size_t i = 0; i < l.size() && i < out[ch].size(); ++i)
                if (l[i] >= 0) out[ch][i].end = out[ch][i].tick + l[i];
        }
    return out;
}

} // namespace convert
