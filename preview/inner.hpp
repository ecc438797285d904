// What the preview's own files share and nobody else uses.
#pragma once

#include "preview.hpp"

namespace preview {

// Warns of channels whose notes look doubled by Note On events of velocity 0.
void check_doubled(const chart& c, analysis& a);
// Every figure but the layered notes, which the checks count.
void count_figures(const chart& c, analysis& a);

// The page's pieces: the script's data (the notes as flat numbers) and a number in its
// shortest form.
void write_data(text::sink& out, const chart& c, const analysis& a);
void put_number(text::sink& out, double v);

} // namespace preview
