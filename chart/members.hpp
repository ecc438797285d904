// The members of a bmson chart that the reader knows: where each belongs, its name, and the
// known member that a mistyped name is close to. Internal to chart/.
#pragma once

#include <cstdint>
#include <string_view>

namespace chart {

// Where the reader is: the top-level object, "info", a list or one of its elements.
enum class in : std::uint8_t {
    top,
    info,
    subartists,
    lines,
    line,
    bpms,
    bpm,
    stops,
    stop,
    channels,
    channel,
    notes,
    note,
    bga,
    bga_list,
};

inline bool is_list(in at) {
    return at == in::subartists || at == in::lines || at == in::bpms || at == in::stops ||
           at == in::channels || at == in::notes || at == in::bga_list;
}

// The members the format and the players' common extensions have, by where they belong;
// `other` is any other.
enum class field : std::uint8_t {
    other,
    // the top level
    version,
    info,
    lines,
    bpm_events,
    stop_events,
    sound_channels,
    bga,
    scroll_events,
    mine_channels,
    key_channels,
    // "info"
    title,
    subtitle,
    artist,
    genre,
    chart_name,
    mode_hint,
    back_image,
    eyecatch_image,
    title_image,
    banner_image,
    preview_music,
    subartists,
    level,
    init_bpm,
    resolution,
    judge_rank,
    total,
    ln_type,
    // the records
    y,
    bpm,
    duration,
    name,
    notes,
    x,
    l,
    c,
    t,
    up,
};

std::string_view name_of(field f);

// The member a key names in an object of this kind.
field field_of(in at, std::string_view key);

// The known member of the top level or of "info" whose name a key is close to (the same but
// for case and underscores, or a letter or two apart), or nothing.
std::string_view near_member(in at, std::string_view key);

} // namespace chart
