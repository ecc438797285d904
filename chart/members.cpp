// The members a bmson chart may have, and the known one a mistyped name was meant to be.
#include "members.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace chart {

namespace {

// Indexed by the field's number, so the order here must be the enum's. The members of the top
// level stand together, and so do those of "info", because members_of names each group by its two
// ends.
constexpr std::string_view names[] = {
    "",
    "version",
    "info",
    "lines",
    "bpm_events",
    "stop_events",
    "sound_channels",
    "bga",
    "scroll_events",
    "mine_channels",
    "key_channels",
    "title",
    "subtitle",
    "artist",
    "genre",
    "chart_name",
    "mode_hint",
    "back_image",
    "eyecatch_image",
    "title_image",
    "banner_image",
    "preview_music",
    "subartists",
    "level",
    "init_bpm",
    "resolution",
    "judge_rank",
    "total",
    "ln_type",
    "y",
    "bpm",
    "duration",
    "name",
    "notes",
    "x",
    "l",
    "c",
    "t",
    "up",
};
// Compares the count only: two names swapped would still compile and be taken for each other.
static_assert(std::size(names) == std::size_t(field::up) + 1);

struct span {
    field from, to;
};

// Both ends belong to the span. Any place other than the top level gets the members of "info".
span members_of(in at) {
    return at == in::top ? span{field::version, field::key_channels}
                         : span{field::title, field::ln_type};
}

field find(std::string_view key, span s) {
    for (auto i = std::size_t(s.from); i <= std::size_t(s.to); ++i)
        if (names[i] == key) return field(i);
    return field::other;
}

// A name in lower case, without underscores and hyphens.
std::string folded(std::string_view s) {
    // "initBPM" and "init_bpm" both become "initbpm", so they are 0 edits apart.
    std::string out;
    for (char ch : s) {
        if (ch == '_' || ch == '-') continue;
        out += ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch;
    }
    return out;
}

// The edits (a letter added, left out, changed, or two side by side swapped) from a to b.
std::size_t distance(const std::string& a, const std::string& b) {
    // Three rows of the edit table are enough: now is row i, row is i - 1 and before is i - 2,
    // which a swap looks back to.
    std::vector<std::size_t> before(b.size() + 1), row(b.size() + 1), now(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        now[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            now[j] = std::min({row[j] + 1, now[j - 1] + 1, row[j - 1] + (a[i - 1] != b[j - 1])});
            // Two letters swapped cost one edit instead of two changes: "tilte" is 1 from "title".
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                now[j] = std::min(now[j], before[j - 2] + 1);
        }
        // After both swaps row holds the line just filled, and now holds an old one that the next
        // pass overwrites.
        before.swap(row);
        row.swap(now);
    }
    return row[b.size()];
}

} // namespace

std::string_view name_of(field f) {
    return names[std::size_t(f)];
}

field field_of(in at, std::string_view key) {
    switch (at) {
    case in::note:
        if (key == "up") return field::up;
        // Also turns away an empty key before key[0] is read.
        if (key.size() != 1) return field::other;
        return key[0] == 'y'   ? field::y
               : key[0] == 'x' ? field::x
               : key[0] == 'l' ? field::l
               : key[0] == 'c' ? field::c
               : key[0] == 't' ? field::t
                               : field::other;
    case in::line:
        return key == "y" ? field::y : field::other;
    case in::bpm:
        return key == "y" ? field::y : key == "bpm" ? field::bpm : field::other;
    case in::stop:
        return key == "y" ? field::y : key == "duration" ? field::duration : field::other;
    case in::channel:
        return key == "name" ? field::name : key == "notes" ? field::notes : field::other;
    case in::top:
    case in::info:
        return find(key, members_of(at));
    default:
        return field::other;
    }
}

// Empty where no name is close enough. The view points into the table's literals, so it outlives
// the key.
std::string_view near_member(in at, std::string_view key) {
    const std::string f = folded(key);
    const span s = members_of(at);
    // Short names are a letter apart at most: "line" for "lines", not "title" for "tile".
    std::size_t best = f.size() <= 5 ? 2 : 3;
    std::string_view found;
    for (auto i = std::size_t(s.from); i <= std::size_t(s.to); ++i) {
        std::size_t d = distance(f, folded(names[i]));
        // best is a bound not reached: 2 lets one edit through, 3 lets two. Among equally close
        // names the first in the table stays.
        if (d < best) {
            best = d;
            found = names[i];
        }
    }
    return found;
}

} // namespace chart
