// What the preview's own files share and nobody else uses.
#pragma once

#include "preview.hpp"

namespace preview {

// The findings as the checks make them: every one counted, the first kept_places of each kind
// kept, so that a chart of millions of faulty notes takes no more memory for them.
struct collector {
    struct entry {
        std::size_t made; // findings alike in place stay in the order they were made
        finding f;
    };
    std::array<std::vector<entry>, kind_count> kept;
    std::array<std::size_t, kind_count> counts{};
    std::size_t made = 0;
    void add(finding f);
    // Findings counted that are not kept anywhere.
    void count_more(kind k, std::size_t n) { counts[std::size_t(k)] += n; }
    // Into the analysis, by kind and then by place.
    void into(analysis& a);
};

// A finding about the whole chart, at no place.
finding whole(kind k, std::string detail = {});

// The checks of the chart's header, members, tempo changes and stops, and sound channels.
void check_chart(const chart& c, const exists_fn& exists, collector& found, analysis& a);

// Warns of channels whose notes look doubled by Note On events of velocity 0.
void check_doubled(const chart& c, collector& found, analysis& a);
// Finds the notes whose slice beatoraja starts more than a millisecond away from bmson's.
void check_beatoraja(const chart& c, collector& found, analysis& a);
// Every figure but the layered notes, which the checks count.
void count_figures(const chart& c, analysis& a);

// The page's pieces: the script's data whole and a number in its shortest form.
void write_data(text::sink& out, const chart& c, const analysis& a);
void put_number(text::sink& out, double v);

} // namespace preview
