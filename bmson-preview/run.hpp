// bmson-preview's run: reads a chart, prints the report, writes the page beside the chart.
#pragma once

#include "../json/json.hpp"

#include <string>
#include <vector>

namespace bmson_preview {

// Checks the chart named by args[1] and writes its page; the report and the page's path go
// to `out`. Returns the page's path.
std::string preview_chart(const std::vector<std::string>& args, text::sink& out);

// The page's path: the chart's with the extension .html in place of its own.
std::string page_path(const std::string& chart_path);

} // namespace bmson_preview
