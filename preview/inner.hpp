// What the preview's own files share and nobody else uses.
#pragma once

#include "preview.hpp"

namespace preview {

// Warns of channels whose notes look doubled by Note On events of velocity 0.
void check_doubled(const chart& c, analysis& a);
// Every figure but the layered notes, which the checks count.
void count_figures(const chart& c, analysis& a);

// The page's pieces: the script's data whole, a string in it, and a number in its shortest
// form.
void write_data(json::sink& out, const chart& c, const analysis& a);
void script_string(json::sink& out, std::string_view s);
void put_number(json::sink& out, double v);

} // namespace preview
