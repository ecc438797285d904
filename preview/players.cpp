// How beatoraja (and the players built on its chart reader) cuts each sound channel's file,
// beside bmson's own slicing, and the finding for the notes whose slice it starts elsewhere.
//
// beatoraja walks each channel's notes by pulse, keeping one running place in the file that
// it never sets back between channels: a note with c false sets it to 0; the note's slice
// starts there; the place then grows by the note's length, the time to the next note at a later
// pulse where that one continues (c true), else nothing. So every note at a pulse moves the
// place on by a whole slice: a second note at one pulse of a continuing channel (a chord, a
// background note beside a lane note, a note and its velocity-0 end) starts its slice too late,
// and so does every later slice of the channel until its next restart. bmson starts each slice
// at its time less the time of the channel's last restart, the channel's first pulse being one.
#include "inner.hpp"

#include <algorithm>
#include <cmath>

namespace preview {

namespace {

// Farther apart than this, a slice is heard in another place of the file.
constexpr double tolerance = 0.001;

// How far off, in seconds to the millisecond. beatoraja's place is never before bmson's: both
// start again at a note with c false, and between such notes beatoraja adds a length for every
// note where bmson adds one for every pulse.
std::string off_text(double off) {
    return "ファイルの " + number_text(std::round(off * 1000) / 1000) + " 秒後ろから";
}

} // namespace

bool silent_channel(std::string_view name) {
    return name.empty();
}

void check_beatoraja(const chart& c, collector& found, analysis& a) {
    double place = 0; // beatoraja's running place in the file, kept across channels
    // A channel's notes by pulse, in the chart's order at one pulse; most charts have them so
    // already, and then no list of them is made.
    std::vector<std::uint32_t> order;
    for (std::uint32_t ch = 0; ch < c.channels.size(); ++ch) {
        const channel& chan = c.channels[ch];
        const auto before = [&](std::uint32_t x, std::uint32_t y) {
            return c.notes[x].y < c.notes[y].y || (c.notes[x].y == c.notes[y].y && x < y);
        };
        bool sorted = true;
        for (std::size_t i = 1; i < chan.count && sorted; ++i)
            sorted = c.notes[chan.first + i - 1].y <= c.notes[chan.first + i].y;
        order.clear();
        if (!sorted) {
            order.resize(chan.count);
            for (std::size_t i = 0; i < chan.count; ++i) order[i] = std::uint32_t(chan.first + i);
            std::sort(order.begin(), order.end(), before);
        }
        const auto at = [&](std::size_t i) {
            return sorted ? std::uint32_t(chan.first + i) : order[i];
        };
        const std::size_t count = chan.count;
        const bool heard = !silent_channel(chan.name);
        double restart = 0; // bmson's: the time of the channel's last restart
        for (std::size_t i = 0; i < count;) {
            const double y = c.notes[at(i)].y, t = a.time.seconds(y);
            std::size_t next = i;
            bool all_c = true;
            for (; next < count && c.notes[at(next)].y == y; ++next)
                all_c = all_c && c.notes[at(next)].c;
            if (i == 0 || !all_c) restart = t;
            // The next note at a later pulse decides every length here.
            const double length =
                next < count && c.notes[at(next)].c ? a.time.seconds(c.notes[at(next)].y) - t : 0;
            for (std::size_t k = i; k < next; ++k) {
                const note& n = c.notes[at(k)];
                if (!n.c) place = 0;
                const double off = place - (t - restart);
                if (heard && off > tolerance) {
                    found.add({kind::beatoraja_slices, n.y, n.lane, ch, at(k), off_text(off)});
                    a.marks[at(k)] |= mark_finding;
                }
                place += length;
            }
            i = next;
        }
    }
}

} // namespace preview
