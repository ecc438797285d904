// The chart's time: bars and beats from the bar lines, seconds from the tempo changes and
// stops.
#include "preview.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace preview {

double pulses(const info& head) {
    double r = head.resolution.value_or(0);
    return r == 0 ? 240 : std::fabs(r);
}

timeline make_timeline(const chart& c) {
    timeline t;
    t.resolution = pulses(c.head);
    t.bar_starts.push_back(0);
    for (double y : c.lines)
        if (y > 0) t.bar_starts.push_back(y);
    std::sort(t.bar_starts.begin(), t.bar_starts.end());
    t.bar_starts.erase(std::unique(t.bar_starts.begin(), t.bar_starts.end()), t.bar_starts.end());

    // A tempo that is not above 0, or so small that a pulse lasts beyond any number, does not
    // move time: the one before it holds. The chart's events come in the order of their pulses.
    const std::vector<event>& tempos = c.bpm_events;
    for (auto* v : {&t.seg_y, &t.seg_t, &t.seg_spp}) v->reserve(tempos.size() + 1);
    auto spp = [&](double b) { return 60.0 / (b * t.resolution); };
    auto moves = [&](double b) { return b > 0 && std::isfinite(spp(b)); };
    double bpm = c.head.init_bpm.value_or(0);
    if (!moves(bpm)) bpm = !tempos.empty() && moves(tempos[0].value) ? tempos[0].value : 120;
    t.seg_y.push_back(0);
    t.seg_t.push_back(0);
    t.seg_spp.push_back(spp(bpm));
    for (const event& e : tempos) {
        if (!moves(e.value)) continue;
        double at = t.seg_t.back() + (e.y - t.seg_y.back()) * t.seg_spp.back();
        t.seg_y.push_back(e.y);
        t.seg_t.push_back(at);
        t.seg_spp.push_back(spp(e.value));
    }
    const std::vector<event>& stops = c.stop_events;
    t.stop_y.reserve(stops.size());
    t.stop_after.reserve(stops.size());
    double total = 0;
    for (const event& s : stops) {
        if (s.value < 0) continue; // players pass over it
        std::size_t i =
            std::size_t(std::upper_bound(t.seg_y.begin(), t.seg_y.end(), s.y) - t.seg_y.begin()) -
            1;
        total += s.value * t.seg_spp[i];
        t.stop_y.push_back(s.y);
        t.stop_after.push_back(total);
    }
    return t;
}

place timeline::at(double y) const {
    std::size_t i = std::size_t(std::upper_bound(bar_starts.begin(), bar_starts.end(), y) -
                                bar_starts.begin()) -
                    1;
    double start = bar_starts[i];
    std::int64_t bar = std::int64_t(i) + 1;
    if (i + 1 == bar_starts.size()) {
        double past = std::min(std::floor((y - start) / past_bar()), most_past_bars);
        bar += std::int64_t(past);
        start += past * past_bar();
    }
    return {bar, 1 + (y - start) / resolution};
}

double timeline::seconds(double y) const {
    std::size_t i =
        std::size_t(std::upper_bound(seg_y.begin(), seg_y.end(), y) - seg_y.begin()) - 1;
    double s = seg_t[i] + (y - seg_y[i]) * seg_spp[i];
    // Stops before this pulse have passed; one at the pulse itself comes after its notes.
    std::size_t j = std::size_t(std::lower_bound(stop_y.begin(), stop_y.end(), y) - stop_y.begin());
    return j == 0 ? s : s + stop_after[j - 1];
}

std::string number_text(double v) {
    char buf[64];
    if (std::fabs(v) >= 1e9) {
        // Three digits and a power of ten: a length of 4166666666666666.5 seconds reads as
        // 4.17×10^15.
        int power = int(std::floor(std::log10(std::fabs(v))));
        double digits = v / std::pow(10.0, power);
        if (std::fabs(digits) >= 9.995) {
            digits /= 10;
            ++power;
        }
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, digits, std::chars_format::fixed, 2);
        std::string s(buf, ec == std::errc() ? end : buf);
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
        return s + "×10^" + std::to_string(power);
    }
    if (v == std::floor(v)) return std::to_string(std::int64_t(v));
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, ec == std::errc() ? end : buf);
    std::size_t point = s.find('.');
    if (point == std::string::npos || s.size() - point <= 4) return s;
    // A long fraction reads well enough with two decimals; trailing zeros go.
    auto [end2, ec2] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    s.assign(buf, ec2 == std::errc() ? end2 : buf);
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

std::string place_text(const place& p) {
    return number_text(double(p.bar)) + "小節 " + number_text(p.beat) + "拍";
}

} // namespace preview
