// The densest second of a list of notes: the report's figure, and the starter job's level.
#pragma once

#include <cstddef>

namespace common {

struct densest {
    std::size_t count = 0; // notes within one second at most
    double at = 0;         // where that second starts, in seconds
};

// The most of `n` notes within one second (a note a whole second after another is outside
// its second), given `t(k)`, the k-th note's time in seconds, never going back as k goes on.
template <class Seconds> densest densest_second(std::size_t n, const Seconds& t) {
    densest d;
    std::size_t lo = 0;
    double t_lo = n == 0 ? 0 : t(0);
    for (std::size_t hi = 0; hi < n; ++hi) {
        const double t_hi = t(hi);
        while (t_hi - t_lo >= 1.0) t_lo = t(++lo);
        if (hi - lo + 1 > d.count) d = {hi - lo + 1, t_lo};
    }
    return d;
}

} // namespace common
