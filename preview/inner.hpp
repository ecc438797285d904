// What the preview's own files share and nobody else uses.
#pragma once

#include "preview.hpp"

namespace preview {

// The findings as the checks make them: every one counted, the first kept_places of each kind
// kept, so that a chart of millions of faulty notes takes no more memory for them.
struct collector {
    std::array<std::vector<finding>, kind_count> kept;
    std::array<std::size_t, kind_count> counts{};
    void add(finding f);
    // Into the analysis, by kind and then by place.
    void into(analysis& a);
};

// Warns of channels whose notes look doubled by Note On events of velocity 0.
void check_doubled(const chart& c, collector& found, analysis& a);
// Every figure but the layered notes, which the checks count.
void count_figures(const chart& c, analysis& a);

// The page's pieces: the script's data (the notes as flat numbers), a string in it, and a
// number in its shortest form.
void write_data(json::sink& out, const chart& c, const analysis& a);
void script_string(json::sink& out, std::string_view s);
void put_number(json::sink& out, double v);

} // namespace preview
