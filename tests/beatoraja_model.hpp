// This test suite's own model of how bmson and beatoraja place each note's slice in its sound
// file, written from the players' rules and apart from the program's code.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace beatoraja_model {

struct n {
    long long x;
    double y;
    bool c;
};
struct ch {
    std::string name; // "" loads no file: its notes are never heard
    std::vector<n> notes;
};

struct model_note {
    int channel;
    long long x;
    double y;
    double off; // beatoraja's start less bmson's, seconds
};

// The notes heard more than 1 ms away from bmson's place, in the order of pulse, lane and
// channel. bmson: a note plays from (its time - the time of the channel's last pulse where any
// note has c false, or of the channel's first pulse). beatoraja: one place in the file for the
// whole chart; each channel's notes in the order of their pulses; c false sets the place to 0,
// the note plays from it, and it then grows by the time to the next later pulse where that
// pulse's first note has c true.
inline std::vector<model_note> misplaced(const std::vector<ch>& chart,
                                         const std::function<double(double)>& seconds) {
    std::vector<model_note> out;
    double place = 0;
    for (int k = 0; k < int(chart.size()); ++k) {
        std::vector<n> ns = chart[k].notes;
        std::stable_sort(ns.begin(), ns.end(), [](const n& a, const n& b) { return a.y < b.y; });
        std::map<double, bool> restarts; // pulse: whether any note there has c false
        for (const n& m : ns) restarts[m.y] = restarts[m.y] || !m.c;
        if (!restarts.empty()) restarts.begin()->second = true;
        for (std::size_t i = 0; i < ns.size(); ++i) {
            double restart = ns.front().y;
            for (const auto& [y, r] : restarts)
                if (y <= ns[i].y && r) restart = y;
            const double bmson = seconds(ns[i].y) - seconds(restart);
            if (!ns[i].c) place = 0;
            const double beatoraja = place;
            std::size_t later = i;
            while (later < ns.size() && ns[later].y == ns[i].y) ++later;
            if (later < ns.size() && ns[later].c) place += seconds(ns[later].y) - seconds(ns[i].y);
            if (!chart[k].name.empty() && std::fabs(beatoraja - bmson) > 0.001)
                out.push_back({k, ns[i].x, ns[i].y, beatoraja - bmson});
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const model_note& a, const model_note& b) {
        if (a.y != b.y) return a.y < b.y;
        if (a.x != b.x) return a.x < b.x;
        return a.channel < b.channel;
    });
    return out;
}

} // namespace beatoraja_model
